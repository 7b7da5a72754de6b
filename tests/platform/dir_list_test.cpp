/*
 * Checks the folder list of a file dialog: how paths are tidied, which entries a folder offers and
 * where choosing an entry leads. Entries gives bracketed texts, Select turns such a text back into
 * a path, and ChangeTo enters that path relative to the current folder. The fixture gives every
 * FolderList test a real temporary folder of its own.
 */
#include "platform/dir_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace kl {
namespace {

namespace fs = std::filesystem;

// The folders named here need not exist: ".." removes the name before it and stops at the root, so
// "/a/../../b" gives "/b". Three dots are an ordinary name.
TEST(NormalPath, ResolvesByText) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},        {"", "/"},    {"/a/b/", "/a/b"},    {"//a//b", "/a/b"},   {"/a/./b", "/a/b"},
      {"/a/b/..", "/a"}, {"/..", "/"}, {"/a/../../b", "/b"}, {"/a/...", "/a/..."},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(NormalPath(path), normal) << path;
}

class FolderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kl-DIR-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
  }
  void TearDown() override { fs::remove_all(top_); }
  std::string At(const std::string& name) const { return top_ + "/" + name; }
  std::string top_;
};

TEST_F(FolderListTest, SubfoldersParentAndPlacesOnly) {
  for (const char* name : {"Briefe", "a]b", ".versteckt", "\xff\xfe"}) fs::create_directory(At(name));
  std::ofstream(At("datei.txt")) << "x";
  fs::create_directory_symlink(At("Briefe"), At("verweis"));
  fs::create_symlink(At("fehlt"), At("kaputt"));
  FolderList folders(top_);
  int error = -1;
  std::vector<std::string> entries = folders.Entries(true, error);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(error, 0);
  // The hidden folder, the name that is not valid UTF-8, the plain file and the dangling link are
  // left out, while a link to a folder counts as a folder.
  EXPECT_EQ(entries, (std::vector<std::string>{"[..]", "[/]", "[Briefe]", "[a]b]", "[verweis]", "[~/]"}));
  std::vector<std::string> withoutPlaces = folders.Entries(false, error);
  EXPECT_EQ(withoutPlaces.size(), entries.size() - 2);
  EXPECT_EQ(std::count(withoutPlaces.begin(), withoutPlaces.end(), "[/]"), 0);
}

TEST_F(FolderListTest, EntriesLeadWhereTheyName) {
  fs::create_directories(At("a]b/innen"));
  FolderList folders(top_);
  // Only the outer brackets are taken off, so a "]" inside the name survives.
  EXPECT_EQ(folders.ChangeTo(*FolderList::Select("[a]b]")), 0);
  EXPECT_EQ(folders.Current(), At("a]b"));
  EXPECT_EQ(folders.ChangeTo(*FolderList::Select("[innen]")), 0);
  EXPECT_EQ(folders.ChangeTo(*FolderList::Select("[..]")), 0);
  EXPECT_EQ(folders.Current(), At("a]b"));
  EXPECT_EQ(folders.ChangeTo(""), 0);
  EXPECT_EQ(folders.Current(), At("a]b"));
  EXPECT_EQ(folders.ChangeTo(*FolderList::Select("[/]")), 0);
  EXPECT_EQ(folders.Current(), "/");
  int error = -1;
  const std::vector<std::string> atRoot = folders.Entries(true, error);
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), "[..]"), 0);
  EXPECT_EQ(FolderList::Select("[~/]"), NormalPath(getenv("HOME")));
  EXPECT_EQ(FolderList::Select("keine"), std::nullopt);
}

TEST_F(FolderListTest, WhatCannotBeEnteredLeavesTheCurrentFolder) {
  std::ofstream(At("datei.txt")) << "x";
  FolderList folders(top_);
  EXPECT_EQ(folders.ChangeTo("fehlt"), ENOENT);
  EXPECT_EQ(folders.ChangeTo("datei.txt"), ENOTDIR);
  EXPECT_EQ(folders.Current(), top_);
}

TEST_F(FolderListTest, UnreadableFolderStillOffersTheWayOut) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directory(At("zu"));
  // Execute without read permission lets the folder be entered but not listed: ChangeTo gives 0,
  // and Entries reports EACCES.
  fs::permissions(At("zu"), fs::perms::owner_exec);
  FolderList folders(top_);
  EXPECT_EQ(folders.ChangeTo("zu"), 0);
  int error = 0;
  EXPECT_EQ(folders.Entries(true, error), (std::vector<std::string>{"[..]", "[/]", "[~/]"}));
  EXPECT_EQ(error, EACCES);
  // TearDown has to list the folder to remove it.
  fs::permissions(At("zu"), fs::perms::owner_all);
}

}  // namespace
}  // namespace kl
