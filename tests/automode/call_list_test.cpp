// Calls taken over from the router's call list: the list read from its CSV and its XML, the calls
// the log lacks written into it at their places, priced by the tariff of their own moment.
#include "automode/call_list.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "automode/call_list_day.h"
#include "platform/profile.h"
#include "platform/text_encoding.h"
#include "support/fake_tr064.h"
#include "support/log_header.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Fixture for the take-over: the log holds the runs of kLogged, and the ini holds the totals that
// belong to them. Every test calls Start first, then lets a take-over run, then compares the log
// byte for byte, so a run moved or changed in passing fails as well as one missing.
class CallListTest : public ProgramTest {
 protected:
  // The extra lines go behind the last key of [tarif]. Extra keys for another section must
  // therefore bring that section's header first, as StartWithRouter does with "[auto]".
  void Start(std::vector<std::string> extra = {}) {
    // The library is kostar03's under the name that the basis key gives. The rules file must have
    // the same stem, kostar05, as it lies beside the library.
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
    WriteFile(dir.File("kostar05.tarif"), kRules);
    // The totals fit the log: 72 is 45 + 27, the charges of its two runs. letzter_lauf is the end
    // line of the second run without the two characters every log line starts with ("> " or two
    // blanks).
    std::vector<std::string> lines = {"[intern]",
                                      "firsttime=1",
                                      "[protokoll]",
                                      "protokollpfad=" + dir.Path(),
                                      "pf_gesamt=72",
                                      "sec_gesamt_1=431",
                                      "letzter_lauf=" + kLogged[3].substr(2),
                                      "[tarif]",
                                      "basis=kostar05.dll",
                                      "aktiv=1"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    WriteFile(LogPath(), LogBytes(kLogged));
    Launch();
    clock.SetLocal(2027, 1, 5, 8, 0, 0);  // the next morning: each call is priced at its own moment
  }
  // Answers the file dialog with this path. The lambda keeps its own copy of the path, since the
  // host holds on to it after this method has returned.
  void TakeFile(const std::string& path) {
    host.fileChoice = [path](const OpenFileSpec&) { return path; };
    W().TakeOverCallFile(nullptr);
  }
};

TEST_F(CallListTest, TheCsvOfADayAddsTheTwoMissingCallsOnceInTimeOrder) {
  // The ini and the log must both be in place before the take-over, which compares the list with
  // the log on disk and adds to the totals.
  Start();
  TakeFile(CALL_LIST_FIXTURES "/anrufliste.csv");
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kExpected));
  // An ASSERT, because the next check reads boxes[0].
  ASSERT_EQ(host.boxes.size(), 1u);
  // The sentence on whole minutes appears only when calls were added: the box of the second
  // take-over below goes without it.
  EXPECT_EQ(host.boxes[0].text,
            "2 Anrufe ins Protokoll übernommen.\r2 Anrufe schon im Protokoll.\r"
            "Der Router nennt die Dauer in ganzen Minuten.");
  // 72 + 48 + 35 = 155 hundredths; 431 + 720 + 420 = 1571 seconds; the last run is one taken over.
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "155");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "1571");
  // Each run takes two lines, so index 7 is the end line of the fourth and last run.
  EXPECT_EQ(Ini("protokoll", "letzter_lauf"), kExpected[7].substr(2));

  // The same file again: the runs written the first time are now found in the log, so 2 + 2 = 4
  // calls count as present and the totals stay at 155.
  TakeFile(CALL_LIST_FIXTURES "/anrufliste.csv");
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kExpected)) << "a second take-over adds nothing";
  EXPECT_EQ(host.boxes.back().text,
            "Keine fehlenden Anrufe in der Anrufliste des Routers.\r4 Anrufe schon im Protokoll.");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "155");
  // The numbers dialled serve to find the zone and must reach neither the log nor the ini.
  for (const std::string& file : {LogPath(), IniPath()}) {
    const std::string text = ReadFile(file);
    for (const char* digits : kDialled) EXPECT_EQ(text.find(digits), std::string::npos) << file << ": " << digits;
  }
}

// A run appended by the counter after the take-over read the log stays, and the viewer's rules of
// a run hold for the new ones: the reader finds each as a run with its mode and its figures.
TEST_F(CallListTest, TakenRunsAreRunsOfTheReader) {
  Start();
  TakeFile(CALL_LIST_FIXTURES "/anrufliste.csv");
  // Collects mode and charges of each run in the order of the log, so the two vectors also show
  // where the new runs were put.
  struct Runs : LogVisitor {
    void Run(const LogRun& run) override {
      const std::optional<LogRunFields> f = ParseLogRun(run.start, run.end);
      modes.emplace_back(f->mode);
      charges.push_back(f->charges);
    }
    std::vector<std::string> modes;
    std::vector<int64_t> charges;
  } runs;
  // Nothing skipped means that the reader understood every line the take-over wrote.
  EXPECT_EQ(ReadLog(LogPath(), runs).skipped, 0u);
  // The log line says "(Router: Minuten)"; the reader gives only the part before the colon as the
  // mode.
  EXPECT_EQ(runs.modes, (std::vector<std::string>{"auto", "Router", "auto", "Router"}));
  EXPECT_EQ(runs.charges, (std::vector<int64_t>{45, 48, 27, 35}));
}

// Adds a fake router and the scripted dialog. The order in a test is: set the router's list, start
// the program with its port, queue an Answer, then TakeOver. The dialog opens during TakeOver, so
// an Answer queued later would come too late.
class RouterCallListTest : public CallListTest {
 protected:
  // The list has a port key of its own, but its host is the one of the call monitor's key.
  void StartWithRouter(uint16_t port) {
    Start({"[auto]", "anrufmonitor=127.0.0.1", "anrufliste_port=" + std::to_string(port)});
  }
  // The dialog asking for the router's user and password, answered.
  void Answer(const std::string& user, const std::string& password) {
    // User and password are captured by value: the script runs only when the dialog opens, long
    // after Answer has returned. One script answers one dialog, so each take-over that asks needs
    // its own.
    host.dialogScripts.push_back([=, this](FakeDialog& d) {
      // The hint and the state of the store's check box are read before OK is clicked, while the
      // dialog is still open.
      asked.push_back(d.ItemText(104));
      storeOffered = d.IsItemEnabled(103);
      d.Type(101, user);
      d.Type(102, password);
      d.Click(kIdOk);
    });
  }
  // The menu's command, and each step of the fetch as its thread ends it.
  void TakeOver(int steps) {
    // The command only begins the fetch; each DeliverReadable hands one finished step back to the
    // window. With too few steps routerFetch is still set at the end, with one too many there is
    // nothing left to deliver and the ASSERT fails.
    W().OnCommand(kCmdRouterCallList);
    for (int i = 0; i < steps; ++i) ASSERT_EQ(host.DeliverReadable(30000), 1) << "step " << i;
    EXPECT_FALSE(W().routerFetch);
  }
  FakeTr064 router{"kostenlupe", "geheim 123"};
  std::vector<std::string> asked;
  // Starts as true, so that a later false proves both that the dialog was opened and that storing
  // was not offered.
  bool storeOffered = true;
};

TEST_F(RouterCallListTest, TheRoutersDayAddsTheTwoMissingCallsOnce) {
  router.SetCallList(CallListXml(kRouterDay));
  StartWithRouter(router.Port());
  Answer("kostenlupe", "geheim 123");
  TakeOver(2);  // no password kept: asked for, then fetched
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kExpected));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "2 Anrufe ins Protokoll übernommen.\r2 Anrufe schon im Protokoll.\r"
            "Der Router nennt die Dauer in ganzen Minuten.");
  // Comparing the whole vector also shows that the dialog was opened exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"Kein Schlüsselbund erreichbar: das Kennwort wird nicht gespeichert "
                                            "und bei jeder Übernahme erfragt."});
  EXPECT_FALSE(storeOffered);
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "155");
  // The user's name is kept in the ini for the next time; the password is looked for below and
  // must not be there.
  EXPECT_EQ(Ini("auto", "anrufliste_benutzer"), "kostenlupe");

  Answer("kostenlupe", "geheim 123");  // without a store: asked again
  TakeOver(2);
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kExpected)) << "a second take-over adds nothing";
  EXPECT_EQ(host.boxes.back().text,
            "Keine fehlenden Anrufe in der Anrufliste des Routers.\r4 Anrufe schon im Protokoll.");
  EXPECT_EQ(asked.size(), 2u);
  // Each take-over fetches the list anew; what was taken before is known from the log alone.
  EXPECT_EQ(router.ListsServed(), 2);
  for (const std::string& request : router.Requests()) {
    EXPECT_EQ(request.find("geheim"), std::string::npos) << "the password never goes in the clear";
    // Only the request for the list itself is a GET. The pattern runs on into " HTTP/1.1", so the
    // span must be exactly 31 days: "days=310" would not match.
    if (request.starts_with("GET ")) {
      EXPECT_NE(request.find("&days=31 HTTP/1.1"), std::string::npos) << request;
    }
  }
  for (const std::string& file : {LogPath(), IniPath()}) {
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("geheim"), std::string::npos) << file;
    for (const char* digits : kDialled) EXPECT_EQ(text.find(digits), std::string::npos) << file << ": " << digits;
  }
}

TEST_F(RouterCallListTest, ARouterThatRefusesOrIsAwayIsToldAndTheLogStays) {
  // A port nobody listens on: taken from the system, then given back.
  uint16_t unused = 0;
  {
    FakeTr064 gone("x", "y");
    unused = gone.Port();
  }
  struct Case {
    const char* label;
    bool away;
    std::string password;
    std::string text;
  };
  const Case cases[] = {
      {"wrong password", false, "falsch",
       "Der Router 127.0.0.1 nimmt Benutzername und Kennwort nicht an.\rDer Benutzer braucht das Recht "
       "\"Sprachnachrichten, Faxnachrichten, FRITZ!App Fon und Anrufliste\"."},
      {"unreachable", true, "geheim 123",
       "Der Router 127.0.0.1 ist nicht erreichbar.\rIst im Router \"Zugriff für Anwendungen zulassen\" "
       "eingeschaltet?"},
  };
  // The router has calls to give in both cases, so an unchanged log comes from the failure and not
  // from an empty list.
  router.SetCallList(CallListXml(kRouterDay));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartWithRouter(c.away ? unused : router.Port());
    // The host lives through all cases: without this the box of the case before would be counted
    // too.
    host.boxes.clear();
    Answer("kostenlupe", c.password);
    // Both failures show only in the second step, after the dialog has been answered.
    TakeOver(2);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(ReadFile(LogPath()), LogBytes(kLogged));
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "72");
    // The program of this case has to go before the next Start writes the ini and the log afresh
    // and launches another.
    window.reset();
  }
  // The wrong password got no list either, although that router was there and had one.
  EXPECT_EQ(router.ListsServed(), 0);
}

TEST_F(RouterCallListTest, OddEntriesAreCountedAndAHugeListIsTakenUpToItsBound) {
  std::vector<std::string> calls = kRouterDay;
  // The two odd entries go in front of the good ones, so the reader must carry on past them. The
  // second fails for its one-digit day and month: "4.1.27" instead of "04.01.27".
  std::string xml = CallListXml(calls);
  // One without a length and one with a date that is none among them.
  xml.insert(xml.find("<Call>"),
             "<Call><Type>3</Type><Date>04.01.27 10:00</Date></Call>\n"
             "<Call><Type>3</Type><Date>4.1.27 10:00</Date><Duration>0:02</Duration></Call>\n");
  router.SetCallList(xml);
  StartWithRouter(router.Port());
  Answer("kostenlupe", "geheim 123");
  TakeOver(2);
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kExpected));
  EXPECT_NE(host.boxes.back().text.find("\r2 unlesbare Einträge übergangen."), std::string::npos)
      << host.boxes.back().text;

  // More calls than any router keeps, every one the same: read up to the bound, taken once.
  const std::string one = CallListXml({"3;01601234567;05.01.27 07:30;0:02"});
  // Cuts out the one entry, from its opening tag up to the closing root tag, to repeat it below.
  const std::string call = one.substr(one.find("<Call>"), one.find("</root>") - one.find("<Call>"));
  std::string huge = "<root>\n";
  huge.reserve(call.size() * (kMostListedCalls + 5));
  for (size_t i = 0; i < kMostListedCalls + 5; ++i) huge += call;
  router.SetCallList(huge + "</root>\n");
  // The program is still the same one and its log already holds kExpected, so the new run is
  // expected behind those lines.
  Answer("kostenlupe", "geheim 123");
  TakeOver(2);
  std::vector<std::string> lines = kExpected;
  // 2 minutes to a mobile at 7:30, the evening band: 2 x 0.05 = 0.10 €.
  lines.insert(lines.end(), {"> Di 05.01.2027 07:30:00\t\t\t(Router: Minuten)",
                             "  Di 05.01.2027 07:32:00\t0.10 €\t02:00\tMobilfunk"});
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(lines));
  // Of the 100000 entries read, the first is added and the other 99999 match the run just added,
  // so doubles within one list are caught as well. The five beyond the bound are not counted
  // anywhere.
  EXPECT_NE(host.boxes.back().text.find("1 Anruf ins Protokoll übernommen.\r99999 Anrufe schon im Protokoll."),
            std::string::npos)
      << host.boxes.back().text;
  EXPECT_NE(host.boxes.back().text.find("Die Liste war länger als 100000 Einträge."), std::string::npos);
}

TEST_F(CallListTest, WithoutALogNothingIsTakenAndTheBoxSaysWhy) {
  Start();
  // An empty path is how the program knows that no log is kept; the file of Start stays on disk
  // and must not be touched.
  W().logFilePath.clear();
  TakeFile(CALL_LIST_FIXTURES "/anrufliste.csv");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("Protokollaufzeichnung ist nicht aktiv"), std::string::npos);
  EXPECT_EQ(ReadFile(LogPath()), LogBytes(kLogged));
}

// A log on a full disk: the new log cannot be written beside it, and the old one stays.
TEST(CallListMerge, ALogThatCannotBeWrittenStaysAsItWas) {
  TempDir small;
  // A file system of 64 KiB laid over the directory makes the disk full for real. Mounting needs
  // root, hence the skip.
  if (mount("tmpfs", small.Path().c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "needs root";
  std::vector<std::string> lines;
  // The log must take more than half of the 64 KiB and still fit. Whoever changes the size or the
  // 200 repeats has to keep both true, or the test no longer reaches the failure.
  for (int i = 0; i < 200; ++i) lines.insert(lines.end(), kLogged.begin(), kLogged.end());
  const std::string log = small.File("kostlupe.log"), before = LogBytes(lines);
  WriteFile(log, before);
  // Compared inside ASSERT_TRUE, so a failure does not print the whole log twice.
  ASSERT_TRUE(ReadFile(log) == before) << "the log fits, a second copy does not";
  // A tariff without a library: every number lies in zone 1, named "Zone", and every call costs 10
  // hundredths.
  CallPricing pricing{[](const std::string&) -> uint16_t { return 1; }, [](uint16_t) { return std::string("Zone"); },
                      [](uint16_t, std::time_t, int64_t) { return std::optional<int64_t>(10); }, "€"};
  const TakeOverResult result =
      TakeOverCalls(log, ReadCallListCsv("Typ;Datum;Rufnummer;Dauer\n3;04.01.27 11:02;1;0:12\n").calls, pricing);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->text, "Fehler: Kann Protokolldatei nicht schreiben.\rDatenträger voll.");
  // A failed take-over reports no call as added, in step with the log that stayed as it was.
  EXPECT_TRUE(result.added.empty());
  EXPECT_TRUE(ReadFile(log) == before);
  // One entry in the directory is the old log itself; a new log begun beside it would be a second.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small.Path()), {}), 1) << "no new file left";
  // Taken off before the directory goes out of scope, since a directory cannot be removed while
  // something is mounted on it.
  umount2(small.Path().c_str(), MNT_DETACH);
}

// A call of the list at 10:00 for 5 minutes, against one run of the log.
TEST(CallListMerge, ARunOfTheLogIsTheListedCallWithinAMinuteOfItsMinute) {
  struct Case {
    const char* start;
    const char* duration;
    bool held;
  };
  // The list knows only the minute, so the call began between 10:00:00 and 10:00:59; with a minute
  // on either side, starts from 09:59:00 to 10:01:59 match. The length must differ from 5:00 by
  // less than 60 seconds: 04:01 and 05:59 match, 04:00 and 06:00 do not.
  const Case cases[] = {
      {"09:59:00", "05:00", true},  {"09:58:59", "05:00", false}, {"10:00:59", "04:01", true},
      {"10:01:59", "05:00", true},  {"10:02:00", "05:00", false}, {"10:00:30", "05:59", true},
      {"10:00:30", "06:00", false}, {"10:00:30", "04:00", false},
  };
  TempDir dir;
  CallPricing pricing{[](const std::string&) -> uint16_t { return 1; }, [](uint16_t) { return std::string("Zone"); },
                      [](uint16_t, std::time_t, int64_t) { return std::optional<int64_t>(10); }, "€"};
  // Log and list both give local time; a fixed zone keeps the result independent of the machine's.
  setenv("TZ", "UTC", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.duration);
    // The end stays at 11:00:00 whatever start and length are, which shows that the match goes by
    // these two and not by the end's clock time.
    const std::vector<std::string> run = {std::string("> Mo 04.01.2027 ") + c.start + "\t\t\t(auto)",
                                          std::string("  Mo 04.01.2027 11:00:00\t0.45 €\t") + c.duration + "\tZone"};
    // Written anew for each case, because a case that does not match adds the call to the log,
    // where the next one would find it.
    WriteFile(dir.File("k.log"), LogBytes(run));
    const TakeOverResult result = TakeOverCalls(
        dir.File("k.log"), ReadCallListCsv("Typ;Datum;Rufnummer;Dauer\n3;04.01.27 10:00;1;0:05\n").calls, pricing);
    EXPECT_EQ(result.present, c.held ? 1u : 0u);
    EXPECT_EQ(result.added.size(), c.held ? 0u : 1u);
  }
}

TEST(CallListRead, CsvAndXmlGiveTheSameCalls) {
  // The quoted name contains the separator. Split there, the row would shift and the number and
  // length would be read from the wrong columns.
  const std::string csv =
      "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
      "3;04.01.27 11:02;\"A; B\";0891234567;Flur;5550001;0:12\n"
      "1;04.01.27 16:10;;0301234567;Flur;5550001;1:10\n";
  // For an outgoing call the number dialled is in Called, and Caller holds the house's own number;
  // for the incoming one it is the other way round.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><timestamp>1</timestamp>\n"
      "<Call><Id>2</Id><Type>3</Type><Caller>5550001</Caller><Called>0891234567</Called>"
      "<Name>A &amp; B</Name><Date>04.01.27 11:02</Date><Duration>0:12</Duration><Path /></Call>\n"
      "<Call><Id>1</Id><Type>1</Type><Caller>0301234567</Caller><Called>5550001</Called>"
      "<Date>04.01.27 16:10</Date><Duration>1:10</Duration></Call>\n</root>\n";
  for (const CallListRead& read : {ReadCallListCsv(csv), ReadCallListXml(xml)}) {
    ASSERT_EQ(read.calls.size(), 2u);
    EXPECT_EQ(read.odd, 0u);
    const ListedCall& first = read.calls[0];
    EXPECT_TRUE(first.outgoing);
    EXPECT_EQ(first.dialled, "0891234567");
    // The two-digit year 27 is read as 2027.
    EXPECT_EQ((std::vector<int>{first.year, first.month, first.day, first.hour, first.minute}),
              (std::vector<int>{2027, 1, 4, 11, 2}));
    // The length is hours and minutes, so 0:12 is 12 minutes and not 12 seconds.
    EXPECT_EQ(first.minutes, 12);
    EXPECT_FALSE(read.calls[1].outgoing);
  }
}

TEST(CallListRead, OddOrMissingFieldsAreCountedNotTaken) {
  struct Case {
    const char* label;
    std::string row;  // Typ;Datum;Rufnummer;Dauer
    size_t calls;
    uint64_t odd;
  };
  // Each row ends up in exactly one of the two counts. An outgoing call needs a length of the form
  // h:mm with minutes up to 59; type 2, a missed call, may go without. The date is checked for its
  // form only, so 31.02. passes here and is turned away later by ListedStart.
  const Case cases[] = {
      {"no length", "3;04.01.27 11:02;0891234567;", 0, 1},
      {"length in seconds", "3;04.01.27 11:02;0891234567;0:12:30", 0, 1},
      {"minutes past 59", "3;04.01.27 11:02;0891234567;0:75", 0, 1},
      {"no date", "3;;0891234567;0:12", 0, 1},
      {"a date that is none", "3;31.02.27 11:02;0891234567;0:12", 1, 0},
      {"a type that is no number", "ausgehend;04.01.27 11:02;0891234567;0:12", 0, 1},
      {"no number: the menu's zone", "3;04.01.27 11:02;;0:12", 1, 0},
      {"a missed call needs no length", "2;04.01.27 11:02;0891234567;", 1, 0},
      {"a four-digit year", "3;04.01.2027 11:02;0891234567;0:12", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CallListRead read = ReadCallListCsv("Typ;Datum;Rufnummer;Dauer\r\n" + c.row + "\r\n");
    EXPECT_EQ(read.calls.size(), c.calls);
    EXPECT_EQ(read.odd, c.odd);
  }
  // A date that does not exist is read, but no moment has it: it is never taken.
  EXPECT_FALSE(ListedStart(ReadCallListCsv("Typ;Datum;Rufnummer;Dauer\n3;31.02.27 11:02;1;0:12\n").calls[0]));
  // Three entries, each odd for its own reason: no length, no type, and one broken off before its
  // closing tags, as when the transfer ends early.
  const CallListRead xml = ReadCallListXml(
      "<root><Call><Type>3</Type><Date>04.01.27 11:02</Date></Call><Call><Date>04.01.27 11:03</Date>"
      "<Duration>0:01</Duration></Call><Call><Type>3</Type><Date>04.01.27 11:04</Date><Duration>0:01");
  EXPECT_EQ(xml.calls.size(), 0u);
  EXPECT_EQ(xml.odd, 3u);
}

TEST(CallListRead, AHugeListIsReadUpToItsBound) {
  std::string xml = "<root>";
  const std::string call = "<Call><Type>3</Type><Date>04.01.27 11:02</Date><Duration>0:01</Duration></Call>";
  xml.reserve(call.size() * (kMostListedCalls + 10));
  for (size_t i = 0; i < kMostListedCalls + 10; ++i) xml += call;
  // The reader does not look for doubles: all entries are the same and still each counts towards
  // the bound. Doubles are sorted out only when the calls are compared with the log.
  const CallListRead read = ReadCallListXml(xml);
  EXPECT_EQ(read.calls.size(), kMostListedCalls);
  EXPECT_TRUE(read.cut);
}

}  // namespace
}  // namespace kl::test

namespace kl::test {
namespace {

// Runs the command through the shell and returns what it printed to its standard output.
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // Waits for the command to end, so the files it writes are complete when the test reads them.
  pclose(pipe);
  return out;
}

// kostlupe-protokoll --anrufliste with a library of units: the bill of whole minutes, in the
// menu's zone (the library finds none by the number).
TEST(CallListCommand, TakesTheCsvIntoTheProgramsLogAndTotals) {
  TempDir folder;
  for (const char* file : {"kostlupe-protokoll", "kostar01.dll"}) {
    std::filesystem::copy_file(std::string(KOSTLUPE_BIN_DIR "/") + file, folder.File(file));
    std::filesystem::permissions(folder.File(file), std::filesystem::perms::owner_all);
  }
  // The tool finds the program's ini beside itself, and in it the library, the menu's zone and the
  // path of the log. No log is there yet: the take-over creates it.
  WriteFile(folder.File("kostlupe.ini"), "[tarif]\r\nbasis=kostar01.dll\r\naktiv=1\r\n[protokoll]\r\nprotokollpfad=" +
                                             folder.Path() + "\r\npf_gesamt=0\r\n");
  // The list has the newest call first, while the log must have the oldest first. The incoming
  // call of 10:10 is neither taken nor counted in the messages.
  WriteFile(folder.File("liste.csv"),
            "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
            "3;04.01.27 10:30;;0301234567;Flur;5550001;0:05\n"
            "1;04.01.27 10:10;;0891234567;Flur;5550001;0:02\n"
            "3;04.01.27 10:00;;0301234567;Flur;5550001;0:03\n");
  const std::string command =
      "TZ=UTC " + folder.File("kostlupe-protokoll") + " --anrufliste " + folder.File("liste.csv");
  // The same sentences as in the program's box, with line feeds. With no call present before, the
  // sentence about those is left out.
  EXPECT_EQ(Output(command), "2 Anrufe ins Protokoll übernommen.\nDer Router nennt die Dauer in ganzen Minuten.\n");
  // City at a weekday's morning: 0.12 DM for each 90 seconds begun. 3 minutes: 2 units, 0.24 DM;
  // 5 minutes: 4 units, 0.48 DM.
  EXPECT_EQ(ReadFile(folder.File("kostlupe.log")),
            LogBytes({"> Mo 04.01.2027 10:00:00\t\t\t(Router: Minuten)",
                      "  Mo 04.01.2027 10:03:00\t0.24 DM\t03:00\tCity/Nahbereich",
                      "> Mo 04.01.2027 10:30:00\t\t\t(Router: Minuten)",
                      "  Mo 04.01.2027 10:35:00\t0.48 DM\t05:00\tCity/Nahbereich"}));
  // 24 + 48 = 72 hundredths, added to the 0 in the ini.
  EXPECT_EQ(Profile(folder.File("kostlupe.ini")).ReadString("protokoll", "pf_gesamt", "", 20), "72");
  EXPECT_EQ(Output(command), "Keine fehlenden Anrufe in der Anrufliste des Routers.\n2 Anrufe schon im Protokoll.\n");
  EXPECT_EQ(Profile(folder.File("kostlupe.ini")).ReadString("protokoll", "pf_gesamt", "", 20), "72");
}

}  // namespace
}  // namespace kl::test
