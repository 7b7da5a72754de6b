// The installed program started by its menu entry on an X server of its own. Installed for all
// users its folder is not the user's: settings, totals and log go to the user's data folder and
// nothing is written into the installed tree. Installed by the user, all stays beside the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "install/install_support.h"
#include "platform/profile.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

int LineCount(const std::string& file) {
  std::string bytes = ReadFile(file);
  int lines = 0;
  for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Ini(const std::string& folder, const char* section, const char* key) {
  return Profile(folder + "/kostlupe.ini").ReadString(section, key, "", 256);
}

class InstalledProgramTest : public MenuSessionTest {
 protected:
  void SetUp() override {
    MenuSessionTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(installed.Result().status, 0) << installed.Result().output;
  }
  void TearDown() override { RunCommand("chmod -R u+w " + Quote(installed.Prefix())); }
  std::unique_ptr<MenuStart> Start() {
    return StartFromMenu(installed.DesktopFile(), installed.Prefix() + "/bin:/usr/bin:/bin");
  }
  void ExpectRunFromTheInstalledFolder(const MenuStart& program) {
    std::string exe = "/proc/" + std::to_string(program.Pid()) + "/exe";
    EXPECT_EQ(fs::read_symlink(exe), fs::canonical(installed.ProgramFolder() + "/kostlupe"));
    // The desktop ties the window to its menu entry by the window's class.
    std::string wmClass = DesktopKey(installed.DesktopFile(), "StartupWMClass");
    EXPECT_NE(x11.XDoTool("search --all --onlyvisible --pid " + std::to_string(program.Pid()) + " --class '^" +
                          wmClass + "$'"),
              "");
  }
  Installation installed;
};

TEST_F(InstalledProgramTest, ReadOnlyFolderKeepsSettingsAndLogInTheUsersFolderAcrossRestarts) {
  if (!PlayedByNobody()) RunCommand("chmod -R a-w " + Quote(installed.Prefix()));  // as root's would be
  std::map<std::string, std::string> before = Snapshot(installed.Prefix());

  auto program = Start();
  AnswerFirstStart();
  CountARun();
  ExpectRunFromTheInstalledFolder(*program);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Said();
  EXPECT_EQ(ModeOf(UserFolder()), 0700u);
  EXPECT_EQ(Ini(UserFolder(), "protokoll", "protokollpfad"), UserFolder());
  EXPECT_EQ(LineCount(UserFolder() + "/kostlupe.log"), 8);
  int firstSeconds = std::stoi("0" + Ini(UserFolder(), "protokoll", "sec_gesamt_1"));
  EXPECT_GE(firstSeconds, 2);
  EXPECT_LE(firstSeconds, 5);

  auto again = Start();
  CountARun();  // no welcome: the counter window comes up at once
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(), 0) << Said();
  EXPECT_EQ(LineCount(UserFolder() + "/kostlupe.log"), 10);
  EXPECT_GE(std::stoi("0" + Ini(UserFolder(), "protokoll", "sec_gesamt_1")), firstSeconds + 2);

  EXPECT_EQ(Snapshot(installed.Prefix()), before);
}

// A tariff of the user's own, made from the shipped template in the user's folder of a program
// installed for all users: chosen in the country dialog at the first start, it counts the run.
TEST_F(InstalledProgramTest, AnOwnTariffInTheUsersFolderIsChosenAndCounts) {
  if (!PlayedByNobody()) RunCommand("chmod -R a-w " + Quote(installed.Prefix()));
  std::map<std::string, std::string> before = Snapshot(installed.Prefix());
  std::string tariffs = UserFolder() + "/tarife";
  fs::create_directories(tariffs);
  std::string own = ReadFile(installed.ProgramFolder() + "/kostar05.tarif");
  own.replace(own.find("Name = Deutschland (Vorlage)"), 28, "Name = Mein Vertrag");
  own.replace(own.find("Minutenpreis = 0,029"), 20, "Takt = 60/60\nMinutenpreis = 0,07");  // the local zone
  WriteFile(tariffs + "/mein.tarif", own);
  GiveToUser(home.Path());

  auto program = Start();
  std::string welcome = x11.WaitForWindow("^Willkommen bei Kostenlupe!$");
  ASSERT_NE(welcome, "") << Said();
  x11.PressKeys(welcome, "Escape");
  std::string countries = x11.WaitForWindow("^Landestarif");
  ASSERT_NE(countries, "") << Said();
  x11.PressKeys(countries, "Return");  // the first start offers the user's own tariff
  CountARun();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Said();
  EXPECT_EQ(Ini(UserFolder(), "tarif", "basis"), "kostar03.dll");
  EXPECT_EQ(Ini(UserFolder(), "tarif", "tarifdatei"), "mein.tarif");
  std::string log = ReadFile(UserFolder() + "/kostlupe.log");
  EXPECT_NE(log.find("\t0.07 \x80\t00:0"), std::string::npos) << log;
  EXPECT_NE(log.find("\tOrtsnetz\r\n"), std::string::npos) << log;
  EXPECT_EQ(Snapshot(installed.Prefix()), before);
}

TEST_F(InstalledProgramTest, FolderOfTheUsersOwnKeepsTheSettingsBesideTheProgram) {
  GiveToUser(installed.Prefix());  // as after cmake --install --prefix ~/.local
  auto program = Start();
  AnswerFirstStart();
  CountARun(installed.ProgramFolder());
  ExpectRunFromTheInstalledFolder(*program);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Said();
  EXPECT_EQ(Ini(installed.ProgramFolder(), "protokoll", "protokollpfad"), installed.ProgramFolder());
  EXPECT_NE(Ini(installed.ProgramFolder(), "protokoll", "sec_gesamt_1"), "");
  EXPECT_EQ(LineCount(installed.ProgramFolder() + "/kostlupe.log"), 8);
  EXPECT_FALSE(fs::exists(home.File(".local/share/kostlupe")));
}

}  // namespace
}  // namespace kl::test
