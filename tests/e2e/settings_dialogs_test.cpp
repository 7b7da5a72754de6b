// The settings dialogs of the built program, opened from its menu and worked with the keyboard
// alone, on an X server of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "e2e/x11_session.h"
#include "platform/profile.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";

const X11Session& SharedX11() {
  static const X11Session session;
  return session;
}

class SettingsDialogsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n");
    x11.ResetInput();
    program = x11.StartProgram(folder.Path(), {}, runtime.Path());
    counter = x11.WaitForWindow(kTitle);
    ASSERT_NE(counter, "") << "running: " << program->Running();
  }
  void TearDown() override {
    if (!program) return;
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(), 0);
  }
  // Opens the popup menu with the right button and walks it with the keyboard.
  void Menu(const std::string& keys) {
    x11.XDoTool("mousemove 20 8 click 3");
    ASSERT_TRUE(x11.WaitForMenus(program->Pid(), 1)) << "the menu";
    x11.XDoTool("key --delay 120 " + keys);
    x11.XDoTool("mousemove 600 600");
  }
  bool Gone(const std::string& titlePattern) const { return x11.WaitForNoWindow(titlePattern); }
  int WindowWidth() const {
    std::smatch size;
    const std::string geometry = x11.XDoTool("getwindowgeometry " + counter);
    if (!std::regex_search(geometry, size, std::regex("Geometry: (\\d+)x(\\d+)"))) return -1;
    return std::stoi(size[1]);
  }
  std::string Ini(const char* section, const char* key) const {
    return Profile(folder.File("kostlupe.ini")).ReadString(section, key, "", 256);
  }

  const X11Session& x11 = SharedX11();
  TempDir folder;
  TempDir runtime;
  std::unique_ptr<ProgramProcess> program;
  std::string counter;
};

TEST_F(SettingsDialogsE2eTest, OptionsChangedWithTheKeyboardShowInTheCounterWindow) {
  const int idleWidth = WindowWidth();
  // Start, Tarifzone, Optionen; in it Alarm..., Protokoll..., Einstellungen...
  Menu("Down Down Down Right Down Down Return");
  const std::string options = x11.WaitForWindow("^Optionen$");
  ASSERT_NE(options, "") << "the options dialog";
  // "&beides": date and time while no run counts (the accelerator clicks the button, which
  // comes back up a moment later); Enter is OK.
  const std::string unchosen = x11.WaitForSettledImage(options);
  x11.PressKeys(options, "alt+b");
  ASSERT_NE(x11.WaitForSettledImage(options, unchosen), "") << "the choice drawn";
  x11.PressKeys(options, "Return");
  EXPECT_TRUE(Gone("^Optionen$")) << "closed by Enter";
  EXPECT_EQ(Ini("optionen", "uhrzeit_datum"), "3");
  // Within six seconds the idle display shows date and time, and the window fits that text.
  int width = idleWidth;
  WaitUntil([&] { return (width = WindowWidth()) > idleWidth + 40; }, kGenerousMs, 50);
  EXPECT_GT(width, idleWidth + 40) << "idle width " << idleWidth;
}

TEST_F(SettingsDialogsE2eTest, AlarmAfterOneMinuteOfARun) {
  Menu("Down Down Down Right Return");
  const std::string alarm = x11.WaitForWindow("^Alarm$");
  ASSERT_NE(alarm, "") << "the alarm dialog";
  // The minutes edit has the focus when the dialog opens.
  x11.PressKeys(alarm, "1 Return");
  EXPECT_TRUE(Gone("^Alarm$")) << "closed by Enter";
  EXPECT_EQ(Ini("alarm", "zeit"), "1");
  EXPECT_EQ(Ini("alarm", "alarm"), "0");

  x11.XDoTool("mousemove 20 8 click 1 sleep 0.2 mousemove 600 600");
  const auto started = std::chrono::steady_clock::now();
  const std::string box = x11.WaitForWindow("^Kostenlupe Alarm$", 75000);
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  ASSERT_NE(box, "") << "no alarm box";
  EXPECT_GE(after.count(), 58);
  EXPECT_LE(after.count(), 66);
  x11.PressKeys(box, "Return");
}

TEST_F(SettingsDialogsE2eTest, CallMonitorTypedIntoTheOptionsIsTriedAndStored) {
  FakeCallMonitor router;  // quiet, as a router while nobody telephones
  Menu("Down Down Down Right Down Down Return");
  const std::string options = x11.WaitForWindow("^Optionen$");
  ASSERT_NE(options, "") << "the options dialog";
  // The label's letter leads to the field.
  x11.PressKeys(options, "alt+e");
  x11.XDoTool("type --delay 40 '" + router.Address() + "'");
  x11.PressKeys(options, "alt+c");
  const std::string question = x11.WaitForWindow("^Hinweis$");
  ASSERT_NE(question, "") << "the question after the test";
  EXPECT_TRUE(router.Accept(kGenerousMs)) << "the program connected to the typed address";
  x11.PressKeys(question, "Escape");
  EXPECT_TRUE(Gone("^Hinweis$"));
  EXPECT_EQ(Ini("auto", "anrufmonitor"), "") << "nothing is stored before OK";
  x11.PressKeys(options, "alt+o");
  EXPECT_TRUE(Gone("^Optionen$")) << "closed by OK";
  EXPECT_EQ(Ini("auto", "anrufmonitor"), router.Address());
}

// Help opened from the log settings dialog scrolls under the wheel and closes with Escape while
// the dialog stays open.
TEST_F(SettingsDialogsE2eTest, HelpFromADialogTakesTheWheelAndTheKeys) {
  Menu("Down Down Down Right Down Return");
  const std::string dialog = x11.WaitForWindow("^Protokoll$");
  ASSERT_NE(dialog, "") << "the log settings dialog";
  x11.PressKeys(dialog, "alt+h");
  const std::string help = x11.WaitForWindow("^Kostenlupe Hilfe$");
  ASSERT_NE(help, "") << "the help window";
  const std::string before = x11.WaitForSettledImage(help);
  ASSERT_FALSE(before.empty()) << "the topic drawn";
  x11.XDoTool("mousemove --window " + help + " 150 200 click --repeat 5 --delay 50 5");
  EXPECT_NE(x11.WaitForSettledImage(help, before), "") << "the wheel scrolled the topic";
  x11.PressKeys(help, "Escape");
  EXPECT_TRUE(Gone("^Kostenlupe Hilfe$")) << "Escape closed the help window";
  EXPECT_FALSE(x11.WaitForWindow("^Protokoll$", 500).empty()) << "the dialog is still open";
  x11.PressKeys(dialog, "Escape");
  EXPECT_TRUE(Gone("^Protokoll$"));
}

}  // namespace
}  // namespace kl::test
