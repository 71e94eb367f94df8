// make_songs SCORE OUTPUT: parses a score of songs/, synthesizes its samples
// and writes the GDM module at the score's exact size.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "songs/samples.h"
#include "songs/score.h"
#include "songs/gdm_writer.h"

// Exits with 2 for a wrong argument count and 1 for a failure thrown inside the try block,
// reported with the score's path.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_songs SCORE OUTPUT.gdm\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    Score score = ParseScore(text.str());
    // The samples must be in the module before WriteModule and NaturalSize below, since both take
    // the module as it stands.
    score.module.samples = SynthesizeSamples(score.sampleSet);
    const std::vector<uint8_t> bytes = gdm::WriteModule(score.module, score.size);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes buffered bytes, so the test below also catches an error that appears only
    // then; a failed open is caught there too.
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::printf("%s: %zu bytes (%u before padding)\n", argv[2], bytes.size(), gdm::NaturalSize(score.module));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_songs: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
