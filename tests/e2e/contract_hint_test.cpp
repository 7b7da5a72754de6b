// A router-reported evening under a contract with a pool of one minute, read as a screen reader
// reads the hint: the minutes left while the pool lasts, then the news that it is used up.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/accessibility_bus.h"
#include "platform/text_encoding.h"
#include "support/fake_call_monitor.h"

namespace kl::test {
namespace {

// One second a step at 0,60 a minute: a cent for each second begun.
constexpr char kRules[] =
    "[Bibliothek]\nWährung = €\nName = Vertrag\nTakt = 1/1\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,60\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 0,60\n"
    "[Rufnummern]\nLandesvorwahl = 49\nOrtsnetz = Ortsnetz\n0 = Festnetz Deutschland\n"
    "[Vertrag]\nGrundgebühr = 0\nAbrechnung = monatlich ab 1.\nInklusiv = 1 Min: Festnetz Deutschland\n";

std::string Line(const std::string& event) { return "03.01.27 20:00:00;" + event + ";"; }

class ContractHintE2eTest : public AccessibleProgramTest {
 protected:
  // The hint's text as the reader finds it, the pointer moved onto the counter window anew.
  std::string Hint() {
    x11.XDoTool(std::string("mousemove ") + (++moves % 2 ? "20" : "21") + " 8");
    const std::vector<std::string> windows = RunReader("read_counter.py", {"tool tip"});
    return windows.size() == 2 ? windows[1] : "";
  }
  // The end lines of the log once it has `runs` of them.
  std::vector<std::string> EndLines(size_t runs) const {
    std::vector<std::string> ends;
    WaitUntil(
        [&] {
          ends.clear();
          const std::string log = Cp1252ToUtf8(ReadFile(folder.File("kostlupe.log")));
          for (size_t at = log.find("\r\n> "); at != std::string::npos; at = log.find("\r\n> ", at + 2)) {
            const size_t end = log.find("\r\n", at + 2);
            if (end == std::string::npos || log.compare(end + 2, 2, "  ") != 0) break;
            if (!std::isdigit(static_cast<unsigned char>(log[at + 7]))) continue;  // the header's column names
            ends.push_back(log.substr(end + 2, log.find("\r\n", end + 2) - end - 2));
          }
          return ends.size() >= runs;
        },
        kGenerousMs, 20);
    return ends;
  }
  static void PaceUntil(std::chrono::steady_clock::time_point moment) { std::this_thread::sleep_until(moment); }

  FakeCallMonitor server;
  int moves = 0;
};

// The counter times a call in whole seconds (the 0.2 s are a margin for the line's way). First
// call 30 s, all from the pool; the next run finds 30 s used. Second call 40 s: 30 from the pool,
// 10 beyond at 1 cent a second: 0,10.
TEST_F(ContractHintE2eTest, PoolRunsOutDuringTheSecondCall) {
  std::filesystem::copy_file(KOSTLUPE_BIN_DIR "/kostar03.dll", folder.File("kostar03.dll"));
  const std::string data = folder.File("data");
  std::filesystem::create_directories(data + "/kostlupe/tarife");
  WriteFile(data + "/kostlupe/tarife/vertrag.tarif", kRules);
  ScopedEnv dataHome("XDG_DATA_HOME", data);
  WriteFile(folder.File("kostlupe.ini"),
            "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() +
                "\r\n[tarif]\r\nbasis=kostar03.dll\r\ntarifdatei=vertrag.tarif\r\n"
                "aktiv=1\r\n[auto]\r\nanrufmonitor=" +
                server.Address() + "\r\n");
  auto program = x11.StartProgram(folder.Path(), {"/auto"}, runtime.Path());
  ASSERT_NE(x11.WaitForWindow("^Kostenlupe by ZAK"), "") << ReadFile(folder.File("kostlupe.stderr"));
  ASSERT_TRUE(server.Accept(kGenerousMs));

  using std::chrono::milliseconds;
  const struct {
    int lengthMs;
    const char* end;
  } calls[] = {{30'200, "\t0.00 €\t00:30\tFestnetz Deutschland"}, {40'200, "\t0.10 €\t00:40\tFestnetz Deutschland"}};
  std::string before, after;
  for (size_t i = 0; i < std::size(calls); ++i) {
    server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
    server.SendLine(Line("CONNECT;1;2;030123456"));
    const auto connected = std::chrono::steady_clock::now();
    if (i == 1) {
      // 30 s of the pool are left: a minute begun.
      EXPECT_TRUE(WaitUntil([&] { return (before = Hint()).find("noch 1 Min. inklusive") != std::string::npos; },
                            kGenerousMs, 100))
          << before;
      EXPECT_TRUE(WaitUntil(
          [&] { return (after = Hint()).find("Inklusivminuten aufgebraucht! ") != std::string::npos; }, 60'000, 100))
          << after;
    }
    PaceUntil(connected + milliseconds(calls[i].lengthMs));
    server.SendLine(Line("DISCONNECT;1;30"));
    const std::vector<std::string> ends = EndLines(i + 1);
    ASSERT_EQ(ends.size(), i + 1) << ReadFile(folder.File("kostlupe.log"));
    EXPECT_EQ(ends.back().substr(24), calls[i].end);
  }
  EXPECT_TRUE(std::regex_search(before, std::regex("^tool tip\tHinweis\t.*noch 1 Min\\. inklusive$"))) << before;
  EXPECT_TRUE(std::regex_search(after, std::regex("Inklusivminuten aufgebraucht! .*noch [0-9]+ Sek\\.$"))) << after;
  x11.XDoTool("mousemove 600 600");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

}  // namespace
}  // namespace kl::test
