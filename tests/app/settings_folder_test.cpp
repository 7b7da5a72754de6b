// Where the settings live: beside the program while its folder is writable, else in the user's
// own data folder. Root may write everywhere, so the read-only cases run as nobody when the test
// runs as root.
#include "app/settings_folder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr uid_t kNobody = 65534;
namespace fs = std::filesystem;

// Runs body as a user who cannot write to root's folders: in a child as nobody when we are root,
// else right here.
void AsUnprivilegedUser(const std::function<void()>& body) {
  if (geteuid() != 0) return body();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(2);
    }
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A folder the unprivileged user owns.
void GiveToUnprivilegedUser(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GiveToUnprivilegedUser(home.Path());
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  void MakeProgramFolderReadOnly() { fs::permissions(program.Path(), fs::perms(0555)); }

  TempDir program;
  TempDir home;
};

TEST_F(SettingsFolderTest, WritableProgramFolderKeepsTheSettingsBesideTheProgram) {
  EXPECT_EQ(SettingsFolder(program.Path()), program.Path());
  EXPECT_TRUE(fs::is_empty(home.Path()));  // nothing made in the user's folder
}

TEST_F(SettingsFolderTest, ReadOnlyProgramFolderUsesTheUsersDataFolder) {
  struct Case {
    const char* xdgDataHome;  // nullptr: unset; "@": a folder below home
    std::string expected;     // below home
  } cases[] = {
      {nullptr, "/.local/share/kostlupe"},
      {"", "/.local/share/kostlupe"},
      {"relative/data", "/.local/share/kostlupe"},  // only absolute paths count
      {"@", "/data/kostlupe"},
  };
  MakeProgramFolderReadOnly();
  for (const Case& c : cases) {
    fs::remove_all(home.File(".local"));
    fs::remove_all(home.File("data"));
    if (!c.xdgDataHome) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", c.xdgDataHome[0] == '@' ? home.File("data").c_str() : c.xdgDataHome, 1);
    }
    AsUnprivilegedUser([&] {
      std::string folder = SettingsFolder(program.Path());
      EXPECT_EQ(folder, home.Path() + c.expected);
      EXPECT_EQ(ModeOf(folder), 0700u) << folder;
      EXPECT_EQ(ModeOf(fs::path(folder).parent_path()), 0700u);  // made missing parents private as well
    });
  }
}

// A data folder the user made before the first start (mkdir -p leaves it open to all) is closed
// to others, its settings kept; its parents are not the program's and keep their mode, and a link
// in its place is the user's own arrangement and is left as it is.
TEST_F(SettingsFolderTest, AnExistingDataFolderIsClosedToOthers) {
  const struct {
    const char* name;
    fs::perms before;
    bool link;  // the data folder is a link to a folder of that mode
    mode_t after;
  } cases[] = {
      {"open to all", fs::perms(0755), false, 0700},
      {"open to the group", fs::perms(0750), false, 0700},
      {"private", fs::perms(0700), false, 0700},
      {"linked", fs::perms(0755), true, 0755},
  };
  MakeProgramFolderReadOnly();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.File(".local"));
    fs::remove_all(home.File("elsewhere"));
    const std::string data = home.File(".local/share/kostlupe");
    const std::string made = c.link ? home.File("elsewhere") : data;
    fs::create_directories(made);
    fs::create_directories(home.File(".local/share"));
    if (c.link) fs::create_directory_symlink(made, data);
    for (const char* path : {".local", ".local/share", ".local/share/kostlupe", "elsewhere"}) {
      if (fs::exists(home.File(path))) GiveToUnprivilegedUser(home.File(path));
    }
    fs::permissions(home.File(".local/share"), fs::perms(0755));
    fs::permissions(made, c.before);
    WriteFile(data + "/kostlupe.ini", "[intern]\r\nfirsttime=1\r\n");
    AsUnprivilegedUser([&] {
      EXPECT_EQ(SettingsFolder(program.Path()), data);
      EXPECT_EQ(ModeOf(made), c.after) << std::oct << ModeOf(made);
      EXPECT_EQ(ModeOf(home.File(".local/share")), 0755u);
    });
    EXPECT_EQ(ReadFile(data + "/kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
  }
}

TEST(PackageFolder, BelowASystemPrefix) {
  struct Case {
    const char* folder;
    bool package;
  } cases[] = {
      {"/usr/lib/kostlupe", true},
      {"/usr/local/lib/kostlupe", true},
      {"/opt/kostlupe", true},
      {"/usr", false},
      {"/opt/", false},
      {"/usrlocal/kostlupe", false},
      {"/home/a/usr/kostlupe", false},
      {"/tmp/prefix/usr/lib/kostlupe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPackageFolder(c.folder), c.package) << c.folder;
}

// Root may write into a package's folder; the settings still go to root's own folder.
TEST_F(SettingsFolderTest, PackageFolderIsNotWrittenEvenByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write below /opt";
  const std::string folder = "/opt/kostlupe-settings-test-" + std::to_string(getpid());
  fs::create_directories(folder);
  EXPECT_EQ(access(folder.c_str(), W_OK), 0);
  EXPECT_EQ(SettingsFolder(folder), home.File(".local/share/kostlupe"));
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

// The whole program in a folder installed for all users: settings, totals and log go to the
// user's folder, the libraries, the help file and the country list stay in the program's folder.
class ReadOnlyProgramFolderTest : public ProgramTest {
 protected:
  ReadOnlyProgramFolderTest() {
    GiveToUnprivilegedUser(home.Path());
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    fs::permissions(dir.Path(), fs::perms(0555));
  }
  std::string UserFolder() const { return home.File(".local/share/kostlupe"); }
  std::string UserIni(const char* section, const char* key) const {
    return Profile(UserFolder() + "/kostlupe.ini").ReadString(section, key, "", 256);
  }
  TempDir home;
};

TEST_F(ReadOnlyProgramFolderTest, SettingsAndLogGoToTheUsersFolderAndSurviveARestart) {
  AsUnprivilegedUser([&] {
    host.AnswerBoxes({MsgResult::Yes});  // the welcome's introduction opens the help
    Launch();
    EXPECT_EQ(W().iniFileName, UserFolder() + "/kostlupe.ini");
    EXPECT_EQ(W().helpFileName, dir.File("kostlupe.hlp"));
    ASSERT_FALSE(host.help.calls.empty());
    EXPECT_EQ(host.help.calls[0], dir.File("kostlupe.hlp") + ">secnd#2");
    // The country list came from the program's folder: it offered the Swiss library.
    EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_5"});
    EXPECT_EQ(UserIni("protokoll", "protokollpfad"), UserFolder());
    EXPECT_EQ(W().logFilePath, UserFolder() + "/kostlupe.log");

    Click();
    host.AdvanceSeconds(200);
    Click();
    EXPECT_EQ(UserIni("protokoll", "sec_gesamt_1"), "200");
    EXPECT_TRUE(fs::is_regular_file(UserFolder() + "/kostlupe.log"));
    EXPECT_EQ(ModeOf(UserFolder() + "/kostlupe.log"), 0600u);
    EXPECT_EQ(ModeOf(UserFolder() + "/kostlupe.ini"), 0600u);

    window.reset();
    host.boxes.clear();
    Launch();
    EXPECT_TRUE(host.boxes.empty());  // no second welcome
    Click();
    host.AdvanceSeconds(100);
    Click();
    EXPECT_EQ(UserIni("protokoll", "sec_gesamt_1"), "300");
  });
  std::vector<std::string> programFiles;
  for (const auto& entry : fs::directory_iterator(dir.Path())) programFiles.push_back(entry.path().filename());
  std::sort(programFiles.begin(), programFiles.end());
  EXPECT_EQ(programFiles, (std::vector<std::string>{"bwcc.dll", "kostar01.dll", "kostar02.dll"}));
}

}  // namespace
}  // namespace kl::test
