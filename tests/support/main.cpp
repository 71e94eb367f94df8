// The entry of every test program: GoogleTest with the whole machine reset
// before each test, so that no test sees what another one left behind and
// the tests pass in any order (--gtest_shuffle) and one by one (ctest), and
// the test's own time started.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "tests/support/machine_reset.h"
#include "tests/support/time_limit.h"

void ResetWholeMachine() {
  ResetShow();
  ResetEngineForTesting();
  ResetResourceBase();
  ResetSurface();
  ResetPlatform();
}

namespace {

class ResetBeforeEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    ResetWholeMachine();
    StartTestClock();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The programs the tests start (the sanitizer build's live runs) ignore the
  // system libraries' own leaks, under ctest or not.
  setenv("LSAN_OPTIONS", QUOX_LSAN_OPTIONS, 0);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return RUN_ALL_TESTS();
}
