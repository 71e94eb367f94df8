// A whole-show capture with the default options gives the same bytes as the
// reference build, and the same picture in every 70 Hz frame: the guard for
// any change meant to keep the show as it is.
// A change that alters the show on purpose updates these digests with it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const std::string Capture = std::string(QUOX_BINARY_DIR) + "/quox-capture";

// The SHA-256 of a file as sha256sum prints it (64 hex digits), or "" on failure.
std::string Sha256Of(const fs::path& file) {
  const std::string command = "sha256sum < '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char digest[65] = {};
  const size_t got = fread(digest, 1, 64, pipe);
  const int status = pclose(pipe);
  if (got != 64 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return digest;
}

TEST(SameBytesTest, WholeShowCaptureMatchesTheReference) {
  ASSERT_EQ(access(Capture.c_str(), X_OK), 0) << Capture << " not built";
  // A differing run is kept for a look; a matching one is removed.
  const ScratchFolder folder;
  const fs::path& dir = folder.path();

  const std::string command = "env -u BLASTER ULTRASND=1 '" + Capture + "' --frame-digests --out '" +
                              (dir / "out").string() + "' >/dev/null 2>'" + (dir / "stderr.txt").string() + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "quox-capture failed, see " << dir / "stderr.txt";

  const struct {
    const char* file;
    const char* sha256;
  } expected[] = {
      {"timeline.jsonl", "811f1eea4013b92e1330b9b52bfc8918c7e1db4b082b8f2e0e9f21bf51d0816b"},
      {"samples.bin", "1736addf2bd544c10e888afb906abdc09a335b77e5601a0ac0f22dfaf106129e"},
      {"audio.wav", "f32a8979684d5e33444e1db84c1613ec9e63fbb0666ef85bfd906dea548a6c05"},
      {"console.txt", "478bcc327334a1ebfcd8c57896456d6710d18a27dd85f748d179d7884e25f094"},
      {"frames.sha256", "a3e64f2888e0584c4ff42364032d7806f6553f73e2a5341f2be46de349e37819"},
  };
  for (const auto& e : expected) EXPECT_EQ(Sha256Of(dir / "out" / e.file), e.sha256) << e.file;
}

}  // namespace
