// Font and colour of the display: the [font] keys, the size of the window, and cancel.
#include <gtest/gtest.h>

#include "app/settings_keys.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

LogFont Bold20() {
  LogFont f;
  f.height = -27;
  f.weight = 700;
  f.outPrecision = 3;
  f.clipPrecision = 2;
  f.pitchAndFamily = 34;
  f.faceName = "DejaVu Sans";
  return f;
}

class FontDialogTest : public ProgramTest {
 protected:
  void Start() {
    Settings({"[intern]", "firsttime=1"});
    Launch();
    host.fontChoice = [](LogFont& font, Color& color) {
      font = Bold20();
      color = Rgb(255, 0, 0);
      return true;
    };
  }
};

TEST_F(FontDialogTest, ChoiceIsWrittenInOrderAndReadBackByAFreshWindow) {
  Start();
  W().OnCommand(kCmdFont);
  const std::string file = ReadFile(IniPath());
  // The comparison runs from the section to the end of the file, so a key after fn or a later
  // section would also fail it. The assertion comes first because substr throws on npos.
  const size_t section = file.find("[font]\r\n");
  ASSERT_NE(section, std::string::npos) << file;
  EXPECT_EQ(
      file.substr(section),
      "[font]\r\ncolorR=255\r\ncolorG=0\r\ncolorB=0\r\nhe=-27\r\nwi=0\r\nes=0\r\nor=0\r\nwe=700\r\nit=0\r\nul=0\r\n"
      "so=0\r\ncs=0\r\nop=3\r\ncp=2\r\nqu=0\r\npf=34\r\nfn=DejaVu Sans\r\n");
  EXPECT_EQ(host.fonts.at(host.displayFont), Bold20());
  EXPECT_EQ(host.textColor, Rgb(255, 0, 0));

  // The first window goes before the launch, so the font and colour compared below cannot come
  // from its fields.
  window.reset();
  Launch();
  EXPECT_EQ(W().displayLogFont, Bold20());
  EXPECT_EQ(W().textColor, Rgb(255, 0, 0));
}

TEST_F(FontDialogTest, StartsFromTheDisplayFontAndColour) {
  Start();
  LogFont seen;
  Color seenColor = 0;
  host.fontChoice = [&](LogFont& font, Color& color) {
    seen = font;
    seenColor = color;
    return false;
  };
  W().FontDialog();
  EXPECT_EQ(seen, ReadDisplayFont(Profile(IniPath())));
  EXPECT_EQ(seen.faceName, "System");
  EXPECT_EQ(seenColor, Rgb(0, 0, 128));
}

TEST_F(FontDialogTest, CancelChangesAndWritesNothing) {
  Start();
  const std::string before = ReadFile(IniPath());
  const FontId font = W().displayFont;
  const Rect rect = host.window;
  // Both arguments are changed before false is returned, so a dialog that took them over without
  // looking at the result would fail here.
  host.fontChoice = [](LogFont& f, Color& c) {
    f.height = -40;
    c = Rgb(1, 2, 3);
    return false;
  };
  W().FontDialog();
  EXPECT_EQ(ReadFile(IniPath()), before);
  EXPECT_EQ(W().displayFont, font);
  EXPECT_EQ(W().displayLogFont, ReadDisplayFont(Profile(IniPath())));
  EXPECT_EQ(W().textColor, Rgb(0, 0, 128));
  EXPECT_EQ(host.window, rect);
}

// The fake's characters are half as wide as the font is high.
TEST_F(FontDialogTest, IdleTheWindowFitsTheTextAtOnce) {
  Start();
  ASSERT_EQ(host.displayText, " > Start < ");
  const Rect before = host.window;
  W().FontDialog();
  // The text has 11 characters and one is added: 12 at 13 pixels each (27 / 2, rounded down) make
  // 156, and the 5 pixels left of the display make 161.
  EXPECT_EQ(host.window, (Rect{before.left, before.top, 12 * 13 + 5, 27}));
  EXPECT_EQ(host.display, (Rect{5, 0, 12 * 13, 27}));
  EXPECT_EQ(host.fonts.count(W().displayFont), 1u);
  EXPECT_EQ(host.fonts.size(), 2u) << "the old display font is deleted; the small font stays";
}

TEST_F(FontDialogTest, DuringARunTheNextTickSizesTheWindow) {
  Start();
  Click();
  host.AdvanceSeconds(1);
  const Rect counting = host.window;
  W().FontDialog();
  // While a run counts, only the size waits for the tick; the ini keys are already there.
  EXPECT_EQ(host.window, counting);
  EXPECT_EQ(Ini("font", "he"), "-27") << "the keys are written at once";
  host.AdvanceSeconds(1);
  const size_t chars = host.displayText.size() + 1;  // ASCII only: "0.36 DM - 00:02 - (nn%)"
  EXPECT_EQ(host.window.width, static_cast<int>(chars) * 13 + 10);
  EXPECT_EQ(host.window.height, 27);
}

TEST_F(FontDialogTest, OpensFromTheOptionsDialogAndOutlivesItsAbbruch) {
  Start();
  host.dialogScripts.push_back([this](FakeDialog& d) {
    d.Click(501);
    // Clicking 501 does not open the font dialog by itself; advancing by zero lets the waiting
    // command run without the clock moving on.
    host.Advance(0);
    EXPECT_EQ(host.fontDialogs, 1) << "while the options dialog is open";
    d.Click(kIdCancel);
  });
  W().OptionsDialog();
  EXPECT_EQ(Ini("font", "we"), "700");
  EXPECT_EQ(W().displayLogFont, Bold20());
}

}  // namespace
}  // namespace kl::test
