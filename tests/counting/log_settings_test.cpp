// The log settings dialog with the fake host on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/counter_window.h"
#include "platform/dir_list.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

// Item ids as the scripts use them; kBox is the check box that switches logging on and off.
constexpr int kBox = 101, kFolderText = 201, kNameText = 211, kReset = 203, kList = 401, kHelp = 999;
// The items that follow the check box: enabled while it is checked, greyed while it is not. Id 200
// has no constant because it is used here alone. OK is left out, since it must also work with
// logging off.
const int kGreyed[] = {kList, 200, kFolderText, kNameText, kReset};

// Compared as a prefix with rfind(kHeaderStart, 0) == 0, so whatever follows in the log does not
// matter. The text is plain ASCII and has the same bytes in Windows-1252 and UTF-8.
const char kHeaderStart[] = "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n";

class LogSettingsTest : public ProgramTest {
 protected:
  // The settings are written first because Launch starts the program on them. An empty folder
  // means that logging is off. With firsttime=1 the start shows no welcome box, so the tests can
  // count boxes from zero.
  void LaunchWithFolder(const std::string& folder) {
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + folder});
    Launch();
  }
  // The script is queued before the command because the dialog runs inside OnCommand. When Run
  // returns, the script has finished, so its lambda may capture locals by reference and its
  // effects can be checked. The script has to close the dialog itself.
  void Run(std::function<void(FakeDialog&)> script) {
    host.dialogScripts.push_back(std::move(script));
    W().OnCommand(kCmdLogSettings);
  }
  static std::vector<std::string> Entries(FakeDialog& d) {
    std::vector<std::string> entries;
    for (int i = 0; i < d.ListCount(kList); ++i) entries.push_back(d.ListText(kList, i));
    return entries;
  }
  // Looks the entry up by its text, so a test need not know its position. A failed ASSERT leaves
  // this helper only, and the calling script goes on; the macro also requires the void return
  // type.
  static void DoubleClick(FakeDialog& d, const std::string& entry) {
    const std::vector<std::string> entries = Entries(d);
    const auto at = std::find(entries.begin(), entries.end(), entry);
    ASSERT_NE(at, entries.end()) << entry;
    d.DoubleClick(kList, static_cast<int>(at - entries.begin()));
  }
  // The first click starts a count and the second ends it two seconds later. With logging on this
  // adds two lines to the log, one for the start and one for the end.
  void RunOnce() {
    Click();
    host.AdvanceSeconds(2);
    Click();
  }
};

TEST_F(LogSettingsTest, SetUpWithLoggingOnListsTheLogsFolder) {
  fs::create_directory(dir.File("b"));
  fs::create_directory(dir.File("A"));
  fs::create_directory(dir.File(".versteckt"));
  LaunchWithFolder(dir.Path());
  Run([&](FakeDialog& d) {
    EXPECT_TRUE(d.IsChecked(kBox));
    EXPECT_EQ(d.ItemText(kNameText), "kostlupe.log");
    EXPECT_EQ(d.ItemText(kFolderText), dir.Path());
    // The hidden folder is left out, and the home entry comes after the subfolders.
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"[..]", "[/]", "[A]", "[b]", "[~/]"}));
    for (const int id : kGreyed) EXPECT_TRUE(d.IsItemEnabled(id)) << id;
    // Help must leave the dialog open, as Cancel is still clicked after it.
    d.Click(kHelp);
    d.Click(kIdCancel);
  });
  EXPECT_EQ(host.help.calls, std::vector<std::string>{W().helpFileSecondary + "#101"});
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(LogSettingsTest, LoggingOffGreysTheFolderUntilTheBoxIsChecked) {
  LaunchWithFolder("");
  ASSERT_TRUE(W().logFilePath.empty());
  Run([&](FakeDialog& d) {
    EXPECT_FALSE(d.IsChecked(kBox));
    EXPECT_EQ(d.ItemText(kNameText), "kostlupe.log");
    // Without a folder in the settings the dialog proposes the program's own, but lists nothing
    // until the box is checked.
    EXPECT_EQ(d.ItemText(kFolderText), dir.Path());
    EXPECT_EQ(d.ListCount(kList), 0);
    for (const int id : kGreyed) EXPECT_FALSE(d.IsItemEnabled(id)) << id;
    d.Click(kBox);
    for (const int id : kGreyed) EXPECT_TRUE(d.IsItemEnabled(id)) << id;
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"[..]", "[/]", "[~/]"}));
    d.Click(kBox);
    for (const int id : kGreyed) EXPECT_FALSE(d.IsItemEnabled(id)) << id;
    // The third click leaves the box checked, so OK stores the proposed folder.
    d.Click(kBox);
    d.Click(kIdOk);
  });
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), dir.Path());
  EXPECT_EQ(W().logFilePath, LogPath());
}

TEST_F(LogSettingsTest, UncheckingAndOkSwitchesLoggingOff) {
  LaunchWithFolder(dir.Path());
  Run([](FakeDialog& d) {
    d.Click(kBox);
    d.Click(kIdOk);
  });
  // The default tells an empty entry from an absent one: only an entry that was really written
  // gives "" here.
  EXPECT_EQ(Ini("protokoll", "protokollpfad", "nicht geschrieben"), "");
  EXPECT_EQ(W().logFilePath, "");
  RunOnce();
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(LogSettingsTest, SubfolderChosenByDoubleClickGetsTheNextRun) {
  fs::create_directory(dir.File("neu"));
  LaunchWithFolder(dir.Path());
  Run([&](FakeDialog& d) {
    DoubleClick(d, "[neu]");
    EXPECT_EQ(d.ItemText(kFolderText), dir.File("neu"));
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"[..]", "[/]", "[~/]"}));
    d.Click(kIdOk);
  });
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), dir.File("neu"));
  RunOnce();
  EXPECT_EQ(ReadFile(dir.File("neu/kostlupe.log")).rfind(kHeaderStart, 0), 0u);
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(LogSettingsTest, RootFolderGetsNoSecondSlash) {
  LaunchWithFolder(dir.Path());
  Run([&](FakeDialog& d) {
    DoubleClick(d, "[/]");
    EXPECT_EQ(d.ItemText(kFolderText), "/");
    // The root has no "[..]", so the first entry is "[/]" instead.
    EXPECT_EQ(Entries(d).front(), "[/]") << "no parent above the root";
    DoubleClick(d, "[~/]");
    EXPECT_EQ(d.ItemText(kFolderText), NormalPath(getenv("HOME") ? getenv("HOME") : "/"));
    DoubleClick(d, "[/]");
    // No run follows this OK, because it would put a log into the real root folder; the path alone
    // is checked.
    d.Click(kIdOk);
  });
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), "/");
  EXPECT_EQ(W().logFilePath, "/kostlupe.log");
}

struct ResetCase {
  const char* label;
  MsgResult answer;
  int close;
  bool fileStays;
};

// Yes only marks the log for deletion and OK carries it out, so both are needed. Each case starts
// with a run, which makes sure that there is a log to delete.
TEST_F(LogSettingsTest, ResetDeletesAtOkOnly) {
  const ResetCase cases[] = {
      {"yes and cancel", MsgResult::Yes, kIdCancel, true},
      {"no and ok", MsgResult::No, kIdOk, true},
      {"yes and ok", MsgResult::Yes, kIdOk, false},
  };
  LaunchWithFolder(dir.Path());
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.label);
    host.boxes.clear();
    RunOnce();
    ASSERT_TRUE(fs::exists(LogPath()));
    host.AnswerBoxes({c.answer});
    Run([&](FakeDialog& d) {
      d.Click(kReset);
      EXPECT_TRUE(fs::exists(LogPath())) << "nothing deleted before OK";
      d.Click(c.close);
    });
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Soll die Protokolldatei wirklich gelöscht werden?");
    EXPECT_EQ(host.boxes[0].caption, LogPath());
    EXPECT_EQ(host.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(host.boxes[0].buttons, MsgButtons::YesNo);
    // The dialog of the script is out of scope here, so the owner can only be tested for being
    // set.
    EXPECT_NE(host.boxes[0].ownerDialog, nullptr);
    EXPECT_EQ(fs::exists(LogPath()), c.fileStays);
  }
  RunOnce();
  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(log.rfind(kHeaderStart, 0), 0u) << "a new log with its header";
  // The header has 6 lines and a run adds 2, which makes 8. Had the log survived the last case,
  // its three runs would give 14.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
}

TEST_F(LogSettingsTest, FailedDeletionIsToldAndTheFolderStillApplied) {
  fs::create_directory(dir.File("neu"));
  LaunchWithFolder(dir.Path());
  // No run has been made, so there is no file and the deletion at OK must fail.
  ASSERT_FALSE(fs::exists(LogPath()));
  host.AnswerBoxes({MsgResult::Yes});
  Run([&](FakeDialog& d) {
    d.Click(kReset);
    DoubleClick(d, "[neu]");
    d.Click(kIdOk);
  });
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "Fehler beim Löschen der Protokolldatei.");
  // The caption names the log of the old folder: the deletion concerns the log in use when the
  // dialog opened, even though another folder was chosen after the reset.
  EXPECT_EQ(host.boxes[1].caption, LogPath());
  EXPECT_EQ(host.boxes[1].icon, MsgIcon::Stop);
  EXPECT_EQ(W().logFilePath, dir.File("neu/kostlupe.log"));
}

TEST_F(LogSettingsTest, FolderThatIsGoneOffersTheProgramsFolder) {
  LaunchWithFolder(dir.File("weg/tiefer"));
  Run([&](FakeDialog& d) {
    // The box is checked inside the script because it comes up while the dialog is being set up,
    // before the script acts.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Alter Protokollpfad existiert nicht mehr.");
    EXPECT_EQ(host.boxes[0].caption, "");
    EXPECT_EQ(host.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(host.boxes[0].ownerDialog, &d);
    EXPECT_EQ(d.ItemText(kFolderText), dir.Path());
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"[..]", "[/]", "[~/]"}));
    d.Click(kIdOk);
  });
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), dir.Path());
}

// The settings hold a folder of up to 255 bytes: such a folder keeps its runs across a restart.
TEST_F(LogSettingsTest, LongFolderKeepsItsRunsAcrossARestart) {
  const std::string folder = JoinedPath(dir.Path(), MakeLongFolder(dir.Path(), 255));
  ASSERT_EQ(folder.size(), 255u);
  LaunchWithFolder(folder);
  RunOnce();
  // The second start reads the folder back from the settings; a shortened path would send the next
  // run elsewhere.
  Launch();
  RunOnce();
  Run([&](FakeDialog& d) {
    EXPECT_EQ(d.ItemText(kFolderText), folder);
    d.Click(kIdOk);
  });
  // The message is evaluated only on failure, when there is a first box to quote.
  EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
  const std::string log = ReadFile(folder + "/kostlupe.log");
  EXPECT_EQ(log.rfind(kHeaderStart, 0), 0u);
  // Two runs make 6 + 2 * 2 = 10 lines, so the second start appended without another header.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10);
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), folder);
}

TEST_F(LogSettingsTest, FirstStartInAFolderTooLongForTheSettingsLeavesLoggingOff) {
  const std::string folder = JoinedPath(dir.Path(), MakeLongFolder(dir.Path(), 256));
  // The window is built by hand because the program itself must lie in the long folder. That
  // folder has no settings yet, which makes this a first start.
  window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{folder + "/kostlupe", {}});
  window->Create();
  ASSERT_EQ(host.boxes.at(0).caption, "Willkommen bei Kostenlupe!");
  EXPECT_EQ(Profile(folder + "/kostlupe.ini").ReadString("protokoll", "protokollpfad", "nicht geschrieben", 1000), "");
  EXPECT_EQ(W().logFilePath, "");
}

struct FolderLengthCase {
  size_t bytes;
  bool taken;
};

// A folder longer than the settings hold is refused at OK: the dialog stays open, and the old
// folder, its log and the settings stay as they were.
TEST_F(LogSettingsTest, FolderLongerThanTheSettingsHoldIsRefused) {
  // 255 is the last length taken and 256 the first refused. The length is that of the whole path,
  // not of a single folder name.
  const FolderLengthCase cases[] = {{255, true}, {256, false}, {600, false}};
  for (const FolderLengthCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string base = dir.File(std::to_string(c.bytes));
    fs::create_directory(base);
    const std::vector<std::string> names = MakeLongFolder(base, c.bytes);
    const std::string folder = JoinedPath(base, names);
    ASSERT_EQ(folder.size(), c.bytes);
    LaunchWithFolder(base);
    RunOnce();
    host.boxes.clear();
    // This answers the reset question, so a refused OK has a pending deletion that must not be
    // carried out.
    host.AnswerBoxes({MsgResult::Yes});
    Run([&](FakeDialog& d) {
      d.Click(kReset);
      // The names are the levels from the base downwards, so each double-click goes one folder
      // deeper.
      for (const std::string& name : names) DoubleClick(d, "[" + name + "]");
      EXPECT_EQ(d.ItemText(kFolderText), folder);
      d.Click(kIdOk);
      EXPECT_EQ(d.ended, c.taken);
      if (!d.ended) d.Click(kIdCancel);
    });
    // The reset question is the first box; a refusal adds a second.
    ASSERT_EQ(host.boxes.size(), c.taken ? 1u : 2u);
    if (!c.taken) {
      EXPECT_EQ(host.boxes[1].text, "Der Pfad ist länger als 255 Byte.\rBitte wählen Sie einen kürzeren Ordner.");
      EXPECT_EQ(host.boxes[1].caption, folder);
      EXPECT_EQ(host.boxes[1].icon, MsgIcon::Stop);
      EXPECT_NE(host.boxes[1].ownerDialog, nullptr);
    }
    const std::string kept = c.taken ? folder : base;
    EXPECT_EQ(Ini("protokoll", "protokollpfad"), kept);
    EXPECT_EQ(W().logFilePath, kept + "/kostlupe.log");
    EXPECT_EQ(fs::exists(base + "/kostlupe.log"), !c.taken) << "deleted only when the folder is taken";
    RunOnce();
    EXPECT_TRUE(fs::exists(kept + "/kostlupe.log"));
  }
}

TEST_F(LogSettingsTest, FolderGoneSinceItWasListedIsToldAndLeftOut) {
  fs::create_directory(dir.File("kurz"));
  LaunchWithFolder(dir.Path());
  Run([&](FakeDialog& d) {
    // The folder disappears while the dialog still lists it, so the double-click finds the entry
    // but the folder can no longer be read.
    fs::remove(dir.File("kurz"));
    DoubleClick(d, "[kurz]");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Der Ordner kann nicht gelesen werden.");
    EXPECT_EQ(host.boxes[0].caption, dir.File("kurz"));
    EXPECT_EQ(d.ItemText(kFolderText), dir.Path());
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"[..]", "[/]", "[~/]"}));
    d.Click(kIdCancel);
  });
}

}  // namespace
}  // namespace kl::test
