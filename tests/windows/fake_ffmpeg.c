/* A stand-in for ffmpeg.exe, for the capture's video under Wine: an encoder
   (its input "pipe:0") writes to its output file how many bytes it read;
   the muxer (its inputs files) writes their contents one after the other.
   The output is the last argument, after "file:". */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

static const char* File(const char* arg) { return strncmp(arg, "file:", 5) == 0 ? arg + 5 : arg; }

int main(int argc, char** argv) {
  FILE* out = fopen(File(argv[argc - 1]), "wb");
  if (!out) return 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "-i") != 0) continue;
    const char* input = argv[++i];
    if (strcmp(input, "pipe:0") == 0) {
      _setmode(0, _O_BINARY);
      static char buffer[1 << 16];
      long long bytes = 0;
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes += (long long)n;
      fprintf(out, "%s %lld\n", strcmp(argv[argc - 2], "nut") == 0 ? "picture" : "sound", bytes);
    } else {
      FILE* in = fopen(File(input), "rb");
      if (!in) return 1;
      for (int c; (c = fgetc(in)) != EOF;) fputc(c, out);
      fclose(in);
    }
  }
  return fclose(out) == 0 ? 0 : 1;
}
