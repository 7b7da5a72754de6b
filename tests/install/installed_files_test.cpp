// cmake --install into a temporary prefix: the program's folder, the launcher, the menu entry,
// the icons and the AppStream metadata, each where a desktop looks for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "install/install_support.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

bool IsElf(const std::string& path) {
  return ReadFile(path).substr(0, 4) ==
         "\x7f"
         "ELF";
}
bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path); }
// What the program itself writes into its folder when it runs from there.
bool WrittenByTheProgram(const std::string& name) {
  return name.rfind("kostlupe.ini", 0) == 0 || name.ends_with(".log");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = at; i < at + 4 && i < bytes.size(); ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

class InstalledFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(installed.Result().status, 0) << installed.Result().output; }
  std::string Share(const std::string& path) const { return installed.Prefix() + "/share/" + path; }
  Installation installed;
};

TEST_F(InstalledFilesTest, TheProgramsFolderHoldsEverythingTheBuildPutsBesideTheProgram) {
  for (const char* name : {"kostlupe", "kostar01.dll", "kostar02.dll", "bwcc.dll", "kostlupe.hlp"}) {
    EXPECT_TRUE(fs::is_regular_file(installed.ProgramFolder() + "/" + name)) << name;
  }
  for (const auto& entry : fs::directory_iterator(KOSTLUPE_BIN_DIR)) {
    std::string name = entry.path().filename();
    std::string copy = installed.ProgramFolder() + "/" + name;
    if (!entry.is_regular_file()) continue;
    if (WrittenByTheProgram(name)) {
      EXPECT_FALSE(fs::exists(copy)) << name;
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(copy)) << name;
    if (!IsElf(entry.path())) {  // the targets are installed as the system installs programs and libraries
      EXPECT_EQ(ReadFile(copy), ReadFile(entry.path())) << name;
      EXPECT_EQ(IsExecutable(copy), IsExecutable(entry.path())) << name;
    }
  }
  EXPECT_TRUE(IsExecutable(installed.ProgramFolder() + "/kostlupe"));
  EXPECT_TRUE(IsExecutable(installed.Prefix() + "/bin/kostlupe"));
  // The command on the PATH answers from the installed folder.
  const std::string protokoll = installed.Prefix() + "/bin/kostlupe-protokoll";
  ASSERT_TRUE(IsExecutable(protokoll));
  EXPECT_EQ(fs::read_symlink(protokoll), "../lib/kostlupe/kostlupe-protokoll");
  EXPECT_EQ(RunCommand(Quote(protokoll) + " --help").output.rfind("Aufruf: kostlupe-protokoll", 0), 0u);
}

// The checker of rules files is on the PATH and checks the tariff of today shipped beside it.
TEST_F(InstalledFilesTest, TheCheckerIsOnThePath) {
  CommandResult run = RunCommand("PATH=" + Quote(installed.Prefix() + "/bin") + " tarifpruefung " +
                                 Quote(installed.ProgramFolder() + "/kostar05.tarif"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("kostar05.tarif: in Ordnung\n"), std::string::npos) << run.output;
}

TEST_F(InstalledFilesTest, MenuEntryAndMetadataNameTheProgramAndItsIcon) {
  std::string entry = Share("applications/kostlupe.desktop");
  ASSERT_TRUE(fs::is_regular_file(entry));
  EXPECT_EQ(DesktopKey(entry, "Name"), "Kostenlupe");
  EXPECT_EQ(DesktopKey(entry, "Comment"),
            "Zeigt die laufenden Telefongebühren, gezählt am Router, am Modem oder von Hand, nach Landestarif oder "
            "eigener Tarifdatei");
  EXPECT_EQ(DesktopKey(entry, "Categories"), "Utility;");
  std::vector<std::string> command = Words(DesktopKey(entry, "Exec"));
  ASSERT_FALSE(command.empty());
  EXPECT_TRUE(IsExecutable(installed.Prefix() + "/bin/" + command[0]));  // found through PATH

  std::string metainfo = ReadFile(Share(std::string("metainfo/") + KOSTLUPE_APPSTREAM_ID + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">kostlupe.desktop</launchable>"), std::string::npos);

  for (uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::string png = ReadFile(Share("icons/hicolor/" + name + "/apps/" + DesktopKey(entry, "Icon") + ".png"));
    ASSERT_EQ(png.substr(1, 3), "PNG") << name;
    EXPECT_EQ(BigEndian32(png, 16), size) << name;  // width and height of the IHDR chunk
    EXPECT_EQ(BigEndian32(png, 20), size) << name;
  }
  // The drawing they are rendered from, for the sizes in between and beyond.
  std::string svg = ReadFile(Share("icons/hicolor/scalable/apps/" + DesktopKey(entry, "Icon") + ".svg"));
  EXPECT_EQ(svg, ReadFile(std::string(KOSTLUPE_SOURCE_DIR) + "/resources/kostlupe.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 256 256\""), std::string::npos);
}

TEST_F(InstalledFilesTest, ValidatorsAcceptTheMenuEntryAndTheMetadata) {
  if (RunCommand("command -v desktop-file-validate && command -v appstreamcli").status != 0) {
    GTEST_SKIP() << "desktop-file-utils or appstream is not installed";
  }
  CommandResult desktop = RunCommand("desktop-file-validate " + Quote(Share("applications/kostlupe.desktop")));
  EXPECT_EQ(desktop.status, 0) << desktop.output;
  EXPECT_EQ(desktop.output, "");  // not even a hint
  CommandResult appstream =
      RunCommand("appstreamcli validate --pedantic --no-net " +
                 Quote(Share(std::string("metainfo/") + KOSTLUPE_APPSTREAM_ID + ".metainfo.xml")));
  EXPECT_EQ(appstream.status, 0) << appstream.output;
  EXPECT_EQ(appstream.output.find("W: "), std::string::npos) << appstream.output;
}

// The release the metadata and the manual page name is the version the program tells.
TEST_F(InstalledFilesTest, MetadataAndManualPageNameThisRelease) {
  CommandResult version = RunCommand(Quote(installed.Prefix() + "/bin/kostlupe") + " --version");
  ASSERT_EQ(version.status, 0) << version.output;
  ASSERT_EQ(version.output.rfind("Kostenlupe ", 0), 0u) << version.output;
  const std::string number = version.output.substr(11, version.output.find('\n') - 11);
  EXPECT_EQ(number, "3.0");
  const std::string metainfo = ReadFile(Share(std::string("metainfo/") + KOSTLUPE_APPSTREAM_ID + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<release version=\"" + number + "\" date=\"2026-12-21\">"), std::string::npos);
  EXPECT_NE(metainfo.find("<content_rating type=\"oars-1.1\"/>"), std::string::npos);
  for (const char* does : {"Modem", "Anrufmonitor", "Tarifdateien", "Protokoll", "Summen"}) {
    EXPECT_NE(metainfo.find(does), std::string::npos) << does;
  }
  const std::string manual = ReadFile(Share("man/man1/kostlupe.1"));
  EXPECT_NE(manual.find(".TH KOSTLUPE 1 \"2026-12-21\" \"Kostenlupe " + number + "\""), std::string::npos);
  EXPECT_NE(ReadFile(Share("doc/kostlupe/CHANGELOG.md")).find("## " + number + " (2026-12-21)"), std::string::npos);
}

// Every switch the program's --help names has its entry in the manual page, which man reads
// without a warning.
TEST_F(InstalledFilesTest, ManualPageDescribesEverySwitchOfTheHelp) {
  CommandResult help = RunCommand(Quote(installed.Prefix() + "/bin/kostlupe") + " --help");
  ASSERT_EQ(help.status, 0) << help.output;
  const std::string manual = ReadFile(Share("man/man1/kostlupe.1"));
  int switches = 0;
  for (const std::string& line : Lines(help.output)) {
    if (line.rfind("  /", 0) != 0 && line.rfind("  --", 0) != 0) continue;
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    const size_t value = name.find('<');
    const std::string entry = value == std::string::npos ? ".B " + name
                                                         : ".BI " + name.substr(0, value) + " " +
                                                               name.substr(value + 1, name.size() - value - 2);
    std::string escaped = entry;
    for (size_t at = 0; (at = escaped.find('-', at)) != std::string::npos; at += 2) escaped.insert(at, "\\");
    EXPECT_NE(manual.find("\n.TP\n" + escaped + "\n"), std::string::npos) << entry;
    ++switches;
  }
  EXPECT_GE(switches, 10) << help.output;
  if (RunCommand("command -v groff").status != 0) GTEST_SKIP() << "groff is not installed";
  CommandResult checked =
      RunCommand("LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z " + Quote(Share("man/man1/kostlupe.1")));
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
}

// The two tools answer --help and --version, their manual pages describe every option of the
// help, man reads each page without a warning, and the program's page names both.
TEST_F(InstalledFilesTest, ToolsHaveTheirHelpVersionAndManualPage) {
  struct Tool {
    const char* name;
    std::vector<std::string> options;  // as the manual page writes them, at least these
  };
  const Tool tools[] = {
      {"kostlupe-protokoll",
       {".B \\-\\-format=de", ".B \\-\\-monate", ".BI \\-\\-von \" Datum\"", ".BI \\-\\-tarif \" Bibliothek\"",
        ".B \\-\\-help", ".B \\-\\-version"}},
      {"tarifpruefung", {".B \\-\\-help", ".B \\-\\-version", ".B \\-\\-"}},
  };
  const bool haveMan = RunCommand("command -v man").status == 0;
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    const std::string program = Quote(installed.Prefix() + "/bin/" + tool.name);
    CommandResult help = RunCommand(program + " --help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_EQ(help.output.rfind(std::string("Aufruf: ") + tool.name, 0), 0u) << help.output;
    CommandResult version = RunCommand(program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string(tool.name) + " (Kostenlupe 3.0)\n");
    EXPECT_EQ(RunCommand(program + " --gibt-es-nicht").status, 2);
    const std::string page = Share(std::string("man/man1/") + tool.name + ".1");
    const std::string manual = ReadFile(page);
    for (const std::string& option : tool.options) {
      EXPECT_NE(manual.find("\n.TP\n" + option + "\n"), std::string::npos) << option;
    }
    // Every option the help lists ("  --name ...") is in the page.
    for (const std::string& line : Lines(help.output)) {
      if (line.rfind("  --", 0) != 0) continue;
      std::string name = line.substr(2, line.find(' ', 2) - 2);
      if (name == "--") continue;
      std::string escaped = name;
      for (size_t at = 0; (at = escaped.find('-', at)) != std::string::npos; at += 2) escaped.insert(at, "\\");
      EXPECT_NE(manual.find(escaped), std::string::npos) << name;
    }
    if (!haveMan) continue;
    CommandResult read = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quote(page) + " 2>&1 >/dev/null");
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, "");
  }
  const std::string manual = ReadFile(Share("man/man1/kostlupe.1"));
  const size_t seeAlso = manual.find(".SH SIEHE AUCH");
  ASSERT_NE(seeAlso, std::string::npos);
  EXPECT_NE(manual.find(".BR kostlupe\\-protokoll (1)", seeAlso), std::string::npos);
  EXPECT_NE(manual.find(".BR tarifpruefung (1)", seeAlso), std::string::npos);
}

// The README, the tariff README it points to and the pictures it shows, as in the source; the
// links between them still lead somewhere.
TEST_F(InstalledFilesTest, DocumentationKeepsItsLinks) {
  const std::string docs = Share("doc/kostlupe/");
  const std::string readme = ReadFile(docs + "README.md");
  EXPECT_EQ(readme, ReadFile(std::string(KOSTLUPE_SOURCE_DIR) + "/README.md"));
  EXPECT_EQ(ReadFile(docs + "tariff/README.md"), ReadFile(std::string(KOSTLUPE_SOURCE_DIR) + "/tariff/README.md"));
  for (const char* linked : {"docs/counter_window.png", "docs/popup_menu.png", "tariff/README.md"}) {
    EXPECT_NE(readme.find(linked), std::string::npos) << linked;
    EXPECT_TRUE(fs::is_regular_file(docs + linked)) << linked;
  }
  EXPECT_EQ(ReadFile(docs + "docs/counter_window.png"),
            ReadFile(std::string(KOSTLUPE_SOURCE_DIR) + "/docs/counter_window.png"));
}

// The rule that copies the files no target installs, on a folder of its own: a new build file is
// picked up without a new rule; what the program writes, hidden files and folders are not.
TEST(InstallFolderScriptTest, CopiesBuildFilesButNotWhatTheProgramWrites) {
  TempDir source, prefix;
  for (const char* name : {"kostlupe", "kostlupe.hlp", "rules.txt", "checker", "kostlupe.ini", "kostlupe.ini.tmp",
                           "calls.log", ".hidden"}) {
    WriteFile(source.File(name), name);
  }
  fs::permissions(source.File("checker"), fs::perms(0755));
  fs::create_directory(source.File("folder"));
  CommandResult result =
      RunCommand(std::string(KOSTLUPE_CMAKE) + " -DCMAKE_INSTALL_PREFIX=" + Quote(prefix.Path()) +
                 " -DKOSTLUPE_FOLDER_SOURCE=" + Quote(source.Path()) + " -DKOSTLUPE_FOLDER_DESTINATION=lib/kostlupe" +
                 " '-DKOSTLUPE_FOLDER_TARGET_FILES=kostlupe;bwcc.dll'" + " -P " +
                 Quote(std::string(KOSTLUPE_SOURCE_DIR) + "/cmake/kostlupe_install_files.cmake"));
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> installed;
  for (const auto& entry : fs::directory_iterator(prefix.File("lib/kostlupe")))
    installed.push_back(entry.path().filename());
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, (std::vector<std::string>{"checker", "kostlupe.hlp", "rules.txt"}));
  EXPECT_TRUE(IsExecutable(prefix.File("lib/kostlupe/checker")));
  EXPECT_EQ(ReadFile(prefix.File("lib/kostlupe/rules.txt")), "rules.txt");
}

}  // namespace
}  // namespace kl::test
