/*
 * Gives each test a temporary program folder and runs the counter window in it against the fake
 * host. The constructor fills the folder and redirects XDG_DATA_HOME; a test then writes its
 * Settings and calls Launch, and the destructor undoes the redirection. The free functions handle
 * whole files and build long paths.
 */
#include "support/program_fixture.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kl::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kostlupe-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Entries cannot be deleted from a folder without write permission, so the owner's rights come
  // back first. The error code keeps both calls from throwing in a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file gives an empty string, just like an empty one.
  text << in.rdbuf();
  return text.str();
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

ProgramTest::ProgramTest() {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar01.dll", dir.File("kostar01.dll"));
  CopyFile(KOSTLUPE_BIN_DIR "/kostar02.dll", dir.File("kostar02.dll"));
  CopyFile(Fixture("fixture_not_tariff.dll"), dir.File("bwcc.dll"));
  // The user's data folder (own tariffs, settings of a program folder that is not writable) lies
  // in the test's folder, never in the home folder of whoever runs the tests.
  const char* data = std::getenv("XDG_DATA_HOME");
  savedDataHome_ = data ? std::optional<std::string>(data) : std::nullopt;
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
}

ProgramTest::~ProgramTest() {
  try {
    // The window goes while XDG_DATA_HOME still names the test's folder and the host, clock and
    // loader it was given still exist.
    window.reset();
  } catch (const FakeExit&) {
  }
  if (savedDataHome_) {
    setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
  } else {
    // A variable that was not set before is removed, not left behind empty.
    unsetenv("XDG_DATA_HOME");
  }
}

long long BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    // wchar counts the bytes passed to write calls of the whole process, whether or not they
    // reached a disk.
    if (name == "wchar:") return value;
  }
  return -1;
}

std::string FixturePath(const char* name) { return std::string(KOSTLUPE_FIXTURE_DIR) + "/" + name; }

std::vector<std::string> MakeLongFolder(const std::string& base, size_t bytes) {
  std::vector<std::string> names;
  std::string path = base;
  while (path.size() + 1 < bytes) {
    const size_t left = bytes - path.size() - 1;
    // Names stay below the usual limit of 255 bytes, and a rest above 200 is split so that at
    // least 50 bytes remain for the last name. From a base of 20 to 400 bytes the names take 150,
    // 150 and 77, each with a slash.
    const size_t size = left <= 200 ? left : 150;
    // Already 9 bytes in UTF-8, so bytes must exceed the base by at least 10. The two-byte ü is
    // added only where it fits, and x fills up to the exact size.
    std::string name = "Gebühren";
    while (name.size() < size) name += name.size() + 2 <= size && name.size() < 40 ? "ü" : "x";
    path += "/" + name;
    std::filesystem::create_directory(path);
    names.push_back(name);
  }
  return names;
}

std::string JoinedPath(std::string base, const std::vector<std::string>& names) {
  for (const std::string& name : names) base += "/" + name;
  return base;
}

void ProgramTest::Settings(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The file is replaced whole, so a second call drops the earlier lines.
  WriteFile(IniPath(), text);
}

void ProgramTest::Launch(std::vector<std::string> args) {
  window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), std::move(args)});
  window->Create();
  host.ShowWindow(true);
  window->OnPaint();
}

std::string ProgramTest::Ini(const char* section, const char* key, const char* fallback) const {
  return Profile(IniPath()).ReadString(section, key, fallback, 256);
}

void ProgramTest::Click() {
  // One click starts a run by hand and the next one stops it.
  window->OnLeftButtonDown({10, 5});
  window->OnLeftButtonUp({10, 5});
}

}  // namespace kl::test
