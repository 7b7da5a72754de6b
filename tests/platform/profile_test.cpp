#include "platform/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kl {
namespace {

using namespace std::string_literals;

// Every test has a new folder of its own, so whatever Others reports was made by the test itself
// or left behind by a write.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "profile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/kostlupe.ini";
  }
  void TearDown() override {
    // A test that stops at a failed assertion can leave the folder at 0555, and rm could not
    // delete entries from a folder without write permission.
    chmod(folder_.c_str(), 0700);
    std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  void Put(const std::string& bytes) const { Put(path_, bytes); }
  static void Put(const std::string& path, const std::string& bytes) {
    // Writes in place, so an existing file keeps its inode, unlike a replacement by rename. The
    // temporary stream closes at the end of the statement, so the bytes are in the file when Put
    // returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::optional<std::string> Get() const { return Get(path_); }
  static std::optional<std::string> Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, which keeps it apart from an empty file with its
    // empty string.
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Names in the folder besides the settings file itself.
  std::set<std::string> Others() const {
    std::set<std::string> names;
    DIR* dir = opendir(folder_.c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "kostlupe.ini") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  std::string folder_;
  std::string path_;
};

// --- reads: (file bytes, call) -> result --------------------------------------------------------

struct IntRead {
  // The file text is a std::string so that rows can hold zero bytes. The expected value is an
  // unsigned 16-bit word, so -1 appears as 65535.
  std::string file;
  const char* section;
  const char* key;
  int defaultValue;
  uint16_t expected;
};

// Results are the number modulo 65536: -13 gives 65536 - 13 = 65523, 70000 gives 70000 - 65536 =
// 4464, and -70000 gives 131072 - 70000 = 61072. Five thousand nines are 10^5000 - 1, and 65536
// divides 10^5000, so the low word is 65535, and 1 for the negative number. A default passes
// through the same reduction.
TEST_F(ProfileTest, IntegerReads) {
  const IntRead cases[] = {
      {"[optionen]\r\ngelb_prozent=80%\r\n", "optionen", "gelb_prozent", 95, 80},
      {"[optionen]\r\nrot_prozent= 500\r\n", "optionen", "rot_prozent", 95, 500},
      {"[a]\r\nk=\t  42\r\n", "a", "k", 7, 42},
      {"[a]\r\nk=-1\r\n", "a", "k", 7, 65535},
      {"[font]\r\nhe=-13\r\n", "font", "he", 17, 65523},
      {"[a]\r\nk=007\r\n", "a", "k", 7, 7},
      {"[a]\r\nk=12abc\r\n", "a", "k", 7, 12},
      {"[a]\r\nk=-0\r\n", "a", "k", 7, 0},
      // not a number: 0, not the default
      {"[a]\r\nk=abc\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=+5\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=- 5\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=-\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=0x10\r\n", "a", "k", 7, 0},
      // too big for 16 bits: the low 16 bits
      {"[a]\r\nk=65535\r\n", "a", "k", 7, 65535},
      {"[a]\r\nk=65536\r\n", "a", "k", 7, 0},
      {"[a]\r\nk=70000\r\n", "a", "k", 7, 4464},
      {"[a]\r\nk=-70000\r\n", "a", "k", 7, 61072},
      {"[a]\r\nk=4294967297\r\n", "a", "k", 7, 1},
      {"[a]\r\nk=" + std::string(5000, '9') + "\r\n", "a", "k", 7, 65535},
      {"[a]\r\nk=-" + std::string(5000, '9') + "\r\n", "a", "k", 7, 1},
      // missing: the default as a 16-bit word
      {"", "font", "pfhe", -13, 65523},
      {"[a]\r\nk=1\r\n", "a", "x", 70000, 4464},
      {"[a]\r\nk=1\r\n", "b", "k", 3, 3},
      // names without regard to case, blanks trimmed
      {"[Protokoll]\r\nPF_Gesamt=1234\r\n", "protokoll", "pf_gesamt", 0, 1234},
      {"  [ PROTOKOLL ]  \r\n   Sec_Gesamt_1   =   9  \r\n", "protokoll", "sec_gesamt_1", 0, 9},
      {"[a]\r\nk=5\r\n", " a ", " K ", 0, 5},
      // comments, keys before the first section, lines without "="
      {"[a]\r\n;k=5\r\n", "a", "k", 1, 1},
      {"[a]\r\n   ;k=5\r\n", "a", "k", 1, 1},
      {"k=5\r\n[a]\r\n", "a", "k", 1, 1},
      {"[a]\r\nk\r\n", "a", "k", 1, 1},
      {"[a] trailing\r\nk=5\r\n", "a", "k", 1, 5},
      {"[a\r\nk=5\r\n", "a", "k", 1, 1},
      // the first of two counts
      {"[a]\r\nk=1\r\nK=2\r\n", "a", "k", 0, 1},
      {"[a]\r\nx=1\r\n[b]\r\n[A]\r\nk=2\r\n", "a", "k", 9, 9},
      {"[a]\r\n[b]\r\nk=2\r\n", "a", "k", 9, 9},
      // other line ends
      {"[a]\nx=1\nk=2\n", "a", "k", 0, 2},
      {"[a]\rx=1\rk=3\r", "a", "k", 0, 3},
      {"[a]\r\rk=4", "a", "k", 0, 4},
      // zero bytes and very long lines
      {"[a]\r\nk=12\0"
       "34\r\n"s,
       "a", "k", 0, 12},
      {"\0\0\xff\xfe[a]\0\r\n\0k=1"s, "a", "k", 6, 6},
      {"[a]\r\nlong=" + std::string(100000, 'x') + "\r\nk=5\r\n", "a", "k", 0, 5},
      {"[a]\r\n" + std::string(100000, '[') + "\r\nk=5\r\n", "a", "k", 0, 5},
  };
  for (const IntRead& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file.substr(0, 80)) + " " + c.section + "/" + c.key);
    Put(c.file);
    // A new Profile for each row means that no parsed text is carried over from the row before.
    EXPECT_EQ(Profile(path_).ReadInt(c.section, c.key, c.defaultValue), c.expected);
  }
}

// The buffer size includes the terminating zero: 32 allows 31 bytes of text, and both 1 and 0
// leave an empty string.
struct StringRead {
  std::string file;
  const char* key;
  const char* defaultValue;
  size_t bufferSize;
  std::string expected;
};

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// "ü" takes two bytes, so 40 of them in a buffer of 32 are cut to 15, which is 30 of the 31 bytes
// available. "ab€" needs 5 bytes and a buffer of 6; with 5, the whole "€" is dropped. The default
// is cut in the same way. A value that is not valid UTF-8 is cut at the plain byte limit, as
// "ab\xe2\x82" in a buffer of 4 shows.
TEST_F(ProfileTest, StringReads) {
  const std::string face40 = "Abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  const StringRead cases[] = {
      {"[s]\r\nfn=" + face40 + "\r\n", "fn", "System", 32, face40.substr(0, 31)},
      {"[s]\r\nfn=Arial\r\n", "fn", "System", 32, "Arial"},
      {"[s]\r\n", "fn", "System", 32, "System"},
      {"[s]\r\n", "basis", "kostar01.dll", 5, "kost"},
      {"[s]\r\nk=abc\r\n", "k", "", 1, ""},
      {"[s]\r\nk=abc\r\n", "k", "", 0, ""},
      {"[s]\r\nk=abc\r\n", "k", "", 4, "abc"},
      {"[s]\r\nk=\r\n", "k", "dflt", 30, ""},
      {"[s]\r\nk =  v  w \t\r\n", "k", "", 30, "v  w"},
      {"[s]\r\nk=\"quoted\"\r\n", "k", "", 30, "\"quoted\""},
      {"[s]\r\nk=a=b;c\r\n", "k", "", 30, "a=b;c"},
      {"[s]\r\nprotokollpfad=/home/jürgen/Gebühren\r\n", "Protokollpfad", "", 79, "/home/jürgen/Gebühren"},
      {"[s]\nk=lf\nj=2\n", "k", "", 30, "lf"},
      {"[s]\rk=cr\rj=2\r", "k", "", 30, "cr"},
      {"[s]\r\nk=ab\0cd\r\n"s, "k", "", 30, "ab"},
      {"[s]\r\nk=" + std::string(100000, 'y') + "\r\n", "k", "", 256, std::string(255, 'y')},
      // the limit counts bytes, as the buffer holds them, and never splits a UTF-8 character
      {"[s]\r\nfn=" + Repeat("ü", 40) + "\r\n", "fn", "System", 32, Repeat("ü", 15)},
      {"[s]\r\nk=abcüx\r\n", "k", "", 5, "abc"},
      {"[s]\r\nk=abcüx\r\n", "k", "", 6, "abcü"},
      {"[s]\r\nk=ab€\r\n", "k", "", 3, "ab"},
      {"[s]\r\nk=ab€\r\n", "k", "", 5, "ab"},
      {"[s]\r\nk=ab€\r\n", "k", "", 6, "ab€"},
      {"[s]\r\nk=a😀b\r\n", "k", "", 5, "a"},
      {"[s]\r\nk=a😀b\r\n", "k", "", 6, "a😀"},
      {"[s]\r\n", "k", "Grüße", 4, "Gr"},
      {"[s]\r\n", "k", "Grüße", 5, "Grü"},
      // an old file's Windows-1252 bytes: every byte is one character
      {"[s]\r\nk=\xfc\xfc\xfc\r\n", "k", "", 3, "\xfc\xfc"},
      {"[s]\r\nk=" + std::string(3000, '\x80') + "\r\n", "k", "", 5, std::string(4, '\x80')},
      {"[s]\r\nbasis=" + std::string(3000, '\x80') + "\r\n", "basis", "kostar01.dll", 13, std::string(12, '\x80')},
      {"[s]\r\nprotokollpfad=/" + std::string(3000, '\xBF') + "\r\n", "protokollpfad", "", 256,
       "/" + std::string(254, '\xBF')},
      {"[s]\r\nk=Geb\xfchr\r\n", "k", "", 5, "Geb\xfc"},
      {"[s]\r\nk=ab\xe2\x82\r\n", "k", "", 4, "ab\xe2"},
      {"[s]\r\nk=\xc0\x80\xc0\x80\r\n", "k", "", 2, "\xc0"},
      {"[s]\r\nk=\xed\xa0\x80z\r\n", "k", "", 3, "\xed\xa0"},
      {"[s]\r\nk=ü\x80ü\r\n", "k", "", 4, "ü\x80"},
  };
  for (const StringRead& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file.substr(0, 80)) + " " + c.key);
    Put(c.file);
    EXPECT_EQ(Profile(path_).ReadString("s", c.key, c.defaultValue, c.bufferSize), c.expected);
  }
}

// Whatever the value's bytes, a read gives a start of the value that fits the buffer and is cut
// by less than one character; a valid UTF-8 value is cut between characters.
TEST_F(ProfileTest, StringReadsFitTheirBufferForAnyBytes) {
  // The flag says whether the piece is a complete UTF-8 character. Broken pieces can join into a
  // valid one, as \xC3 followed by \x80 does, so a false flag only means that the split check is
  // skipped.
  struct Piece {
    std::string bytes;
    bool utf8;
  };
  const Piece pieces[] = {
      {"a", true},     {"ü", true},         {"€", true},     {"😀", true},     {"\x80", false},        {"\xBF", false},
      {"\xC3", false}, {"\xE2\x82", false}, {"\xFF", false}, {"\xFC", false}, {"\xF0\x9F\x98", false}};
  // The fixed seed repeats the same values at each run of a build, so a failure can be reproduced.
  std::mt19937 random(19);
  for (int round = 0; round < 400; ++round) {
    std::string value = "x";
    bool utf8 = true;
    for (int n = std::uniform_int_distribution<int>(0, 40)(random); n > 0; --n) {
      const Piece& piece = pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
      value += piece.bytes;
      utf8 = utf8 && piece.utf8;
    }
    const size_t limit = std::uniform_int_distribution<size_t>(0, 47)(random);
    SCOPED_TRACE(testing::PrintToString(value) + " in " + std::to_string(limit + 1));
    Put("[s]\r\nk=" + value + "\r\n");
    const std::string read = Profile(path_).ReadString("s", "k", "", limit + 1);
    // Searching backwards from position 0 can match only there, so this tests that the text read
    // is a prefix of the value.
    EXPECT_EQ(value.rfind(read, 0), 0u);
    if (value.size() <= limit) {
      EXPECT_EQ(read, value);
      continue;
    }
    EXPECT_LE(read.size(), limit);
    // A character has at most 4 bytes, so one that does not fit leaves at most 3 bytes unused:
    // with a limit of 31, the result has 28 to 31 bytes.
    EXPECT_GT(read.size() + 4, limit);
    if (utf8) {
      // The first byte left out must not be a continuation byte (binary 10xxxxxx), or the cut went
      // through a character. The index is in range because the value is longer than the limit
      // here.
      EXPECT_NE(static_cast<unsigned char>(value[read.size()]) & 0xC0, 0x80) << "a character split";
    }
  }
}

// --- writes: (file bytes, call) -> (result, file bytes) -----------------------------------------

struct Write {
  // The expected bytes are those of the whole file, so a row also fails if a write touches a line
  // it should leave alone.
  std::optional<std::string> file;  // nullopt: no file
  const char* section;
  const char* key;
  std::string value;
  bool ok;
  std::string expected;  // file bytes afterwards
};

// Changing a key replaces the bytes between its "=" and the line end and nothing else. Lines that
// are added end in CR LF even in an LF file: "[a]\nx=1\n" gains "k=v\r\n". If the line before has
// no end, it gets one first, so "[a]\r\nx=1" becomes "[a]\r\nx=1\r\nk=v\r\n". In a section without
// entries, the new key goes straight below the header, above any comments.
TEST_F(ProfileTest, Writes) {
  const Write cases[] = {
      // the first write creates the file
      {std::nullopt, "intern", "firsttime", "1", true, "[intern]\r\nfirsttime=1\r\n"},
      {"", "intern", "firsttime", "1", true, "[intern]\r\nfirsttime=1\r\n"},
      // an existing key keeps its spelling; its value is all that follows the "=", blanks too
      {"[optionen]\r\nposition_x=10\r\n", "optionen", "Position_x", "25", true, "[optionen]\r\nposition_x=25\r\n"},
      {"[A]\r\n  key  =  old  ; c\r\nz=1\r\n", "a", "KEY", "new", true, "[A]\r\n  key  =new\r\nz=1\r\n"},
      {"[A]\r\n  key  =  old  \r\n", "a", "key", "new", true, "[A]\r\n  key  =new\r\n"},
      {"[a]\r\nk=\r\n", "a", "k", "v", true, "[a]\r\nk=v\r\n"},
      {"[a]\r\nk=  \r\n", "a", "k", "v", true, "[a]\r\nk=v\r\n"},
      {"[a]\r\nk=old", "a", "k", "v", true, "[a]\r\nk=v"},
      {"[a]\r\nk=old\r\n", "a", "k", "", true, "[a]\r\nk=\r\n"},
      {"[auto]\r\nauto_intervall= 500\r\n", "Auto", "Auto_Intervall", " 250", true,
       "[auto]\r\nauto_intervall= 250\r\n"},
      {"[auto]\r\nauto_intervall=\t 500 \t\r\nx=1\r\n", "auto", "auto_intervall", "1000", true,
       "[auto]\r\nauto_intervall=1000\r\nx=1\r\n"},
      {"[a]\nk =  1\nj=2\n", "a", "k", " 2 ", true, "[a]\nk = 2 \nj=2\n"},
      {"[a]\r\nk=a=b\r\n", "a", "k", "c", true, "[a]\r\nk=c\r\n"},
      // LF and CR files keep their line ends
      {"[a]\nk=1\nj=2\n", "a", "k", "3", true, "[a]\nk=3\nj=2\n"},
      {"[a]\rk=1\rj=2\r", "a", "k", "3", true, "[a]\rk=3\rj=2\r"},
      // a new key goes after the last entry of its section
      {"; top\r\n[a]\r\nx=1\r\n\r\n; c\r\n[b]\r\ny=2\r\n", "A", "Neu", "v", true,
       "; top\r\n[a]\r\nx=1\r\nNeu=v\r\n\r\n; c\r\n[b]\r\ny=2\r\n"},
      {"[a]\r\n; c\r\n\r\n[b]\r\n", "a", "k", "v", true, "[a]\r\nk=v\r\n; c\r\n\r\n[b]\r\n"},
      {"[a]\r\nx=1", "a", "k", "v", true, "[a]\r\nx=1\r\nk=v\r\n"},
      {"[a]", "a", "k", "v", true, "[a]\r\nk=v\r\n"},
      {"[a]\nx=1\n", "a", "k", "v", true, "[a]\nx=1\nk=v\r\n"},
      {"[a]\r\n;k=1\r\n", "a", "k", "2", true, "[a]\r\nk=2\r\n;k=1\r\n"},
      // a new section goes at the end
      {"[a]\r\nx=1\r\n", "b", "k", "v", true, "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"[a]\r\nx=1", "b", "k", "v", true, "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"[a]\r\nx=1\r\n; end", "b", "k", "v", true, "[a]\r\nx=1\r\n; end\r\n[b]\r\nk=v\r\n"},
      {"[a]\nx=1\n\n", "b", "k", "v", true, "[a]\nx=1\n\n[b]\r\nk=v\r\n"},
      {"k=1\r\n", "a", "k", "2", true, "k=1\r\n[a]\r\nk=2\r\n"},
      // the first of two is changed
      {"[a]\r\nk=1\r\nk=2\r\n", "a", "k", "9", true, "[a]\r\nk=9\r\nk=2\r\n"},
      {"[a]\r\n[b]\r\n[a]\r\nk=1\r\n", "a", "k", "9", true, "[a]\r\nk=9\r\n[b]\r\n[a]\r\nk=1\r\n"},
      // value bytes as they are; a C string ends at its zero byte
      {"", "protokoll", "Protokollpfad", "/home/jürgen/Gebühren", true,
       "[protokoll]\r\nProtokollpfad=/home/jürgen/Gebühren\r\n"},
      {"", "a", "k", "\"x\" ", true, "[a]\r\nk=\"x\" \r\n"},
      {"", "a", "k", "ab\0cd"s, true, "[a]\r\nk=ab\r\n"},
      {"", " a ", " k ", "v", true, "[a]\r\nk=v\r\n"},
      // zero bytes elsewhere in the file stay
      {"[a]\r\nk=1\0x\r\n\0junk\r\n"s, "a", "k", "2", true, "[a]\r\nk=2\r\n\0junk\r\n"s},
      // refused: it would add lines or could not be found again; the file stays
      {"[a]\r\nk=1\r\n", "a", "k", "2\r\n[b]", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a", "k", "2\nx=3", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a", "k=", "2", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a", ";k", "2", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a", "[k", "2", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a]", "k", "2", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "", "k", "2", false, "[a]\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "a", " ", "2", false, "[a]\r\nk=1\r\n"},
  };
  for (const Write& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file.value_or("(none)")) + " " + c.section + "/" + c.key + "=" +
                 testing::PrintToString(c.value));
    // Removes the file of the row before, so that a row with nullopt really starts without one.
    unlink(path_.c_str());
    if (c.file) Put(*c.file);
    EXPECT_EQ(Profile(path_).WriteString(c.section, c.key, c.value), c.ok);
    // A file is expected if the write succeeded or if one was there before; a refused write must
    // not create one.
    EXPECT_EQ(Get(), c.ok || c.file ? std::optional(c.expected) : std::nullopt);
    EXPECT_EQ(Others(), std::set<std::string>{});
  }
}

// A value written again and again gives the same line each time, as an OK of a dialog does.
TEST_F(ProfileTest, RewritingAValueKeepsItsLine) {
  Put("[Auto]\r\nAuto_Intervall=  500\r\nAuto_Reset= 10\r\n");
  Profile profile(path_);
  for (int i = 0; i < 3; ++i) {
    // The blank belongs to the value. Because the write replaces all that follows the "=", blanks
    // do not pile up: the two before 500 become the one of " 250" and stay one.
    ASSERT_TRUE(profile.Write(
        Profile::Batch().WriteString("Auto", "Auto_Intervall", " 250").WriteString("Auto", "Auto_Reset", " 10")));
    EXPECT_EQ(Get(), "[Auto]\r\nAuto_Intervall= 250\r\nAuto_Reset= 10\r\n") << "write " << i;
  }
  EXPECT_EQ(profile.ReadInt("auto", "auto_intervall", 3000), 250);
}

TEST_F(ProfileTest, FormattedWritesReadBack) {
  Profile profile(path_);
  ASSERT_TRUE(profile.WriteInt("font", "he", -13));
  ASSERT_TRUE(profile.WriteInt("font", "colorB", 128));
  ASSERT_TRUE(profile.WriteUnsigned("protokoll", "PF_Gesamt", 65535u));
  ASSERT_TRUE(profile.WriteUnsigned("protokoll", "Sec_Gesamt_2", 4294967295u));
  // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
  // formed from an int literal.
  ASSERT_TRUE(profile.WriteInt("font", "we", -2147483647 - 1));
  EXPECT_EQ(Get(),
            "[font]\r\nhe=-13\r\ncolorB=128\r\nwe=-2147483648\r\n"
            "[protokoll]\r\nPF_Gesamt=65535\r\nSec_Gesamt_2=4294967295\r\n");
  // The read gives the unsigned word 65523; the cast to 16 signed bits restores the -13 that was
  // written.
  EXPECT_EQ(static_cast<int16_t>(profile.ReadInt("font", "he", 17)), -13);
  EXPECT_EQ(profile.ReadInt("protokoll", "pf_gesamt", 0), 65535);
  EXPECT_EQ(profile.ReadInt("protokoll", "sec_gesamt_2", 0), 65535);
  EXPECT_EQ(profile.ReadInt("font", "we", 0), 0);  // low 16 bits of 0x80000000
}

// No cache: what one object or another program writes is seen by the next read.
TEST_F(ProfileTest, EveryReadGoesToTheFile) {
  Profile writer(path_);
  const Profile reader(path_);
  EXPECT_EQ(reader.ReadInt("tarif", "aktiv", 1), 1);
  ASSERT_TRUE(writer.WriteInt("tarif", "aktiv", 258));
  EXPECT_EQ(reader.ReadInt("tarif", "aktiv", 1), 258);
  // The outside change also switches the case of the names and the line ends, so the reader has to
  // parse the text anew and not only fetch a value from a known place.
  Put("[TARIF]\nAKTIV=3\n");
  EXPECT_EQ(reader.ReadInt("tarif", "aktiv", 1), 3);
  // Once the file is gone, the text parsed earlier must not answer any more: both kinds of read
  // fall back to their defaults.
  unlink(path_.c_str());
  EXPECT_EQ(reader.ReadInt("tarif", "aktiv", 1), 1);
  EXPECT_EQ(reader.ReadString("tarif", "basis", "kostar01.dll", 13), "kostar01.dll");
  EXPECT_EQ(reader.Path(), path_);
}

// Bytes this process has read and written so far, as the kernel counts them.
struct IoCount {
  // The -1 stays if the kernel's counts cannot be read, and tests that depend on them skip
  // themselves on it.
  long long read = -1, written = -1;
};
// The rchar and wchar counts include bytes served from the page cache, so reading a file again
// shows up even if the disk is not touched.
IoCount ProcessIo() {
  IoCount count;
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") count.read = value;
    if (name == "wchar:") count.written = value;
  }
  return count;
}

// Within one tick of the file system's clock a change can keep size and times: a file changed a
// moment ago is read again at every use.
TEST_F(ProfileTest, ChangeAtOnceAfterARead) {
  const Profile reader(path_);
  // The digit is taken modulo 10 so that the file keeps its size, and Put keeps its inode. Only
  // the content is then sure to differ, and a reader relying on size and times alone could return
  // the old digit.
  for (int round = 0; round < 20; ++round) {
    Put("[a]\r\nk=" + std::to_string(round % 10) + "\r\n");
    ASSERT_EQ(reader.ReadInt("a", "k", 99), round % 10);
    Put("[a]\r\nk=" + std::to_string((round + 1) % 10) + "\r\n");
    ASSERT_EQ(reader.ReadInt("a", "k", 99), (round + 1) % 10) << round;
  }
}

// The parsed file is reused while the file is unchanged on disk, and every kind of change is seen
// by the next read, also once the file has settled.
TEST_F(ProfileTest, ParsedFileIsReusedUntilTheFileChanges) {
  if (ProcessIo().read < 0) GTEST_SKIP() << "no I/O counts in /proc/self/io";
  // At about 1 MiB, a single reading of the file stands out clearly from the other bytes the
  // process reads.
  const std::string big = "[a]\r\nk=1\r\n; " + std::string(1 << 20, 'c') + "\r\n";
  // Copies the access and modification times. The change time cannot be set this way and moves on
  // with the call, so it still tells of a change that the other times hide.
  auto sameTimes = [](const std::string& from, const std::string& to) {
    struct stat st {};
    ASSERT_EQ(stat(from.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
  };
  // Every file starts with k=1, and each case changes it in its own way. The expected 99 is the
  // default, for a path that no longer leads to a readable file.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    int expected;
  } cases[] = {
      {"in place, same size", [](const std::string& p) { Put(p, "[a]\r\nk=2\r\n"); }, 2},
      {"in place, same size, old times put back",
       [&](const std::string& p) {
         Put(p + ".old", "");
         sameTimes(p, p + ".old");
         Put(p, "[a]\r\nk=3\r\n");
         sameTimes(p + ".old", p);
         unlink((p + ".old").c_str());
       },
       3},
      {"renamed over, same size and times",
       [&](const std::string& p) {
         Put(p + ".new", "[a]\r\nk=4\r\n");
         sameTimes(p, p + ".new");
         ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
       },
       4},
      {"other size", [](const std::string& p) { Put(p, "[a]\r\nk=55\r\n"); }, 55},
      {"removed", [](const std::string& p) { unlink(p.c_str()); }, 99},
      {"made a folder", [](const std::string& p) { unlink(p.c_str()), mkdir(p.c_str(), 0755); }, 99},
  };
  // Each case has its own folder and its own Profile, which has read the file once already. All
  // the files can thus settle during the one sleep below, not one after the other.
  std::vector<std::unique_ptr<Profile>> profiles;
  for (const Case& c : cases) {
    std::string folder = folder_ + "/" + std::to_string(profiles.size());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Put(folder + "/kostlupe.ini", "[a]\r\nk=1\r\n");
    profiles.push_back(std::make_unique<Profile>(folder + "/kostlupe.ini"));
    ASSERT_EQ(profiles.back()->ReadInt("a", "k", 99), 1) << c.name;
  }
  Put(big);
  const Profile reader(path_);
  ASSERT_EQ(reader.ReadInt("a", "k", 99), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the files settle

  IoCount before = ProcessIo();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(reader.ReadInt("a", "k", 99), 1);
  // The bound of about 2 MiB allows for one more reading after the file has settled; a hundred
  // readings would come to about 100 MiB.
  EXPECT_LT(ProcessIo().read - before.read, static_cast<long long>(big.size()) * 2);  // read at most once
  before = ProcessIo();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(reader.ReadString("a", "k", "", 10), "1");
  // The file has been read in its settled state, so now not even one reading fits the bound. What
  // remains is room for reading /proc/self/io itself. ReadString has to use the same parsed text
  // as ReadInt.
  EXPECT_LT(ProcessIo().read - before.read, 100000);  // not read again

  for (size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // This read makes sure that the parsed text is in hand just before the change, so the next
    // read has to notice the change by itself.
    ASSERT_EQ(profiles[i]->ReadInt("a", "k", 99), 1);
    cases[i].change(profiles[i]->Path());
    EXPECT_EQ(profiles[i]->ReadInt("a", "k", 99), cases[i].expected);
  }
}

// A program started right after the file was written reads it once, not at every use: the file
// settles within a few ticks of the kernel's clock, long before a second has passed.
TEST_F(ProfileTest, FileWrittenAMomentAgoSettlesSoon) {
  if (ProcessIo().read < 0) GTEST_SKIP() << "no I/O counts in /proc/self/io";
  const std::string big = "[a]\r\nk=1\r\n[b]\r\n" + std::string(1 << 20, 'c') + "=x\r\n";
  Put(big);
  // Well under a second: a reader that trusted a file only after a full second would read it at
  // every one of the 36 uses and exceed the bound below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Profile reader(path_);
  IoCount before = ProcessIo();
  for (int i = 0; i < 36; ++i) ASSERT_EQ(reader.ReadInt("a", "k", 99), 1);
  EXPECT_LT(ProcessIo().read - before.read, static_cast<long long>(big.size()) * 2);  // read once
}

// A symbolic link pointed at another file of the same size and times is seen at once.
TEST_F(ProfileTest, RetargetedLinkIsSeen) {
  Put(folder_ + "/one.ini", "[a]\r\nk=1\r\n");
  Put(folder_ + "/two.ini", "[a]\r\nk=2\r\n");
  // The link text is relative, so it is resolved in the folder that holds the link, not in the
  // working directory of the test.
  ASSERT_EQ(symlink("one.ini", path_.c_str()), 0);
  const Profile reader(path_);
  ASSERT_EQ(reader.ReadInt("a", "k", 0), 1);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink("two.ini", path_.c_str()), 0);
  // Both files are 10 bytes long, so the size does not tell them apart; the reader has to look at
  // the file the link leads to now.
  EXPECT_EQ(reader.ReadInt("a", "k", 0), 2);
}

// The keys of one operation go in one replace, with the bytes of the same writes made one after
// the other; a refused entry is left out as a single write would refuse it.
TEST_F(ProfileTest, BatchWritesAsTheSameWritesOneByOne) {
  struct Entry {
    const char* section;
    const char* key;
    std::string value;
  };
  struct Case {
    std::optional<std::string> file;
    std::vector<Entry> entries;
    bool ok;
  } cases[] = {
      {std::nullopt,
       {{"Protokoll", "PF_Gesamt", "36"}, {"Protokoll", "Sec_Gesamt_1", "200"}, {"Protokoll", "Sec_Gesamt_2", "0"}},
       true},
      {"[protokoll]\r\nsec_gesamt_2=1\r\npf_gesamt=9\r\n[optionen]\r\nx=1",
       {{"Protokoll", "PF_Gesamt", "36"}, {"Protokoll", "Sec_Gesamt_1", "200"}, {"Protokoll", "Sec_Gesamt_2", "0"}},
       true},
      {"[optionen]\nposition_x=1\n", {{"optionen", "Position_x", "-5"}, {"optionen", "Position_y", "700"}}, true},
      {"; c\r\n", {{"a", "k", "1"}, {"b", "k", "2"}, {"a", "j", "3"}, {"A", "K", "4"}}, true},
      {"[a]\r\nk=1\r\n", {{"a", "k", "2\r\nx"}, {"a", "j", "ab\0cd"s}, {"a]", "k", "3"}, {"a", "m", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file.value_or("(none)")));
    unlink(path_.c_str());
    if (c.file) Put(*c.file);
    // The results of the single writes are ignored on purpose, since some entries are meant to be
    // refused. What counts is the file they leave, which is the expectation for the batch.
    for (const Entry& e : c.entries) Profile(path_).WriteString(e.section, e.key, e.value);
    std::optional<std::string> oneByOne = Get();
    unlink(path_.c_str());
    if (c.file) Put(*c.file);
    Profile::Batch batch;
    for (const Entry& e : c.entries) batch.WriteString(e.section, e.key, e.value);
    // One refused entry makes the result false although the others are written: in the last case
    // the value with a line break and the section "a]" are dropped, while j and m still arrive.
    EXPECT_EQ(Profile(path_).Write(batch), c.ok);
    EXPECT_EQ(Get(), oneByOne);
    EXPECT_EQ(Others(), std::set<std::string>{});
  }
}

TEST_F(ProfileTest, BatchIsOneReplace) {
  if (ProcessIo().written < 0) GTEST_SKIP() << "no I/O counts in /proc/self/io";
  Put("[a]\r\nk=1\r\n; " + std::string(1 << 20, 'c') + "\r\n");
  Profile profile(path_);
  IoCount before = ProcessIo();
  ASSERT_TRUE(
      profile.Write(Profile::Batch().WriteInt("a", "x", 1).WriteUnsigned("a", "y", 2).WriteString("b", "z", "3")));
  // The file holds a little over 1 MiB. One replacement writes that much once and stays below 2
  // MiB, while three separate writes would come to more than 3 MiB.
  long long written = ProcessIo().written - before.written;
  EXPECT_GT(written, 1 << 20);
  EXPECT_LT(written, 2 << 20);
  EXPECT_EQ(profile.ReadInt("a", "x", 0) + profile.ReadInt("a", "y", 0) + profile.ReadInt("b", "z", 0), 6);
}

// A program watching the settings file sees each write as one event: the new file moved in place.
TEST_F(ProfileTest, WatcherSeesOneEventPerWrite) {
  Put("[a]\r\nk=1\r\n");
  Profile profile(path_);
  // Without blocking, read returns -1 as soon as no event is left, which ends the loop below; a
  // blocking descriptor would wait there forever.
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The folder is watched and not the file, because a watch on the file would stay with the old
  // inode after the first replacement.
  ASSERT_GE(inotify_add_watch(watch, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY), 0);
  ASSERT_TRUE(profile.Write(Profile::Batch().WriteInt("a", "k", 2).WriteInt("a", "j", 3)));
  ASSERT_TRUE(profile.WriteInt("a", "k", 4));
  std::vector<uint32_t> events;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      // The folder also reports the writing of the temporary file; the name filter leaves only
      // what happens to the settings file itself.
      if (event->len && std::string(event->name) == "kostlupe.ini") events.push_back(event->mask);
      // Events have different lengths: the header is followed by len bytes of name, padding
      // included.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  // One move for the batch of two keys and one for the single write. An IN_MODIFY or
  // IN_CLOSE_WRITE here would mean that the settings file was written in place.
  EXPECT_EQ(events, (std::vector<uint32_t>{IN_MOVED_TO, IN_MOVED_TO}));
}

// --- the file system ----------------------------------------------------------------------------

TEST_F(ProfileTest, FolderAsPathGivesDefaultsAndLosesWrites) {
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  Profile profile(path_);
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 5);
  EXPECT_EQ(profile.ReadString("a", "k", "d", 10), "d");
  EXPECT_FALSE(profile.WriteString("a", "k", "v"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The folder has to survive the refused write, and no temporary file may be left beside it.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Others(), std::set<std::string>{});
}

TEST_F(ProfileTest, FifoAsPathDoesNotHang) {
  // Opening a FIFO for reading normally blocks until a writer opens the other end, and there is
  // none here, so a plain open in Profile would hang the test.
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  Profile profile(path_);
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 5);
  EXPECT_FALSE(profile.WriteString("a", "k", "v"));
  EXPECT_EQ(Others(), std::set<std::string>{});
}

TEST_F(ProfileTest, MissingFolderLosesWrites) {
  Profile profile(folder_ + "/nowhere/kostlupe.ini");
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 5);
  EXPECT_FALSE(profile.WriteString("a", "k", "v"));
}

TEST_F(ProfileTest, UnreadableFileGivesDefaultsAndIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Put("[a]\r\nk=1\r\n");
  // The owner may write the file but not read it. The folder would still allow a replacement, but
  // that would lose the entries that could not be read, so the write has to be refused.
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  Profile profile(path_);
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 5);
  EXPECT_FALSE(profile.WriteString("a", "j", "2"));
  // Get needs read permission to show that the old bytes are still there.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  EXPECT_EQ(Get(), "[a]\r\nk=1\r\n");
  EXPECT_EQ(Others(), std::set<std::string>{});
}

TEST_F(ProfileTest, ReadOnlyFolderLosesWritesAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
  Put("[a]\r\nk=1\r\n");
  // The file itself stays writable, but nothing can be created or renamed in the folder. The write
  // has to fail and must not fall back to changing the file in place.
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  Profile profile(path_);
  EXPECT_FALSE(profile.WriteString("a", "k", "2"));
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 1);
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  EXPECT_EQ(Get(), "[a]\r\nk=1\r\n");
  EXPECT_EQ(Others(), std::set<std::string>{});
}

// The settings are the user's alone, whatever the umask lets others have: a new file is made for
// the owner only, a rewrite keeps a stricter mode and takes away what others were given.
TEST_F(ProfileTest, SettingsFileIsTheOwnersAlone) {
  const struct {
    std::optional<mode_t> before;  // nothing: no file yet
    mode_t after;
  } cases[] = {{std::nullopt, 0600}, {0600, 0600}, {0644, 0600}, {0640, 0600},
               {0604, 0600},         {0666, 0600}, {0400, 0400}, {0700, 0600}};
  const mode_t oldMask = umask(022);
  for (const auto& c : cases) {
    unlink(path_.c_str());
    if (c.before) {
      Put("[a]\r\nk=1\r\n");
      ASSERT_EQ(chmod(path_.c_str(), *c.before), 0);
    }
    EXPECT_TRUE(Profile(path_).WriteInt("a", "k", 2));
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (c.before ? *c.before : 0);
  }
  umask(oldMask);
}

// A temporary file left by a killed writer confuses no read and is gone after the next write; a
// symbolic link in its place is removed, never written through.
TEST_F(ProfileTest, LeftoverTemporaryFile) {
  Put("[a]\r\nk=1\r\n");
  // A half-written text without a line end, as an interrupted writer would leave it; its value
  // differs from the one in the settings file, so a read of the wrong file would show.
  Put(path_ + ".tmp", "[a]\r\nk=half");
  Profile profile(path_);
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 1);
  ASSERT_TRUE(profile.WriteInt("a", "k", 2));
  EXPECT_EQ(Get(), "[a]\r\nk=2\r\n");
  EXPECT_EQ(Others(), std::set<std::string>{});

  const std::string victim = folder_ + "/victim";
  Put(victim, "keep");
  // Opening the temporary name for writing without removing it first would follow this link and
  // overwrite the other file.
  ASSERT_EQ(symlink(victim.c_str(), (path_ + ".tmp").c_str()), 0);
  ASSERT_TRUE(profile.WriteInt("a", "k", 3));
  EXPECT_EQ(Get(victim), "keep");
  EXPECT_EQ(Get(), "[a]\r\nk=3\r\n");
  EXPECT_EQ(Others(), std::set<std::string>{"victim"});
}

// A settings file that is a symbolic link stays one: the write replaces the link's final target,
// with the temporary file beside that target.
TEST_F(ProfileTest, WritesGoThroughSymbolicLinks) {
  struct Case {
    const char* name;
    // A leading "@" stands for the test's folder and makes the link absolute; other texts are used
    // as they are.
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it names, in order
    std::string target;                                      // the file that gets the text
    bool existing;
  } cases[] = {
      {"absolute", {{"kostlupe.ini", "@/elsewhere/real.ini"}}, "elsewhere/real.ini", true},
      {"relative", {{"kostlupe.ini", "elsewhere/real.ini"}}, "elsewhere/real.ini", true},
      {"chain", {{"kostlupe.ini", "hop.ini"}, {"hop.ini", "elsewhere/real.ini"}}, "elsewhere/real.ini", true},
      {"dangling", {{"kostlupe.ini", "elsewhere/new.ini"}}, "elsewhere/new.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one folder, so the links and files of the case before have to go first.
    ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'/*").c_str()), 0);
    ASSERT_EQ(mkdir((folder_ + "/elsewhere").c_str(), 0755), 0);
    const std::string target = folder_ + "/" + c.target;
    if (c.existing) Put(target, "[a]\r\nk=1\r\n");
    for (const auto& [link, named] : c.links) {
      std::string text = named.front() == '@' ? folder_ + named.substr(1) : named;
      ASSERT_EQ(symlink(text.c_str(), (folder_ + "/" + link).c_str()), 0);
    }
    Profile profile(path_);
    ASSERT_TRUE(profile.WriteInt("a", "k", 2));
    EXPECT_EQ(profile.ReadInt("a", "k", 0), 2);
    EXPECT_EQ(Get(target), "[a]\r\nk=2\r\n");
    for (const auto& [link, named] : c.links) {
      struct stat st {};
      // lstat looks at the link itself. If a write had put a regular file in place of a link, stat
      // could not tell, since it follows links.
      ASSERT_EQ(lstat((folder_ + "/" + link).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    std::set<std::string> left;
    // The whole tree is searched, so a temporary file would be found beside the link as well as
    // beside the target. For the chain, just real.ini, kostlupe.ini and hop.ini may be left.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (!entry.is_directory()) left.insert(entry.path().filename().string());
    }
    std::set<std::string> expected{std::filesystem::path(target).filename().string()};
    for (const auto& link : c.links) expected.insert(link.first);
    EXPECT_EQ(left, expected);
  }
}

TEST_F(ProfileTest, LoopOfLinksLosesWritesAndKeepsTheLinks) {
  // The two links name each other, so following them never reaches a file: reads give the default,
  // and a write has no target to replace.
  ASSERT_EQ(symlink("other.ini", path_.c_str()), 0);
  ASSERT_EQ(symlink("kostlupe.ini", (folder_ + "/other.ini").c_str()), 0);
  Profile profile(path_);
  EXPECT_EQ(profile.ReadInt("a", "k", 5), 5);
  EXPECT_FALSE(profile.WriteInt("a", "k", 2));
  struct stat st {};
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Others(), std::set<std::string>{"other.ini"});
}

// Runs body in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  // _exit ends the child without the exit handlers and static destructors it inherited from the
  // test process, which would otherwise run a second time.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // This is the raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS; 0
  // stands for a normal exit with code 0.
  return status;
}

// A write that fails half way (here the file size limit stands in for a full disk) is lost and
// leaves the old file and no temporary file.
TEST_F(ProfileTest, FailedWriteKeepsTheOldFile) {
  const std::string old = "[a]\r\nk=1\r\n; " + std::string(3000, 'c') + "\r\n";
  Put(old);
  int status = InChild([this] {
    // By default the signal would kill the child at the limit; ignored, it lets the write fail
    // with an error that Profile can handle. Signal setting and limit hold for a whole process, so
    // they are made in the child only.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    Profile profile(path_);
    // The value of 8000 bytes cannot fit under the limit of 4096, but the old file of 3014 bytes
    // with "j=2" and its line end added comes to 3019 and does. The second write thus shows that
    // the same object still works after a failure.
    bool big = profile.WriteString("a", "k", std::string(8000, 'v'));
    bool small = profile.WriteString("a", "j", "2");
    return !big && small ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // k still has its old value, and j stands after the last entry, before the comment.
  EXPECT_EQ(Get(), "[a]\r\nk=1\r\nj=2\r\n; " + std::string(3000, 'c') + "\r\n");
  EXPECT_EQ(Others(), std::set<std::string>{});
}

// A writer killed at any moment leaves the old or the new file, whole.
TEST_F(ProfileTest, KillDuringWrites) {
  // The two values have the same length but no byte in common, so a mixture of an old and a new
  // file cannot pass for either.
  const std::string first(1 << 20, 'a');
  const std::string second(1 << 20, 'b');
  Put("; keep\r\n[a]\r\nbefore=1\r\nbig=" + first + "\r\nafter=2\r\n");
  // Seeded differently at each run, so that the kill falls at other moments; the trace below
  // records the delay for a failing round.
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 8; ++round) {
    int delayUs = std::uniform_int_distribution<int>(0, 40000)(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(delayUs) + " us");
    pid_t pid = fork();
    if (pid == 0) {
      Profile profile(path_);
      // The loop has no end: the child writes until it is killed and never returns into the test
      // code.
      for (int i = 0;; ++i) profile.WriteString("a", "big", i % 2 == 0 ? second : first);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(pid, SIGKILL);
    // Waiting for the child makes sure that it is gone, so the file cannot change while it is
    // being checked.
    waitpid(pid, nullptr, 0);

    Profile profile(path_);
    // The extra byte is for the terminating zero; without it the value would come back one
    // character short and equal neither of the two.
    std::string big = profile.ReadString("a", "big", "", first.size() + 1);
    EXPECT_TRUE(big == first || big == second);
    EXPECT_EQ(profile.ReadInt("a", "before", 0), 1);
    EXPECT_EQ(profile.ReadInt("a", "after", 0), 2);
    std::optional<std::string> text = Get();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "; keep\r\n[a]\r\nbefore=1\r\nbig=" + big + "\r\nafter=2\r\n");
    // The next write has to succeed whatever the killed one left behind, and to clear away its
    // temporary file.
    ASSERT_TRUE(profile.WriteString("a", "big", first));
    EXPECT_EQ(Others(), std::set<std::string>{});
  }
}

// Two copies of the program writing at the same time lose none of each other's writes.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  // Each write reads the file, changes one key and replaces the whole file. Without exclusion
  // between the processes, one of them could replace the file from an older copy and undo the key
  // the other has just written.
  auto writer = [this](const char* key) {
    return [this, key] {
      Profile profile(path_);
      for (int i = 1; i <= 200; ++i) {
        if (!profile.WriteInt("a", key, i)) return 1;
      }
      return 0;
    };
  };
  // Forked here directly because InChild waits for its child to end: the first writer has to be
  // running already while the second one works.
  pid_t one = fork();
  if (one == 0) _exit(writer("one")());
  int status = InChild(writer("two"));
  int statusOne = 0;
  waitpid(one, &statusOne, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(statusOne, 0);
  Profile profile(path_);
  // Both keys have to hold their final value. A replacement made from an old copy at the end would
  // leave one of them below 200.
  EXPECT_EQ(profile.ReadInt("a", "one", 0), 200);
  EXPECT_EQ(profile.ReadInt("a", "two", 0), 200);
  EXPECT_EQ(Others(), std::set<std::string>{});
}

}  // namespace
}  // namespace kl
