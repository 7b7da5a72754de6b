/*
 * Checks the codes FindFirstCode returns and the folders CreateFolder makes, using real entries on
 * disk. Each test works in a temporary folder of its own, filled before it and removed after it.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kl {
namespace {

namespace fs = std::filesystem;

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kl-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/datei.log") << "257\r\n";
    fs::create_directory(dir_ + "/ordner");
    std::ofstream(dir_ + "/ordner/innen.log") << "x";
    fs::create_symlink(dir_ + "/fehlt", dir_ + "/kaputt");
  }
  void TearDown() override {
    // A folder without permissions could not be emptied by remove_all. In tests that did not
    // create it, the call fails without effect.
    chmod((dir_ + "/zu").c_str(), 0700);
    fs::remove_all(dir_);
  }
  std::string dir_;
};

struct SearchCase {
  const char* path;  // below the temporary folder
  int code;
};

// A missing last name gives 18, but a missing folder on the way, or a file in its place, gives 3.
// The link whose target is missing gives 2.
const SearchCase kSearchCases[] = {
    {"datei.log", 0},
    {"ordner", 0},
    {"ordner/", 0},
    {"ordner/innen.log", 0},
    {"fehlt.log", 18},
    {"ordner/fehlt.log", 18},
    {"fehlt/datei.log", 3},
    {"fehlt/fehlt/datei.log", 3},
    {"datei.log/innen.log", 3},
    {"kaputt", 2},
};

TEST_F(DirSearchTest, CodesOfRealEntries) {
  for (const SearchCase& c : kSearchCases) {
    EXPECT_EQ(FindFirstCode(dir_ + "/" + c.path), c.code) << c.path;
  }
}

TEST_F(DirSearchTest, FolderWithoutSearchPermissionIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  fs::create_directory(dir_ + "/zu");
  std::ofstream(dir_ + "/zu/datei.log") << "x";
  chmod((dir_ + "/zu").c_str(), 0);
  EXPECT_EQ(FindFirstCode(dir_ + "/zu/datei.log"), 5);
}

TEST_F(DirSearchTest, OtherFailuresGiveACodeOutsideTheKnownOnes) {
  // 300 characters exceed the 255 that usual Linux file systems allow for a name.
  const int code = FindFirstCode(dir_ + "/" + std::string(300, 'n'));
  EXPECT_GT(code, 3);
  for (const int known : {5, 6, 8, 10, 11, 18}) EXPECT_NE(code, known);
}

// The folder is the user's alone, also under the usual umask that leaves reading to all.
TEST_F(DirSearchTest, CreateFolderMakesOneLevelForTheUserAlone) {
  for (const mode_t mask : {022, 077}) {
    const std::string path = dir_ + "/neu" + std::to_string(mask);
    // The umask belongs to the whole process, so it is restored before an assertion can leave the
    // test.
    const mode_t old = umask(mask);
    const bool created = CreateFolder(path);
    umask(old);
    ASSERT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u) << mask;
  }
}

TEST_F(DirSearchTest, CreateFolderRefusesTwoLevelsAndExistingNames) {
  errno = 0;
  // Only the last level may be created, so the missing parent must not appear either.
  EXPECT_FALSE(CreateFolder(dir_ + "/a/b"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir_ + "/a"));
  EXPECT_FALSE(CreateFolder(dir_ + "/ordner"));
  EXPECT_FALSE(CreateFolder(dir_ + "/datei.log"));
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/datei.log"));
}

}  // namespace
}  // namespace kl
