// One try of a call monitor's address against real loopback servers, on a clock the test moves.
#include "automode/monitor_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/fake_call_monitor.h"
#include "support/full_listener.h"
#include "support/name_sandbox.h"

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
      {"other line", [](FakeCallMonitor& s) { s.SendLine("SSH-2.0-OpenSSH_9.2"); }, Answer::Failed, kMonitorForeign},
      {"a web server's reply",
       [](FakeCallMonitor& s) { s.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); },
       Answer::Failed, kMonitorForeign},
      {"bytes that make no line", [](FakeCallMonitor& s) { s.Send(std::string("\x16\x03\x01\x00\xa5", 5)); },
       Answer::Failed, kMonitorForeign},
      {"a call line, then another line",
       [](FakeCallMonitor& s) {
         s.SendLine("20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;");
         s.SendLine("<html>");
       },
       Answer::Failed, kMonitorForeign},
      {"drops", [](FakeCallMonitor& s) { s.Drop(); }, Answer::Failed, kMonitorLost},
      {"a web server's reply, then drops",
       [](FakeCallMonitor& s) {
         s.SendLine("HTTP/1.0 400 Bad Request");
         s.Drop();
       },
       Answer::Failed, kMonitorForeign},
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

// The names go to the sandbox's name server, which knows one router, no other name, and keeps
// silent for some.
TEST(MonitorProbe, WhatTheNameServerSaysDecides) {
  KL_NEEDS_NAME_SANDBOX();
  FakeCallMonitor server;
  struct Case {
    std::string host;
    Answer answer;
    int16_t failure;
  };
  const Case cases[] = {
      {kNamedRouter, Answer::Quiet, 0},
      {kUnknownName, Answer::Failed, kMonitorUnknownName},
      {kSilentName, Answer::Failed, kMonitorNoNameAnswer},
  };
  for (const Case& c : cases) {
    uint32_t now = 0;
    MonitorProbe probe({c.host, server.Port()}, now);
    probe.Step(now);
    ASSERT_TRUE(WaitForNameQuery(c.host)) << c.host;
    EXPECT_EQ(Drive(probe, now, MonitorProbe::kConnectLimitMs + 100), c.answer) << c.host;
    EXPECT_EQ(probe.FailureCode(), c.failure) << c.host;
  }
  EXPECT_EQ(CallMonitorReason(kMonitorUnknownName, kUnknownName), "Der Name nirgends.test ist unbekannt.");
  EXPECT_EQ(CallMonitorReason(kMonitorNoNameAnswer, kSilentName),
            "Der Name stumm.test lässt sich nicht auflösen: der Namensdienst antwortet nicht.");
}

// A resolver that never answers holds up nothing: a try given up while it still asks ends at once.
// Each used to wait a second for it, so eight in a row took eight.
// The threads of this process.
int ThreadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST(MonitorProbe, GivingUpOnASilentNameServerLeavesItsLookupsRunning) {
  KL_NEEDS_NAME_SANDBOX();
  constexpr int kProbes = 8;
  std::vector<std::unique_ptr<MonitorProbe>> probes;
  for (int i = 0; i < kProbes; ++i) {
    std::string name = "stumm" + std::to_string(i) + ".test";
    probes.push_back(std::make_unique<MonitorProbe>(MonitorAddress{name, kCallMonitorPort}, 0));
    probes.back()->Step(0);
    ASSERT_TRUE(WaitForNameQuery(name)) << name;
  }
  for (auto& probe : probes) EXPECT_EQ(probe->Step(MonitorProbe::kConnectLimitMs), Answer::Failed);
  // The name server holds each lookup for 30 s: probes that waited for theirs would leave no
  // lookup running when they are gone.
  const int lookupsBefore = ThreadCount();
  probes.clear();
  EXPECT_EQ(ThreadCount(), lookupsBefore) << "the lookups still run, nobody waits for them";
}

// The call monitor's own client gives up on a silent name server too, says so, and asks again
// after its pause.
TEST(TcpLineClient, ASilentNameServerIsGivenUpAndAskedAgain) {
  KL_NEEDS_NAME_SANDBOX();
  const std::string name = "stumm-again.test";
  TcpLineClient client(name, kCallMonitorPort, 100);
  client.Poll(0);
  ASSERT_TRUE(WaitForNameQuery(name));
  client.Poll(9000);
  EXPECT_TRUE(client.Resolving());
  client.Poll(10000);
  EXPECT_FALSE(client.Resolving());
  EXPECT_EQ(client.LastFailure(), TcpLineClient::Failure::NoNameAnswer);
  EXPECT_EQ(MonitorFailureCode(client.LastFailure()), kMonitorNoNameAnswer);
  int asked = NameQueries(name);
  client.Poll(11000);
  EXPECT_TRUE(client.Resolving()) << "asked again after its pause";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (NameQueries(name) == asked && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(NameQueries(name), asked);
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
