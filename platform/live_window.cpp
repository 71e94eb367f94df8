// Live: the window and its drawing. The screen is scaled by whole numbers
// first (sharp pixels), then by one smooth step to a 4:3 rect of the window.
// Where OpenGL is a software rasterizer (llvmpipe under Xvfb, say), SDL's own
// software renderer draws the same two steps into the window's shared-memory
// image at a fraction of the processor time. The window is kept within the
// largest display, and every buffer within the window or 4096 pixels a side.
#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// The textures' pixel format: 32 bits, as the window takes them.
Uint32 TextureFormat = SDL_PIXELFORMAT_RGB888;
bool HaveTargets = false;
// The largest side of the scaled texture.
constexpr int MaxScaledSide = 4096;
int MaxTextureW = MaxScaledSide, MaxTextureH = MaxScaledSide;
int64_t BlinkEpoch = 0;
IndexedPicture Shown;
// What the window shows now; a refresh that would show the same picture in
// the same place draws nothing, unless the window asks to be drawn again.
IndexedPicture OnWindow;
int OnWindowW = 0, OnWindowH = 0;
// Refreshes that draw even an unchanged picture. After the window changes,
// a few: some GL drivers show the first picture after a resize at the old
// size, or not at all (Mesa on a server without a window manager).
constexpr int RedrawsAfterChange = 3;
int RedrawsLeft = RedrawsAfterChange;
// The window's size out of full screen.
int WindowedW = 0, WindowedH = 0;
// When a window beyond the bound was last asked back to it (wall ns).
int64_t BoundAskedAt = 0;
bool BoundAsked = false;
// The window's title, and until when a note stands in it (0: none).
constexpr const char* Title = "QUOX";
constexpr int64_t NoteNanos = 5'000'000'000;
int64_t NoteUntil = 0;

SDL_Texture* MakeTexture(int access, int w, int h, SDL_ScaleMode mode) {
  SDL_Texture* texture = SDL_CreateTexture(Renderer, TextureFormat, access, w, h);
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture;
}

struct Size {
  int w, h;
};

// The largest window: each side no more than the largest display's (the
// window's buffers are as large as it is), 4096 when no display says.
Size WindowBound() {
  Size bound{0, 0};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    bound.w = std::max(bound.w, r.w);
    bound.h = std::max(bound.h, r.h);
  }
  if (bound.w <= 0 || bound.h <= 0) bound = {MaxScaledSide, MaxScaledSide};
  return {std::max(bound.w, 320), std::max(bound.h, 240)};
}

// Whether the window lies within its bound. One beyond it (a window manager
// or a program asked for more) is asked back to it, once a second at most,
// and is not drawn into meanwhile.
bool WithinBound() {
  int w = 0, h = 0;
  SDL_GetWindowSize(Window, &w, &h);
  const Size bound = WindowBound();
  if (w <= bound.w && h <= bound.h) return true;
  const int64_t now = WallNanos();
  if (!BoundAsked || now - BoundAskedAt >= 1'000'000'000) {
    BoundAsked = true;
    BoundAskedAt = now;
    SDL_SetWindowSize(Window, std::min(w, bound.w), std::min(h, bound.h));
    RedrawsLeft = RedrawsAfterChange;
  }
  return false;
}

bool SamePicture(const IndexedPicture& a, const IndexedPicture& b) {
  return a.width == b.width && a.height == b.height && a.index == b.index &&
         std::memcmp(a.colours, b.colours, sizeof a.colours) == 0;
}

// The picture into its texture, through its palette.
bool Upload(const IndexedPicture& picture) {
  SDL_PixelFormat* format = SDL_AllocFormat(TextureFormat);
  if (!format) return false;
  Uint32 colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = SDL_MapRGB(format, picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]);
  SDL_FreeFormat(format);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(Picture, nullptr, &pixels, &pitch) != 0) return false;
  const uint8_t* in = picture.index.data();
  for (int y = 0; y < picture.height; ++y) {
    Uint32* out = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
    for (int x = 0; x < picture.width; ++x) out[x] = colours[*in++];
  }
  SDL_UnlockTexture(Picture);
  return true;
}

// The bars around the picture's rect, in black.
void DrawBars(int outW, int outH, const SDL_Rect& target) {
  SDL_Rect bars[4];
  int count = 0;
  if (target.y > 0) bars[count++] = {0, 0, outW, target.y};
  if (target.y + target.h < outH) bars[count++] = {0, target.y + target.h, outW, outH - target.y - target.h};
  if (target.x > 0) bars[count++] = {0, target.y, target.x, target.h};
  if (target.x + target.w < outW) bars[count++] = {target.x + target.w, target.y, outW - target.x - target.w, target.h};
  if (count == 0) return;
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderFillRects(Renderer, bars, count);
}

// Whether the accelerated renderer runs on OpenGL rasterized in software.
bool SoftwareOpenGl() {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(Renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned GlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
    if (std::strstr(name, software)) return true;
  return false;
}

// The window image's pixel format, when it has 32 bits and no alpha (the
// software renderer's smooth step wants the textures in it); 0 otherwise.
Uint32 WindowImageFormat() {
  const Uint32 format = SDL_GetWindowPixelFormat(Window);
  return SDL_BYTESPERPIXEL(format) == 4 && !SDL_ISPIXELFORMAT_ALPHA(format) ? format : 0;
}

// SDL's software renderer on the window's own image; null when the image
// has no 32-bit format.
SDL_Renderer* SoftwareRenderer() {
  if (!WindowImageFormat()) return nullptr;
  // The window's image in shared memory, not one more GL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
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
  if (!Renderer || !WithinBound()) return false;
  RenderShownScreen(Shown, BlinkVisibleAt(now - BlinkEpoch));
  if (Shown.width <= 0 || Shown.height <= 0) return false;
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(Renderer, &outW, &outH);
  if (RedrawsLeft == 0 && outW == OnWindowW && outH == OnWindowH && SamePicture(Shown, OnWindow)) return false;
  if (!Picture || Shown.width != PictureW || Shown.height != PictureH) {
    if (Picture) SDL_DestroyTexture(Picture);
    PictureW = Shown.width;
    PictureH = Shown.height;
    Picture = MakeTexture(SDL_TEXTUREACCESS_STREAMING, PictureW, PictureH, SDL_ScaleModeNearest);
    if (!Picture) return false;
  }
  if (RedrawsLeft > 0) --RedrawsLeft;
  [[maybe_unused]] const bool shrunk = int64_t{outW} * outH < int64_t{OnWindowW} * OnWindowH;
  OnWindowW = outW;
  OnWindowH = outH;
  std::swap(Shown, OnWindow);
  if (!Upload(OnWindow)) RedrawsLeft = std::max(RedrawsLeft, 1);

  const FitArea fit = FourThreeArea(outW, outH);
  const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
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
  DrawBars(outW, outH, target);
  SDL_RenderCopy(Renderer, source, nullptr, &target);
  SDL_RenderPresent(Renderer);
  // What a larger window held goes back to the system.
#ifdef __GLIBC__
  if (shrunk) malloc_trim(0);
#endif
  return true;
}

void ShowWindowNote(const std::string& note) {
  if (!Window) return;
  SDL_SetWindowTitle(Window, (std::string(Title) + ": " + note).c_str());
  NoteUntil = std::max<int64_t>(1, WallNanos() + NoteNanos);
}

void EndWindowNote(int64_t now) {
  if (!Window || NoteUntil == 0 || now < NoteUntil) return;
  NoteUntil = 0;
  SDL_SetWindowTitle(Window, Title);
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
  const Size bound = WindowBound();
  width = std::min(width, bound.w);
  height = std::min(height, bound.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (Options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  Window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!Window) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(NoDisplayStatus);
  }
  SDL_SetWindowMinimumSize(Window, 320, 240);
  SDL_SetWindowMaximumSize(Window, bound.w, bound.h);
  BoundAsked = false;
  NoteUntil = 0;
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
  // SDL_RENDER_DRIVER, when set, chooses the renderer.
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (Renderer && !(chosen && *chosen) && SoftwareOpenGl()) {
    SDL_DestroyRenderer(Renderer);
    Renderer = SoftwareRenderer();
    if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  }
  if (!Renderer) Renderer = SoftwareRenderer();
  if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    SDL_DestroyWindow(Window);
    Window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EndProgram(NoDisplayStatus);
  }
  SDL_RendererInfo info{};
  const bool known = SDL_GetRendererInfo(Renderer, &info) == 0;
  HaveTargets = known && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  TextureFormat = SDL_PIXELFORMAT_RGB888;
  if (known && info.name && std::strcmp(info.name, "software") == 0 && WindowImageFormat())
    TextureFormat = WindowImageFormat();
  MaxTextureW = info.max_texture_width > 0 ? std::min(info.max_texture_width, MaxScaledSide) : MaxScaledSide;
  MaxTextureH = info.max_texture_height > 0 ? std::min(info.max_texture_height, MaxScaledSide) : MaxScaledSide;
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
  OnWindowW = OnWindowH = 0;
  OnWindow = IndexedPicture{};
}

}  // namespace live_detail
