/*
 * Checks the call monitor from the text line up to the live connection. Tables of cases feed
 * ParseCallMonitorLine, whose events go to a CallTracker; its code is -99 while a counted call
 * rings, -2 while one is connected and -4 otherwise. Number and address parsing have tables of
 * their own. The later fixtures run CallMonitor and TcpLineClient against a loopback server: bytes
 * travel in real time, but pauses and timeouts follow the variable now, which a test moves by
 * hand. So a test first waits for the network at a fixed now, then advances it.
 */
#include "automode/call_monitor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "support/fake_call_monitor.h"
#include "support/full_listener.h"
#include "support/wait_until.h"

namespace kl {
namespace {

using Kind = CallEvent::Kind;
using test::kGenerousMs;
using test::WaitUntil;

// A refused line needs the first two members alone, as the test returns before it looks at the
// rest. Extension and own number stay empty where the event has none: a RING names no extension, a
// CONNECT no own number.
struct LineCase {
  const char* line;
  bool parsed;
  Kind kind = Kind::Ring;
  uint32_t id = 0;
  const char* extension = "";
  const char* ownNumber = "";
};

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

// The ASSERT on has_value must come first: a line wrongly refused would otherwise have its empty
// optional dereferenced below.
TEST_P(ParseLineTest, GivesTheEventOrNothing) {
  const LineCase& c = GetParam();
  std::optional<CallEvent> event = ParseCallMonitorLine(c.line);
  ASSERT_EQ(event.has_value(), c.parsed);
  if (!c.parsed) return;
  EXPECT_EQ(event->kind, c.kind);
  EXPECT_EQ(event->id, c.id);
  EXPECT_EQ(event->extension, c.extension);
  EXPECT_EQ(event->ownNumber, c.ownNumber);
}

// The accepted rows settle where a line may end: after its last ";", without it, or with a "\r"
// behind either. The refused ones each break one thing, such as a missing field, an id that is
// empty or no number, day 32, month 13, hour 25, a four-digit year, or a kind in small letters.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLineTest,
    ::testing::Values(
        LineCase{"20.12.26 10:30:00;RING;0;01511234567;5551234;SIP0;", true, Kind::Ring, 0, "", "5551234"},
        LineCase{"20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;", true, Kind::Call, 1, "2", "5551234"},
        LineCase{"20.12.26 11:00:07;CONNECT;1;2;030123456;", true, Kind::Connect, 1, "2", ""},
        LineCase{"20.12.26 11:04:12;DISCONNECT;1;245;", true, Kind::Disconnect, 1, "", ""},
        LineCase{"20.12.26 11:04:12;DISCONNECT;1;245;\r", true, Kind::Disconnect, 1, "", ""},
        // the last ";" left out, as some routers do
        LineCase{"20.12.26 11:04:12;DISCONNECT;1;245", true, Kind::Disconnect, 1, "", ""},
        LineCase{"20.12.26 11:00:00;CALL;1;2;5551234;030123456\r", true, Kind::Call, 1, "2", "5551234"},
        LineCase{"20.12.26 10:30:00;RING;0;0151;5551234", true, Kind::Ring, 0, "", "5551234"},
        // a newer router's extra fields are passed over
        LineCase{"20.12.26 11:00:07;CONNECT;3;4;030123456;x;y;", true, Kind::Connect, 3, "4", ""},
        LineCase{"20.12.26 11:04:12;DISCONNECT;1", false}, LineCase{"20.12.26 11:00:00;CALL;1;2;5551234", false},
        LineCase{"20.12.26 10:30:00;RING;x;0151;555;SIP0;", false},
        LineCase{"20.12.26 10:30:00;RING;;0151;555;SIP0;", false},
        LineCase{"32.12.26 10:30:00;RING;0;0151;555;SIP0;", false},
        LineCase{"20.13.26 10:30:00;RING;0;0151;555;SIP0;", false},
        LineCase{"20.12.26 25:00:00;RING;0;0151;555;SIP0;", false},
        LineCase{"20.12.2026 10:30:00;RING;0;0151;555;SIP0;", false}, LineCase{"20.12.26 10:30:00;HANGUP;0;", false},
        LineCase{"20.12.26 10:30:00;ring;0;0151;555;SIP0;", false}, LineCase{"", false},
        LineCase{"garbage without any field", false}));

// The front part is a good RING line and extra fields are passed over, so the length alone can
// make the parser refuse this one.
TEST(ParseLine, LineLongerThanAnyRealOneIsNotInTheFormat) {
  std::string line = "20.12.26 10:30:00;RING;0;0151;555;SIP0;" + std::string(kCallMonitorLineMax, 'x');
  EXPECT_FALSE(ParseCallMonitorLine(line));
}

// Each row: the filter, then the lines, each followed by the code the counting sees after it.
struct TrackCase {
  // The name becomes the gtest case name through the lambda at the end of the table, so it must be
  // unique there and hold no blanks or punctuation.
  const char* name;
  // Extension, own numbers, own area code, in that order; an empty member filters nothing.
  CallFilter filter;
  std::vector<std::pair<const char*, int>> steps;
};

// The digit behind each name is the call's id, the first field after the kind. Both pairs of
// connection and end agree in their times: 10:30:05 to 10:31:40 are the 95 s of kEnd0, 11:00:07 to
// 11:04:12 the 245 s of kEnd1.
constexpr const char* kRing0 = "20.12.26 10:30:00;RING;0;0151;5551234;SIP0;";
constexpr const char* kConnect0 = "20.12.26 10:30:05;CONNECT;0;1;0151;";
// The same connection as kConnect0, but taken by extension 2 instead of 1, for the filter by
// extension.
constexpr const char* kConnect0At2 = "20.12.26 10:30:05;CONNECT;0;2;0151;";
constexpr const char* kEnd0 = "20.12.26 10:31:40;DISCONNECT;0;95;";
constexpr const char* kCall1 = "20.12.26 11:00:00;CALL;1;2;5551234;030123;SIP0;";
// Differs from kCall1 in the own number alone, 5559999 for 5551234, so a number filter must tell
// the two apart.
constexpr const char* kCall1From9 = "20.12.26 11:00:00;CALL;1;2;5559999;030123;SIP0;";
constexpr const char* kConnect1 = "20.12.26 11:00:07;CONNECT;1;2;030123;";
constexpr const char* kEnd1 = "20.12.26 11:04:12;DISCONNECT;1;245;";

class TrackerTest : public ::testing::TestWithParam<TrackCase> {};

// One tracker lives through all steps of a row, so each code depends on the lines before it too.
// The parsed event is dereferenced unchecked: the lines in the table must be ones the parser
// accepts.
TEST_P(TrackerTest, CodesFollowTheCalls) {
  CallTracker tracker(GetParam().filter);
  for (const auto& [line, code] : GetParam().steps) {
    tracker.Take(*ParseCallMonitorLine(line));
    EXPECT_EQ(tracker.Code(), code) << line;
  }
}

// In SecondCallIgnoredWhileOneRuns the call with id 0 rings and connects while call 1 is counted,
// and the code stays -2. When call 1 ends it falls to -4 although call 0 is still connected: a
// call passed over is not taken up afterwards. The last two rows differ by the filter: a CONNECT
// without its beginning is counted, unless a number filter is set, since the line does not carry
// the own number to compare.
INSTANTIATE_TEST_SUITE_P(
    Calls, TrackerTest,
    ::testing::Values(
        TrackCase{"IncomingAnswered", {}, {{kRing0, -99}, {kConnect0, -2}, {kEnd0, -4}}},
        TrackCase{"IncomingNotAnswered", {}, {{kRing0, -99}, {kEnd0, -4}}},
        TrackCase{"Outgoing", {}, {{kCall1, -4}, {kConnect1, -2}, {kEnd1, -4}}},
        TrackCase{"OutgoingNotAnswered", {}, {{kCall1, -4}, {kEnd1, -4}}},
        TrackCase{"SecondCallIgnoredWhileOneRuns",
                  {},
                  {{kCall1, -4}, {kConnect1, -2}, {kRing0, -2}, {kConnect0, -2}, {kEnd1, -4}, {kEnd0, -4}}},
        TrackCase{"EndOfAnotherCallKeepsTheCountedOne", {}, {{kCall1, -4}, {kConnect1, -2}, {kEnd0, -2}, {kEnd1, -4}}},
        TrackCase{"OtherExtensionAnswersTheRing", {"1", ""}, {{kRing0, -99}, {kConnect0At2, -4}, {kEnd0, -4}}},
        TrackCase{"OwnExtensionAnswersTheRing", {"1", ""}, {{kRing0, -99}, {kConnect0, -2}, {kEnd0, -4}}},
        TrackCase{"OutgoingOfAnotherExtension", {"1", ""}, {{kCall1, -4}, {kConnect1, -4}, {kEnd1, -4}}},
        TrackCase{"RingForAnotherNumber", {"", "5550000"}, {{kRing0, -4}, {kConnect0, -4}, {kEnd0, -4}}},
        TrackCase{"OutgoingFromOwnNumber", {"", "5551234"}, {{kCall1, -4}, {kConnect1, -2}, {kEnd1, -4}}},
        TrackCase{"OutgoingFromAnotherNumber", {"", "5551234"}, {{kCall1From9, -4}, {kConnect1, -4}, {kEnd1, -4}}},
        TrackCase{"OwnNumberWrittenWithItsAreaCode",
                  {"", "030 5551234", "030"},
                  {{kCall1, -4}, {kConnect1, -2}, {kEnd1, -4}}},
        TrackCase{"ConnectionOfACallNeverSeenBegin", {}, {{kConnect1, -2}, {kEnd1, -4}}},
        TrackCase{"ConnectionNeverSeenBeginWithNumberFilter", {"", "5551234"}, {{kConnect1, -4}}}),
    [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

// Events are taken one by one as they arrive; a call is incoming by its own RING, whatever rang
// before it or at the same time, and a new call with the id of one in progress takes its place.
struct DirectionCase {
  const char* name;
  CallFilter filter;
  std::vector<const char*> lines;
  // Whether a call is counted as connected after the last line; a call that merely rings leaves
  // this false.
  bool counted;
  bool incoming;
  // Stays empty for an incoming call and when no call is counted.
  const char* dialled;
};

constexpr const char* kRing1 = "20.12.26 11:00:00;RING;1;0151;5551234;SIP0;";

class DirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionTest, CountedCallKnowsItsDirection) {
  CallTracker tracker(GetParam().filter);
  for (const char* line : GetParam().lines) tracker.Take(*ParseCallMonitorLine(line));
  EXPECT_EQ(tracker.InCall(), GetParam().counted);
  EXPECT_EQ(tracker.CountedIncoming(), GetParam().incoming);
  EXPECT_EQ(tracker.DialledNumber(), GetParam().dialled);
}

// IdReusedForAnIncomingCall stops after the RING: the outgoing call with id 1 is gone, though no
// DISCONNECT came, and the new one is not connected yet, so nothing is counted. The next row adds
// the CONNECT, and the same id now stands for an incoming call without a dialled number.
INSTANTIATE_TEST_SUITE_P(
    Calls, DirectionTest,
    ::testing::Values(
        DirectionCase{"RingAndConnectionAtOnce", {}, {kRing0, kConnect0}, true, true, ""},
        DirectionCase{"OutgoingDuringAnotherRing", {}, {kRing0, kCall1, kConnect1}, true, false, "030123"},
        DirectionCase{"OutgoingAfterAMissedRing", {}, {kRing0, kEnd0, kCall1, kConnect1}, true, false, "030123"},
        DirectionCase{"IdReusedForAnIncomingCall", {}, {kCall1, kConnect1, kRing1}, false, false, ""},
        DirectionCase{"IdReusedThenConnected", {}, {kCall1, kConnect1, kRing1, kConnect1}, true, true, ""},
        DirectionCase{"NeverSeenBeginCountsAsIncoming", {}, {kConnect1}, true, true, ""},
        DirectionCase{"OwnNumberWithAreaCodeReported",
                      {"", "5551234"},
                      {"20.12.26 11:00:00;CALL;1;2;+49305551234#;030123;SIP0;", kConnect1},
                      true,
                      false,
                      "030123"}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

// The serial tells two calls apart even if they share an id. It is 0 before the first counted
// call, so 0 must not be given to a call.
TEST(Tracker, EachCountedCallHasItsOwnSerial) {
  CallTracker tracker({});
  EXPECT_EQ(tracker.CountedSerial(), 0u);
  tracker.Take(*ParseCallMonitorLine(kCall1));
  tracker.Take(*ParseCallMonitorLine(kConnect1));
  uint32_t first = tracker.CountedSerial();
  EXPECT_NE(first, 0u);
  tracker.Take(*ParseCallMonitorLine(kConnect1));  // said twice: still the same call
  EXPECT_EQ(tracker.CountedSerial(), first);
  // No DISCONNECT lies between the two calls, and the lines are the very same. The second CALL
  // alone makes the following CONNECT a new call, unlike the repeated CONNECT above.
  tracker.Take(*ParseCallMonitorLine(kCall1));
  tracker.Take(*ParseCallMonitorLine(kConnect1));
  EXPECT_NE(tracker.CountedSerial(), first);
  EXPECT_NE(tracker.CountedSerial(), 0u);
}

struct NumberCase {
  const char* configured;
  const char* reported;
  bool matches;
  // Empty means that the own area code is not known.
  const char* ownArea = "";
};

// gtest finds this through the argument's type, so it must stay in the namespace of NumberCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << '"' << c.configured << "\" against \"" << c.reported << "\" in \"" << c.ownArea << '"';
}

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, ComparedAsNumbers) {
  EXPECT_EQ(NumberMatches(GetParam().configured, GetParam().reported, GetParam().ownArea), GetParam().matches);
}

// Without an own area code the shorter number may match the end of the longer, so "5551234" fits
// "0305551234". With "030" given, "5551234" stands for 0305551234 and no longer fits "0895551234".
// Both sides must still be long enough to be a number: "030" alone does not match, although the
// reported number begins with it.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTest,
    ::testing::Values(
        NumberCase{"5551234", "5551234", true}, NumberCase{"5551234", "0305551234", true},
        NumberCase{"5551234", "5551234#", true}, NumberCase{"5551234", "+49305551234", true},
        NumberCase{"0305551234", "+49305551234", true}, NumberCase{"0305551234", "0049305551234", true},
        NumberCase{"+49305551234", "0305551234#", true}, NumberCase{"0305551234", "0405551234", false},
        NumberCase{"5551234", "05551239", false}, NumberCase{"5551234", "551234", false},
        NumberCase{"5551234", "", false}, NumberCase{"5551234", "#", false}, NumberCase{"", "5551234", false},
        // Routers often report the own number without its area code.
        NumberCase{"0305551234", "5551234", true}, NumberCase{"+49305551234", "5551234", true},
        NumberCase{"+49 (0)30 5551234", "5551234", true},
        // As people write numbers.
        NumberCase{"030 5551234", "5551234", true}, NumberCase{"030-5551234", "0305551234", true},
        NumberCase{"030/555 12 34", "+49305551234", true},
        // Several numbers, by commas or blanks.
        NumberCase{"5551234,5559876", "5559876", true}, NumberCase{"5551234, 5559876", "5551234", true},
        NumberCase{"5551234 5559876", "0305559876", true}, NumberCase{"5551234;0305559876", "5559876", true},
        NumberCase{"5551234,5559876", "5550000", false},
        // The own area code folded in both directions; a number of another area is another.
        NumberCase{"5551234", "0305551234", true, "030"}, NumberCase{"0305551234", "5551234", true, "030"},
        NumberCase{"+49 30 5551234", "5551234", true, "030"}, NumberCase{"5551234", "+49 (0)30 5551234", true, "030"},
        NumberCase{"5551234", "0895551234", false, "030"}, NumberCase{"0895551234", "5551234", false, "030"},
        // A filter that cannot be read matches nothing.
        NumberCase{"abc", "5551234", false}, NumberCase{"030", "0305551234", false}));

// Readable means that the text can serve as a number filter, whatever number is reported later.
struct FilterCase {
  const char* written;
  bool readable;
};

class NumberFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NumberFilterTest, IsReadOrRefused) {
  EXPECT_EQ(NumberFilterReadable(GetParam().written), GetParam().readable) << GetParam().written;
}

// One bad entry spoils the whole list: "5551234,abc" is refused despite its good first number. A
// blank can join or separate: "030 5551234" is one number with its area code, "5551234 5559876"
// are two.
INSTANTIATE_TEST_SUITE_P(Written, NumberFilterTest,
                         ::testing::Values(FilterCase{"5551234", true}, FilterCase{"030 5551234", true},
                                           FilterCase{"030-5551234", true}, FilterCase{"+49 (0)30 555 12 34", true},
                                           FilterCase{"5551234,5559876", true}, FilterCase{"5551234 5559876", true},
                                           FilterCase{"0305551234; 0305559876", true}, FilterCase{"", false},
                                           FilterCase{" , ", false}, FilterCase{"abc", false}, FilterCase{"030", false},
                                           FilterCase{"5551234,abc", false}, FilterCase{"12", false},
                                           // Blanks between digit groups and whole numbers at once: commas are needed.
                                           FilterCase{"030 5551234 5559876", false}));

TEST(Tracker, WithheldNumbersPassOnlyWithoutANumberFilter) {
  // Both number fields are empty, the caller's and the own one. An empty own number cannot match a
  // filter, so with "5551234" set the ring is passed over.
  const char* withheld = "20.12.26 10:30:00;RING;0;;;SIP0;";
  for (const auto& [number, rings] : {std::pair{"", true}, std::pair{"5551234", false}}) {
    CallTracker tracker({"", number});
    tracker.Take(*ParseCallMonitorLine(withheld));
    EXPECT_EQ(tracker.Ringing(), rings) << number;
  }
}

// All ten thousand calls ring before the first one ends. A ring left behind would hold the code at
// -99, so -4 at the end shows that none remains.
TEST(Tracker, CallsThatNeverEndDoNotPileUp) {
  CallTracker tracker({});
  for (int id = 0; id < 10000; ++id) {
    // The event is built without the parser; the three texts, left empty, do not matter to a
    // tracker without a filter.
    tracker.Take({Kind::Ring, static_cast<uint32_t>(id), "", "", ""});
  }
  for (int id = 0; id < 10000; ++id) tracker.Take({Kind::Disconnect, static_cast<uint32_t>(id), "", "", ""});
  EXPECT_EQ(tracker.Code(), -4);
}

// The fixed seed gives the same lines in every run, so a failure can be repeated. The filter for
// extension 2 lets kConnect1 be counted and kConnect0, on extension 1, be turned away, so both
// ways are taken.
TEST(Tracker, RandomLinesNeverCrashNorGiveOtherCodes) {
  std::mt19937 random(7);
  const std::vector<std::string> seeds = {kRing0, kConnect0, kEnd0, kCall1, kConnect1, kEnd1};
  CallTracker tracker({"2", ""});
  for (int i = 0; i < 200000; ++i) {
    std::string line = seeds[random() % seeds.size()];
    // None to three edits: a quarter of the lines stay whole and keep moving the tracker between
    // its states.
    for (int edits = random() % 4; edits > 0; --edits) {
      // The + 1 allows an insertion at the very end and avoids a remainder by zero once edits have
      // emptied the line. The other two edits need a character at that place and therefore check
      // the position again.
      size_t at = random() % (line.size() + 1);
      switch (random() % 3) {
        case 0:
          line.insert(at, 1, static_cast<char>(random() % 256));
          break;
        case 1:
          if (at < line.size()) line.erase(at, 1 + random() % 8);
          break;
        default:
          // The 14 characters are those the dates, times and fields are made of, so a changed line
          // has a fair chance of still being parsed and reaching the tracker with odd values.
          if (at < line.size()) line[at] = "0123456789;:. "[random() % 14];
      }
    }
    // The tracker is kept over all rounds, so events arrive in orders that no real call would
    // give.
    if (std::optional<CallEvent> event = ParseCallMonitorLine(line)) tracker.Take(*event);
    int code = tracker.Code();
    ASSERT_TRUE(code == -2 || code == -4 || code == -99) << line;
  }
}

struct AddressCase {
  const char* text;
  bool valid;
  const char* host = "";
  // Cases without a port in the text expect this default, 1012.
  uint16_t port = kCallMonitorPort;
};

class MonitorAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MonitorAddressTest, HostAndPort) {
  std::optional<MonitorAddress> address = ParseMonitorAddress(GetParam().text);
  ASSERT_EQ(address.has_value(), GetParam().valid);
  if (!address) return;
  EXPECT_EQ(address->host, GetParam().host);
  EXPECT_EQ(address->port, GetParam().port);
}

// A port must be 1 to 65535 and digits to the end; 65536 would wrap to 0 in the 16-bit port. An
// IPv6 address needs its brackets, as its own colons could not be told from the one before the
// port.
INSTANTIATE_TEST_SUITE_P(Addresses, MonitorAddressTest,
                         ::testing::Values(AddressCase{"fritz.box:1012", true, "fritz.box", 1012},
                                           AddressCase{"192.168.178.1", true, "192.168.178.1", 1012},
                                           AddressCase{"router:2000", true, "router", 2000},
                                           AddressCase{"[fd00::1]:1012", true, "fd00::1", 1012},
                                           AddressCase{"[fd00::1]", true, "fd00::1", 1012},
                                           AddressCase{"router:", false}, AddressCase{"router:0", false},
                                           AddressCase{"router:65536", false}, AddressCase{"router:12a", false},
                                           AddressCase{":1012", false}, AddressCase{"fd00::1", false},
                                           AddressCase{"[fd00::1", false}));

// The port is written even when the text left it out, and brackets return around an IPv6 host, so
// the result can be parsed again.
TEST(MonitorAddress, TextAsTheMessagesShowIt) {
  EXPECT_EQ(ParseMonitorAddress("fritz.box")->Text(), "fritz.box:1012");
  EXPECT_EQ(ParseMonitorAddress("[fd00::1]:7")->Text(), "[fd00::1]:7");
}

// The real client against a real server on the loopback address; the client's clock is the
// test's, so pauses are exact, while the bytes need a moment to arrive.
class MonitorTest : public ::testing::Test {
 protected:
  CallMonitor Watch(CallFilter filter = {}) { return CallMonitor(*ParseMonitorAddress(server.Address()), filter); }
  // Polls at the moment now until the code is the one expected, or the last code once waiting
  // longer makes no sense.
  int16_t PollFor(CallMonitor& monitor, int16_t expected) {
    // Starts at a value that no test waits for. Returning the last code rather than a bool lets
    // the caller's EXPECT_EQ show what the monitor said instead.
    int16_t code = 0;
    WaitUntil([&] { return (code = monitor.Poll(now)) == expected; }, kGenerousMs, 1);
    return code;
  }
  // Name resolution answers in its own time: the client connects at a poll after it.
  bool PollUntilAccepted(CallMonitor& monitor) {
    // The comma drops the polled code and yields what Accept says. Both must take turns in this
    // one thread: without the poll the client would not go on to connect.
    return WaitUntil([&] { return monitor.Poll(now), server.Accept(10); }, kGenerousMs, 0);
  }
  // Returns void because ASSERT_TRUE leaves its function with a plain return.
  void Connect(CallMonitor& monitor) { ASSERT_TRUE(PollUntilAccepted(monitor)); }

  test::FakeCallMonitor server;
  // In milliseconds. The client learns of time through this value alone, so waiting in real time
  // does not bring a retry or a timeout nearer.
  uint32_t now = 1000;
};

TEST_F(MonitorTest, AnIncomingCallFromRingToEnd) {
  CallMonitor monitor = Watch();
  Connect(monitor);
  EXPECT_EQ(monitor.Poll(now), -4);
  server.SendLine(kRing0);
  EXPECT_EQ(PollFor(monitor, -99), -99);
  server.SendLine(kConnect0);
  EXPECT_EQ(PollFor(monitor, -2), -2);
  server.SendLine(kEnd0);
  EXPECT_EQ(PollFor(monitor, -4), -4);
}

// The overlong line must be dropped up to its line end without harming the CALL right behind it.
// The cut after 30 bytes falls inside the own number, behind "20.12.26 11:00:00;CALL;1;2;555", so
// the client has to keep that piece until the rest comes.
TEST_F(MonitorTest, LinesSplitAcrossReadsAndOverlongLinesSkipped) {
  CallMonitor monitor = Watch();
  Connect(monitor);
  server.Send(std::string(5000, 'x') + "\n");
  std::string line = std::string(kCall1) + "\n" + kConnect1 + "\n";
  server.Send(line.substr(0, 30));
  // Waits for -2 but expects -4: the full waiting time passes, in which half a line must not lead
  // to a connected call.
  EXPECT_EQ(PollFor(monitor, -2), -4);
  server.Send(line.substr(30));
  EXPECT_EQ(PollFor(monitor, -2), -2);
}

TEST_F(MonitorTest, ALostConnectionEndsTheCallThenReportsAndConnectsAgainAfterAGrowingPause) {
  CallMonitor monitor = Watch();
  Connect(monitor);
  server.SendLine(kCall1);
  server.SendLine(kConnect1);
  ASSERT_EQ(PollFor(monitor, -2), -2);
  server.Drop();
  EXPECT_EQ(PollFor(monitor, kMonitorLost), kMonitorLost);
  // No DISCONNECT arrived for this call; losing the connection has to end it, or it would be
  // counted on without limit.
  EXPECT_FALSE(monitor.Tracker().InCall());
  // The first pause is 1000 ms: at 999 no new connection may reach the server, at 1000 the attempt
  // is due.
  now += 999;
  monitor.Poll(now);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a connection too early
  monitor.Poll(now);
  EXPECT_FALSE(server.Accept(100));
  now += 1;
  // Connecting again: the failure stands until connected, which on loopback may be at this poll.
  const int16_t again = monitor.Poll(now);
  // Compares with the state after that same poll, as either outcome is right here.
  EXPECT_EQ(again, monitor.Connected() ? -4 : kMonitorLost);
  ASSERT_TRUE(PollUntilAccepted(monitor));
  EXPECT_EQ(PollFor(monitor, -4), -4);
  server.SendLine(kRing0);
  EXPECT_EQ(PollFor(monitor, -99), -99);
}

TEST_F(MonitorTest, RefusedAndRetriedWithPausesUpToAMinute) {
  // Must come before the first poll, so that the first attempt already meets a closed port and is
  // refused.
  server.StopListening();
  CallMonitor monitor = Watch();
  EXPECT_EQ(PollFor(monitor, kMonitorRefused), kMonitorRefused);
  // 1, 2, 4 ... 32, then 60 s between attempts.
  // The name is resolved in real time, so the clock waits for each attempt to end before it moves on.
  auto settle = [&] {
    // The comma polls first and then asks whether the name is still being resolved. The limit of
    // 2000 rounds, about 2 s, keeps a hanging resolution from blocking the test.
    for (int i = 0; i < 2000 && (monitor.Poll(now), monitor.Resolving()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Each pause doubles the one before; after 32000 the next would be 64000 and is held at 60000.
  // The second 60000 shows that it stays there.
  for (uint32_t pause : {1000u, 2000u, 4000u, 8000u, 16000u, 32000u, 60000u, 60000u}) {
    settle();
    now += pause - 1;
    monitor.Poll(now);
    now += 1;
    EXPECT_EQ(PollFor(monitor, kMonitorRefused), kMonitorRefused) << pause;
  }
  settle();
  // The server listens before the clock reaches the next attempt. The other way round the attempt
  // would be refused, and another minute of the test's clock would be needed.
  server.ListenAgain();
  now += 60000;
  ASSERT_TRUE(PollUntilAccepted(monitor));
  EXPECT_EQ(PollFor(monitor, -4), -4);
}

// A listener whose queue is full drops new connection requests, so connecting never ends.
TEST_F(MonitorTest, ARouterThatNeverAnswersIsUnreachableAfterTenSeconds) {
  test::FullListener router;
  // Built with an address of its own, as the fixture's server would accept the connection.
  CallMonitor monitor({"127.0.0.1", router.Port()}, {});
  EXPECT_TRUE(WaitUntil([&] {  // the name is resolved and the request under way
    // Connecting is not yet a failure: the code is -4, as with no call. The clock stands still
    // until the request is under way, so the ten seconds are counted from a known moment: 9999 ms
    // later still -4, at 10000 unreachable.
    EXPECT_EQ(monitor.Poll(now), -4);
    return router.RequestUnderWay();
  }));
  now += 9999;
  EXPECT_EQ(monitor.Poll(now), -4);
  now += 1;
  EXPECT_EQ(monitor.Poll(now), kMonitorUnreachable);
}

TEST_F(MonitorTest, LinesAsRoutersSendThemMergedAndSplit) {
  CallMonitor monitor = Watch();
  Connect(monitor);
  // One write with "\n" and "\r\n", an unknown kind, a line without its last ";".
  server.Send(std::string(kCall1) + "\n20.12.26 11:00:01;HOLD;1;\r\n20.12.26 11:00:07;CONNECT;1;2;030123\r\n");
  EXPECT_EQ(PollFor(monitor, -2), -2);
  EXPECT_EQ(monitor.DialledNumber(), "030123");
  std::string end = std::string(kEnd1) + "\r\n";
  // One byte at a time with a poll after each, so that the client reads pieces, with "\r" and "\n"
  // apart too. The call must end once, at the complete line.
  for (char c : end) {
    server.Send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    monitor.Poll(now);
  }
  EXPECT_EQ(PollFor(monitor, -4), -4);
  // The number goes with the call, so an ended call does not leave its number to the next one.
  EXPECT_EQ(monitor.DialledNumber(), "");
}

// The client's own read, without a call monitor around it.
class LineClientTest : public ::testing::Test {
 protected:
  // The client's socket gets a receive buffer of a fixed size, room for what a read takes: the
  // test waits for bytes to be queued, which a buffer the kernel sizes by the reads may refuse.
  void Connect() {
    // Keeps the descriptor for WaitForQueued and sets it to -1 once the client closes it, since
    // the system may give a closed number to another file.
    client.OnSocket([this](int fd, bool open) {
      socket = open ? fd : -1;
      int room = 1 << 20;
      if (open) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    });
    WaitUntil(
        [this] {
          client.Step(now);
          // Accepts one connection and then leaves the server alone, so later rounds just step the
          // client until it notices that it is connected.
          if (server.Accepted() == 0) server.Accept(10);
          return client.Connected();
        },
        kGenerousMs, 0);
    ASSERT_TRUE(client.Connected());
  }
  // Waits until the client's socket holds at least that many bytes not yet read.
  bool WaitForQueued(int bytes) const {
    // FIONREAD tells how many bytes wait in the socket without taking them, so the client's next
    // read still finds them all.
    return WaitUntil([this, bytes] {
      int queued = 0;
      return socket >= 0 && ioctl(socket, FIONREAD, &queued) == 0 && queued >= bytes;
    });
  }
  // A sender in a thread of its own that keeps the line full until told to stop.
  void Flood(const std::string& line) {
    // Copies the line, as the caller's string may be gone while the thread still runs. Sending
    // blocks of 64 KB or more keeps the sender ahead of the reads.
    sender = std::thread([this, line] {
      std::string block;
      while (block.size() < 64 * 1024) block += line + "\n";
      while (!stop) server.Send(block);
    });
  }
  // The order matters: stop is set first so that the loop ends after its current Send, and the
  // connection is dropped before the join, since a Send waiting for room in a full connection
  // would not get to look at stop. A thread still joinable when the fixture is destroyed would end
  // the whole program.
  void TearDown() override {
    stop = true;
    server.Drop();
    if (sender.joinable()) sender.join();
  }

  test::FakeCallMonitor server;
  // Needs the server's port while it is being constructed, so it must stay declared after server.
  TcpLineClient client{"127.0.0.1", server.Port(), kCallMonitorLineMax};
  uint32_t now = 1000;
  int socket = -1;  // the client's
  // Atomic because the test's thread sets it while the sender's thread reads it.
  std::atomic<bool> stop = false;
  std::thread sender;
};

// Each line is "x" and its line end, 2 bytes, so a read of at most kReadLimit bytes can give at
// most kReadLimit / 2 lines. The lower bound of 1000 keeps the test from passing on reads that
// found next to nothing.
TEST_F(LineClientTest, OneReadTakesABoundedAmount) {
  Connect();
  Flood("x");
  ASSERT_TRUE(WaitForQueued(static_cast<int>(TcpLineClient::kReadLimit / 2)));
  size_t most = 0;
  for (int i = 0; i < 50; ++i) most = std::max(most, client.ReadReady(now).size());
  EXPECT_GT(most, 1000u);
  EXPECT_LE(most, TcpLineClient::kReadLimit / 2);
  EXPECT_TRUE(client.Connected());
}

// Thousands of lines a second for seconds: no router sends that. A router's busiest evening
// passes.
TEST_F(LineClientTest, ASenderBusierThanARouterIsDroppedAndTriedAgainLater) {
  Connect();
  Flood(kConnect1);
  // Each read in 100 ms finds more than a tenth of a busy second's lines waiting.
  const int linesWaiting = static_cast<int>(TcpLineClient::kBusyLines / 10 + 1);
  // Each line counts with its line end: kConnect1 has 37 characters and takes 38 bytes.
  const int bytesWaiting = linesWaiting * static_cast<int>(std::strlen(kConnect1) + 1);
  int readsConnected = 0;
  for (; readsConnected < 100 && client.Connected(); ++readsConnected) {
    // Waits for the bytes before the clock moves, so that a slow machine does not make the sender
    // look less busy than the test means it to be.
    ASSERT_TRUE(WaitForQueued(bytesWaiting)) << "read " << readsConnected;
    now += 100;
    client.ReadReady(now);
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.LastFailure(), TcpLineClient::Failure::Lost);
  // The read that drops the client is counted as well. At 100 ms a read, 20 reads are 2 s and 40
  // are 4 s, so a short burst is borne and a lasting one is not.
  EXPECT_GE(readsConnected, 20);  // two seconds and more
  EXPECT_LE(readsConnected, 40);
}

// Half the busy rate, though each second's lines come in one burst. The ten reads spread over that
// second must take them all without the client judging the burst alone.
TEST_F(LineClientTest, ABusyButPossibleSenderStaysConnected) {
  Connect();
  std::string second;
  for (size_t i = 0; i < TcpLineClient::kBusyLines / 2; ++i) second += std::string(kRing0) + "\r\n";
  size_t lines = 0;
  for (int i = 0; i < 10; ++i) {
    server.Send(second);
    ASSERT_TRUE(WaitForQueued(static_cast<int>(second.size())));  // the second's lines all there
    for (int reads = 0; reads < 10; ++reads) {
      now += 100;
      lines += client.ReadReady(now).size();
    }
  }
  EXPECT_TRUE(client.Connected());
  // No line may be lost or read twice. The brackets repeat the halving of the loop above: with an
  // odd limit of 5 it gives 10 * 2 = 20 lines, not 25.
  EXPECT_EQ(lines, 10 * (TcpLineClient::kBusyLines / 2));
}

TEST(CallMonitorReason, GermanReasons) {
  EXPECT_EQ(CallMonitorReason(kMonitorUnreachable), "Keine Verbindung.");
  EXPECT_EQ(CallMonitorReason(kMonitorRefused), "Verbindung abgewiesen.");
  EXPECT_EQ(CallMonitorReason(kMonitorLost), "Verbindung verloren.");
  // A code that has no reason gives an empty text.
  EXPECT_EQ(CallMonitorReason(-11), "");
}

}  // namespace
}  // namespace kl
