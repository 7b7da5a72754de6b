/*
 * Installs the built program into a temporary root and starts it as a desktop menu would, from the
 * Exec line of its desktop file. DesktopKey and Words turn that line into a command, which
 * StartFromMenu passes to MenuStart to run with a fresh environment. When the tests run as root,
 * the program runs as an unprivileged user, so the folders it writes to must be given to that user
 * first. In a first session AnswerFirstStart closes the opening dialogs before CountARun clicks
 * the counter and follows the log.
 */
#include "install/install_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace kl::test {
namespace {

namespace fs = std::filesystem;
// GiveToUser spells out the same number in its chown. Both must change together, or the started
// program would not own its folders.
constexpr uid_t kNobody = 65534;

}  // namespace

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
    int status = pclose(pipe);
    // A shell ended by a signal has no exit code and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

// Makes one shell word of any text. A single quote closes the quoted part, is added escaped, and
// opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Only root can give files away and change its user. Otherwise the program runs as whoever runs
// the tests, and GiveToUser does nothing.
bool PlayedByNobody() { return geteuid() == 0; }

void GiveToUser(const std::string& path) {
  if (PlayedByNobody()) RunCommand("chown -R 65534:65534 " + Quote(path));
}

// Every rule is in the default component; naming it keeps the build folder's install_manifest.txt,
// the list of a person's own install, as it is.
Installation::Installation() {
  fs::permissions(root_.Path(), fs::perms(0755));  // the user reaches the installed files
  result_ = RunCommand(std::string(KOSTLUPE_CMAKE) + " --install " + Quote(KOSTLUPE_BUILD_DIR) +
                       " --component Unspecified --prefix " + Quote(Prefix()));
}

std::string DesktopKey(const std::string& file, const std::string& key) {
  std::istringstream lines(ReadFile(file));
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    // Each group header switches the flag, so an Exec of a [Desktop Action ...] group is not taken
    // for the main one.
    if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
    // The "=" belongs to the comparison, so "Name" does not match a line "Name[de]=...". For
    // "Exec=abc" the value starts at position 5.
    if (inGroup && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// Maps relative paths to mode, size and modification time, so two snapshots can be compared
// directly. Contents are not read; a rewritten file shows by its size or its time in nanoseconds.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    // lstat describes a symbolic link itself, not the file it points to.
    lstat(entry.path().c_str(), &st);
    entries[fs::relative(entry.path(), folder)] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                                  std::to_string(st.st_mtim.tv_sec) + "." +
                                                  std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

MenuStart::MenuStart(const std::vector<std::string>& command, const Session& session) {
  pid_ = fork();
  if (pid_ != 0) return;
  int said = open(session.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (said >= 0) dup2(said, 2);
  // Nothing of the test's own environment may reach the program; it sees just the variables set
  // below.
  clearenv();
  setenv("PATH", session.path.c_str(), 1);
  setenv("HOME", session.home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", session.runtimeDir.c_str(), 1);
  setenv("DISPLAY", session.display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The order matters: groups first, then the group id, the user id last, because a process that
  // has given up root may no longer change its groups. Setting the real, effective and saved ids
  // together leaves no way back.
  if (PlayedByNobody() && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                           setresuid(kNobody, kNobody, kNobody) != 0)) {
    _exit(125);
  }
  // Comes after the change of user, so the home folder must be open to that user. The exit codes
  // 125, 126 and 127 tell the failed step.
  if (chdir(session.home.c_str()) != 0) _exit(126);
  // execvp wants writable strings. argv points into this copy, which must not change once the
  // pointers are taken.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Looks the program up in the PATH set above, as a menu would with a bare command name.
  execvp(argv[0], argv.data());
  _exit(127);
}

MenuSessionTest::MenuSessionTest() {
  for (const TempDir* folder : {&home, &runtime, &said}) GiveToUser(folder->Path());
}

void MenuSessionTest::SetUp() {
  if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
  x11.ResetInput();
}

std::unique_ptr<MenuStart> MenuSessionTest::StartFromMenu(const std::string& desktopFile, const std::string& path) {
  std::vector<std::string> command = Words(DesktopKey(desktopFile, "Exec"));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_FALSE(command.empty()) << desktopFile;
  MenuStart::Session session{path, home.Path(), runtime.Path(), x11.Display(), said.File("stderr")};
  for (int attempt = 0;; ++attempt) {
    auto program = std::make_unique<MenuStart>(command, session);
    if (attempt == 2 || !x11.TurnedAway(*program)) return program;
  }
}

void MenuSessionTest::AnswerFirstStart() {
  std::string welcome = x11.WaitForWindow("^Willkommen bei Kostenlupe!$");
  ASSERT_NE(welcome, "") << Said();
  x11.PressKeys(welcome, "Escape");
  std::string countries = x11.WaitForWindow("^Landestarif");  // lists the installed libraries
  ASSERT_NE(countries, "") << Said();
  x11.PressKeys(countries, "Escape");
}

// The run is over once the log ends in a run's end line, which starts with two blanks as the
// header's "  ENDE:" line does.
void MenuSessionTest::CountARun(const std::string& logFolder) {
  ASSERT_NE(x11.WaitForWindow("^Kostenlupe by ZAK"), "") << Said();
  const std::string log = (logFolder.empty() ? UserFolder() : logFolder) + "/kostlupe.log";
  // Only growth past this size counts, so the end line of an earlier run is not taken for the new
  // one.
  const size_t before = fs::exists(log) ? ReadFile(log).size() : 0;
  x11.XDoTool("mousemove 20 8 click 1");
  SleepMs(3200);  // the run's length
  x11.XDoTool("mousemove 20 8 click 1");
  const bool logged = WaitUntil([&] {
    const std::string bytes = fs::exists(log) ? ReadFile(log) : "";
    // The search starts before the final line end and so finds the one ahead of the last line. In
    // "A\r\nB\r\n", 6 bytes long, it starts at 3, finds 1, and the line is "B\r\n".
    const size_t last = bytes.rfind("\r\n", bytes.size() >= 2 ? bytes.size() - 3 : 0);
    const std::string line = last == std::string::npos ? bytes : bytes.substr(last + 2);
    return bytes.size() > before && bytes.ends_with("\r\n") && line.starts_with("  ") && !line.starts_with("  ENDE");
  });
  EXPECT_TRUE(logged) << ReadFile(log);
  x11.ResetInput();
}

}  // namespace kl::test
