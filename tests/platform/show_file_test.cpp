/*
 * Checks which file OpenShowFileByName opens for a name in the current directory. An exact match
 * is opened read-only, and with no such entry the running executable is opened instead. An entry
 * that exists but cannot be used gives -1, not that fallback. The cases create their files by
 * relative name, so they rely on the fixture's change of directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Runs each case in a directory of its own, made the current one.
class OpenShowFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  // Goes back before the fixture's members, scratch among them, are destroyed.
  void TearDown() override { ASSERT_EQ(chdir(saved), 0); }
  // Makes a single read of at most `limit` bytes; an error or end of file gives an empty string.
  static std::string ReadAll(int fd, size_t limit = 64) {
    std::string text(limit, '\0');
    ssize_t n = read(fd, text.data(), limit);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }
  // Device and inode together identify a file, whatever path led to it.
  static bool SameFile(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  char saved[PATH_MAX];
  const ScratchFolder scratch;
  // Initialised from scratch, so it must stay declared after it.
  const std::string dir = scratch.path();
};

TEST_F(OpenShowFile, OpensTheFileInTheCurrentDirectoryReadOnly) {
  // The temporary stream is flushed and closed at the semicolon, before the open below.
  std::ofstream("QUOX.EXE") << "resource block";
  int fd = OpenShowFileByName("QUOX.EXE");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd), "resource block");
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  close(fd);
}

TEST_F(OpenShowFile, WithoutSuchFileOpensOwnExecutable) {
  int fd = OpenShowFileByName("QUOX.EXE");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SameFile(fd, "/proc/self/exe"));
  // The literal is split because E is a hex digit and would extend the \x7f escape.
  EXPECT_EQ(ReadAll(fd, 4), "\x7f" "ELF");
  close(fd);
}

TEST_F(OpenShowFile, NameIsExact) {
  std::ofstream("quox.exe") << "lower case";
  int fd = OpenShowFileByName("QUOX.EXE");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SameFile(fd, "/proc/self/exe"));
  close(fd);
}

TEST_F(OpenShowFile, ThereButNotAFileIsAnError) {
  ASSERT_EQ(mkdir("QUOX.EXE", 0755), 0);
  EXPECT_EQ(OpenShowFileByName("QUOX.EXE"), -1);
}

// A FIFO with no writer would block a plain open for ever: it is refused at
// once. The open runs on a thread of its own, which a writer frees if it hangs.
TEST_F(OpenShowFile, FifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("QUOX.EXE", 0644), 0);
  auto opened = std::async(std::launch::async, [] { return OpenShowFileByName("QUOX.EXE"); });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // O_NONBLOCK makes this fail instead of hang when no reader is waiting.
    const int writer = open("QUOX.EXE", O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the open waits for a writer";
    const int fd = opened.get();
    if (fd >= 0) close(fd);
    if (writer >= 0) close(writer);
    return;
  }
  EXPECT_EQ(opened.get(), -1);
}

TEST_F(OpenShowFile, DanglingLinkIsAnError) {
  ASSERT_EQ(symlink("missing-target", "QUOX.EXE"), 0);
  EXPECT_EQ(OpenShowFileByName("QUOX.EXE"), -1);
}

TEST_F(OpenShowFile, UnreadableFileIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::ofstream("QUOX.EXE") << "locked";
  ASSERT_EQ(chmod("QUOX.EXE", 0), 0);
  EXPECT_EQ(OpenShowFileByName("QUOX.EXE"), -1);
}

}  // namespace
