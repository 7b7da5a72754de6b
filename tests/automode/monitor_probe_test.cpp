// One try of a call monitor's address against real loopback servers, on a clock the test moves.
#include "automode/monitor_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/fake_call_monitor.h"
#include "support/full_listener.h"

namespace kl::test {
namespace {

using Answer = MonitorProbe::Answer;

MonitorAddress Loopback(uint16_t port) { return {"127.0.0.1", port}; }

// Steps the probe every 10 ms of its clock up to untilMs, with a millisecond of real time for each
// step so that the socket and the name's resolution move on; onStep runs before every step.
Answer Drive(
    MonitorProbe& probe, uint32_t& nowMs, uint32_t untilMs, const std::function<void()>& onStep = [] {}) {
  Answer answer = Answer::Pending;
  for (; answer == Answer::Pending && nowMs < untilMs; nowMs += 10) {
    onStep();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answer = probe.Step(nowMs);
  }
  return answer;
}

TEST(MonitorProbe, AQuietMonitorPassesAfterItsQuietSeconds) {
  FakeCallMonitor server;  // the connection waits in its queue, as a router's does until it speaks
  uint32_t now = 1000;
  MonitorProbe probe(Loopback(server.Port()), now);
  EXPECT_EQ(Drive(probe, now, 1000 + MonitorProbe::kQuietMs), Answer::Pending)
      << "the quiet seconds count from the connection, which comes after the start";
  EXPECT_EQ(Drive(probe, now, 1000 + MonitorProbe::kQuietMs + 500), Answer::Quiet);
}

TEST(MonitorProbe, WhatTheServerDoesDecides) {
  struct Case {
    const char* name;
    std::function<void(FakeCallMonitor&)> onAccept;
    Answer answer;
    int16_t failure;
  };
  const Case cases[] = {
      {"call line", [](FakeCallMonitor& s) { s.SendLine("20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;"); },
       Answer::MonitorLines, 0},
      {"other line", [](FakeCallMonitor& s) { s.SendLine("SSH-2.0-OpenSSH_9.2"); }, Answer::OtherLines, 0},
      {"drops", [](FakeCallMonitor& s) { s.Drop(); }, Answer::Failed, kMonitorLost},
      {"a line, then drops",
       [](FakeCallMonitor& s) {
         s.SendLine("HTTP/1.0 400 Bad Request");
         s.Drop();
       },
       Answer::Failed, kMonitorLost},
  };
  for (const Case& c : cases) {
    FakeCallMonitor server;
    uint32_t now = 0;
    MonitorProbe probe(Loopback(server.Port()), now);
    bool taken = false;
    Answer answer = Drive(probe, now, 10000, [&] {
      if (!taken && server.Accept(0)) {
        taken = true;
        c.onAccept(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(probe.FailureCode(), c.failure) << c.name;
  }
}

TEST(MonitorProbe, ARefusedPortFailsAtOnce) {
  FakeCallMonitor server;
  server.StopListening();
  uint32_t now = 0;
  MonitorProbe probe(Loopback(server.Port()), now);
  EXPECT_EQ(Drive(probe, now, 1000), Answer::Failed);
  EXPECT_EQ(probe.FailureCode(), kMonitorRefused);
}

// A connection that is neither made nor refused: the try gives up after its few seconds, before
// the client's own longer time-out.
TEST(MonitorProbe, AConnectionThatNeverComesGivesUpInTime) {
  FullListener router;
  uint32_t now = 0;
  MonitorProbe probe(Loopback(router.Port()), now);
  EXPECT_EQ(Drive(probe, now, MonitorProbe::kConnectLimitMs - 100), Answer::Pending);
  EXPECT_EQ(Drive(probe, now, MonitorProbe::kConnectLimitMs + 100), Answer::Failed);
  EXPECT_EQ(probe.FailureCode(), kMonitorUnreachable);
}

TEST(MonitorField, TakesWhatTheAddressParserTakesWithoutBlanksInside) {
  struct Case {
    const char* typed;
    const char* shown;  // nullptr: no address
  };
  const Case cases[] = {
      {"fritz.box", "fritz.box:1012"},  {"  192.168.178.1:1012\t", "192.168.178.1:1012"},
      {"[fd00::1]:50", "[fd00::1]:50"}, {"fritz box", nullptr},
      {"fritz.box\x01", nullptr},       {"", nullptr},
      {"fritz.box:99999", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<MonitorAddress> address = ParseMonitorField(c.typed);
    EXPECT_EQ(address ? address->Text() : "(none)", c.shown ? c.shown : "(none)") << c.typed;
  }
}

}  // namespace
}  // namespace kl::test
