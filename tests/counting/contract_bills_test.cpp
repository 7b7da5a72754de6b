// The built kostlupe-protokoll on a log of three billing periods: each period's bill under a
// contract, and two contracts compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/contract_fixture.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  pclose(pipe);
  return out;
}

class ContractBillsTest : public ::testing::Test {
 protected:
  ContractBillsTest() {
    CopyFile(KOSTLUPE_BIN_DIR "/kostlupe-protokoll", program.File("kostlupe-protokoll"));
    chmod(program.File("kostlupe-protokoll").c_str(), 0755);
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", program.File("kostar03.dll"));
    WriteFile(program.File("A.tarif"), std::string(kRules) + kContractA);
    WriteFile(program.File("B.tarif"), std::string(kRules) + kContractB);
    WriteFile(program.File("kostlupe.log"), kThreePeriodsLog);
  }
  std::string Command(const std::string& arguments) {
    return Shell("cd '" + program.Path() + "' && TZ=UTC XDG_DATA_HOME='" + program.Path() + "' ./kostlupe-protokoll " +
                 arguments + " 2>&1");
  }
  TempDir program;
};

// Under A (base 10,00; Festnetz flat; 10 min for Mobilfunk at 0,09 beyond):
//   January: 8 min from the pool, then 4:30 = 5 steps of which the pool's last 2 min: 3 x 0,09 = 0,27;
//            Festnetz flat: 10,00 + 0,27 = 10,27
//   February: Ortsnetz 2 min x 0,01 = 0,02: 10,02
//   March: 15 min, 10 from the pool, 5 x 0,09 = 0,45: 10,45
TEST_F(ContractBillsTest, EachPeriodsBill) {
  const std::string out = Command("--monate --vertrag A.tarif kostlupe.log");
  const char* expected[] = {
      "Abrechnungszeitraum 01.01.2027 – 31.01.2027\n"
      "  Mobilfunk               2 Anrufe    12:30 Min.    0,27 €\n"
      "  Festnetz Deutschland    1 Anruf     20:00 Min.    0,00 €\n"
      "  Flat Festnetz Deutschland: 20:00 Min. verbraucht\n"
      "  Inklusiv Mobilfunk: 10:00 Min. verbraucht, 0:00 Min. übrig\n"
      "  Gebühren über das Inklusive hinaus: 0,27 €\n"
      "  Grundgebühr: 10,00 €\n"
      "  Summe laut Rechnung: 10,27 €\n",
      "Abrechnungszeitraum 01.02.2027 – 28.02.2027\n",
      "  Inklusiv Mobilfunk: 0:00 Min. verbraucht, 10:00 Min. übrig\n",
      "  Summe laut Rechnung: 10,02 €\n",
      "  Summe laut Rechnung: 10,45 €\n",
  };
  for (const char* part : expected) EXPECT_NE(out.find(part), std::string::npos) << part << "\n----\n" << out;
  const std::string html = Command("--html --vertrag A.tarif kostlupe.log");
  EXPECT_NE(
      html.find("<h2>01.03.2027 – 31.03.2027: 10,45 €</h2>\n<div style=\"background:#36c;height:1em;width:100%\">"),
      std::string::npos)
      << html;
}

// Under B (base 5,00; 30 min shared by Mobilfunk and Festnetz at 0,02 beyond; minimum spend 2,00):
//   January: 8 + 5 from the pool, 17 left; Festnetz 20 min: 3 x 0,02 = 0,06 < 2,00: 5 + 2 = 7,00
//   February: 0,02 < 2,00: 7,00;  March: 15 + 15, 5 x 0,02 = 0,10: 7,00
// A: 10,27 + 10,02 + 10,45 = 30,74; B: 21,00.
TEST_F(ContractBillsTest, TwoContractsCompared) {
  struct {
    const char* arguments;
    std::vector<const char*> parts;
  } cases[] = {
      {"kostlupe.log --vergleich A.tarif B.tarif",
       {"01.01.2027 – 31.01.2027   10,27 €         7,00 €", "01.02.2027 – 28.02.2027   10,02 €         7,00 €",
        "01.03.2027 – 31.03.2027   10,45 €         7,00 €", "Summe                     30,74 €         21,00 €",
        "Am günstigsten: B.tarif (21,00 €)"}},
      // The last two periods: A 20,47, B 14,00.
      {"--zeitraeume 2 kostlupe.log --vergleich B.tarif A.tarif",
       {"Summe                     14,00 €         20,47 €", "Am günstigsten: B.tarif (14,00 €)"}},
  };
  for (const auto& c : cases) {
    const std::string out = Command(c.arguments);
    for (const char* part : c.parts) EXPECT_NE(out.find(part), std::string::npos) << part << "\n----\n" << out;
  }
  EXPECT_EQ(Command("--zeitraeume 2 kostlupe.log --vergleich B.tarif A.tarif").find("01.01.2027"), std::string::npos);
}

}  // namespace
}  // namespace kl::test
