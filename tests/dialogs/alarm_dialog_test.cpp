// The alarm dialog driven by control id: the limits as typed, the messages, the sound and the
// alarm given again after a changed limit.
#include <gtest/gtest.h>

#include <deque>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

// The texts are compared whole with what the boxes show, so a changed wording in the dialog fails
// here. kNoSound also steers the table test below: a row that begins with it gets no check of the
// focus.
constexpr const char* kMinutesDigits = "Im Eingabefeld Minuten sind nur Ziffern erlaubt.";
constexpr const char* kChargesDigits = "Im Eingabefeld Gebühren sind nur Ziffern und ganzzahlige Werte erlaubt.";
constexpr const char* kNoSound = "Sie haben noch keine Sound-Datei gewählt.";

class AlarmDialogTest : public ProgramTest {
 protected:
  // The lines are put in front, so firsttime lands in [intern] and the caller's lines follow. They
  // have to begin with a section header of their own, or they would be read as part of [intern].
  void Start(std::vector<std::string> lines = {}) {
    lines.insert(lines.begin(), {"[intern]", "firsttime=1"});
    Settings(lines);
    Launch();
  }
  // Answers the open-file dialogs in order; "" cancels.
  void AnswerFiles(std::vector<std::string> answers) {
    files_.assign(answers.begin(), answers.end());
    host.fileChoice = [this](const OpenFileSpec&) {
      // The answer is copied out before pop_front destroys the element. Once the queue is empty
      // each further request gets "", so a case needs to list only the answers up to the last file
      // it chooses.
      std::string answer = files_.empty() ? "" : files_.front();
      if (!files_.empty()) files_.pop_front();
      return answer;
    };
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const MessageBoxSpec& box : host.boxes) texts.push_back(box.text);
    return texts;
  }

 private:
  std::deque<std::string> files_;
};

// One row: what is typed and clicked, then what must follow. In the two edits nullptr and ""
// differ: "" is typed and empties the edit, while nullptr leaves what the dialog put there.
struct AlarmCase {
  const char* name;
  const char* minutes;  // typed into the minutes edit; nullptr: left alone
  const char* charges;
  int radio;  // clicked; 0: none
  std::vector<std::string> files;
  int okClicks;
  // What follows.
  std::vector<std::string> messages;
  bool closed;
  // The four texts are what the settings file holds afterwards; "(none)" means that the key is
  // absent.
  const char* zeit;
  const char* gebuehren;
  const char* alarm;
  const char* sound;
  // The limits as the window's fields hold them, 16 bits wide: 70000 typed leaves 70000 - 65536 =
  // 4464 here, while the key keeps "70000".
  uint16_t alarmMinutes, alarmCharges;
};

// A refused OK still leaves its mark: "12a" is stored in zeit as typed, but alarm and sound stay
// absent. Each character that is no digit gives a message of its own, so "a1b" gives two, and "1ä"
// only one although the umlaut takes two bytes in UTF-8. An edit left empty is stored as "0".
const AlarmCase kCases[] = {
    {"BothEmpty", "", "", 301, {}, 1, {}, true, "0", "0", "0", "(none)", 0, 0},
    {"LettersInMinutes", "12a", nullptr, 0, {}, 1, {kMinutesDigits}, false, "12a", "0", "(none)", "(none)", 0, 0},
    {"AnUmlautIsOneCharacter", "1ä", nullptr, 0, {}, 1, {kMinutesDigits}, false, "1ä", "0", "(none)", "(none)", 0, 0},
    {"TwoLetters",
     "a1b",
     nullptr,
     0,
     {},
     1,
     {kMinutesDigits, kMinutesDigits},
     false,
     "a1b",
     "0",
     "(none)",
     "(none)",
     0,
     0},
    {"CommaInTheCharges", "5", "12,50", 0, {}, 1, {kChargesDigits}, false, "5", "12,50", "(none)", "(none)", 5, 0},
    {"MinutesOutOfRange",
     "70000",
     "",
     0,
     {},
     1,
     {"Gültiger Eingabebereich ist zwischen 0 und 65535."},
     false,
     "70000",
     "0",
     "(none)",
     "(none)",
     4464,
     0},
    {"ChargesOutOfRange",
     "",
     "70000",
     0,
     {},
     1,
     {"Gültiger Eingabebereich ist zwischen 0 und 65535"},
     false,
     "0",
     "70000",
     "(none)",
     "(none)",
     0,
     4464},
    {"Limits", "90", "25", 0, {}, 1, {}, true, "90", "25", "0", "(none)", 90, 25},
    {"SixDigitsTypedKeepFive", "123456", "", 0, {}, 1, {}, true, "12345", "0", "0", "(none)", 12345, 0},
    {"SoundWithoutAFile",
     "1",
     "",
     302,
     {"", "/sounds/ring.wav"},
     2,
     {kNoSound},
     true,
     "1",
     "0",
     "1",
     "/sounds/ring.wav",
     1,
     0},
    {"BothChosenWithAFile", "", "3", 303, {"/sounds/ring.wav"}, 1, {}, true, "0", "3", "2", "/sounds/ring.wav", 0, 3},
    {"SoundCancelledTwice",
     "",
     "",
     302,
     {"", ""},
     3,
     {kNoSound, kNoSound, kNoSound},
     false,
     "0",
     "0",
     "(none)",
     "(none)",
     0,
     0},
};

class AlarmCases : public AlarmDialogTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmCases, MessagesStoredKeysAndFields) {
  const AlarmCase& c = GetParam();
  Start();
  AnswerFiles(c.files);
  bool closed = false;
  int focus = 0;
  // The script runs inside AlarmDialog() and has to be queued before it. The end and the focus are
  // copied out, as the dialog is at hand only within the script.
  host.dialogScripts.push_back([&](FakeDialog& d) {
    if (c.minutes) d.Type(201, c.minutes);
    if (c.charges) d.Type(202, c.charges);
    if (c.radio) d.Click(c.radio);
    // The loop stops as soon as the dialog has ended. In SoundWithoutAFile the click on 302 takes
    // the cancelling answer, the first OK brings the message, and ring.wav is handed out to a
    // request that follows from OK, not from a second click on the radio button.
    for (int i = 0; i < c.okClicks && !d.ended; ++i) d.Click(kIdOk);
    closed = d.ended;
    focus = d.focus;
  });
  W().AlarmDialog();
  EXPECT_EQ(Messages(), c.messages);
  for (const MessageBoxSpec& box : host.boxes) {
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.icon, MsgIcon::Information);
    EXPECT_NE(box.ownerDialog, nullptr);
  }
  EXPECT_EQ(closed, c.closed);
  if (!c.messages.empty() && c.messages[0] != kNoSound) {
    // The row's name decides which edit is expected: "ChargesOutOfRange" gives 202,
    // "MinutesOutOfRange" 201. A new row refused for its charges needs "Charges" in its name.
    bool chargesFirst = std::string(c.name).find("Charges") != std::string::npos;
    EXPECT_EQ(focus, chargesFirst ? 202 : 201) << "the refused edit has the focus";
  }
  EXPECT_EQ(Ini("alarm", "zeit", "(none)"), c.zeit);
  EXPECT_EQ(Ini("alarm", "gebuehren", "(none)"), c.gebuehren);
  EXPECT_EQ(Ini("alarm", "alarm", "(none)"), c.alarm);
  EXPECT_EQ(Ini("alarm", "sound", "(none)"), c.sound);
  EXPECT_EQ(W().alarmMinutes, c.alarmMinutes);
  EXPECT_EQ(W().alarmCharges, c.alarmCharges);
  // The expected sounds follow from the sound column: "(none)" means silence, a path means exactly
  // one playing, however often OK was clicked.
  std::vector<std::string> played;
  if (std::string(c.sound) != "(none)") played.push_back(c.sound);
  EXPECT_EQ(host.sounds, played) << "the chosen file is played once as a preview";
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Alarm, AlarmCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmDialogTest, OpeningShowsTheStoredLimitsAndKind) {
  // 40000 lies above 32767, so a limit read or kept as a signed 16-bit number would come out
  // negative and fail here.
  Start({"[alarm]", "zeit=40000", "gebuehren=0", "alarm=2", "sound=/s/a.wav"});
  host.dialogScripts.push_back([](FakeDialog& d) {
    EXPECT_EQ(d.ItemText(201), "40000");
    // A stored 0 shows as an empty edit, the reverse of the table's rows, where an empty edit is
    // stored as "0".
    EXPECT_EQ(d.ItemText(202), "");
    EXPECT_EQ(d.ItemText(101), "Alarm be&i DM:");
    EXPECT_TRUE(d.IsChecked(303));
    EXPECT_FALSE(d.IsChecked(301));
    d.Click(kIdOk);
    EXPECT_TRUE(d.ended);
  });
  W().AlarmDialog();
  EXPECT_EQ(Ini("alarm", "zeit"), "40000");
  EXPECT_EQ(Ini("alarm", "alarm"), "2");
  EXPECT_EQ(W().alarmMinutes, 40000);
}

TEST_F(AlarmDialogTest, TheKindChecksItsRadioButton) {
  // A stored kind outside 0 to 2, here 7, falls back to the first button.
  for (auto [stored, radio] : {std::pair{"0", 301}, {"1", 302}, {"2", 303}, {"7", 301}}) {
    Start({"[alarm]", std::string("alarm=") + stored});
    // 0 is no button's id, so a dialog with nothing checked fails the comparison.
    int checked = 0;
    host.dialogScripts.push_back([&](FakeDialog& d) {
      for (int id : {301, 302, 303}) {
        if (d.IsChecked(id)) checked = id;
      }
    });
    W().AlarmDialog();
    EXPECT_EQ(checked, radio) << "alarm=" << stored;
  }
}

struct StartCase {
  const char* stored;
  const char* folder;  // nullptr: the program's folder
  const char* file;
  const char* title;
};

TEST_F(AlarmDialogTest, WhereTheOpenFileDialogStarts) {
  const std::string systemFolder = "/usr/share/sounds";
  // The stored path is split at its last slash. "/ring.wav" must give "/" and not an empty folder,
  // and a bare name starts in the program's folder. The title shows the stored text unsplit.
  const StartCase cases[] = {
      {"/home/u/klang/ring.wav", "/home/u/klang", "ring.wav", "Alarmsound ändern [/home/u/klang/ring.wav]"},
      {"/ring.wav", "/", "ring.wav", "Alarmsound ändern [/ring.wav]"},
      {"ring.wav", nullptr, "ring.wav", "Alarmsound ändern [ring.wav]"},
  };
  for (const StartCase& c : cases) {
    Start({"[alarm]", std::string("sound=") + c.stored});
    // Requests of earlier rounds are dropped, as the size and index 0 below mean this round's
    // request.
    host.fileDialogs.clear();
    host.dialogScripts.push_back([](FakeDialog& d) { d.Click(302); });
    W().AlarmDialog();
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    const OpenFileSpec& request = host.fileDialogs[0];
    EXPECT_EQ(request.folder, c.folder ? c.folder : dir.Path()) << c.stored;
    EXPECT_EQ(request.fileName, c.file);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.filterName, "Wave Files");
    EXPECT_EQ(request.pattern, "*.wav");
    EXPECT_EQ(request.defaultExtension, "wav");
    EXPECT_NE(request.ownerDialog, nullptr);
    EXPECT_EQ(Ini("alarm", "sound"), c.stored) << "cancel changes nothing";
  }
  Start();
  host.fileDialogs.clear();
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(302); });
  W().AlarmDialog();
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_EQ(host.fileDialogs[0].title, "Alarmsound ändern");
  EXPECT_EQ(host.fileDialogs[0].fileName, "");
  // With no sound stored, the test asks only that some folder is given, not which one.
  EXPECT_FALSE(host.fileDialogs[0].folder.empty());
}

TEST_F(AlarmDialogTest, ASoundPathTooLongToReadBackIsNotStored) {
  Start();
  // The path has 1 + 255 + 4 = 260 characters. It must be neither stored nor played as a preview.
  AnswerFiles({"/" + std::string(255, 'k') + ".wav"});
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(302); });
  W().AlarmDialog();
  EXPECT_EQ(Ini("alarm", "sound", "(none)"), "(none)");
  EXPECT_TRUE(host.sounds.empty());
}

TEST_F(AlarmDialogTest, AChangedLimitGivesItsAlarmAgainInTheSameRun) {
  Start({"[alarm]", "zeit=1"});
  // Counted by caption, so other message boxes do not disturb the number.
  auto alarms = [&] {
    int n = 0;
    for (const MessageBoxSpec& box : host.boxes) n += box.caption == "Kostenlupe Alarm";
    return n;
  };
  Click();
  // 61 seconds are just past the limit of one minute.
  host.AdvanceSeconds(61);
  ASSERT_EQ(alarms(), 1);
  // OK without touching the limit keeps the alarm given.
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdOk); });
  W().AlarmDialog();
  // The run is now at 131 seconds, still past the limit, yet the unchanged limit must not bring a
  // second alarm.
  host.AdvanceSeconds(70);
  EXPECT_EQ(alarms(), 1);
  host.dialogScripts.push_back([](FakeDialog& d) {
    d.Type(201, "3");
    d.Click(kIdOk);
  });
  W().AlarmDialog();
  // The changed limit clears the mark of the alarm already given; with the mark still set the new
  // limit would pass in silence.
  EXPECT_EQ(W().timeAlarmGiven, 0);
  // 131 + 40 = 171 seconds, or 2:51; the next 60 lead to 231, or 3:51, past the new limit.
  host.AdvanceSeconds(40);
  EXPECT_EQ(alarms(), 1) << "before 3:00";
  host.AdvanceSeconds(60);
  EXPECT_EQ(alarms(), 2);
  EXPECT_TRUE(W().counting);
}

}  // namespace
}  // namespace kl::test
