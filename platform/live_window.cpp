// Live: the window and its drawing. The screen is scaled by whole numbers
// first (sharp pixels), then by one smooth step to a 4:3 rect of the window.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/fit.h"
#include "platform/live_internal.h"
#include "platform/machine.h"
#include "platform/render.h"

using namespace live_detail;

namespace {

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Picture = nullptr;  // the screen, one texel per pixel
SDL_Texture* Scaled = nullptr;   // the screen scaled by whole numbers
int PictureW = 0, PictureH = 0, ScaledW = 0, ScaledH = 0;
bool HaveTargets = false;
int MaxTextureW = 0, MaxTextureH = 0;  // 0: no limit
int64_t BlinkEpoch = 0;
RgbPicture Shown;
// What the window shows now; a refresh that would show the same picture in
// the same place draws nothing, unless the window asks to be drawn again.
RgbPicture OnWindow;
int OnWindowW = 0, OnWindowH = 0;
// Refreshes that draw even an unchanged picture. After the window changes,
// a few: some GL drivers show the first picture after a resize at the old
// size, or not at all (Mesa on a server without a window manager).
constexpr int RedrawsAfterChange = 3;
int RedrawsLeft = RedrawsAfterChange;
// The window's size out of full screen.
int WindowedW = 0, WindowedH = 0;

SDL_Texture* MakeTexture(int access, int w, int h, SDL_ScaleMode mode) {
  SDL_Texture* texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB24, access, w, h);
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture;
}

// Starts SDL's video on the desktop's window system. SDL_VIDEODRIVER, when
// set, chooses; otherwise X11 or Wayland as the environment names them, or
// KMS/DRM on a console, but never an invisible (offscreen) window.
bool InitVideo() {
#ifdef _WIN32
  // Windows has one window system.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  std::fprintf(stderr, "no display: %s\n", SDL_GetError());
  return false;
#endif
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

}  // namespace

namespace live_detail {

// Whole-number scaling (nearest) first, then one smooth step to the 4:3 rect.
bool Present(int64_t now) {
  if (!Renderer) return false;
  RenderShownScreen(Shown, BlinkVisibleAt(now - BlinkEpoch));
  if (Shown.width <= 0 || Shown.height <= 0) return false;
  if (!Picture || Shown.width != PictureW || Shown.height != PictureH) {
    if (Picture) SDL_DestroyTexture(Picture);
    PictureW = Shown.width;
    PictureH = Shown.height;
    Picture = MakeTexture(SDL_TEXTUREACCESS_STREAMING, PictureW, PictureH, SDL_ScaleModeNearest);
    if (!Picture) return false;
    RedrawsLeft = std::max(RedrawsLeft, 1);
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(Renderer, &outW, &outH);
  const FitArea fit = FourThreeArea(outW, outH);
  const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};

  if (RedrawsLeft == 0 && outW == OnWindowW && outH == OnWindowH && Shown.width == OnWindow.width &&
      Shown.height == OnWindow.height && Shown.rgb == OnWindow.rgb)
    return false;
  if (RedrawsLeft > 0) --RedrawsLeft;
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
  return true;
}

void ToggleFullScreen() {
  const bool full = SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (!full) SDL_GetWindowSize(Window, &WindowedW, &WindowedH);
  SDL_SetWindowFullscreen(Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Without a window manager nothing gives the window its size back, and
  // SDL would go on drawing at the full screen's size into it: ask for the
  // window's own size again.
  if (full && WindowedW > 0 && WindowedH > 0) SDL_SetWindowSize(Window, WindowedW, WindowedH);
  PlaceUnmanagedWindow(Window, !full, WindowedW, WindowedH);
  RedrawsLeft = RedrawsAfterChange;
}

void RedrawWindow() { RedrawsLeft = RedrawsAfterChange; }

void ShiftBlinkClock(int64_t paused) { BlinkEpoch += paused; }

bool WindowOpen() { return Window != nullptr; }

void OpenWindow() {
  if (Window) return;
  if (!InitVideo()) EndProgram(NoDisplayStatus);
  int width = Options.windowWidth, height = Options.windowHeight;
  if (width <= 0 || height <= 0) {
    int scale = 3;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      while (scale > 1 && (320 * scale > desktop.w * 9 / 10 || 240 * scale > desktop.h * 9 / 10)) --scale;
    }
    width = 320 * scale;
    height = 240 * scale;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (Options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  Window = SDL_CreateWindow("QUOX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!Window) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(NoDisplayStatus);
  }
  SDL_SetWindowMinimumSize(Window, 320, 240);
  WindowedW = width;
  WindowedH = height;
  if (Options.iconRgba && Options.iconSize > 0) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(Options.iconRgba), Options.iconSize, Options.iconSize, 32, Options.iconSize * 4,
        SDL_PIXELFORMAT_RGBA32);
    if (icon) {
      SDL_SetWindowIcon(Window, icon);
      SDL_FreeSurface(icon);
    }
  }
  Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_DestroyWindow(Window);
    Window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(NoDisplayStatus);
  }
  SDL_RendererInfo info;
  HaveTargets = SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  MaxTextureW = HaveTargets ? info.max_texture_width : 0;
  MaxTextureH = HaveTargets ? info.max_texture_height : 0;
  // After the renderer, which may have made the window anew.
  if (Options.fullscreen) PlaceUnmanagedWindow(Window, true, WindowedW, WindowedH);
  RedrawsLeft = RedrawsAfterChange;
  SDL_StartTextInput();
  BlinkEpoch = WallNanos();
  Pacing.nextRefresh = BlinkEpoch;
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

}  // namespace live_detail
