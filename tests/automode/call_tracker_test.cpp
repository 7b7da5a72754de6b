// The calls of the house that the tracker follows beside the counted one.
#include <gtest/gtest.h>

#include "automode/call_tracker.h"

namespace kl {
namespace {

// Feeds call monitor lines to a CallTracker and checks which calls it follows beside the counted
// one, when it reports them as ended and how many it holds. Each line goes through the parser into
// Take with the moment it arrived; Background shows the calls still followed, and TakeEnded hands
// over the finished ones. The number after the kind of line is the connection's id, which ties a
// CALL to its CONNECT and DISCONNECT. Order matters: a connection made while none is counted
// becomes the counted call, an outgoing one made during it goes to the background.
constexpr const char* kRing0 = "20.12.26 10:30:00;RING;0;0151;5551234;SIP0;";
constexpr const char* kConnect0 = "20.12.26 10:30:05;CONNECT;0;2;0151;";
constexpr const char* kEnd0 = "20.12.26 10:31:40;DISCONNECT;0;95;";
constexpr const char* kCall1 = "20.12.26 11:00:00;CALL;1;2;5551234;030123;SIP0;";
constexpr const char* kConnect1 = "20.12.26 11:00:07;CONNECT;1;2;030123;";
constexpr const char* kEnd1 = "20.12.26 11:04:12;DISCONNECT;1;245;";
constexpr const char* kCall2 = "20.12.26 11:00:10;CALL;2;2;5551234;0401234;SIP1;";
// Differs from kCall2 in the telephone alone, 3 instead of 2, so a filter on telephone 2 must
// leave it out.
constexpr const char* kCall2Ext3 = "20.12.26 11:00:10;CALL;2;3;5551234;0401234;SIP1;";
constexpr const char* kCall2From9 = "20.12.26 11:00:10;CALL;2;2;5559999;0401234;SIP1;";
constexpr const char* kConnect2 = "20.12.26 11:00:12;CONNECT;2;2;0401234;";
constexpr const char* kConnect2Ext3 = "20.12.26 11:00:12;CONNECT;2;3;0401234;";
constexpr const char* kEnd2 = "20.12.26 11:00:26;DISCONNECT;2;14;";
// Id 2 comes up again for an incoming call; without a DISCONNECT before it, the old call has to
// end at this line.
constexpr const char* kRing2 = "20.12.26 11:00:30;RING;2;0171;5551234;SIP1;";
// No CALL line in this list carries id 5, so this connection has no known beginning.
constexpr const char* kConnect5 = "20.12.26 11:00:12;CONNECT;5;2;0301;";
constexpr const char* kCall3 = "20.12.26 11:00:40;CALL;3;2;5551234;0891;SIP0;";
constexpr const char* kConnect3 = "20.12.26 11:00:41;CONNECT;3;2;0891;";

struct Ended {
  int64_t connectedMs, endedMs;
  bool operator==(const Ended&) const = default;
};

// Each row: the filter, the lines with the moment each arrived, the background calls ended
// (their connection and end) and how many are followed still.
struct BackgroundCase {
  const char* name;
  CallFilter filter;
  // The moments are independent of the times inside the text: kEnd2 speaks of 14 s, yet arriving
  // at 1500 after a connection at 100 it must give {100, 1500}.
  std::vector<std::pair<const char*, int64_t>> lines;
  std::vector<Ended> ended;
  // Leaves out the counted call: in SecondLineDuringACountedCall call 1 is still connected at the
  // end, yet 0 is expected.
  size_t running;
};

class BackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundTest, OutgoingCallsOfOursBesideTheCountedOne) {
  CallTracker tracker(GetParam().filter);
  for (const auto& [line, ms] : GetParam().lines) tracker.Take(*ParseCallMonitorLine(line), ms);
  std::vector<Ended> ended;
  for (const EndedCall& call : tracker.TakeEnded()) ended.push_back({call.call.connectedMs, call.endedMs});
  EXPECT_EQ(ended, GetParam().ended);
  EXPECT_EQ(tracker.Background().size(), GetParam().running);
  EXPECT_TRUE(tracker.TakeEnded().empty());  // each end is taken once
}

// A background call does not move up when the counted one ends: in
// CountedEndsFirstTheNextConnectionIsCounted call 1 ends at 4, call 2 stays in the background
// until {3, 7000}, and call 3, connected at 6, becomes the counted one, which leaves 0 running.
// Incoming calls and those the filter rejects show up neither as ended nor as running.
INSTANTIATE_TEST_SUITE_P(
    Calls, BackgroundTest,
    ::testing::Values(
        BackgroundCase{"SecondLineDuringACountedCall",
                       {},
                       {{kCall1, 0}, {kConnect1, 7000}, {kCall2, 10000}, {kConnect2, 12000}, {kEnd2, 26000}},
                       {{12000, 26000}},
                       0},
        BackgroundCase{"OutgoingDuringAnAnsweredIncomingCallOutlastsIt",
                       {},
                       {{kRing0, 0}, {kConnect0, 5000}, {kCall2, 6000}, {kConnect2, 8000}, {kEnd0, 16000}},
                       {},
                       1},
        BackgroundCase{"ConnectionSaidTwiceKeepsItsMoment",
                       {},
                       {{kCall1, 0}, {kConnect1, 1}, {kCall2, 2}, {kConnect2, 100}, {kConnect2, 900}, {kEnd2, 1500}},
                       {{100, 1500}},
                       0},
        BackgroundCase{
            "IncomingIsNotFollowed", {}, {{kCall1, 0}, {kConnect1, 1}, {kRing0, 2}, {kConnect0, 3}, {kEnd0, 4}}, {}, 0},
        BackgroundCase{"NeverSeenBeginIsNotFollowed", {}, {{kCall1, 0}, {kConnect1, 1}, {kConnect5, 2}}, {}, 0},
        BackgroundCase{"OtherTelephoneIsNotFollowed",
                       {"2", ""},
                       {{kCall1, 0}, {kConnect1, 1}, {kCall2Ext3, 2}, {kConnect2Ext3, 3}},
                       {},
                       0},
        BackgroundCase{"OtherOwnNumberIsNotFollowed",
                       {"", "5551234"},
                       {{kCall1, 0}, {kConnect1, 1}, {kCall2From9, 2}, {kConnect2, 3}},
                       {},
                       0},
        BackgroundCase{"IdReusedEndsItAtTheNewCall",
                       {},
                       {{kCall1, 0}, {kConnect1, 1}, {kCall2, 2}, {kConnect2, 1000}, {kRing2, 9000}},
                       {{1000, 9000}},
                       0},
        BackgroundCase{"CountedEndsFirstTheNextConnectionIsCounted",
                       {},
                       {{kCall1, 0},
                        {kConnect1, 1},
                        {kCall2, 2},
                        {kConnect2, 3},
                        {kEnd1, 4},
                        {kCall3, 5},
                        {kConnect3, 6},
                        {kEnd2, 7000}},
                       {{3, 7000}},
                       0},
        BackgroundCase{"EndOfTheCountedCallEndsNoBackgroundCall",
                       {},
                       {{kCall1, 0}, {kConnect1, 1}, {kCall2, 2}, {kConnect2, 3}, {kEnd1, 4}},
                       {},
                       1}),
    [](const ::testing::TestParamInfo<BackgroundCase>& info) { return std::string(info.param.name); });

TEST(Background, TheCountedCallStaysTheWindowsWhenAnotherOneStartsInTheBackground) {
  CallTracker tracker({});
  for (const char* line : {kCall1, kConnect1}) tracker.Take(*ParseCallMonitorLine(line));
  const uint32_t counted = tracker.CountedSerial();
  for (const char* line : {kCall2, kConnect2, kEnd1}) tracker.Take(*ParseCallMonitorLine(line));
  // Serial 0 stands for no counted call; call 2, though connected, leaves the place free for call
  // 3.
  EXPECT_EQ(tracker.CountedSerial(), 0u);
  ASSERT_EQ(tracker.Background().size(), 1u);
  EXPECT_NE(tracker.Background()[0].serial, counted);
  EXPECT_EQ(tracker.Background()[0].dialled, "0401234");
  for (const char* line : {kCall3, kConnect3}) tracker.Take(*ParseCallMonitorLine(line));
  EXPECT_NE(tracker.CountedSerial(), 0u);
  EXPECT_EQ(tracker.DialledNumber(), "0891");
  EXPECT_EQ(tracker.Background().size(), 1u);
}

TEST(Background, TheLossOfTheConnectionEndsEveryCallAtItsMoment) {
  CallTracker tracker({});
  for (const char* line : {kCall1, kConnect1, kCall2, kConnect2}) tracker.Take(*ParseCallMonitorLine(line), 500);
  // Two calls are running here, but TakeEnded yields one entry, the background call; the end of
  // the counted one shows in InCall instead.
  tracker.Clear(4321);
  std::vector<EndedCall> ended = tracker.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].call.connectedMs, 500);
  EXPECT_EQ(ended[0].endedMs, 4321);
  EXPECT_FALSE(tracker.InCall());
  EXPECT_TRUE(tracker.Background().empty());
}

TEST(Background, CallsFollowedAreBoundedAndEndsNobodyTakesDoNotPileUp) {
  CallTracker tracker({});
  for (const char* line : {kCall1, kConnect1}) tracker.Take(*ParseCallMonitorLine(line));
  using Kind = CallEvent::Kind;
  // Call 1 holds the counted place, so all of these go to the background. They are three times the
  // limit with no end among them, so the limit alone decides the size.
  for (uint32_t id = 10; id < 10 + 3 * CallTracker::kBackgroundKept; ++id) {
    tracker.Take({Kind::Call, id, "2", "", "0301"});
    tracker.Take({Kind::Connect, id, "2", "", ""});
  }
  EXPECT_EQ(tracker.Background().size(), CallTracker::kBackgroundKept);
  // Each round ends one id from 10 to 25, which frees a place if that call is still followed, then
  // runs a short call to its end. TakeEnded is not called during the 1000 rounds, so the list of
  // ends has to bound itself.
  for (int round = 0; round < 1000; ++round) {
    const uint32_t id = 1000 + static_cast<uint32_t>(round % 40);
    tracker.Take({Kind::Disconnect, 10 + static_cast<uint32_t>(round % 16), "", "", ""});
    tracker.Take({Kind::Call, id, "2", "", "0301"});
    tracker.Take({Kind::Connect, id, "2", "", ""});
    tracker.Take({Kind::Disconnect, id, "", "", ""});
  }
  EXPECT_LE(tracker.TakeEnded().size(), 4 * CallTracker::kBackgroundKept);
}

}  // namespace
}  // namespace kl
