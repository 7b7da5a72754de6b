// The options dialog driven by control id: what it shows for the settings it finds, what OK
// writes, and its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

// A list as "entry entry ... [selected]".
std::string ListState(const FakeDialog& d, int id) {
  // Each entry is followed by one blank, and entries keep their own padding: " 250" and " 500"
  // give " 250  500 " with two blanks between the numbers. Expected texts have to carry these
  // blanks.
  std::string text;
  for (int i = 0; i < d.ListCount(id); ++i) text += d.ListText(id, i) + " ";
  return text + "[" + d.ListText(id, d.ListSelection(id)) + "]";
}

// The comparison is exact, padding included. A missing entry is recorded as a failure but does not
// stop the script, which goes on with -1 as the index.
int IndexOf(const FakeDialog& d, int id, const std::string& entry) {
  for (int i = 0; i < d.ListCount(id); ++i) {
    if (d.ListText(id, i) == entry) return i;
  }
  ADD_FAILURE() << "no entry " << entry << " in " << id;
  return -1;
}

// Entries are chosen by their text because positions move: in list 402 "90%" is second while
// yellow is 80% and first once yellow is 85%.
void Choose(FakeDialog& d, int id, const std::string& entry) { d.Select(id, IndexOf(d, id, entry)); }

class OptionsDialogTest : public ProgramTest {
 protected:
  // The settings have to be written before Launch() and the script queued before the command,
  // which runs it. This way goes through the window's menu command; other tests call
  // OptionsDialog() directly. Settings given without a section header fall into [intern].
  void Open(std::vector<std::string> settings, std::function<void(FakeDialog&)> script) {
    settings.insert(settings.begin(), {"[intern]", "firsttime=1"});
    Settings(settings);
    Launch();
    host.dialogScripts.push_back(std::move(script));
    W().OnCommand(kCmdOptions);
  }
};

struct Written {
  const char* section;
  const char* key;
  const char* value;
};

struct OptionsCase {
  const char* name;
  std::vector<std::string> settings;
  std::function<void(FakeDialog&)> act;
  // By control id, the lists as they stand after act and before OK. A list not named here is not
  // checked.
  std::map<int, std::string> listsBeforeOk;
  // Only the keys named are compared; a row says nothing of the others OK writes.
  std::vector<Written> written;
};

// What OK writes when nothing was stored or touched. The empty anrufmonitor means that the key is
// there with no value, as an absent key would read "(none)".
const std::vector<Written> kDefaultsWritten = {
    {"optionen", "sofort_start", "0"},
    {"optionen", "dm_symbol", "1"},
    {"optionen", "prozent_verbrauch", "0"},
    {"protokoll", "autoresetintern", "0"},
    {"optionen", "uhrzeit_datum", "0"},
    {"auto", "com_port", "1"},
    {"auto", "auto_intervall", "1000"},
    {"auto", "auto_unsichtbar", "0"},
    {"auto", "auto_reset", "0"},
    {"optionen", "gelb_prozent", "80"},
    {"optionen", "rot_prozent", "90"},
    {"auto", "anrufmonitor", ""},
    {"optionen", "tray", "0"},
    {"optionen", "meldungen", "0"},
};

// The red list follows from the yellow value: it begins 5 above it and goes on in steps of 5 below
// 100. Yellow 80 gives 85, 90, 95; a stored 83 gives 88, 93, 98, although the yellow list itself
// shows 80 and OK writes 80. A red value missing from the new list gives way to its first entry,
// so the default 90 becomes 88 there.
const OptionsCase kCases[] = {
    {"NoSettings",
     {},
     [](FakeDialog&) {},
     {{402, "85% 90% 95% [90%]"}, {302, " 250  500  750 1000 1250 1500 1750 2000 2250 2500 [1000]"}},
     kDefaultsWritten},
    {"Yellow85KeepsRed90",
     {},
     [](FakeDialog& d) { Choose(d, 401, "85%"); },
     {{402, "90% 95% [90%]"}},
     {{"optionen", "gelb_prozent", "85"}, {"optionen", "rot_prozent", "90"}}},
    {"Yellow85MovesRed85ToTheFirstEntry",
     {},
     [](FakeDialog& d) {
       // Red has to be chosen first, while its list still holds "85%". Yellow 85% then removes
       // that entry and the selection moves to "90%"; in the reverse order there would be no "85%"
       // to choose.
       Choose(d, 402, "85%");
       Choose(d, 401, "85%");
     },
     {{402, "90% 95% [90%]"}},
     {{"optionen", "rot_prozent", "90"}}},
    {"IntervalNotListed",
     {"[auto]", "auto_intervall=300"},
     [](FakeDialog&) {},
     {},
     {{"auto", "auto_intervall", "1000"}}},
    {"ShortInterval", {"[auto]", "auto_intervall=250"}, [](FakeDialog&) {}, {}, {{"auto", "auto_intervall", "250"}}},
    {"ResetNotListed",
     {"[auto]", "auto_reset=100"},
     [](FakeDialog& d) {
       // The stored 100 is no entry of the list, but it still counts as switched on: the check is
       // set and both controls beside it are enabled. OK then replaces 100 by the entry shown.
       EXPECT_TRUE(d.IsChecked(305));
       EXPECT_TRUE(d.IsItemEnabled(306));
       EXPECT_TRUE(d.IsItemEnabled(198));
       EXPECT_EQ(d.ListText(306, d.ListSelection(306)), "12");
     },
     {},
     {{"auto", "auto_reset", "12"}}},
    {"Yellow83",
     {"[optionen]", "gelb_prozent=83"},
     [](FakeDialog&) {},
     {{401, "50% 55% 60% 65% 70% 75% 80% 85% 90% [80%]"}, {402, "88% 93% 98% [88%]"}},
     {{"optionen", "gelb_prozent", "80"}, {"optionen", "rot_prozent", "88"}}},
    {"UncheckingHide",
     {"[auto]", "auto_unsichtbar=5"},
     [](FakeDialog& d) {
       EXPECT_TRUE(d.IsItemEnabled(304));
       // A stored 5 is shown with two digits, so a script that chooses from this list has to write
       // "05" or "07".
       EXPECT_EQ(d.ListText(304, d.ListSelection(304)), "05");
       // The check was set by the stored value, so this click clears it. OK then writes 0,
       // whatever the disabled list still shows.
       d.Click(303);
       EXPECT_FALSE(d.IsItemEnabled(304));
       EXPECT_FALSE(d.IsItemEnabled(199));
     },
     {},
     {{"auto", "auto_unsichtbar", "0"}}},
    {"HideAndHeadStartChosen",
     {},
     [](FakeDialog& d) {
       // The label depends on the stored auto_methode: without one it reads as here, with the
       // value in the next row it reads "&Reset".
       EXPECT_EQ(d.ItemText(305), "Vorsprung");
       EXPECT_FALSE(d.IsItemEnabled(304));
       // The click enables list 304. The entry chosen next is stored as listed, "07" with its
       // zero, while the switched-off state is a plain "0".
       d.Click(303);
       Choose(d, 304, "07");
       d.Click(305);
       Choose(d, 306, "45");
     },
     {},
     {{"auto", "auto_unsichtbar", "07"}, {"auto", "auto_reset", "45"}}},
    {"ResetModeKeepsItsName",
     {"[auto]", "auto_methode=4367"},
     [](FakeDialog& d) { EXPECT_EQ(d.ItemText(305), "&Reset"); },
     {},
     {{"auto", "auto_reset", "0"}}},
    {"EveryCheckAndThePort",
     {"[optionen]", "Prozent_Verbrauch=1", "[auto]", "com_port=9"},
     [](FakeDialog& d) {
       // The setting was written as Prozent_Verbrauch and is read back below in small letters: the
       // case of a key does not matter.
       EXPECT_TRUE(d.IsChecked(103));
       // A stored port 9 leaves the first entry selected.
       EXPECT_EQ(d.ListSelection(301), 0);
       // Each click turns a check over, so the result depends on the state before: 102 and 103
       // were set and end as 0, 201 and 202 were clear and end as 1.
       d.Click(201);
       d.Click(102);
       d.Click(103);
       d.Click(202);
       d.Click(904);
       Choose(d, 301, "COM3");
     },
     {},
     {{"optionen", "sofort_start", "1"},
      {"optionen", "dm_symbol", "0"},
      {"optionen", "prozent_verbrauch", "0"},
      {"protokoll", "autoresetintern", "1"},
      {"optionen", "uhrzeit_datum", "4"},
      {"auto", "com_port", "3"},
      {"intern", "firstauto", "1"}}},
    {"MonitorShownAndKept",
     {"[auto]", "anrufmonitor=fritz.box:1012"},
     [](FakeDialog& d) { EXPECT_EQ(d.ItemText(307), "fritz.box:1012"); },
     {},
     {{"auto", "anrufmonitor", "fritz.box:1012"}}},
    {"MonitorTypedWithBlanksAround",
     {},
     [](FakeDialog& d) { d.Type(307, "  [fd00::1]:1012 "); },
     {},
     {{"auto", "anrufmonitor", "[fd00::1]:1012"}}},
    {"MonitorEmptiedLeavesThePort",
     {"[auto]", "anrufmonitor=192.168.178.1"},
     [](FakeDialog& d) { d.Type(307, ""); },
     {},
     {{"auto", "anrufmonitor", ""}, {"auto", "com_port", "1"}}},
    {"OwnNumbersShownAndKept",
     {"[auto]", "anrufmonitor_nummer=030 5551234, 5559876"},
     [](FakeDialog& d) { EXPECT_EQ(d.ItemText(310), "030 5551234, 5559876"); },
     {},
     {{"auto", "anrufmonitor_nummer", "030 5551234, 5559876"}}},
    {"OwnNumberTypedAsPeopleWriteIt",
     {},
     [](FakeDialog& d) { d.Type(310, " +49 (0)30 555-12 34 "); },
     {},
     {{"auto", "anrufmonitor_nummer", "+49 (0)30 555-12 34"}}},
    {"TrayAndNotificationsSwitchedOn",
     {},
     [](FakeDialog& d) {
       EXPECT_EQ(d.ItemText(203), "S&ymbol im Infobereich");
       d.Click(203);
       d.Click(204);
     },
     {},
     {{"optionen", "tray", "1"}, {"optionen", "meldungen", "1"}}},
    {"TrayAndNotificationsSwitchedOff",
     {"[optionen]", "tray=1", "meldungen=1"},
     [](FakeDialog& d) {
       // Both checks have to be found set first; otherwise the two clicks would switch the options
       // on.
       EXPECT_TRUE(d.IsChecked(203));
       EXPECT_TRUE(d.IsChecked(204));
       d.Click(203);
       d.Click(204);
     },
     {},
     {{"optionen", "tray", "0"}, {"optionen", "meldungen", "0"}}},
    {"OwnNumberEmptiedCountsEveryCall",
     {"[auto]", "anrufmonitor_nummer=5551234"},
     [](FakeDialog& d) { d.Type(310, ""); },
     {},
     {{"auto", "anrufmonitor_nummer", ""}}},
};

// Knows only the intervals this table uses: 250 keeps its leading blank, and a missing or unlisted
// one such as 300 ends as 1000. A row with another listed interval needs its own line here.
std::string ListedInterval(const std::vector<std::string>& settings) {
  for (const std::string& line : settings) {
    if (line == "auto_intervall=250") return " 250";
  }
  return "1000";
}

class OptionsCases : public OptionsDialogTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsCases, WhatOkWrites) {
  const OptionsCase& c = GetParam();
  Open(c.settings, [&](FakeDialog& d) {
    // The order matters: act changes the lists, they are compared while the dialog is still open,
    // and only then OK ends it. OK has to be accepted in each row; refusals have tests of their
    // own below.
    c.act(d);
    for (const auto& [id, state] : c.listsBeforeOk) {
      EXPECT_EQ(ListState(d, id), state) << "list " << id;
    }
    d.Click(kIdOk);
    EXPECT_TRUE(d.ended);
  });
  for (const Written& w : c.written) EXPECT_EQ(Ini(w.section, w.key, "(none)"), w.value) << w.section << " " << w.key;
  // The interval as listed, blank-padded to four characters.
  std::string file = ReadFile(IniPath());
  // Small letters make the search independent of how the key is spelled in the file. The unsigned
  // char is needed because tolower is undefined for negative values, which bytes beyond ASCII can
  // be.
  std::transform(file.begin(), file.end(), file.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // The file is searched as text because Ini() gives the interval without its padding, "250" for "
  // 250". The line end in the pattern keeps 1000 from matching a longer number.
  EXPECT_NE(file.find("auto_intervall=" + ListedInterval(c.settings) + "\r\n"), std::string::npos) << file;
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A typed address that can never be reached is refused at OK, with the dialog left open.
TEST_F(OptionsDialogTest, OkRefusesAnAddressThatIsNone) {
  // One flaw each: a blank in the name, a port that is missing, 0, above 65535 or not all digits,
  // a bracket left open, and no host at all.
  for (const char* typed :
       {"fritz box", "fritz.box:", "fritz.box:0", "fritz.box:70000", "[fd00::1", ":1012", "fritz.box:10x"}) {
    Settings({"[intern]", "firsttime=1", "[auto]", "anrufmonitor=fritz.box"});
    Launch();
    // Taken after Launch(), so that a difference at the end can come only from the dialog.
    std::string before = ReadFile(IniPath());
    host.boxes.clear();
    // Starts as true, so the test also fails if the script is never run.
    bool endedByOk = true;
    host.dialogScripts.push_back([&](FakeDialog& d) {
      d.Type(307, typed);
      d.Click(kIdOk);
      // Read before the cancel below, which ends the dialog in any case.
      endedByOk = d.ended;
      EXPECT_EQ(d.focus, 307) << typed;
      d.Click(kIdCancel);
    });
    W().OptionsDialog();
    EXPECT_FALSE(endedByOk) << typed;
    ASSERT_EQ(host.boxes.size(), 1u) << typed;
    EXPECT_EQ(host.boxes[0].text, std::string("Die Adresse des Anrufmonitors ist ungültig: ") + typed +
                                      "\r\rBeispiele: fritz.box, 192.168.178.1, fritz.box:1012, [fd00::1]:1012");
    EXPECT_NE(host.boxes[0].ownerDialog, nullptr);
    EXPECT_EQ(ReadFile(IniPath()), before) << typed;
  }
}

// "COM-Test" and OK say the same of an address that is none: the same box, the field in focus.
TEST_F(OptionsDialogTest, ComTestSaysWhatOkSaysOfAnAddressThatIsNone) {
  // In the second entry the port holds a capital letter O in place of the zero.
  for (const char* typed : {"fritz box", "fritz.box:1O12", "192.168.178.1:", "[fd00::1"}) {
    Settings({"[intern]", "firsttime=1"});
    Launch();
    host.boxes.clear();
    int focusAfterTest = 0;
    host.dialogScripts.push_back([&](FakeDialog& d) {
      d.Type(307, typed);
      // The focus is moved away from the edit first; otherwise finding it on 307 could be a
      // leftover of the typing and prove nothing about the button.
      d.FocusItem(102);
      // The button's box has to come before that of OK, as the comparison below takes them by
      // position.
      d.Click(502);
      focusAfterTest = d.focus;
      d.Click(kIdOk);
      d.Click(kIdCancel);
    });
    W().OptionsDialog();
    ASSERT_EQ(host.boxes.size(), 2u) << typed;
    const MessageBoxSpec &test = host.boxes[0], &ok = host.boxes[1];
    EXPECT_EQ(test.text, ok.text) << typed;
    EXPECT_EQ(test.caption, ok.caption) << typed;
    EXPECT_EQ(test.icon, ok.icon) << typed;
    EXPECT_EQ(test.ownerDialog, ok.ownerDialog) << typed;
    // Two boxes could also agree on a wrong text, so one of them is checked for its content.
    EXPECT_NE(test.text.find("Beispiele: fritz.box"), std::string::npos) << test.text;
    EXPECT_EQ(focusAfterTest, 307) << typed;
  }
}

// An own number the call monitor could not read is refused at OK, with the dialog left open.
TEST_F(OptionsDialogTest, OkRefusesAnOwnNumberThatCannotBeRead) {
  // "5551234,fünf" shows that one unreadable entry refuses the whole list, and "030 5551234
  // 5559876" that blanks do not separate two numbers; only the comma does.
  for (const char* typed : {"abc", "030", "12", "5551234,fünf", "030 5551234 5559876", "+"}) {
    Settings({"[intern]", "firsttime=1", "[auto]", "anrufmonitor_nummer=5551234"});
    Launch();
    std::string before = ReadFile(IniPath());
    host.boxes.clear();
    bool endedByOk = true;
    host.dialogScripts.push_back([&](FakeDialog& d) {
      d.Type(310, typed);
      d.Click(kIdOk);
      endedByOk = d.ended;
      EXPECT_EQ(d.focus, 310) << typed;
      d.Click(kIdCancel);
    });
    W().OptionsDialog();
    EXPECT_FALSE(endedByOk) << typed;
    ASSERT_EQ(host.boxes.size(), 1u) << typed;
    EXPECT_EQ(host.boxes[0].text, std::string("Die eigene Nummer ist keine vollständige Rufnummer: ") + typed +
                                      "\r\rBeispiele: 5551234, 030 5551234, +49 30 5551234; mehrere mit Komma "
                                      "getrennt: 5551234, 5559876");
    EXPECT_EQ(ReadFile(IniPath()), before) << typed;
  }
}

TEST_F(OptionsDialogTest, OkSetsTheCounterWindowsFields) {
  // The stored values differ from the choices made below, so the fields can be right only if OK
  // carried them over. Red stays at 95 because the list for yellow 60% still holds it.
  Open({"[optionen]", "Uhrzeit_Datum=2", "rot_prozent=95"}, [](FakeDialog& d) {
    EXPECT_TRUE(d.IsChecked(902));
    EXPECT_EQ(d.ItemText(801), "Deutschland ab 7/96");
    d.Click(102);
    d.Click(903);
    Choose(d, 401, "60%");
    Choose(d, 301, "COM2");
    d.Click(kIdOk);
  });
  EXPECT_EQ(W().dmSymbol, 0);
  EXPECT_EQ(W().percentUsed, 0);
  EXPECT_EQ(W().clockMode, 3);
  EXPECT_EQ(W().yellowPercent, 60);
  EXPECT_EQ(W().redPercent, 95);
  // One choice in the port list sets both the name and the number; they have to stay in step.
  EXPECT_EQ(W().comName, "COM2");
  EXPECT_EQ(W().comPort, 2);
}

TEST_F(OptionsDialogTest, TheTrayOptionSaysWhereTheDesktopHasNoTray) {
  // Set before Open(), which launches the program and shows the dialog. The missing tray changes
  // only the label: the stored choice stays checked.
  host.desktop.trayAvailable = false;
  Open({"[optionen]", "tray=1"}, [](FakeDialog& d) {
    EXPECT_EQ(d.ItemText(203), "S&ymbol im Infobereich (fehlt)");
    EXPECT_TRUE(d.IsChecked(203));
    d.Click(kIdCancel);
  });
}

TEST_F(OptionsDialogTest, AbbruchWritesNothing) {
  Settings({"[intern]", "firsttime=1"});
  Launch();
  // Both the file and the field are compared: the click on 102 turned the check over in the
  // dialog, but dmSymbol must still be 1 after the cancel.
  std::string before = ReadFile(IniPath());
  host.dialogScripts.push_back([](FakeDialog& d) {
    d.Click(102);
    Choose(d, 401, "70%");
    d.Click(kIdCancel);
  });
  W().OptionsDialog();
  EXPECT_EQ(ReadFile(IniPath()), before);
  EXPECT_EQ(W().dmSymbol, 1);
}

TEST_F(OptionsDialogTest, PortListMarksAPortChosenOnlyOnce) {
  // The line has no section header and so belongs to [intern]. In the table a chosen port leaves
  // firstauto at 1 where none was stored; a stored 2 must survive the same choice.
  Open({"firstauto=2"}, [](FakeDialog& d) {
    Choose(d, 301, "COM2");
    d.Click(kIdCancel);
  });
  EXPECT_EQ(Ini("intern", "firstauto"), "2");
}

TEST_F(OptionsDialogTest, ButtonsPostTheFontCommandOpenHelpAndChangeTheCountry) {
  std::vector<std::string> seenLabels;
  Open({}, [&](FakeDialog& d) {
    d.Click(501);
    d.Click(999);
    // Queued before the click on 802, which opens the country dialog inside this one; the inner
    // dialog takes this script while the outer one is still running.
    host.dialogScripts.push_back([](FakeDialog& country) {
      country.Select(201, 1);
      country.Click(kIdOk);
    });
    d.Click(802);
    seenLabels.push_back(d.ItemText(801));
    EXPECT_FALSE(d.ended);
    d.Click(kIdCancel);
  });
  EXPECT_EQ(seenLabels, std::vector<std::string>{"Schweiz"});
  // The inner OK has already written the tariff, so the outer cancel does not take it back.
  EXPECT_EQ(Ini("tarif", "basis"), "kostar02.dll") << "Abbruch keeps what the country dialog did";
  ASSERT_FALSE(host.help.calls.empty());
  EXPECT_EQ(host.help.calls.back(), W().helpFileSecondary + "#301");
}

TEST_F(OptionsDialogTest, OkDuringAnAutomaticRunOnlyGivesTheNotice) {
  Settings({"[intern]", "firsttime=1"});
  Launch();
  Click();
  // The flag is set by hand on a run begun with a click, so the notice is reached without a port
  // or a call.
  W().autoMode = 1;
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdOk); });
  W().OptionsDialog();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Da der Gebührenzähler gerade läuft werden evtl. geänderte Einstellungen zum Auto-Modus erst zum nächsten "
            "Start aktiv.");
  EXPECT_EQ(host.boxes[0].caption, "Hinweis");
  EXPECT_EQ(host.boxes[0].icon, MsgIcon::Information);
  EXPECT_TRUE(W().counting);
}

TEST_F(OptionsDialogTest, OkWithoutAutomaticModeGivesNoNotice) {
  Settings({"[intern]", "firsttime=1"});
  Launch();
  // The same counting run as in the test before, only without the flag: counting alone must not
  // bring the notice.
  Click();
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdOk); });
  W().OptionsDialog();
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
}  // namespace kl::test
