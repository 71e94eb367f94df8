// Live: an SDL2 window and the terminal. The show runs ahead of the wall
// clock by at most about a millisecond: at each yield the platform handles
// the window's events and the terminal's keys, shows the screen when a
// refresh is due (70 per second) and sleeps until the wall clock has caught up.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <ctime>
#include <thread>
#include <utility>

#include "platform/internal.h"
#include "platform/machine.h"
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int64_t Millisecond = 1'000'000;
// The show may run this far ahead of the wall clock before it sleeps.
constexpr int64_t Lead = Millisecond;
// Behind the wall clock by more than this, the show does not catch up.
constexpr int64_t MaxLag = 20 * Millisecond;
constexpr auto RefreshPeriod = nanoseconds(FrameLengthNanos);

// Pacing: virtual time VirtualRef corresponds to the wall time WallRef.
Clock::time_point WallRef;
int64_t VirtualRef = 0;
Clock::time_point NextRefresh;

bool Started = false;
bool Stopped = false;
bool EndRequested = false;  // EndProgram was called once for a close or a signal
bool WindowClosed = false;  // the user closed the window

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Picture = nullptr;  // the screen, one texel per pixel
SDL_Texture* Scaled = nullptr;   // the screen scaled by whole numbers
int PictureW = 0, PictureH = 0, ScaledW = 0, ScaledH = 0;
bool HaveTargets = false;
int MaxTextureW = 0, MaxTextureH = 0;  // 0: no limit
Clock::time_point BlinkEpoch;
RgbPicture Shown;
// What the window shows now; a refresh that would show the same picture in
// the same place draws nothing, unless the window asks to be drawn again.
RgbPicture OnWindow;
int OnWindowW = 0, OnWindowH = 0;
bool MustDraw = true;

int64_t WallVirtual(Clock::time_point now) {
  return VirtualRef + std::chrono::duration_cast<nanoseconds>(now - WallRef).count();
}

SDL_Texture* MakeTexture(int access, int w, int h, SDL_ScaleMode mode) {
  SDL_Texture* texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB24, access, w, h);
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture;
}

// Whole-number factor of the first scaling step: the smallest one that
// reaches the target, so that the smooth step only shrinks, by less than
// half, and blends no more than one pixel at each edge; within the largest
// texture the renderer takes.
int WholeScale(int picture, int target, int maxTexture) {
  int scale = std::max(1, (target + picture - 1) / picture);
  if (maxTexture > 0) scale = std::max(1, std::min(scale, maxTexture / picture));
  return scale;
}

// Whole-number scaling (nearest) first, then one smooth step to the 4:3 rect.
void Present(Clock::time_point now) {
  if (!Renderer) return;
  RenderShownScreen(Shown, BlinkVisibleAt(std::chrono::duration_cast<nanoseconds>(now - BlinkEpoch).count()));
  if (Shown.width <= 0 || Shown.height <= 0) return;
  if (!Picture || Shown.width != PictureW || Shown.height != PictureH) {
    if (Picture) SDL_DestroyTexture(Picture);
    PictureW = Shown.width;
    PictureH = Shown.height;
    Picture = MakeTexture(SDL_TEXTUREACCESS_STREAMING, PictureW, PictureH, SDL_ScaleModeNearest);
    if (!Picture) return;
    MustDraw = true;
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(Renderer, &outW, &outH);
  SDL_Rect target;
  if (int64_t{outW} * 3 >= int64_t{outH} * 4) {
    target.h = outH;
    target.w = static_cast<int>((int64_t{outH} * 4 + 1) / 3);
  } else {
    target.w = outW;
    target.h = static_cast<int>((int64_t{outW} * 3 + 2) / 4);
  }
  target.x = (outW - target.w) / 2;
  target.y = (outH - target.h) / 2;

  if (!MustDraw && outW == OnWindowW && outH == OnWindowH && Shown.width == OnWindow.width &&
      Shown.height == OnWindow.height && Shown.rgb == OnWindow.rgb)
    return;
  MustDraw = false;
  OnWindowW = outW;
  OnWindowH = outH;
  std::swap(Shown, OnWindow);
  SDL_UpdateTexture(Picture, nullptr, OnWindow.rgb.data(), PictureW * 3);

  SDL_Texture* source = Picture;
  if (HaveTargets && target.w > 0 && target.h > 0) {
    int w = PictureW * WholeScale(PictureW, target.w, MaxTextureW);
    int h = PictureH * WholeScale(PictureH, target.h, MaxTextureH);
    if (!Scaled || w != ScaledW || h != ScaledH) {
      if (Scaled) SDL_DestroyTexture(Scaled);
      Scaled = MakeTexture(SDL_TEXTUREACCESS_TARGET, w, h, SDL_ScaleModeLinear);
      ScaledW = w;
      ScaledH = h;
    }
    if (Scaled && SDL_SetRenderTarget(Renderer, Scaled) == 0) {
      SDL_RenderCopy(Renderer, Picture, nullptr, nullptr);
      SDL_SetRenderTarget(Renderer, nullptr);
      source = Scaled;
    }
  }
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, source, nullptr, &target);
  SDL_RenderPresent(Renderer);
}

// A window key in PollKey's form, or "" for a key that the text input
// reports (characters) or that makes no key.
std::string WindowKey(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_RETURN: case SDLK_KP_ENTER: return "\r";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    case SDLK_UP: return ScanKey(ScanUp);
    case SDLK_DOWN: return ScanKey(ScanDown);
    case SDLK_LEFT: return ScanKey(ScanLeft);
    case SDLK_RIGHT: return ScanKey(ScanRight);
    case SDLK_HOME: return ScanKey(ScanHome);
    case SDLK_END: return ScanKey(ScanEnd);
    case SDLK_PAGEUP: return ScanKey(ScanPageUp);
    case SDLK_PAGEDOWN: return ScanKey(ScanPageDown);
    case SDLK_INSERT: return ScanKey(ScanInsert);
    case SDLK_DELETE: return ScanKey(ScanDelete);
    case SDLK_F11: return ScanKey(ScanFunction(11));
    case SDLK_F12: return ScanKey(ScanFunction(12));
    default:
      if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return ScanKey(ScanFunction(1 + (key.sym - SDLK_F1)));
      return "";
  }
}

void ToggleFullScreen() {
  bool full = SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  MustDraw = true;
}

// Handles the window's events; returns the number of keys entered.
int PumpWindow() {
  if (!Window) return 0;
  int keys = 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        WindowClosed = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) WindowClosed = true;
        MustDraw = true;  // exposed, resized, shown again: draw it anew
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        MustDraw = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
          if (!event.key.repeat) ToggleFullScreen();
          break;
        }
        std::string text = WindowKey(key);
        if (!text.empty()) {
          PushKey(text);
          ++keys;
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Characters of ASCII; the show asks for no others.
        for (const char* p = event.text.text; *p; ++p) {
          if (static_cast<unsigned char>(*p) < 0x80) {
            PushKey(std::string(1, *p));
            ++keys;
          }
        }
        break;
      default:
        break;
    }
  }
  return keys;
}

// Starts SDL's video on the desktop's window system. SDL_VIDEODRIVER, when
// set, chooses; otherwise X11 or Wayland as the environment names them, or
// KMS/DRM on a console, but never an invisible (offscreen) window.
bool InitVideo() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    return false;
  }
  std::vector<const char*> drivers;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (display && *display) drivers.push_back("x11");
  if (wayland && *wayland) drivers.push_back("wayland");
  drivers.push_back("KMSDRM");
  std::string firstError;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (firstError.empty()) firstError = std::string(driver) + ": " + SDL_GetError();
  }
  if (drivers.size() == 1)
    std::fprintf(stderr, "no display: DISPLAY and WAYLAND_DISPLAY are not set (%s)\n", firstError.c_str());
  else
    std::fprintf(stderr, "no display: cannot open a window (%s)\n", firstError.c_str());
  return false;
}

void OpenWindow() {
  if (Window) return;
  if (!InitVideo()) EndProgram(1);
  int scale = 3;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    while (scale > 1 && (320 * scale > desktop.w * 9 / 10 || 240 * scale > desktop.h * 9 / 10)) --scale;
  }
  Window = SDL_CreateWindow("QUOX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                            240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!Window) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(1);
  }
  SDL_SetWindowMinimumSize(Window, 320, 240);
  Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_DestroyWindow(Window);
    Window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(1);
  }
  SDL_RendererInfo info;
  HaveTargets = SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  MaxTextureW = HaveTargets ? info.max_texture_width : 0;
  MaxTextureH = HaveTargets ? info.max_texture_height : 0;
  MustDraw = true;
  SDL_StartTextInput();
  BlinkEpoch = Clock::now();
  NextRefresh = BlinkEpoch;
}

void CloseWindow() {
  if (Scaled) SDL_DestroyTexture(Scaled);
  if (Picture) SDL_DestroyTexture(Picture);
  if (Renderer) SDL_DestroyRenderer(Renderer);
  if (Window) {
    SDL_StopTextInput();
    SDL_DestroyWindow(Window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  Scaled = Picture = nullptr;
  Renderer = nullptr;
  Window = nullptr;
  PictureW = PictureH = ScaledW = ScaledH = 0;
}

// Keys of the window and the terminal; the screen if a refresh is due.
void Service(Clock::time_point now) {
  PumpWindow();
  ReadTerminalKeys();
  if (Window && now >= NextRefresh) {
    Present(now);
    NextRefresh += RefreshPeriod;
    if (NextRefresh <= now) NextRefresh = now + RefreshPeriod;
  }
}

// A closed window or a signal ends the program, once.
void EndIfAsked() {
  if (EndRequested) return;
  if (PendingSignal) {
    EndRequested = true;
    EndProgram(128 + PendingSignal);
  }
  if (WindowClosed) {
    EndRequested = true;
    EndProgram(1);
  }
}

}  // namespace

void StartLive() {
  // The platform handles the signals itself (terminal, sound, window).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  StartTerminal();
  InstallSignalHandlers();
  Started = true;
  Stopped = false;
  EndRequested = false;
  WindowClosed = false;
  VirtualNanos = 0;
  WallRef = Clock::now();
  VirtualRef = VirtualNanos;
  NextRefresh = WallRef;
  NextYieldNanos = VirtualNanos + Lead;
}

void LiveYield() {
  PushScheduledKeys(VirtualNanos);
  Clock::time_point now = Clock::now();
  if (VirtualNanos > WallVirtual(now) + Lead) {
    // Ahead of the wall clock: wait for it, keeping the window alive.
    for (;;) {
      Service(now);
      EndIfAsked();
      int64_t ahead = VirtualNanos - WallVirtual(now);
      if (ahead <= 0) break;
      auto wake = now + nanoseconds(ahead);
      if (Window) wake = std::min(wake, NextRefresh);
      std::this_thread::sleep_until(std::max(wake, now + nanoseconds(100'000)));
      now = Clock::now();
    }
  } else {
    // Level with or behind the wall clock (a slow host): still keep the
    // window alive, and never race to catch up.
    if (!Window || now >= NextRefresh) Service(now);
    EndIfAsked();
    if (WallVirtual(now) - VirtualNanos > MaxLag) {
      WallRef = now;
      VirtualRef = VirtualNanos;
    }
  }
  NextYieldNanos = VirtualNanos + Lead;
}

int64_t LiveTimeOfDay() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local;
  localtime_r(&seconds, &local);
  auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
  int64_t hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  hundredths = std::clamp<int64_t>(hundredths, 0, 99);
  int64_t secondOfDay = (int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return secondOfDay * 100 + hundredths;
}

void LiveGraphicsModeSet() { OpenWindow(); }

void LiveStartupText(const std::string& text, bool lineEnd) {
  std::fputs(text.c_str(), stdout);
  if (lineEnd) std::fputc('\n', stdout);
  std::fflush(stdout);
  // Without a terminal to read and show it, the window shows the text screen.
  if (!TerminalInput() || !TerminalOutput()) OpenWindow();
}

void StopLive(int status) {
  if (!Started || Stopped) return;
  Stopped = true;
  // Only the end of the show leaves its text screen behind; a close or an
  // interrupt during the tunnel's text screen leaves nothing.
  bool closingScreen = status == 0 && ShownScreen == ScreenKind::Text && !StartingTextScreen;
  if (closingScreen && TerminalOutput()) {
    RestoreTerminal();
    std::fflush(stdout);
    std::string text =
        FormatClosingScreen(TextScreen, TextCols, TextRows, CursorRow, CursorCol, TerminalRows());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else if (closingScreen && Window) {
    // No terminal to leave it on: the window keeps the closing screen until a
    // key is pressed or the window is closed.
    while (!WindowClosed && !PendingSignal) {
      Clock::time_point now = Clock::now();
      if (PumpWindow() > 0 || ReadTerminalKeys() > 0) break;
      if (now >= NextRefresh) {
        Present(now);
        NextRefresh = now + RefreshPeriod;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  RestoreTerminal();
  CloseWindow();
  std::fflush(stdout);
}
