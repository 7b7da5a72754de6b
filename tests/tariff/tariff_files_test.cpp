// What the country list remembers of rules files: a file is read again exactly when its inode,
// size or times change; names are shown on one line and refused when the settings cannot hold them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "support/program_fixture.h"
#include "tariff/tariff_files.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

// A rules library that counts the readings it is asked for and answers the file's first line as
// its name, "kaputt" in it as a fault.
int readings = 0;
// Kept outside the function because RulesFileInfo returns a pointer into it; the next call
// overwrites the text.
std::string answer;
// Without a line break find gives npos, and the whole text is the line.
std::string FirstLine(const char* path) {
  std::string text = ReadFile(path);
  return text.substr(0, text.find('\n'));
}
// Kind 3 asks for the fault, and an empty answer means none; other kinds get the first line. A
// missing or empty file counts as faulty, and asking about a missing one is still a reading.
const char* RulesFileInfo(const char* path, uint16_t kind) {
  ++readings;
  std::string line = fs::exists(path) ? FirstLine(path) : "";
  bool faulty = line.empty() || line.find("kaputt") != std::string::npos;
  answer = kind == 3 ? (faulty ? std::string(fs::path(path).filename()) + ": fehlerhaft" : "") : line;
  return answer.c_str();
}
// This and the entries below give fixed answers or do nothing; the tests count calls of
// RulesFileInfo alone.
uint16_t GetVer() { return 0x0102; }
const char* GetLibInfo(uint16_t) { return ""; }
uint16_t GetZonen(uint16_t) { return 1; }
const char* GetName(uint16_t, uint16_t) { return ""; }
void CallTarif(uint16_t*, uint16_t*, uint16_t*, int32_t*, int32_t*, int32_t*, uint8_t*, uint8_t*) {}
void SetRulesFile(const char*) {}

// Loader and library in one. It has no members of its own: the count and the answer are globals,
// so every instance Load makes adds to the same count.
class CountingRules : public Library, public LibraryLoader {
 public:
  void* Symbol(const char* name) const override {
    static const std::map<std::string, void*> entries = {{"GETVER", reinterpret_cast<void*>(&GetVer)},
                                                         {"GETLIBINFO", reinterpret_cast<void*>(&GetLibInfo)},
                                                         {"GETZONEN", reinterpret_cast<void*>(&GetZonen)},
                                                         {"GETNAME", reinterpret_cast<void*>(&GetName)},
                                                         {"CALLTARIF", reinterpret_cast<void*>(&CallTarif)},
                                                         {"SETRULESFILE", reinterpret_cast<void*>(&SetRulesFile)},
                                                         {"RULESFILEINFO", reinterpret_cast<void*>(&RulesFileInfo)}};
    auto at = entries.find(name);
    return at == entries.end() ? nullptr : at->second;
  }
  // Ignores the name, so no library file has to exist on disk.
  std::unique_ptr<Library> Load(const std::string&) override { return std::make_unique<CountingRules>(); }
};

class TariffFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rules.Open(loader, "kostar03.dll"), TariffLibrary::BindResult::Bound);
    ASSERT_TRUE(rules.ServesRulesFiles());
    // Reset after Open, so that nothing asked while binding is counted in a test.
    readings = 0;
  }
  // Readings the state of the file took, and the state.
  std::pair<int, RulesFileState> Ask(bool full) {
    // The difference is returned, so a test can ask repeatedly without resetting the count.
    int before = readings;
    RulesFileState state = checks.State(rules, path, full);
    return {readings - before, state};
  }
  // Declared before path, whose initialiser uses it; members are initialised in the order of
  // declaration.
  TempDir dir;
  std::string path = dir.File("mein.tarif");
  CountingRules loader;
  TariffLibrary rules;
  RulesFileChecks checks;
};

// Setting the time explicitly keeps the steps independent of how finely the file system's clock
// counts.
void SameTimeAs(const std::string& path, fs::file_time_type time) { fs::last_write_time(path, time); }

TEST_F(TariffFilesTest, AFileIsReadAgainExactlyWhenItChanged) {
  WriteFile(path, "Eins\n");
  // The base from which two later steps set the same time, five seconds on.
  fs::file_time_type first = fs::last_write_time(path);
  struct Step {
    const char* what;
    // A plain function pointer: the lambdas can capture nothing, so path and base time are passed
    // in.
    void (*change)(const std::string& path, fs::file_time_type first);
    int readings;  // a full check reads fault and name: 2; a faulty file only its fault: 1
    const char* name;
  };
  // The steps build on each other, each starting from the file the last one left. A missing file
  // is asked about anew each time, so both "gone" steps cost one reading.
  const Step steps[] = {
      {"unchanged", [](const std::string&, fs::file_time_type) {}, 0, "Eins"},
      {"longer", [](const std::string& p, fs::file_time_type) { WriteFile(p, "Eins zwei\n"); }, 2, "Eins zwei"},
      {"same size, other time",
       [](const std::string& p, fs::file_time_type t) {
         // Ten bytes, like "Eins zwei\n" before it, so the size cannot give the change away.
         WriteFile(p, "Drei vier\n");
         SameTimeAs(p, t + std::chrono::seconds(5));
       },
       2, "Drei vier"},
      {"same size and time, other inode",
       [](const std::string& p, fs::file_time_type t) {
         // Written beside the old file while that still exists, which gives it another inode. With
         // ten bytes and the same modification time, the rename leaves size and that time as they
         // were.
         WriteFile(p + ".neu", "Fuenf ach\n");
         SameTimeAs(p + ".neu", t + std::chrono::seconds(5));
         fs::rename(p + ".neu", p);
       },
       2, "Fuenf ach"},
      {"unchanged again", [](const std::string&, fs::file_time_type) {}, 0, "Fuenf ach"},
      {"gone", [](const std::string& p, fs::file_time_type) { fs::remove(p); }, 1, ""},
      {"gone, asked again", [](const std::string&, fs::file_time_type) {}, 1, ""},
  };
  // The first question finds nothing remembered and reads fault and name.
  EXPECT_EQ(Ask(true).first, 2);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(path, first);
    auto [read, state] = Ask(true);
    EXPECT_EQ(read, step.readings);
    EXPECT_EQ(state.name, step.name);
    EXPECT_TRUE(state.checked);
  }
}

// The quick name is remembered too; a full check is made when one is needed, then kept.
TEST_F(TariffFilesTest, AQuickNameIsCheckedInFullWhenNeeded) {
  WriteFile(path, "kaputt\n");
  auto [quickReads, quick] = Ask(false);
  // The quick question reads the name alone, so the fault stays empty and the state unchecked
  // although the file is faulty.
  EXPECT_EQ(quickReads, 1);
  EXPECT_FALSE(quick.checked);
  EXPECT_EQ(quick.fault, "");
  EXPECT_EQ(Ask(false).first, 0);
  auto [fullReads, full] = Ask(true);
  // One reading, not two: once the fault is found, the name is not asked for.
  EXPECT_EQ(fullReads, 1);
  EXPECT_TRUE(full.checked);
  EXPECT_EQ(full.fault, "mein.tarif: fehlerhaft");
  // A quick question after a full check costs nothing and gets the full result, fault included.
  EXPECT_EQ(Ask(false).first, 0);
  EXPECT_EQ(Ask(false).second.fault, "mein.tarif: fehlerhaft");
}

TEST_F(TariffFilesTest, TheBoundFileIsToldChangedByItsStamp) {
  WriteFile(path, "Eins\n");
  checks.NoteBound(path);
  EXPECT_FALSE(checks.BoundChanged());
  // The content stays the same; the moved time is enough for the file to count as changed.
  SameTimeAs(path, fs::last_write_time(path) + std::chrono::seconds(3));
  EXPECT_TRUE(checks.BoundChanged());
  // An empty path means no rules file is bound, so there is nothing that could have changed.
  checks.NoteBound("");
  EXPECT_FALSE(checks.BoundChanged());
}

TEST(FileNames, AreShownOnOneLineAndRefusedWhereTheSettingsCannotHoldThem) {
  struct Case {
    const char* name;
    const char* shown;
    bool storable;
  };
  // Showing and storing are judged separately. A tab inside a name is escaped for display yet
  // storable, while one at the end is refused like a space at the start. Bytes that are not valid
  // UTF-8 appear as \x and two hex digits, and do not prevent storing.
  const Case cases[] = {
      {"mein.tarif", "mein.tarif", true},
      {"grüß €.tarif", "grüß €.tarif", true},
      {"zwei\nzeilen.tarif", "zwei\\nzeilen.tarif", false},
      {"wagen\rr.tarif", "wagen\\rr.tarif", false},
      {"tab\t.tarif", "tab\\t.tarif", true},
      {"zy\xE4.tarif", "zy\\xE4.tarif", true},
      {"\xC3.tarif", "\\xC3.tarif", true},  // a sequence cut short
      {"esc\x1B\x7F.tarif", "esc\\x1B\\x7F.tarif", true},
      {" mein.tarif", " mein.tarif", false},
      {"mein.tarif\t", "mein.tarif\\t", false},
      {"mein .tarif", "mein .tarif", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownFileName(c.name), c.shown) << c.name;
    // An empty fault text means that the settings can hold the name.
    EXPECT_EQ(UnstorableNameFault(c.name).empty(), c.storable) << c.name;
  }
}

}  // namespace
}  // namespace kl::test
