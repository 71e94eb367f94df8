// Browser: the show compiled to WebAssembly on a page. SDL2's browser video
// draws on the page's canvas and takes its keys; the yield waits with
// emscripten_sleep (ASYNCIFY), which gives the page its event loop back, so
// the show's loops stay as they are and nothing busy-waits. The page itself
// (platform/browser/page.js) handles full screen and the start gesture.
// Only this back end and its page know that the program runs in a browser.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/audio_out.h"
#include "platform/fit.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pacer.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/window_keys.h"

// --- The page (platform/browser/page.js) --------------------------------------

// Waits until the page's start gesture (a key, a click or a tap).
EM_ASYNC_JS(void, WaitForStartGesture, (), { await Module['quoxStarted']; });
// Waits until the page's sound output runs (platform/browser/page.js).
EM_ASYNC_JS(void, WaitForPageSound, (), { await Module['quoxSounding']; });

// Wall clock of the page in nanoseconds (performance.now()).
static int64_t WallNanos() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }

int64_t BrowserYields = 0;
int64_t BrowserYieldWall = 0;

// Local time of day, in hundredths of a second since midnight.
EM_JS(double, PageTimeOfDay, (), {
  var now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 100 +
         Math.floor(now.getMilliseconds() / 10);
});

// The page's area for the picture in device pixels, and the ratio of device
// pixels to CSS pixels.
EM_JS(void, PageArea, (int* width, int* height, double* ratio), {
  var r = window.devicePixelRatio || 1;
  HEAP32[width >> 2] = Math.max(1, Math.round(window.innerWidth * r));
  HEAP32[height >> 2] = Math.max(1, Math.round(window.innerHeight * r));
  HEAPF64[ratio >> 3] = r;
});

// Places the canvas on the page, in CSS pixels; the browser scales its
// pixels smoothly to that size.
EM_JS(void, PlaceCanvas, (double x, double y, double width, double height), {
  var style = Module['canvas'].style;
  style.left = x + 'px';
  style.top = y + 'px';
  style.width = width + 'px';
  style.height = height + 'px';
});

EM_JS(void, PageProgramEnded, (int status), {
  if (Module['quoxEnded']) Module['quoxEnded'](status);
});

// Whether the page has WebGL on a graphics processor. Without one (software
// GL such as SwiftShader or llvmpipe), a 2D canvas costs far less. The
// renderer's name does not tell (WebKitGTK says "Apple GPU" on llvmpipe):
// its speed does. A pass of a quarter million pixels costs a graphics
// processor some microseconds, software GL a quarter of a millisecond on
// many cores and more on few; the cost of a pass is the difference between
// 64 passes and 16 (each ended by reading a pixel back), so that the fixed
// cost of the read drops out and a coarse clock still tells them apart.
EM_JS(int, PageHasGpuWebGl, (), {
  try {
    var canvas = document.createElement('canvas');
    canvas.width = canvas.height = 512;
    var gl = canvas.getContext('webgl');
    Module['quoxWebGl'] = false;
    if (!gl) return 0;
    function shader(type, source) {
      var s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      return s;
    }
    var program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }'));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
        'precision mediump float; uniform float k; void main() { gl_FragColor = vec4(fract(gl_FragCoord.xy * k), k, 1.0); }'));
    gl.linkProgram(program);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.viewport(0, 0, 512, 512);
    var k = gl.getUniformLocation(program, 'k'), pixel = new Uint8Array(4);
    function passes(n) {
      var begun = performance.now();
      for (var i = 0; i < n; ++i) {
        gl.uniform1f(k, 0.001 * (i + 1));
        gl.drawArrays(gl.TRIANGLES, 0, 3);
      }
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return performance.now() - begun;
    }
    passes(1);  // the shaders' compilation
    var perPass = Math.max(0, passes(64) - passes(16)) / 48, fine = gl.getError() === gl.NO_ERROR;
    var lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    Module['quoxWebGlPass'] = perPass;
    Module['quoxWebGl'] = fine && perPass < 0.1;
    return Module['quoxWebGl'] ? 1 : 0;
  } catch (e) {
    Module['quoxWebGl'] = false;
    return 0;
  }
});

// Whether the canvas takes a 2D context (the picture's way without WebGL).
EM_JS(int, PageHas2dCanvas, (), {
  try {
    return Module['canvas'].getContext('2d') ? 1 : 0;
  } catch (e) {
    return 0;
  }
});

// Puts width x height RGBA pixels on the 2D canvas, of that size, straight
// from the program's memory (a new view when the memory has grown).
EM_JS(void, PageDraw2d, (const uint8_t* pixels, int width, int height), {
  var q = Module['quox2d'] || (Module['quox2d'] = {});
  if (!q.context) q.context = Module['canvas'].getContext('2d');
  if (q.buffer !== HEAPU8.buffer || q.at !== pixels || q.width !== width || q.height !== height) {
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    try {
      q.image = new ImageData(bytes, width, height);
      q.view = null;
    } catch (e) {
      q.image = q.context.createImageData(width, height);  // a browser without views on it
      q.view = bytes;
    }
    q.buffer = HEAPU8.buffer;
    q.at = pixels;
    q.width = width;
    q.height = height;
  }
  if (q.view) q.image.data.set(q.view);
  q.context.putImageData(q.image, 0, 0);
});

// The time of the first picture, for the page's figures.
EM_JS(void, PageFirstPicture, (), {
  if (Module['quoxFirstPicture'] === undefined) Module['quoxFirstPicture'] = performance.now();
});

// The next key the page gives the show (a tap on its controls), or 0.
EM_JS(int, PageKey, (), {
  var keys = Module['quoxKeys'];
  return keys && keys.length ? keys.shift() : 0;
});

EM_JS(int, PageHidden, (), { return document.hidden ? 1 : 0; });

// The page's frame timing (platform/browser/page.js), for a refresh due at
// `due` (ms, the wall clock's): the time from it to the middle of the time
// the display frame that shows it is on the screen, in ms; and the wait for
// that frame's callbacks, in which the refresh is drawn (1; 0 at once where
// the page has no frames, 2 when they stop meanwhile); and whether those
// callbacks have come (1 too without frames).
EM_JS(double, PagePictureShown, (double due, double refresh), {
  return Module['quoxPictureShown'] ? Module['quoxPictureShown'](due, refresh) : 1000 / 60;
});
EM_ASYNC_JS(int, PageFrameFor, (double due), {
  return Module['quoxFrameFor'] ? await Module['quoxFrameFor'](due) : 0;
});
EM_JS(int, PageFrameCame, (double due), {
  return Module['quoxFrameCame'] ? Module['quoxFrameCame'](due) : 1;
});

// Waits until the page is shown again.
EM_ASYNC_JS(void, WaitUntilShown, (), {
  await new Promise(function (resolve) {
    function shown() {
      if (document.hidden) return;
      document.removeEventListener('visibilitychange', shown);
      resolve();
    }
    document.addEventListener('visibilitychange', shown);
    shown();
  });
});

EM_JS(int, PageAreaChanged, (), {
  var changed = Module['quoxAreaChanged'] ? 1 : 0;
  Module['quoxAreaChanged'] = false;
  return changed;
});

namespace {

constexpr int64_t Millisecond = 1'000'000;
// Behind the wall clock by more than 250 ms, the show does not catch up. A
// page's turns come late by some 10 to 30 ms now and then (its drawing, its
// sound, the browser's own work); the show catches up with that, so that it
// keeps pace with the music. After a longer stop (the browser's own, past
// what the hold of a hidden page covers) it goes on from where it was.
Pacer Pacing{.maxLag = 250 * Millisecond};
// While the show runs, the page gets its event loop back at least this often.
constexpr int64_t MaxBusy = 50 * Millisecond;

int64_t LastSleep = 0;
// The page's turns: its event loop, and with it the display's frames, runs
// only between them.
int64_t Turn = 0;
int64_t BlinkEpoch = 0;

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;  // WebGL; without it the page's 2D canvas
bool Canvas2d = false;
SDL_Texture* Picture = nullptr;
int PictureW = 0, PictureH = 0;
int CanvasW = 0, CanvasH = 0;
double Placed[4] = {-1, -1, -1, -1};  // the canvas's place on the page, in CSS pixels
IndexedPicture Shown, OnCanvas;
// The texture's pixels: in the canvas's own format, so that SDL2 only
// stretches them (no conversion on the way).
Uint32 PictureFormat = SDL_PIXELFORMAT_UNKNOWN;
std::vector<Uint32> Pixels;
bool MustDraw = true;

void Sleep(int64_t nanos) {
  emscripten_sleep(static_cast<unsigned>(std::max<int64_t>(0, nanos / Millisecond)));
  ++Turn;
  LastSleep = WallNanos();
}

void OpenWindow() {
  if (Window) return;
  // The yield gives the page its turn; SDL2 need not sleep after each picture.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    EndProgram(NoDisplayStatus);
  }
  Window = SDL_CreateWindow("QUOX", 0, 0, 640, 400, 0);
  // WebGL on a graphics processor scales the picture at little cost; else a
  // 2D canvas, whose pixels are put straight from the program's memory
  // (SDL2's software renderer would stretch the picture in a general way and
  // copy every pixel again in JavaScript).
  if (Window && PageHasGpuWebGl()) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED);
  if (Window && !Renderer) Canvas2d = PageHas2dCanvas() != 0;
  if (!Renderer && !Canvas2d) {
    std::fprintf(stderr, "no display: %s\n", Window ? "the page has no canvas to draw on" : SDL_GetError());
    EndProgram(NoDisplayStatus);
  }
  // RGBA bytes, for WebGL and the 2D canvas alike.
  PictureFormat = SDL_PIXELFORMAT_ABGR8888;
  SDL_StartTextInput();
  MustDraw = true;
}

// Whether two pictures' pixels are the same, compared eight at a time (the
// library compares byte by byte: a fifth of a millisecond for a text screen).
bool SamePixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  const size_t words = a.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + 8 * i, 8);
    std::memcpy(&y, b.data() + 8 * i, 8);
    if (x != y) return false;
  }
  return std::equal(a.begin() + 8 * words, a.end(), b.begin() + 8 * words);
}

// The picture's pixels in `colours`, each repeated across and each row
// copied down to w x h (whole multiples of the picture), into Pixels; in
// pairs of pixels where the picture is a whole number of pairs across.
void ScaleUp(const IndexedPicture& picture, const Uint32 colours[256], int w, int h) {
  const int across = w / picture.width, down = h / picture.height;
  Pixels.resize(static_cast<size_t>(w) * h);
  Uint32* out = Pixels.data();
  const uint8_t* in = picture.index.data();
  const auto pair = [&](uint8_t i) { return uint64_t{colours[i]} * 0x100000001u; };
  for (int y = 0; y < picture.height; ++y, in += picture.width) {
    Uint32* const row = out;
    if (across % 2 == 0) {
      uint64_t* o = reinterpret_cast<uint64_t*>(out);
      for (int x = 0; x < picture.width; ++x) o = std::fill_n(o, across / 2, pair(in[x]));
    } else {
      for (int x = 0; x < picture.width; ++x) out = std::fill_n(out, across, colours[in[x]]);
    }
    out = row + w;
    for (int k = 1; k < down; ++k, out += w) std::memcpy(out, row, sizeof(Uint32) * w);
  }
}

// The picture as large as the page allows at 4:3: scaled by whole numbers
// onto the canvas (sharp pixels), which the page shows at the 4:3 size.
void Present(int64_t now) {
  if (!Renderer && !Canvas2d) return;
  RenderShownScreen(Shown, BlinkVisibleAt(now - BlinkEpoch));
  if (Shown.width <= 0 || Shown.height <= 0) return;
  if (PageAreaChanged()) MustDraw = true;
  if (!MustDraw && Shown.width == OnCanvas.width && Shown.height == OnCanvas.height &&
      SamePixels(Shown.index, OnCanvas.index) && std::memcmp(Shown.colours, OnCanvas.colours, sizeof Shown.colours) == 0)
    return;
  MustDraw = false;

  int areaW = 1, areaH = 1;
  double ratio = 1;
  PageArea(&areaW, &areaH, &ratio);
  const FitArea target = FourThreeArea(areaW, areaH);
  const int w = Shown.width * WholeScale(Shown.width, target.width);
  const int h = Shown.height * WholeScale(Shown.height, target.height);
  if (w != CanvasW || h != CanvasH) {
    SDL_SetWindowSize(Window, w, h);
    CanvasW = w;
    CanvasH = h;
  }
  const double place[4] = {target.x / ratio, target.y / ratio, target.width / ratio, target.height / ratio};
  if (!std::equal(place, place + 4, Placed)) {
    PlaceCanvas(place[0], place[1], place[2], place[3]);
    std::copy(place, place + 4, Placed);
  }

  if (Renderer && (!Picture || Shown.width != PictureW || Shown.height != PictureH)) {
    if (Picture) SDL_DestroyTexture(Picture);
    PictureW = Shown.width;
    PictureH = Shown.height;
    Picture = SDL_CreateTexture(Renderer, PictureFormat, SDL_TEXTUREACCESS_STREAMING, PictureW, PictureH);
    if (!Picture) return;
    SDL_SetTextureScaleMode(Picture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(Picture, SDL_BLENDMODE_NONE);
  }
  std::swap(Shown, OnCanvas);
  SDL_PixelFormat* format = SDL_AllocFormat(PictureFormat);
  if (!format) return;
  Uint32 colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = SDL_MapRGB(format, OnCanvas.colours[i][0], OnCanvas.colours[i][1], OnCanvas.colours[i][2]);
  SDL_FreeFormat(format);
  if (Renderer) {
    Pixels.resize(OnCanvas.index.size());
    for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = colours[OnCanvas.index[i]];
    SDL_UpdateTexture(Picture, nullptr, Pixels.data(), PictureW * 4);
    SDL_RenderCopy(Renderer, Picture, nullptr, nullptr);
    SDL_RenderPresent(Renderer);
  } else {
    ScaleUp(OnCanvas, colours, w, h);
    PageDraw2d(reinterpret_cast<const uint8_t*>(Pixels.data()), w, h);
  }
  PageFirstPicture();
}

void PumpWindow() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      PushKey(WindowKey(event.key.keysym));
    } else if (event.type == SDL_TEXTINPUT) {
      for (const char* p = event.text.text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x80) PushKey(std::string(1, *p));
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      MustDraw = true;
    }
  }
  while (const int code = PageKey()) PushKey(std::string(1, static_cast<char>(code)));
}

// A hidden page: picture and sound stand still until it shows again, as the
// desktop's Pause holds them; the show's clocks do not see the pause.
void HoldWhileHidden() {
  if (!PageHidden()) return;
  const int64_t begun = WallNanos();
  PauseAudioDevice(true);
  WaitUntilShown();
  ++Turn;
  const int64_t now = WallNanos(), paused = now - begun;
  PacerShift(Pacing, paused);
  BlinkEpoch += paused;
  Pacing.nextRefresh = LastSleep = now;
  MustDraw = true;
  PauseAudioDevice(false);
}

void Refresh(int64_t now) {
  Present(now);
  PacerRefreshShown(Pacing, now);
}

// A due refresh waits for the callbacks of the frame chosen for it: drawn
// before them, it would be shown a frame before its lead said.
void Service(int64_t now) {
  PumpWindow();
  if (Window && PacerRefreshDue(Pacing, now) &&
      PageFrameCame(static_cast<double>(Pacing.nextRefresh) / Millisecond))
    Refresh(now);
}

// Waits until `wake`. A wake for the next refresh ends in the callbacks of
// the display frame that shows it, where the refresh is drawn, though that
// may be a little before it is due; without frames, a sleep.
void WaitFor(int64_t wake, int64_t now) {
  if (Window && wake == Pacing.nextRefresh) {
    const int waited = PageFrameFor(static_cast<double>(wake) / Millisecond);
    ++Turn;
    if (waited) LastSleep = WallNanos();
    if (waited == 1 && !PacerRefreshDue(Pacing, LastSleep)) {
      PumpWindow();
      Refresh(LastSleep);
    }
    if (waited) return;
  }
  Sleep(wake - now);
}

void BrowserStop(int status) {
  // The last screen (the closing text screen, blinking) stays on the page;
  // the program's thread goes on drawing it and never returns.
  PageProgramEnded(status);
  if (!Window) return;
  for (;;) {
    const int64_t now = WallNanos();
    Service(now);
    Sleep(std::max<int64_t>(Pacing.nextRefresh - now, Millisecond));
  }
}

void BrowserYield() {
  HoldWhileHidden();
  PushScheduledKeys(VirtualNanos);
  int64_t now = WallNanos();
  if (PacerAhead(Pacing, VirtualNanos, now)) {
    // Ahead of the wall clock: the page runs while the show waits for it.
    for (;;) {
      Service(now);
      if (PacerCaughtUp(Pacing, VirtualNanos, now)) break;
      WaitFor(PacerWake(Pacing, VirtualNanos, now, Window != nullptr), now);
      now = WallNanos();
    }
  } else {
    // Level with or behind the wall clock: the page still gets its turn.
    if (!Window || PacerRefreshDue(Pacing, now)) Service(now);
    if (now - LastSleep > MaxBusy) {
      Sleep(0);
      now = WallNanos();
    }
    PacerLimitLag(Pacing, VirtualNanos, now);
  }
  NextYieldNanos = PacerNextYield(VirtualNanos);
  ++BrowserYields;
  BrowserYieldWall = WallNanos();
}

int64_t BrowserTimeOfDay() { return static_cast<int64_t>(PageTimeOfDay()); }

// A picture drawn now goes on the canvas at the next refresh, in the display
// frame the page chooses for it.
// The position queries ask it many times a turn: what the page says for the
// next refresh is kept for the rest of the turn, in which its frames stand.
// The lead is reckoned from the last yield's wall clock, as the frame heard is
// (platform/browser/audio.cpp): their sum, the frame heard when the picture is
// shown, does not depend on when between two yields it is asked.
int64_t BrowserPictureLead() {
  if (!Window) return 0;
  static int64_t keptTurn = -1, keptDue = 0;
  static double kept = 0;
  const int64_t now = BrowserYieldWall, due = std::max(Pacing.nextRefresh, now);
  if (keptTurn != Turn || keptDue != due) {
    kept = PagePictureShown(static_cast<double>(due) / Millisecond,
                            static_cast<double>(FrameLengthNanos) / Millisecond);
    keptTurn = Turn;
    keptDue = due;
  }
  return due - now + static_cast<int64_t>(kept * Millisecond);
}

void BrowserGraphicsModeSet() { OpenWindow(); }

// No terminal: the canvas shows the starting text screen.
void BrowserStartupText(const std::string& text, bool lineEnd) { OpenWindow(); }

}  // namespace

const PlatformOps BrowserOps = {
    .name = "browser",
    .soundOnVirtualClock = false,
    .stop = BrowserStop,
    .yield = BrowserYield,
    .timeOfDay = BrowserTimeOfDay,
    .pictureLead = BrowserPictureLead,
    .graphicsModeSet = BrowserGraphicsModeSet,
    .startupText = BrowserStartupText,
};

void StartBrowserPlatform() {
  UsePlatform(BrowserOps);
  OpenWindow();
  BlinkEpoch = WallNanos();
  // Until the start gesture the canvas shows the starting text screen with
  // the page's invitation on its first row.
  const std::string invitation = "Press a key, click or tap to start.";
  for (size_t i = 0; i < invitation.size(); ++i) TextScreen[i].code = static_cast<uint8_t>(invitation[i]);
  Present(WallNanos());
  WaitForStartGesture();
  for (size_t i = 0; i < invitation.size(); ++i) TextScreen[i].code = ' ';
  // The gesture was the page's; the show starts with no key waiting.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ClearKeys();
  // Keys pressed from here on are the show's.
  WaitForPageSound();
  MustDraw = true;
  VirtualNanos = 0;
  LastSleep = WallNanos();
  PacerStart(Pacing, LastSleep, VirtualNanos);
  NextYieldNanos = PacerNextYield(VirtualNanos);
  BrowserYieldWall = LastSleep;
}
