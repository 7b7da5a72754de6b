// The Debian package made by cpack -G DEB: its dependencies come from the shared libraries, and,
// where the test runs as root, it installs, starts from its menu entry and is removed cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "install/install_support.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

// The package file made into a folder of its own (from the default component, see Installation);
// "" when cpack failed.
std::string MakePackage(const TempDir& folder) {
  std::string build = KOSTLUPE_BUILD_DIR;
  CommandResult made = RunCommand(std::string(KOSTLUPE_CPACK) + " --config " + Quote(build + "/CPackConfig.cmake") +
                                  " -G DEB -B " + Quote(folder.Path()) + " -D " +
                                  Quote("CPACK_INSTALL_CMAKE_PROJECTS=" + build + ";Kostenlupe;Unspecified;/"));
  EXPECT_EQ(made.status, 0) << made.output;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  ADD_FAILURE() << "no package: " << made.output;
  return "";
}

std::string PackageStatus() {
  CommandResult query = RunCommand("dpkg-query -W -f='${db:Status-Status}' kostlupe");
  return query.status == 0 ? query.output : "not-installed";  // dpkg forgot it
}

TEST(PackageTest, DependsOnTheLibrariesItsFilesNeedAndHoldsTheInstalledTree) {
  TempDir folder;
  std::string package = MakePackage(folder);
  ASSERT_NE(package, "");
  std::string depends = RunCommand("dpkg-deb -f " + Quote(package) + " Depends").output;
  for (const char* library : {"libc6", "libqt6widgets6", "libcanberra0"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  std::string files = RunCommand("dpkg-deb -c " + Quote(package)).output;
  for (const char* file :
       {" ./usr/lib/kostlupe/kostlupe\n", " ./usr/lib/kostlupe/kostar01.dll\n", " ./usr/lib/kostlupe/kostlupe.hlp\n",
        " ./usr/lib/kostlupe/kostar06.dll\n", " ./usr/lib/kostlupe/kostar06.tarif\n",
        " ./usr/bin/kostlupe -> ../lib/kostlupe/kostlupe\n",
        " ./usr/bin/tarifpruefung -> ../lib/kostlupe/tarifpruefung\n",
        " ./usr/bin/kostlupe-protokoll -> ../lib/kostlupe/kostlupe-protokoll\n",
        " ./usr/share/applications/kostlupe.desktop\n", " ./usr/share/icons/hicolor/48x48/apps/kostlupe.png\n",
        " ./usr/share/icons/hicolor/scalable/apps/kostlupe.svg\n", " ./usr/share/doc/kostlupe/README.md\n",
        " ./usr/share/doc/kostlupe/tariff/README.md\n", " ./usr/share/doc/kostlupe/CHANGELOG.md\n",
        " ./usr/share/man/man1/kostlupe.1\n", " ./usr/share/doc/kostlupe/copyright\n"}) {
    EXPECT_NE(files.find(file), std::string::npos) << file << files;
  }
}

// Unpacked: every ELF file of the program's folder is stripped, the copies of a library under a
// further name as well; the copyright file names its license; the menu entry speaks of the router
// and the tariffs, not only of the modem.
TEST(PackageTest, LibrariesStrippedCopyrightAndMenuEntry) {
  TempDir folder;
  std::string package = MakePackage(folder);
  ASSERT_NE(package, "");
  std::string tree = folder.Path() + "/tree";
  ASSERT_EQ(RunCommand("dpkg-deb -x " + Quote(package) + " " + Quote(tree)).status, 0);
  const std::string programFolder = tree + "/usr/lib/kostlupe";
  int elfFiles = 0;
  for (const auto& entry : fs::directory_iterator(programFolder)) {
    if (!entry.is_regular_file() || ReadFile(entry.path()).substr(0, 4) !=
                                        "\x7f"
                                        "ELF")
      continue;
    ++elfFiles;
    CommandResult sections = RunCommand("readelf -S -W " + Quote(entry.path()));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_EQ(sections.output.find(" .symtab "), std::string::npos) << entry.path();
    EXPECT_EQ(sections.output.find(" .debug_info "), std::string::npos) << entry.path();
  }
  EXPECT_GE(elfFiles, 7);  // the program, the checker, the log command and the libraries
  for (const char* copy : {"kostar04.dll", "kostar05.dll"}) {
    EXPECT_EQ(fs::file_size(programFolder + "/" + copy), fs::file_size(programFolder + "/kostar03.dll")) << copy;
  }
  std::string copyright = ReadFile(tree + "/usr/share/doc/kostlupe/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nLicense: "), std::string::npos) << copyright;
  std::string entry = ReadFile(tree + "/usr/share/applications/kostlupe.desktop");
  auto line = [&](const std::string& key) {
    size_t at = entry.find("\n" + key + "=");
    return at == std::string::npos ? std::string() : entry.substr(at + 1, entry.find('\n', at + 1) - at - 1);
  };
  for (const char* word : {"Router", "Tarif"}) {
    EXPECT_NE(line("Comment").find(word), std::string::npos) << line("Comment");
    EXPECT_NE(line("Keywords").find(word), std::string::npos) << line("Keywords");
  }
}

// Installs the package for the whole machine, so only one such test runs at a time on it, and
// only when no kostlupe package is there already.
class PackageInstallTest : public MenuSessionTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    MenuSessionTest::SetUp();
    if (IsSkipped()) return;
    lock_ = open("/tmp/kostlupe-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    if (PackageStatus() == "installed") GTEST_SKIP() << "a kostlupe package is installed on this machine";
  }
  void TearDown() override {
    if (installedHere_ && PackageStatus() != "not-installed") RunCommand("dpkg --purge kostlupe");
    if (lock_ >= 0) close(lock_);
  }
  // dpkg waits for nobody: a run that meets another's lock on the package database is retried.
  CommandResult Dpkg(const std::string& arguments) {
    CommandResult result;
    for (int attempt = 0; attempt < 60; ++attempt) {
      result = RunCommand("dpkg " + arguments);
      if (result.status == 0 || result.output.find("lock") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return result;
  }
  bool installedHere_ = false;

 private:
  int lock_ = -1;
};

TEST_F(PackageInstallTest, InstallsStartsFromTheMenuAndIsRemovedCleanly) {
  TempDir folder;
  std::string package = MakePackage(folder);
  ASSERT_NE(package, "");
  CommandResult install = Dpkg("-i " + Quote(package));
  installedHere_ = true;
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_EQ(PackageStatus(), "installed");

  auto program = StartFromMenu("/usr/share/applications/kostlupe.desktop", "/usr/bin:/bin");
  AnswerFirstStart();
  CountARun();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program->Pid()) + "/exe"), "/usr/lib/kostlupe/kostlupe");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << Said();
  EXPECT_TRUE(fs::is_regular_file(UserFolder() + "/kostlupe.ini"));
  EXPECT_TRUE(fs::is_regular_file(UserFolder() + "/kostlupe.log"));
  EXPECT_FALSE(fs::exists("/usr/lib/kostlupe/kostlupe.ini"));

  CommandResult remove = Dpkg("-r kostlupe");
  ASSERT_EQ(remove.status, 0) << remove.output;
  std::istringstream listing(RunCommand("dpkg-deb -c " + Quote(package)).output);
  for (std::string line; std::getline(listing, line);) {
    if (line.empty() || line[0] == 'd') continue;  // folders may be shared with other packages
    std::string path = line.substr(line.find(" ./") + 2);
    path = path.substr(0, path.find(" -> "));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  }
  EXPECT_FALSE(fs::exists("/usr/lib/kostlupe"));
  EXPECT_TRUE(fs::is_regular_file(UserFolder() + "/kostlupe.ini"));  // the user's data stays
  // The package keeps no configuration; dpkg only remembers it while its removal script stays.
  EXPECT_TRUE(PackageStatus() == "not-installed" || PackageStatus() == "config-files") << PackageStatus();
  EXPECT_EQ(Dpkg("--purge kostlupe").status, 0);
  EXPECT_EQ(PackageStatus(), "not-installed");
}

}  // namespace
}  // namespace kl::test
