#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/counter_window.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "support/fake_host.h"

namespace kl::test {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);
// Bytes this process has written so far (/proc/self/io), -1 where the system does not count them.
long long BytesWritten();
// A test library of tests/fixtures.
std::string FixturePath(const char* name);
// Creates folders below base, their names with umlauts, down to a path of exactly the given
// bytes; gives the names from base down.
std::vector<std::string> MakeLongFolder(const std::string& base, size_t bytes);
// base followed by the names, each after a "/".
std::string JoinedPath(std::string base, const std::vector<std::string>& names);

// A program folder with the two country libraries and a stand-in controls library, the fake
// host and clock, and a counter window built in it.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  ~ProgramTest() override;

  // Settings file text (lines joined with CR LF) written before the start.
  void Settings(const std::vector<std::string>& lines);
  // Builds and sets up the counter window, then runs its first paint. May throw FakeExit.
  void Launch(std::vector<std::string> args = {});
  std::string Ini(const char* section, const char* key, const char* fallback = "") const;
  void Click();
  CounterWindow& W() { return *window; }
  std::string IniPath() const { return dir.File("kostlupe.ini"); }
  std::string LogPath() const { return dir.File("kostlupe.log"); }
  static std::string Fixture(const char* name) { return FixturePath(name); }

  FakeClock clock;
  FakeHost host{clock};
  TempDir dir;
  ProgramFolderLoader loader{dir.Path()};
  std::unique_ptr<CounterWindow> window;

 private:
  std::optional<std::string> savedDataHome_;
};

}  // namespace kl::test
