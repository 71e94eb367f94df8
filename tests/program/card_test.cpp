// --card and the page's ?card=: the environment they leave and the device
// the start-up then chooses, with the prompt still printed for a Sound
// Blaster.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "program/card.h"
#include "show/startup.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

// An unset variable gives nullopt and one set to nothing gives "", a difference the cases below
// rely on. The value is copied because a later setenv or unsetenv may invalidate the pointer from
// getenv.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The inverse of Variable: nullopt removes the variable, and any string, "" included, replaces
// what was there.
void SetVariable(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// The environment and the key queue outlive a single test, so the fixture restores the first and
// empties the second; otherwise one test's card or key could decide the next one's device.
class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessOptions options;
    // Text may come in pieces: they gather in pending_ until lineEnd closes the line, so lines_
    // holds finished lines only.
    options.onStartupText = [this](const std::string& text, bool lineEnd) {
      pending_ += text;
      if (lineEnd) lines_.push_back(std::move(pending_)), pending_.clear();
    };
    StartHeadlessPlatform(options);
    while (!PollKey().empty()) {
    }
  }
  void TearDown() override {
    SetVariable("ULTRASND", ultrasnd_);
    SetVariable("BLASTER", blaster_);
    while (!PollKey().empty()) {
    }
  }

  // Read while the fixture is constructed, before the test body changes either variable, so
  // TearDown puts back what the process had, unset included.
  const std::optional<std::string> ultrasnd_ = Variable("ULTRASND");
  const std::optional<std::string> blaster_ = Variable("BLASTER");
  std::vector<std::string> lines_;
  std::string pending_;
};

const char* const GusLine = "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!";
const char* const BlasterLine = "sOunDbLAStER muLTiMeDia deTeCTed.";
const char* const PromptLine = "sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16";
const char* const MissingLine = "GUS (ULTRASND=) or SB (BLASTER=) required.";

// One row: the environment before ApplyCard, the environment and key expected from it, and the
// device the start-up must then pick.
struct CardCase {
  const char* name;
  std::optional<std::string> ultrasnd, blaster;  // before
  std::optional<std::string> ultrasndAfter, blasterAfter;
  std::string typeAhead;
  SoundDevice device;
};

TEST_F(CardTest, EachCardIsChosenAsTheEnvironmentAndPromptWouldChooseIt) {
  // What ApplyCard fills in where the card's own variable is unset or empty; a value already
  // there, such as "0,1,1,5,5", is kept.
  const std::string gusValue = "240,1,1,11,5", sbValue = "A220 I5 D1";
  // The second row keeps BLASTER and still gets the GUS, so ULTRASND wins when both are set. That
  // is why the sb rows expect ULTRASND gone: in the last, "0,1,1,5,5" is removed, "A240 I7 D3 H7
  // T6" stays, and key 4 picks SB16.
  const std::vector<CardCase> cases = {
      {"gus", std::nullopt, std::nullopt, gusValue, std::nullopt, "", SoundDevice::GUS},
      {"gus", "", "A220 T6", gusValue, "A220 T6", "", SoundDevice::GUS},
      {"gus", "0,1,1,5,5", std::nullopt, "0,1,1,5,5", std::nullopt, "", SoundDevice::GUS},
      {"sb1x", std::nullopt, std::nullopt, std::nullopt, sbValue, "1", SoundDevice::SB1x},
      {"sb2x", std::nullopt, "", std::nullopt, sbValue, "2", SoundDevice::SB2x},
      {"sbpro", "0,1,1,5,5", std::nullopt, std::nullopt, sbValue, "3", SoundDevice::SBPro},
      {"sb16", "0,1,1,5,5", "A240 I7 D3 H7 T6", std::nullopt, "A240 I7 D3 H7 T6", "4", SoundDevice::SB16},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ULTRASND=" + c.ultrasnd.value_or("(unset)") +
                 " BLASTER=" + c.blaster.value_or("(unset)"));
    SetVariable("ULTRASND", c.ultrasnd);
    SetVariable("BLASTER", c.blaster);
    // The fixture serves all rows, so lines of the row before would spoil the comparison.
    lines_.clear();
    const CardChoice choice = ApplyCard(c.name);
    EXPECT_EQ(choice.error, "");
    EXPECT_EQ(choice.typeAhead, c.typeAhead);
    EXPECT_EQ(Variable("ULTRASND"), c.ultrasndAfter);
    EXPECT_EQ(Variable("BLASTER"), c.blasterAfter);

    // The key is typed ahead; the start-up takes it at its prompt.
    PushKey(choice.typeAhead);
    EXPECT_EQ(ChooseSoundDevice(), c.device);
    // Only the GUS rows have no key, so an empty typeAhead stands for the run without a prompt.
    const std::vector<std::string> printed =
        c.typeAhead.empty() ? std::vector<std::string>{GusLine} : std::vector<std::string>{BlasterLine, PromptLine};
    EXPECT_EQ(lines_, printed);
    // The prompt must have used up the key, or it would answer the next row's prompt.
    EXPECT_EQ(PollKey(), "");
  }
}

TEST_F(CardTest, UnknownCardIsAnErrorAndChangesNothing) {
  // Near misses: names match whole and in lower case, so a trailing space or the page's "sb" is
  // refused.
  for (const char* name : {"", "GUS", "sb", "sb32", "gus ", "awe32"}) {
    SCOPED_TRACE(name);
    SetVariable("ULTRASND", std::nullopt);
    // BLASTER is set and ULTRASND is not, so both an overwritten and a newly added value would
    // show.
    SetVariable("BLASTER", "A220");
    const CardChoice choice = ApplyCard(name);
    EXPECT_EQ(choice.error, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not '" + std::string(name) + "'");
    EXPECT_EQ(choice.typeAhead, "");
    EXPECT_EQ(Variable("ULTRASND"), std::nullopt);
    EXPECT_EQ(Variable("BLASTER"), "A220");
  }
}

// The page's cards take the same values as --card's; sb leaves the model to
// the prompt, none leaves the show to say what it needs.
TEST_F(CardTest, PageCardsSetTheSameEnvironment) {
  const std::string gusValue = "240,1,1,11,5", sbValue = "A220 I5 D1";
  // Here the test itself types the key, as ApplyPageCard returns no typeAhead even for sb.
  struct PageCase {
    const char* name;
    std::optional<std::string> ultrasndAfter, blasterAfter;
    std::string typed;  // at the prompt
    std::vector<std::string> printed;
    std::optional<SoundDevice> device;  // none: the show ends
  };
  const std::vector<PageCase> cases = {
      {"gus", gusValue, std::nullopt, "", {GusLine}, SoundDevice::GUS},
      {"sb", std::nullopt, sbValue, "3", {BlasterLine, PromptLine}, SoundDevice::SBPro},
      {"none", std::nullopt, std::nullopt, "", {MissingLine}, std::nullopt},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetVariable("ULTRASND", std::nullopt);
    SetVariable("BLASTER", std::nullopt);
    lines_.clear();
    const CardChoice choice = ApplyPageCard(c.name);
    EXPECT_EQ(choice.error, "");
    EXPECT_EQ(choice.typeAhead, "");
    EXPECT_EQ(Variable("ULTRASND"), c.ultrasndAfter);
    EXPECT_EQ(Variable("BLASTER"), c.blasterAfter);
    PushKey(c.typed);
    std::optional<SoundDevice> device;
    // For none the call ends without returning a device, so the assignment is skipped and device
    // stays nullopt, yet the status is 0 as in the other rows.
    EXPECT_EQ(ErrorOf([&] { device = ChooseSoundDevice(); }), 0);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(lines_, c.printed);
  }
}

TEST_F(CardTest, UnknownPageCardIsThePageLineAndChangesNothing) {
  // Names of JavaScript objects' own members are no cards either, nor --card's.
  for (const char* name : {"", "GUS", "sb16", "sbpro", "constructor", "__proto__", "toString", "none "}) {
    SCOPED_TRACE(name);
    SetVariable("ULTRASND", std::nullopt);
    SetVariable("BLASTER", std::nullopt);
    const CardChoice choice = ApplyPageCard(name);
    EXPECT_EQ(choice.error, "Unknown card \"" + std::string(name) + "\": use ?card=gus, ?card=sb or ?card=none.");
    EXPECT_EQ(Variable("ULTRASND"), std::nullopt);
    EXPECT_EQ(Variable("BLASTER"), std::nullopt);
  }
}

}  // namespace
