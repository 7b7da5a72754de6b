// Every dialog of the built program worked with the keyboard alone, as a screen reader hears it
// through the desktop's accessibility service: the controls Tab walks, in order, each with its
// role and name, and where each Alt+letter leads.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "e2e/accessibility_bus.h"
#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// A step of walk_dialog.py and the lines it prints.
struct Step {
  std::string argument;
  std::vector<std::string> heard;
};

// Tab from the control that has the focus; the controls on the way as "role\tname".
Step Tab(std::vector<std::string> controls) {
  for (std::string& control : controls) control = "tab\t" + control;
  return {"tab", controls};
}
// The keys move the focus to the control.
Step Focus(const std::string& keys, const std::string& role, const std::string& name) {
  return {keys + "=" + name, {keys + "\t" + role + "\t" + name}};
}
// The keys press a button that opens a window (its name a pattern), and Escape closes it.
Step Opens(const std::string& keys, const std::string& role, const std::string& pattern, const std::string& name) {
  return {keys + ">" + pattern, {keys + "\topens\t" + role + "\t" + name}};
}
Step Closes(const std::string& keys) { return {keys + "!", {keys + "\tcloses"}}; }

struct DialogCase {
  const char* caption;  // the window's title and the dialog's name on the bus
  std::vector<Step> steps;
};

std::vector<std::string> Walk(const X11Session& x11, const std::string& window, const DialogCase& c) {
  std::vector<std::string> arguments{window, c.caption};
  for (const Step& step : c.steps) arguments.push_back(step.argument);
  const ScopedEnv display("DISPLAY", x11.Display());
  return RunReader("walk_dialog.py", arguments);
}

std::vector<std::string> Expected(const DialogCase& c) {
  std::vector<std::string> lines;
  for (const Step& step : c.steps) lines.insert(lines.end(), step.heard.begin(), step.heard.end());
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

constexpr const char* kHelp = "Kostenlupe Hilfe";

// Check boxes and radio buttons change as their letters are pressed, and what they switch on or
// off changes what Tab reaches; so Tab goes first, and a letter that switches a field off comes
// after the field's own. Each dialog ends by its cancel button's letter (Escape where it has
// none), so nothing is stored.
const DialogCase kOptions{"Optionen",
                          {Tab({"check box\tWährungssymbol",
                                "check box\tVerbrauchte Einheit in %",
                                "combo box\tBalken: gelb ab",
                                "combo box\trot ab",
                                "push button\tSchriftart und Farbe ändern",
                                "radio button\tModus (Standard)",
                                "check box\tSofort-Start mit Programm falls Auto inaktiv",
                                "check box\tReset des internen Zählers mit Programmstart",
                                "combo box\tModem - Port",
                                "push button\tCOM-Test",
                                "check box\tVorsprung",
                                "check box\tunsichtbar",
                                "combo box\tAbhörintervall",
                                "push button\tÄndern",
                                "text\tRouter:",
                                "text\tNummer:",
                                "check box\tSymbol im Infobereich (fehlt)",
                                "check box\tDesktop-Meldungen",
                                "push button\tOK",
                                "push button\tAbbruch",
                                "push button\tHilfe"}),
                           Focus("alt+w", "check box", "Währungssymbol"),
                           Focus("alt+v", "check box", "Verbrauchte Einheit in %"),
                           Focus("alt+g", "combo box", "Balken: gelb ab"),
                           Focus("alt+t", "combo box", "rot ab"),
                           Focus("alt+i", "radio button", "Uhrzeit"),
                           Focus("alt+d", "radio button", "Datum"),
                           Focus("alt+b", "radio button", "beides"),
                           Focus("alt+l", "radio button", "Wechsel"),
                           Focus("alt+m", "radio button", "Modus (Standard)"),
                           Focus("alt+s", "check box", "Sofort-Start mit Programm falls Auto inaktiv"),
                           Focus("alt+z", "check box", "Reset des internen Zählers mit Programmstart"),
                           Focus("alt+p", "combo box", "Modem - Port"),
                           Focus("alt+u", "check box", "unsichtbar"),
                           Focus("alt+odiaeresis", "combo box", "Abhörintervall"),
                           Focus("alt+e", "text", "Router:"),
                           Focus("alt+n", "text", "Nummer:"),
                           Focus("alt+y", "check box", "Symbol im Infobereich (fehlt)"),
                           Focus("alt+k", "check box", "Desktop-Meldungen"),
                           Opens("alt+f", "dialog", "Schriftart", "Schriftart"),
                           Opens("alt+c", "alert", "Fehler.*|Hinweis|Kostenlupe.*", "*"),
                           Opens("alt+adiaeresis", "dialog", "Landestarif ändern", "Landestarif ändern"),
                           Opens("alt+h", "filler", kHelp, kHelp),
                           Closes("alt+a")}};

const DialogCase kCountry{
    "Landestarif ändern",
    {Tab({"list\tWählen Sie einen Landestarif aus:", "push button\tOK", "push button\tAbbrechen"}),
     Focus("alt+l", "list", "Wählen Sie einen Landestarif aus:"), Closes("alt+a")}};

// The chooser's own lists and fields, then the colour and the buttons.
const DialogCase kFont{
    "Schriftart",
    {Tab({"list\tSchriftart", "list\tSchriftstil", "list\tGröße", "check box\tDurchgestrichen",
          "check box\tUnterstrichen", "text\tBeispiel", "combo box\tSchriftsystem",
          "combo box\tFarbe:", "push button\tOK", "push button\tAbbrechen"}),
     Focus("alt+s", "list", "Schriftart"), Focus("alt+t", "list", "Schriftstil"), Focus("alt+g", "text", "Größe"),
     Focus("alt+u", "check box", "Unterstrichen"), Focus("alt+f", "combo box", "Farbe:"), Closes("Escape")}};

using DialogKeyboardE2eTest = AccessibleProgramTest;

// Each dialog is opened from the menu of a program of its own start.
TEST_F(DialogKeyboardE2eTest, TabAndLettersOfEveryDialogAsAScreenReaderHearsThem) {
  std::unique_ptr<ProgramProcess> started;
  const auto start = [&] {
    if (started) {
      started->Signal(SIGTERM);
      EXPECT_EQ(started->Wait(), 0);
    }
    started = x11.StartProgram(folder.Path(), {}, runtime.Path());
    ASSERT_NE(x11.WaitForWindow("^Kostenlupe by ZAK"), "") << ReadFile(folder.File("kostlupe.stderr"));
  };
  start();

  const auto menu = [&](const std::string& keys) {
    x11.ResetInput();
    x11.XDoTool("mousemove 20 8 click 3");
    EXPECT_TRUE(x11.WaitForMenus(started->Pid(), 1)) << "the menu";
    x11.XDoTool("key --delay 120 " + keys);
    x11.XDoTool("mousemove 600 600");
  };
  const auto check = [&](const std::string& window, const DialogCase& c) {
    ASSERT_NE(window, "") << c.caption << " did not open";
    const std::vector<std::string> heard = Walk(x11, window, c);
    std::vector<std::string> expected = Expected(c);
    // A name "*" stands for any: the port test's box is named by what the port answered.
    for (size_t i = 0; i < expected.size() && i < heard.size(); ++i) {
      if (expected[i].size() > 1 && expected[i].substr(expected[i].size() - 2) == "\t*" &&
          heard[i].rfind(expected[i].substr(0, expected[i].size() - 1), 0) == 0) {
        expected[i] = heard[i];
      }
    }
    EXPECT_EQ(Joined(heard), Joined(expected)) << c.caption;
  };
  const std::string title = "^Kostenlupe by ZAK";

  // Optionen, Einstellungen...; from it the font and the country dialogs.
  menu("Down Down Down Right Down Down Return");
  std::string options = x11.WaitForWindow("^Optionen$");
  check(options, kOptions);
  ASSERT_TRUE(x11.WaitForNoWindow("^Optionen$"));
  start();
  menu("Down Down Down Right Down Down Return");
  options = x11.WaitForWindow("^Optionen$");
  ASSERT_NE(options, "");
  x11.PressKeys(options, "alt+f");
  check(x11.WaitForWindow("^Schriftart$"), kFont);
  x11.PressKeys(options, "alt+adiaeresis");
  check(x11.WaitForWindow("^Landestarif ändern$"), kCountry);
  x11.PressKeys(options, "Escape");
  ASSERT_TRUE(x11.WaitForNoWindow("^Optionen$"));

  EXPECT_FALSE(x11.WaitForWindow(title).empty());
  started->Signal(SIGTERM);
  EXPECT_EQ(started->Wait(), 0);
}

}  // namespace
}  // namespace kl::test
