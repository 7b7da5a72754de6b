/*
 * Checks the answers to a request for help or version by calling the functions directly, with no
 * window launched. Argument lists go through ReadInfoRequest, the version text is compared whole,
 * and the text HelpText builds for a folder is searched. That text depends on the folder's
 * settings file, so a test that needs it makes its own TempDir and shares no state.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_fixture.h"

namespace kl {
namespace {

using test::TempDir;
using test::WriteFile;

// An argument that asks for nothing is passed over, so "/start" before "--version" still gives
// Version.
TEST(Usage, OnlyTheWholeArgumentAsksAndTheFirstOfTheTwoAnswers) {
  struct Case {
    std::vector<std::string> args;
    InfoRequest request;
  } cases[] = {
      {{}, InfoRequest::None},
      {{"--help"}, InfoRequest::Help},
      {{"--version"}, InfoRequest::Version},
      {{"/start", "--version"}, InfoRequest::Version},
      {{"--version", "--help"}, InfoRequest::Version},
      {{"--help", "--version"}, InfoRequest::Help},
      {{"--HELP"}, InfoRequest::None},  // read as switches are read, which finds none in it
      {{"/p:--help"}, InfoRequest::None},
      {{"--helpme"}, InfoRequest::None},
      {{"-h"}, InfoRequest::Help},
      {{"-h", "--version"}, InfoRequest::Help},
      {{"-H"}, InfoRequest::None},
      {{"-help"}, InfoRequest::None},
      {{"--version=1"}, InfoRequest::None},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(ReadInfoRequest(c.args), c.request) << line;
  }
}

TEST(Usage, VersionIsThePackagesVersion) { EXPECT_EQ(VersionText(), "Kostenlupe 3.0\n"); }

TEST(Usage, NamesEverySwitchOnALineOfItsOwn) {
  TempDir folder;
  const std::string help = HelpText(folder.Path());
  for (const char* sw :
       {"/start", "/auto", "/std", "/z<Code>", "/p:<Datei>", "/reset", "/exit", "/onceonly", "--help", "--version"}) {
    // The line break and two spaces before the name and the space after it keep a mention inside a
    // sentence from counting.
    EXPECT_NE(help.find(std::string("\n  ") + sw + " "), std::string::npos) << sw;
  }
  // Searching backwards from position 0 can match only there, so the help must begin with this
  // text.
  EXPECT_EQ(help.rfind("Aufruf: kostlupe", 0), 0u);
}

// Where the settings and the log are, as the next start would find them; nothing is created.
TEST(Usage, TellsWhereTheSettingsAndTheLogLive) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no settings file yet
    std::string logLine;   // "@" stands for the program's folder
  } cases[] = {
      {"first start", nullptr, "Protokoll:     @/kostlupe.log (ab dem ersten Start)\n"},
      {"log beside the program", "[protokoll]\r\nprotokollpfad=@\r\n", "Protokoll:     @/kostlupe.log\n"},
      {"log elsewhere", "[Protokoll]\r\nProtokollpfad=/srv/log/\r\nProtokolldatei=calls.log\r\n",
       "Protokoll:     /srv/log/calls.log\n"},
      {"logging off", "[protokoll]\r\nprotokollpfad=\r\n",
       "Protokoll:     aus (einzuschalten im Menü unter Optionen, Protokoll...)\n"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    auto here = [&folder](std::string text) {
      // Each pass searches from the start again, so it ends only if the folder's path has no "@"
      // itself.
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder.Path());
      return text;
    };
    if (c.settings) WriteFile(folder.File("kostlupe.ini"), here(c.settings));
    const std::string help = HelpText(folder.Path());
    EXPECT_NE(help.find("\nEinstellungen: " + folder.File("kostlupe.ini") + "\n"), std::string::npos) << c.name;
    // The log line must be the last of the help, so anything printed after it fails too.
    EXPECT_TRUE(help.ends_with(here(c.logLine))) << c.name << ":\n" << help;
    EXPECT_EQ(c.settings != nullptr, std::filesystem::exists(folder.File("kostlupe.ini"))) << c.name;
  }
}

}  // namespace
}  // namespace kl
