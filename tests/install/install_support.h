#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};
CommandResult RunCommand(const std::string& command);
std::string Quote(const std::string& word);  // for the shell

// Root may write everywhere, so when the tests run as root an ordinary user is played by nobody.
bool PlayedByNobody();
void GiveToUser(const std::string& path);  // with everything below it

// Kostenlupe installed by cmake --install into <temporary folder>/prefix.
class Installation {
 public:
  Installation();
  const CommandResult& Result() const { return result_; }
  std::string Prefix() const { return root_.File("prefix"); }
  std::string ProgramFolder() const { return Prefix() + "/" + KOSTLUPE_INSTALL_FOLDER; }
  std::string DesktopFile() const { return Prefix() + "/share/applications/kostlupe.desktop"; }

 private:
  TempDir root_;
  CommandResult result_;
};

// The value of a key in a desktop entry's [Desktop Entry] group; "" when missing.
std::string DesktopKey(const std::string& file, const std::string& key);

// Every entry below a folder with its kind, size and modification time.
std::map<std::string, std::string> Snapshot(const std::string& folder);

// A program started the way a desktop starts a menu entry: the words of the entry's Exec line,
// found through PATH, in the user's home folder, as the user, with a plain environment.
class MenuStart : public ChildProcess {
 public:
  struct Session {
    std::string path;  // PATH
    std::string home;
    std::string runtimeDir;
    std::string display;
    std::string stderrFile;  // what the program says
  };
  MenuStart(const std::vector<std::string>& command, const Session& session);
};

std::vector<std::string> Words(const std::string& text);

// A user's session on an X server of its own, in which the program is started from its menu
// entry and used with real mouse and keyboard input.
class MenuSessionTest : public ::testing::Test {
 protected:
  MenuSessionTest();
  void SetUp() override;
  // Starts the Exec line of the desktop entry with PATH; a start that the X server turned away
  // is made again (see X11Session::XDoTool).
  std::unique_ptr<MenuStart> StartFromMenu(const std::string& desktopFile, const std::string& path);
  // Says no to the welcome's introduction and keeps the offered country library.
  void AnswerFirstStart();
  // Waits for the counter window, then counts a run of about three seconds by two clicks and
  // waits until it is logged in the folder's log (the user's folder when none is given).
  void CountARun(const std::string& logFolder = "");
  std::string UserFolder() const { return home.File(".local/share/kostlupe"); }
  std::string Said() const { return ReadFile(said.File("stderr")); }

  X11Session x11;
  TempDir home, runtime, said;
};

}  // namespace kl::test
