// The yardstick of bench/live_cpu.sh: the least an SDL2 program does to show
// a 320 x 200 picture at 70 Hz. A window of 640 x 480 with SDL's default
// renderer, one streaming texture in the renderer's own 32-bit format; every
// 1/70 s a new picture (a moving pattern) is uploaded, drawn over the window
// and presented.
//   bare_sdl [SECONDS]   (default 30)
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200) : nullptr;
  if (!texture) {
    std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
    return 1;
  }
  std::vector<uint32_t> pixels(320 * 200);
  const Uint64 rate = SDL_GetPerformanceFrequency();
  const Uint64 start = SDL_GetPerformanceCounter();
  const Uint64 end = start + Uint64(seconds * double(rate));
  for (Uint64 frame = 0;; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) return 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        pixels[size_t(y) * 320 + x] = 0xff000000u | uint32_t(uint8_t(x + frame)) << 16 |
                                      uint32_t(uint8_t(y + frame)) << 8 | uint8_t(x ^ y);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
    SDL_RenderClear(renderer);
    const SDL_Rect target{0, 0, 640, 480};
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
    const Uint64 due = start + (frame + 1) * rate / 70;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (now >= end) break;
    if (due > now) SDL_Delay(Uint32((due - now) * 1000 / rate));
  }
  SDL_Quit();
  return 0;
}
