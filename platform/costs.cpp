// The cost table of the period machine: what each operation of the surface and
// the engine takes on a mid-1990s PC (a 486DX2-66 with a VGA card on the ISA or
// VL bus) running a compiled BASIC program. Figures are nanoseconds.
#include "platform/machine.h"

const CostTable Cost = {
    .plotPoint = 3000,      // PSET: coordinate checks, one video memory write
    .linePixel = 300,       // LINE inner loop, one write per pixel
    .lineSetup = 5000,      // LINE: clipping and set-up
    .boxPixel = 60,         // LINE ,,BF: rep stosb per row
    .boxSetup = 5000,
    .circlePoint = 5000,    // CIRCLE: per point, with aspect scaling
    .circleSkip = 1500,     // CIRCLE: a point off the screen, tested and dropped
    .circleSetup = 10000,
    .fillPixel = 150,       // PAINT: scan and fill per pixel
    .fillSetup = 10000,
    .copyByte = 200,        // GET / PUT per byte
    .pixelRead = 6000,      // PEEK with DEF SEG, address arithmetic
    .pixelWrite = 6000,     // POKE
    .paletteWrite = 6000,   // four OUTs
    .resetPalette = 300000, // PALETTE: 256 entries through the BIOS
    .modeSwitch = 2000000,  // SCREEN / WIDTH: BIOS mode set
    .clearScreen = 3000000, // CLS: 64000 bytes
    .textCell = 12000,      // PRINT: one character cell
    .textCall = 3000,       // PRINT: per statement
    .scrollRow = 20000,     // scrolling one text row
    .moveCursor = 3000,     // LOCATE
    .setColour = 1000,      // COLOR
    .readCell = 3000,       // SCREEN(row, col)
    .keyPoll = 8000,        // INKEY$
    .clockRead = 5000,      // TIMER: BIOS tick count, converted to seconds
    .random = 3000,         // RND
    .seedRandom = 5000,     // RANDOMIZE
    .convert = 500,         // CINT / CLNG / INT on the FPU
    .power = 8000,          // x ^ y through log and exp
    .squareRoot = 3000,     // SQR
    .trig = 5000,           // SIN, COS, ATN
    .songQuery = 6000,      // far call into the music engine
    .songControl = 100000,  // load, halt, mixer set-up
    .countStep = 100,       // one pass of an empty counting loop (1/50 of a TIMER pass)
};
