// `cmake --install` into a folder of its own: the files of a desktop program,
// valid by the desktop's own tools where they are installed, and the
// installed program, which reads its songs from its own file in any folder.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/program_run.h"
#include "tests/support/files.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its status, with stdout and stderr in *output.
int Shell(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool ReadPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = int(image.width);
  picture.height = int(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

class Install : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    prefix_ = folder_->File("prefix");
    status_ = Shell("'" QUOX_CMAKE_COMMAND "' --install '" QUOX_BINARY_DIR "' --prefix '" + prefix_ + "'", &log_);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(access(QUOX_BINARY_DIR "/QUOX.EXE", X_OK), 0) << "QUOX.EXE not built";
    ASSERT_EQ(status_, 0) << log_;
  }

  static ScratchFolder* folder_;
  static std::string prefix_, log_;
  static int status_;
};
ScratchFolder* Install::folder_ = nullptr;
std::string Install::prefix_, Install::log_;
int Install::status_ = -1;

TEST_F(Install, PutsEachFileInItsPlace) {
  for (const char* file :
       {"bin/quox", "bin/quox-capture", "share/applications/quox.desktop",
        "share/icons/hicolor/32x32/apps/quox.png", "share/icons/hicolor/256x256/apps/quox.png",
        "share/man/man6/quox.6", "share/man/man6/quox-capture.6", "share/metainfo/quox.metainfo.xml"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(prefix_ + "/" + file));
  }
  // The packed image itself, block and all; quox-capture the same image.
  EXPECT_EQ(access((prefix_ + "/bin/quox").c_str(), X_OK), 0);
  EXPECT_TRUE(ReadFile(prefix_ + "/bin/quox") == ReadFile(QUOX_BINARY_DIR "/QUOX.EXE"));
  EXPECT_TRUE(fs::is_symlink(prefix_ + "/bin/quox-capture"));
  EXPECT_EQ(fs::read_symlink(prefix_ + "/bin/quox-capture"), "quox");
}

TEST_F(Install, DesktopEntryMetainfoAndManualPagesPassTheirTools) {
  struct Check {
    const char* tool;
    std::string command;
  };
  const std::vector<Check> checks = {
      {"desktop-file-validate", "desktop-file-validate '" + prefix_ + "/share/applications/quox.desktop'"},
      {"appstreamcli", "appstreamcli validate --no-net --pedantic '" + prefix_ + "/share/metainfo/quox.metainfo.xml'"},
      {"groff", "groff -man -Tutf8 -ww -z '" + prefix_ + "/share/man/man6/quox.6'"},
      {"groff", "groff -man -Tutf8 -ww -z '" + prefix_ + "/share/man/man6/quox-capture.6'"},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.command);
    if (!HaveCommand(check.tool)) {
      std::printf("skipped, %s missing: %s\n", check.tool, check.command.c_str());
      continue;
    }
    std::string output;
    EXPECT_EQ(Shell(check.command, &output), 0) << output;
    // desktop-file-validate and groff say nothing of a good file.
    if (std::string(check.tool) != "appstreamcli") {
      EXPECT_EQ(output, "");
    }
  }
  // The entry starts the installed program by name, with its icon.
  const std::string entry = ReadFile(prefix_ + "/share/applications/quox.desktop");
  EXPECT_NE(entry.find("\nExec=quox --card gus\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=quox\n"), std::string::npos) << entry;
}

// Every option that a program's --help names is in its manual page.
TEST_F(Install, ManualPagesNameEveryOptionOfTheHelp) {
  for (const char* program : {"quox", "quox-capture"}) {
    SCOPED_TRACE(program);
    std::string help;
    ASSERT_EQ(Shell("'" + prefix_ + "/bin/" + program + "' --help", &help), 0) << help;
    std::string page = ReadFile(prefix_ + "/share/man/man6/" + program + ".6");
    ASSERT_FALSE(page.empty());
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    int options = 0;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
      size_t end = at + 2;
      while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
      const std::string option = help.substr(at, end - at);
      if (option.size() < 3) continue;
      ++options;
      EXPECT_NE(page.find(option), std::string::npos) << option << " is not in " << program << ".6";
    }
    EXPECT_GE(options, 3);
  }
}

// The icons: the logo on a black square with rounded corners, clear outside.
TEST_F(Install, IconsAreTheLogoOnARoundedBlackSquare) {
  for (int size : {32, 256}) {
    SCOPED_TRACE(size);
    const std::string path =
        prefix_ + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/quox.png";
    Picture icon;
    ASSERT_TRUE(ReadPng(path, icon));
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    EXPECT_EQ(icon.At(0, 0)[3], 0);
    EXPECT_EQ(icon.At(size - 1, size - 1)[3], 0);
    int opaque = 0, lit = 0, white = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint8_t* p = icon.At(x, y);
        if (p[3] == 255) ++opaque;
        if (p[3] == 255 && p[0] >= 48) ++lit;
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "not grey at " << x << "," << y;
      }
    EXPECT_GT(opaque, size * size * 9 / 10);
    // The three signs cover a good part of the square, not all of it.
    EXPECT_GT(lit, size * size / 20);
    EXPECT_LT(lit, size * size / 3);
    // At 256 the strokes keep their pixels: white solid parts, unblended.
    if (size == 256) {
      EXPECT_GT(white, 2000);
    }
  }
}

const char* const GusLine = "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!";
const char* const AnalyzingLine = "Analyzing system quox factor....";

// From a folder without QUOX.EXE the installed program opens its own file.
TEST_F(Install, InstalledProgramFindsItsSongsInItsOwnFile) {
  const std::string folder = folder_->File("elsewhere");
  fs::create_directories(folder);
  ProgramRun version = RunProgram(prefix_ + "/bin/quox", folder, {"--version"}, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.terminal, "quox " QUOX_VERSION "\r\n");

  // The start-up checks the whole block and loads driver and song 1 before
  // the speed test; here it then stops for want of a display.
  ProgramRun show = RunProgram(prefix_ + "/bin/quox", folder, {"--card", "gus"}, {});
  EXPECT_EQ(show.status, 1) << show.terminal << show.errors;
  EXPECT_TRUE(InOrder(show.terminal, {GusLine, AnalyzingLine})) << show.terminal << show.errors;
  EXPECT_EQ(show.errors.find("no display"), 0u) << show.errors;

  // quox-capture, by its link, plays into the second song.
  std::string output;
  EXPECT_EQ(Shell("cd '" + folder + "' && ULTRASND=1 '" + prefix_ +
                      "/bin/quox-capture' --out capture --until 10 --no-audio",
                  &output),
            0)
      << output;
  const std::string timeline = ReadFile(folder + "/capture/timeline.jsonl");
  EXPECT_NE(timeline.find("\"event\":\"play\",\"song\":2"), std::string::npos) << timeline;
}

}  // namespace
