#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"

volatile std::sig_atomic_t PendingSignal = 0;

namespace {

// Scan codes of keys without a character.
constexpr char ScanUp = 0x48, ScanDown = 0x50, ScanLeft = 0x4B, ScanRight = 0x4D;
constexpr char ScanHome = 0x47, ScanEnd = 0x4F, ScanPageUp = 0x49, ScanPageDown = 0x51;
constexpr char ScanInsert = 0x52, ScanDelete = 0x53;
constexpr char ScanF1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
constexpr char ScanF11 = static_cast<char>(0x85), ScanF12 = static_cast<char>(0x86);

std::string ScanKey(char scan) { return std::string(1, '\0') + scan; }

// The key of a cursor or keypad letter (CSI x or SS3 x), or 0.
char LetterScan(char c) {
  switch (c) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P': return ScanF1;
    case 'Q': return ScanF1 + 1;
    case 'R': return ScanF1 + 2;
    case 'S': return ScanF1 + 3;
    default: return 0;
  }
}

// The key of CSI n ~, or 0.
char TildeScan(int n) {
  switch (n) {
    case 1: case 7: return ScanHome;
    case 2: return ScanInsert;
    case 3: return ScanDelete;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPageUp;
    case 6: return ScanPageDown;
    case 11: case 12: case 13: case 14: return static_cast<char>(ScanF1 + (n - 11));
    case 15: return ScanF1 + 4;
    case 17: case 18: case 19: case 20: case 21: return static_cast<char>(ScanF1 + 5 + (n - 17));
    case 23: return ScanF11;
    case 24: return ScanF12;
    default: return 0;
  }
}

TerminalKey Key(size_t used, char scan) {
  return {used, scan ? ScanKey(scan) : std::string()};
}

// CSI: ESC [ parameters intermediates final; bytes starts with ESC [.
TerminalKey DecodeCsi(std::string_view bytes, bool final) {
  size_t i = 2;
  // Linux console: ESC [ [ A .. E are F1 to F5.
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
    char c = bytes[i + 1];
    if (c >= 'A' && c <= 'E') return Key(i + 2, static_cast<char>(ScanF1 + (c - 'A')));
    return Key(i + 2, 0);
  }
  int number = -1;  // the first parameter: the key number of CSI n ~
  bool firstParameter = true;
  for (; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      if (firstParameter) number = std::min(1000, std::max(number, 0) * 10 + (c - '0'));
    } else if (c >= 0x20 && c <= 0x3F) {
      firstParameter = false;  // a separator, or a private or intermediate byte
    } else if (c >= 0x40 && c <= 0x7E) {
      if (c == '~') return Key(i + 1, TildeScan(number));
      return Key(i + 1, LetterScan(static_cast<char>(c)));  // modifiers (CSI 1;5A) do not count
    } else {
      return {1, "\x1b"};  // a control byte: the sequence was cut off
    }
  }
  return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
}

// Length of the UTF-8 sequence a lead byte begins (1 for a stray byte).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

}  // namespace

TerminalKey DecodeTerminalKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return {0, {}};
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  if (c == 0x1B) {
    if (bytes.size() == 1) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
    if (bytes[1] == '[') return DecodeCsi(bytes, final);
    if (bytes[1] == 'O') {
      if (bytes.size() == 2) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
      char scan = LetterScan(bytes[2]);
      if (scan) return Key(3, scan);
      return {1, "\x1b"};
    }
    // ESC and another key (Alt held): the ESC first, the key after it.
    return {1, "\x1b"};
  }
  if (c == 0x7F) return {1, "\b"};
  if (c == '\n') return {1, "\r"};
  if (c < 0x80) return {1, std::string(1, static_cast<char>(c))};
  size_t length = Utf8Length(c);
  if (length > bytes.size()) return final ? TerminalKey{bytes.size(), {}} : TerminalKey{0, {}};
  return {length, {}};
}

// --- Text screen output ---------------------------------------------------

namespace {

// Code page 437 as Unicode code points.
const char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A blank cell shows nothing but its background.
bool IsBlank(const TextCell& cell) {
  return (cell.code == ' ' || cell.code == 0) && (cell.attribute & 0x70) == 0;
}

// ANSI colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Attributes(uint8_t attribute) {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  sgr += ';' + std::to_string((fg < 8 ? 30 : 90) + AnsiColour[fg & 7]);
  if (bg) sgr += ';' + std::to_string(40 + AnsiColour[bg]);
  return sgr + 'm';
}

}  // namespace

std::string FormatTextScreen(const TextCell* cells, int cols, int rows) {
  int lastRow = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (!IsBlank(cells[(r - 1) * cols + c])) lastRow = r;
  std::string out;
  for (int r = 0; r < lastRow; ++r) {
    const TextCell* row = cells + r * cols;
    int end = cols;
    while (end > 0 && IsBlank(row[end - 1])) --end;
    int current = -1;  // attribute in effect, -1 = the terminal's own
    for (int c = 0; c < end; ++c) {
      // Blanks keep whatever attribute is in effect; only what shows counts.
      if (!IsBlank(row[c]) && row[c].attribute != current) {
        current = row[c].attribute;
        out += Attributes(row[c].attribute);
      }
      AppendUtf8(out, Cp437[row[c].code]);
    }
    if (current >= 0) out += "\x1b[0m";
    out += '\n';
  }
  out += "\x1b[0m";
  return out;
}

std::string FormatClosingScreen(const TextCell* cells, int cols, int rows, int cursorRow, int cursorCol,
                                int terminalRows) {
  std::string out = FormatTextScreen(cells, cols, rows);
  const int written = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  const int row = std::clamp(cursorRow, 1, rows), col = std::clamp(cursorCol, 1, cols);
  if (written == 0 || terminalRows < std::max(written, row)) return out;
  // Every row ends in a line end; the last one stands before the final reset.
  out.erase(out.rfind('\n'), 1);
  if (row < written) out += "\x1b[" + std::to_string(written - row) + "A";
  for (int r = written; r < row; ++r) out += '\n';
  out += '\r';
  if (col > 1) out += "\x1b[" + std::to_string(col - 1) + "C";
  return out;
}

// --- Raw terminal -----------------------------------------------------------

namespace {

struct termios SavedMode;
volatile std::sig_atomic_t RawMode = 0;
bool Output = false;
std::string Pending;  // bytes read that do not make a whole key yet
std::chrono::steady_clock::time_point PendingSince;
bool ExitHookSet = false;

// How long the start of an escape sequence may wait for the rest of it.
constexpr auto SequenceWait = std::chrono::milliseconds(30);

void HandleSignal(int signal) {
  RestoreTerminal();
  if (PendingSignal) _exit(128 + signal);
  PendingSignal = signal;
}

}  // namespace

bool StartTerminal() {
  Output = isatty(STDOUT_FILENO);
  Pending.clear();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedMode) != 0) return false;
  struct termios raw = SavedMode;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  RawMode = 1;
  if (!ExitHookSet) {
    std::atexit(RestoreTerminal);
    ExitHookSet = true;
  }
  return true;
}

int TerminalRows() {
  struct winsize size;
  if (!Output || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

bool TerminalInput() { return RawMode != 0; }
bool TerminalOutput() { return Output; }

int ReadTerminalKeys() {
  if (!RawMode) return 0;
  char buffer[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    if (Pending.empty()) PendingSince = std::chrono::steady_clock::now();
    Pending.append(buffer, static_cast<size_t>(n));
  }
  int keys = 0;
  while (!Pending.empty()) {
    bool final = std::chrono::steady_clock::now() - PendingSince >= SequenceWait;
    TerminalKey key = DecodeTerminalKey(Pending, final);
    if (key.used == 0) break;
    Pending.erase(0, key.used);
    PendingSince = std::chrono::steady_clock::now();
    if (!key.key.empty()) {
      PushKey(key.key);
      ++keys;
    }
  }
  return keys;
}

void RestoreTerminal() {
  if (!RawMode) return;
  RawMode = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = HandleSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
