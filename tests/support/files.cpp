/*
 * Reads files back for tests and gives each ScratchFolder a fresh folder named after the running
 * test or suite. The constructor keeps the place that made it, so that failures point there, and
 * the destructor removes or keeps the folder by the test's result at that moment.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path, IfMissing missing) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // IfMissing::Empty excuses only a file that is not there; one without read permission, say, is
    // still a failure.
    if (missing == IfMissing::Fail || errno != ENOENT)
      ADD_FAILURE() << "cannot read " << path.string() << ": " << std::strerror(errno);
    return "";
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      // What was read before the error is still returned, along with the failure.
      if (n < 0) ADD_FAILURE() << "cannot read " << path.string() << ": " << std::strerror(errno);
      break;
    }
  }
  close(fd);
  return bytes;
}

namespace {

// The current test's name ("Suite.Name", a parameter's '/' as '-'), or the
// current suite's.
std::string CurrentName() {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  std::string name = "quox";
  if (const testing::TestInfo* test = unit.current_test_info())
    name = std::string(test->test_suite_name()) + "." + test->name();
  else if (const testing::TestSuite* suite = unit.current_test_suite())
    name = suite->name();
  // A '/' would make the name a path through folders that do not exist: "All/Modes.Runs/2" becomes
  // "All-Modes.Runs-2".
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

// Whether the current test, or the current suite outside a test, failed.
bool CurrentFailed() {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.current_test_info()) return testing::Test::HasFailure();
  if (const testing::TestSuite* suite = unit.current_test_suite()) return suite->Failed();
  return unit.Failed();
}

}  // namespace

ScratchFolder::ScratchFolder(std::source_location made) : made_(made) {
  std::error_code error;
  fs::path root = fs::temp_directory_path(error);
  if (error) root = "/tmp";
  std::string pattern = (root / (CurrentName() + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's in `pattern`. On failure path_ stays empty, and the
  // destructor then does nothing.
  if (mkdtemp(pattern.data()))
    path_ = pattern;
  else
    ADD_FAILURE_AT(made_.file_name(), int(made_.line()))
        << "cannot make a scratch folder " << pattern << ": " << std::strerror(errno);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  if (CurrentFailed()) {
    ADD_FAILURE_AT(made_.file_name(), int(made_.line())) << "kept for a look: " << path_.string();
    return;
  }
  // A test may leave folders it made unwritable: open them again first.
  std::error_code error;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // Each folder is opened up before the iterator steps on into it. Links are passed over, because
  // fs::permissions follows them and would change a target outside the scratch folder.
  for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  // Trouble in the walk is not reported by itself; only a failed removal is.
  error.clear();
  fs::remove_all(path_, error);
  if (error)
    ADD_FAILURE_AT(made_.file_name(), int(made_.line()))
        << "cannot remove " << path_.string() << ": " << error.message();
}
