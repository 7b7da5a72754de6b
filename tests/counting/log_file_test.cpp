/*
 * Drives the log writer and the viewer's reader against real files in a throwaway folder,
 * comparing bytes on disk, message texts and listed lines exactly. A fixture owns the folder, and
 * value-parameterised tests built on it run tables of first lines, refused paths and special files
 * through the same checks. In the usual path a test prepares a file, calls AppendRun, then reads
 * the raw bytes back or lists them through ReadForViewer. Umask, file size limit and signal
 * handling belong to the whole process, so a test that changes one has to put it back before the
 * next runs.
 */
#include "counting/log_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_header.h"

namespace kl {
namespace {

namespace fs = std::filesystem;
using test::kLogHeaderBytes;
using test::kLogHeaderEntries;

const char kStart[] = "> Mo 01.07.1996 14:05:09\t\t\t(manuell)";
const char kEnd[] = "  Mo 01.07.1996 14:05:44\t0.24 DM\t00:35\tRegion Grün";
// The same run as kStart and kEnd, but as it lies on disk: each line ends in CR LF and ü is the
// single byte FC of Windows-1252, while the strings above are UTF-8.
const std::string kRunBytes =
    "> Mo 01.07.1996 14:05:09\t\t\t(manuell)\r\n"
    "  Mo 01.07.1996 14:05:44\t0.24 DM\t00:35\tRegion Gr\xFCn\r\n";

// Ends in the carriage return that separates the message from its cause, so a test appends the
// cause to get the full text.
const char kCannotOpen[] = "Fehler: Kann Protokolldatei nicht öffnen.\r";
const char kWrongVersion[] =
    "Fehler: Diese Protokolldatei kann von dieser Version von Kostenlupe nicht gelesen "
    "werden.\rLöschen Sie die Datei oder benennen Sie sie um.";
const char kViewerNotFound[] = "Fehler:\tDatei nicht gefunden oder noch leer.";
// Three list entries, in the order the viewer shows them. The path comes before them as an entry
// of its own, which the tests add.
const std::vector<std::string> kViewerOlder = {
    "Fehler:\tDie Protokolldatei wurde von einer älteren Version von Kostenlupe erzeugt.",
    "\tDieses Format wird von der vorliegenden Version nicht mehr gelesen.",
    "\tLöschen Sie die Datei oder benennen Sie sie um.",
};
const char kViewerNewer[] = "Fehler:\tFür diese Protokolldatei benötigen Sie eine aktuelle Version von Kostenlupe.";

// Binary mode keeps CR LF and the Windows-1252 bytes untouched. A file that can't be opened gives
// an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so it is flushed and closed before the function returns and the code
// under test sees the complete file. Existing content is replaced.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Changes A to Z and leaves other bytes alone, whatever the locale, so the two UTF-8 bytes of "Ä"
// survive. This matches how the viewer is expected to write paths.
std::string AsciiLower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return text;
}

// The lines the viewer would show.
std::vector<std::string> Viewed(const LogFile& log) {
  const ViewerRead read = log.ReadForViewer();
  std::vector<std::string> lines;
  // Line is asked by index, and each result is stored as a string of its own, so the list stays
  // valid after the read result is gone.
  for (size_t i = 0; i < read.lines.Count(); ++i) lines.emplace_back(read.lines.Line(i));
  return lines;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X in this array, so it has to be writable. The capitals in the name
    // make the lower-casing of the viewer's paths visible in the folder part too.
    char pattern[] = "/tmp/kl-LOG-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (const auto& entry :
         fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored)) {
      // A test may have taken all permissions from a folder. Opening it here, before the iterator
      // steps on, lets the walk descend into it and remove_all delete what it holds.
      if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Names and sizes below a folder: what "nothing written" compares.
std::map<std::string, uintmax_t> Tree(const std::string& folder) {
  std::map<std::string, uintmax_t> tree;
  std::error_code ignored;
  for (const auto& entry :
       fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ignored)) {
    // Folders count as 0, so a new folder shows up by its name and a changed file by its size. A
    // folder that can't be entered is listed without its contents, alike before and after.
    tree[entry.path()] = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
  }
  return tree;
}

class LogFileTest : public ::testing::Test {
 protected:
  // A failed mkdtemp leaves the path empty, and At would then yield names directly under the root,
  // such as "/kostlupe.log". The assertion ends the test before its body runs.
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
  std::string At(const std::string& relative) const { return dir_.Path() + "/" + relative; }

  TempFolder dir_;
};

TEST_F(LogFileTest, NewFileHoldsHeaderAndRunInWindows1252) {
  const LogFile log(At("kostlupe.log"));
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(ReadBytes(At("kostlupe.log")), kLogHeaderBytes + kRunBytes);
}

TEST_F(LogFileTest, LaterRunsFollowWithoutASecondHeader) {
  const LogFile log(At("kostlupe.log"));
  const char otherStart[] = "> Di 02.07.1996 08:00:00\t\t\t(auto: Fax)";
  const char otherEnd[] = "  Di 02.07.1996 09:02:03\t2.34 DM\t1:02:03\tCity/Nahbereich";
  ASSERT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  ASSERT_EQ(log.AppendRun(otherStart, otherEnd), std::nullopt);
  // The header appears once and each run adds its two lines after the earlier ones, so the second
  // append must not rewrite what the first left.
  EXPECT_EQ(ReadBytes(At("kostlupe.log")), kLogHeaderBytes + kRunBytes + otherStart + "\r\n" + otherEnd + "\r\n");
  EXPECT_EQ(Viewed(log), Concat(kLogHeaderEntries, {kStart, kEnd, otherStart, otherEnd}));
}

TEST_F(LogFileTest, MissingFolderIsCreatedOneLevelDeep) {
  const LogFile log(At("neu/kostlupe.log"));
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(ReadBytes(At("neu/kostlupe.log")), kLogHeaderBytes + kRunBytes);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits. A missing
  // file gives 0, which matches none of the expected modes.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The log holds the household's calls: the program makes it, and its folder, for the user alone,
// and closes a log of the user's that an older version left open to others. A log of another
// owner (one root writes to) keeps its mode.
TEST_F(LogFileTest, LogAndItsFolderAreTheOwnersAlone) {
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    const char* relative;
    mode_t before;  // 0: no log yet
    bool otherOwner;
    mode_t after;
  } cases[] = {
      {"new", "kostlupe.log", 0, false, 0600},       {"new in a new folder", "neu/kostlupe.log", 0, false, 0600},
      {"open to all", "alt.log", 0644, false, 0600}, {"open to the group", "gruppe.log", 0660, false, 0600},
      {"private", "privat.log", 0600, false, 0600},  {"read-only for others", "fremd.log", 0644, true, 0644},
  };
  // With a fixed mask of 022, a file created with 0666 would end up as 0644 and fail the check.
  // Under a stricter mask inherited from the caller, such as 077, the same file would pass by
  // luck.
  const mode_t oldMask = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && geteuid() != 0) continue;  // only root writes to another's file
    const std::string path = At(c.relative);
    if (c.before != 0) {
      WriteBytes(path, kLogHeaderBytes);
      // The mode is set explicitly because the mask also applies to the file just written: 0660
      // would otherwise come out as 0644.
      ASSERT_EQ(chmod(path.c_str(), c.before), 0);
      if (c.otherOwner) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
      }
    }
    EXPECT_EQ(LogFile(path).AppendRun(kStart, kEnd), std::nullopt);
    EXPECT_EQ(ReadBytes(path), kLogHeaderBytes + kRunBytes);
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << ModeOf(path);
  }
  umask(oldMask);
  EXPECT_EQ(ModeOf(At("neu")), 0700u) << std::oct << ModeOf(At("neu"));
}

// One first line and what both sides make of it. For a refused line, viewerError holds the entries
// that follow the path.
struct VersionCase {
  const char* name;
  const char* firstLine;
  bool accepted;
  std::vector<std::string> viewerError;  // after the path; empty when accepted
};

// GoogleTest finds this overload by argument type and prints the case's name in its reports.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary folder of the base fixture with the parameter that TEST_P needs.
class LogVersionTest : public LogFileTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LogVersionTest, WriterAndViewerCheckTheFirstLine) {
  const std::string path = At("kostlupe.log");
  // The first five bytes of the header are its version line with CR LF. Swapping them alone leaves
  // the rest of the header valid, so the outcome depends on the first line.
  const std::string old = std::string(GetParam().firstLine) + "\r\n" + kLogHeaderBytes.substr(5);
  WriteBytes(path, old);
  const LogFile log(path);
  const std::optional<LogMessage> message = log.AppendRun(kStart, kEnd);
  if (GetParam().accepted) {
    EXPECT_EQ(message, std::nullopt);
    EXPECT_EQ(ReadBytes(path), old + kRunBytes);
    // The header entries are the same for each accepted version, because the first line is checked
    // but not listed.
    EXPECT_EQ(Viewed(log), Concat(kLogHeaderEntries, {kStart, kEnd}));
  } else {
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text, kWrongVersion);
    EXPECT_EQ(message->caption, path);
    EXPECT_EQ(message->icon, MessageIcon::Information);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(Viewed(log), Concat({AsciiLower(path)}, GetParam().viewerError));
  }
}

// The message does not follow from a plain comparison with 257: 258 is larger and still reported
// as older, while 513 and -1 are reported as newer. Leading blanks and text after the number are
// accepted, and a line without a number counts as older.
const VersionCase kVersionCases[] = {
    {"One", "1", true, {}},
    {"V256", "256", true, {}},
    {"V257", "257", true, {}},
    {"V257WithText", " 257 Kostenlupe", true, {}},
    {"Zero", "0", false, kViewerOlder},
    {"Two", "2", false, kViewerOlder},
    {"V258", "258", false, kViewerOlder},
    {"NoNumber", "Protokoll", false, kViewerOlder},
    {"V513", "513", false, {kViewerNewer}},
    {"Negative", "-1", false, {kViewerNewer}},
};

// The names become part of the test names, so they must be unique and use letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Versions, LogVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing file of zero bytes is not treated as a new log: the writer adds no header and leaves
// it empty.
TEST_F(LogFileTest, EmptyFileIsRefusedAsAnOlderFormat) {
  WriteBytes(At("kostlupe.log"), "");
  const LogFile log(At("kostlupe.log"));
  const std::optional<LogMessage> message = log.AppendRun(kStart, kEnd);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, kWrongVersion);
  EXPECT_EQ(ReadBytes(At("kostlupe.log")), "");
  EXPECT_EQ(Viewed(log), Concat({AsciiLower(At("kostlupe.log"))}, kViewerOlder));
}

// A situation in which the writer must give up. prepare builds it inside the temporary folder, and
// needsPermissionBits marks cases that have no effect for root.
struct RefusedCase {
  const char* name;  // of the test
  void (*prepare)(const std::string& dir);
  const char* path;  // below the temporary folder
  const char* text;
  bool needsPermissionBits;
};

void Nothing(const std::string&) {}
void MakeFolder(const std::string& dir) { fs::create_directory(dir + "/ordner"); }
void MakeFile(const std::string& dir) { WriteBytes(dir + "/datei", "x"); }
// The header is written first and the mode set afterwards, since a mode such as 0400 would stop
// the write itself.
void MakeLog(const std::string& dir, mode_t mode) {
  WriteBytes(dir + "/kostlupe.log", kLogHeaderBytes);
  chmod((dir + "/kostlupe.log").c_str(), mode);
}
// Writable but not readable. Appending is still refused, since the writer has to check the first
// line before it adds anything.
void MakeUnreadableLog(const std::string& dir) { MakeLog(dir, 0200); }
void MakeReadOnlyLog(const std::string& dir) { MakeLog(dir, 0400); }
void MakeClosedFolder(const std::string& dir) {
  fs::create_directory(dir + "/zu");
  WriteBytes(dir + "/zu/kostlupe.log", kLogHeaderBytes);
  chmod((dir + "/zu").c_str(), 0);
}

// The wording separates failing to create ("anlegen") from failing to open ("öffnen"). One missing
// folder level is made, two are refused. The long name has 3 × 85 + 4 = 259 bytes, beyond the 255
// that common file systems allow for one name.
const RefusedCase kRefusedCases[] = {
    {"TwoMissingLevels", Nothing, "a/b/kostlupe.log",
     "Fehler: Kann Protokolldatei nicht anlegen.\rPfad nicht gefunden.", false},
    {"FolderAsLog", MakeFolder, "ordner",
     "Fehler: Kann Protokolldatei nicht öffnen.\rZugriff "
     "verweigert.",
     false},
    {"FileInTheFoldersPlace", MakeFile, "datei/kostlupe.log",
     "Fehler: Kann Protokolldatei nicht anlegen.\rZugriff verweigert.", false},
    {"NoReadPermission", MakeUnreadableLog, "kostlupe.log",
     "Fehler: Kann Protokolldatei nicht öffnen.\rZugriff verweigert.", true},
    {"NoWritePermission", MakeReadOnlyLog, "kostlupe.log",
     "Fehler: Kann Protokolldatei nicht öffnen.\rZugriff verweigert.", true},
    {"FolderWithoutSearchPermission", MakeClosedFolder, "zu/kostlupe.log",
     "Fehler: Kann Protokolldatei nicht öffnen.\rZugriff verweigert.", true},
    {"NameLongerThanTheFileSystemTakes", Nothing,
     "kostenlupe-protokoll-mit-einem-namen-der-laenger-ist-als-jedes-dateisystem-ihn-nimmt-"
     "kostenlupe-protokoll-mit-einem-namen-der-laenger-ist-als-jedes-dateisystem-ihn-nimmt-"
     "kostenlupe-protokoll-mit-einem-namen-der-laenger-ist-als-jedes-dateisystem-ihn-nimmt-.log",
     "Fehler: Kann Protokolldatei nicht öffnen.\rPfad zu lang.", false},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class LogRefusedTest : public LogFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LogRefusedTest, StopMessageAndNothingWritten) {
  const RefusedCase& c = GetParam();
  if (c.needsPermissionBits && geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  c.prepare(dir_.Path());
  const std::string path = At(c.path);
  // Taken after prepare, so the comparison shows what AppendRun alone changed. With
  // "a/b/kostlupe.log" it also proves that no folder "a" was left behind.
  const auto before = Tree(dir_.Path());
  const std::optional<LogMessage> message = LogFile(path).AppendRun(kStart, kEnd);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->text, c.text);
  EXPECT_EQ(message->caption, path);
  EXPECT_EQ(message->icon, MessageIcon::Stop);
  EXPECT_EQ(Tree(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, LogRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The longest folder the settings hold (255 bytes) with a file name: written and read like any.
TEST_F(LogFileTest, LongPathsAreWrittenAndRead) {
  std::string folder = "Gebühren ";
  while (folder.size() < 255 - dir_.Path().size() - 1) folder += folder.size() < 60 ? "ü" : "x";
  const std::string path = At(folder + "/kostlupe.log");
  // 13 is the length of "/kostlupe.log", which makes 268 bytes in all.
  ASSERT_EQ(path.size(), 255u + 13u);
  const LogFile log(path);
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(ReadBytes(path), kLogHeaderBytes + kRunBytes + kRunBytes);
  EXPECT_EQ(Viewed(log), Concat(kLogHeaderEntries, {kStart, kEnd, kStart, kEnd}));
}

// Lets writes fail past a file size, as on a full disk, for the length of a test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error that the writer can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowering just the soft limit lets the destructor raise it again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so no write can meet the low limit while the signal
    // is deadly again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int);
};

const char kCannotWriteFull[] = "Fehler: Kann Protokolldatei nicht schreiben.\rDatenträger voll.";

TEST_F(LogFileTest, FailedWriteLeavesTheLogAsItWas) {
  const std::string path = At("kostlupe.log");
  const std::string old = kLogHeaderBytes + kRunBytes;
  WriteBytes(path, old);
  const LogFile log(path);
  {
    // The start line takes 38 bytes with CR LF, so 20 of them may reach the disk before the write
    // fails. The log must then be cut back to its old length.
    const FileSizeLimit limit(old.size() + 20);  // room for part of the start line only
    const std::optional<LogMessage> message = log.AppendRun(kStart, kEnd);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text, kCannotWriteFull);
    EXPECT_EQ(message->caption, path);
    EXPECT_EQ(message->icon, MessageIcon::Stop);
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(ReadBytes(path), old + kRunBytes);
}

TEST_F(LogFileTest, FailedWriteOfANewLogLeavesNoFile) {
  const std::string path = At("kostlupe.log");
  const LogFile log(path);
  {
    const FileSizeLimit limit(40);  // within the header
    const std::optional<LogMessage> message = log.AppendRun(kStart, kEnd);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text, kCannotWriteFull);
  }
  // Half a header left behind would make the next append refuse the file as an old format, so a
  // new log that can't be completed has to disappear.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(log.AppendRun(kStart, kEnd), std::nullopt);
  EXPECT_EQ(ReadBytes(path), kLogHeaderBytes + kRunBytes);
}

TEST_F(LogFileTest, ViewerWithoutLogPath) {
  // No path entry comes first here, unlike in the version and not-found errors.
  EXPECT_EQ(Viewed(LogFile("")),
            (std::vector<std::string>{"Fehler:\tProtokollaufzeichnung nicht aktiv.",
                                      "\tAktivieren Sie die Protokollaufzeichnung unter Optionen/Protokoll!"}));
}

TEST_F(LogFileTest, ViewerNamesAnUnreadableLogInLowerCase) {
  // A folder in the log's place gets the same answer as a missing file.
  fs::create_directory(At("Ordner.LOG"));
  const std::string expectedFolder = AsciiLower(dir_.Path());
  // "Ä" keeps its case while the ASCII letters around it are lowered.
  EXPECT_EQ(Viewed(LogFile(At("Ärger/KOSTLUPE.LOG"))),
            (std::vector<std::string>{expectedFolder + "/Ärger/kostlupe.log", kViewerNotFound}));
  EXPECT_EQ(Viewed(LogFile(At("Ordner.LOG"))),
            (std::vector<std::string>{expectedFolder + "/ordner.log", kViewerNotFound}));
}

TEST_F(LogFileTest, ViewerCutsEntriesAt80Characters) {
  // The byte FC is the 80th character and the last one kept. It is a separate literal because "ab"
  // would be read as further digits of the hex escape.
  const std::string longLine = std::string(79, 'a') + "\xFC" + "abgeschnitten";
  // Also covers an empty line, which stays an entry, and a last line without CR LF, which is still
  // listed.
  WriteBytes(At("kostlupe.log"), "257\r\n" + longLine + "\r\n\r\nletzte Zeile ohne Ende");
  EXPECT_EQ(Viewed(LogFile(At("kostlupe.log"))),
            (std::vector<std::string>{std::string(79, 'a') + "ü", "", "letzte Zeile ohne Ende"}));
}

// Something other than a regular file in the log's place.
struct SpecialCase {
  const char* name;
  void (*make)(const std::string& path);
};

void MakeFifo(const std::string& path) { mkfifo(path.c_str(), 0600); }
void LinkToZero(const std::string& path) { fs::create_symlink("/dev/zero", path); }
void LinkToNull(const std::string& path) { fs::create_symlink("/dev/null", path); }

// Each kind traps a careless reader differently: opening a FIFO can block until another process
// opens the other end, /dev/zero never reaches an end, and /dev/null reads as an empty file.
const SpecialCase kSpecialCases[] = {{"Fifo", MakeFifo}, {"DevZero", LinkToZero}, {"DevNull", LinkToNull}};

// Runs a check in a child process that a hang cannot keep from ending; true when it passed.
bool PassesWithin(unsigned seconds, const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    // If the check hangs, SIGALRM kills the child. It then has not exited normally, so the parent
    // gets false instead of waiting forever.
    alarm(seconds);
    // _exit skips exit handlers and the flushing of buffers copied from the parent, which could
    // otherwise print output twice. The verdict travels as the exit status, since a failure
    // recorded in the child would not reach the parent's test.
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LogSpecialFileTest : public LogFileTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(LogSpecialFileTest, WriterAndViewerRefuseItAtOnce) {
  const std::string path = At("kostlupe.log");
  GetParam().make(path);
  EXPECT_TRUE(PassesWithin(5, [&] {
    const std::optional<LogMessage> message = LogFile(path).AppendRun(kStart, kEnd);
    return message && message->text == std::string(kCannotOpen) + "Zugriff verweigert." &&
           message->icon == MessageIcon::Stop;
  })) << "writer";
  EXPECT_TRUE(PassesWithin(5, [&] {
    const ViewerRead read = LogFile(path).ReadForViewer();
    return read.outcome == ViewerRead::Outcome::Error &&
           Viewed(LogFile(path)) == std::vector<std::string>{AsciiLower(path), kViewerNotFound};
  })) << "viewer";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogSpecialFileTest, ::testing::ValuesIn(kSpecialCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFileTest, ViewerReadsNothingOfALogBeyondItsLimit) {
  const std::string bytes = kLogHeaderBytes + kRunBytes;
  WriteBytes(At("kostlupe.log"), bytes);
  const LogFile log(At("kostlupe.log"));
  // The limit is what the viewer holds: entries, the list's rows and the runs it keeps.
  const auto keep = [](const LogRun&) -> size_t { return 100; };
  // A first read with ample room measures what the entries cost. That figure plus the run's 100
  // bytes is the smallest limit that still works, and one byte less must fail.
  const size_t held = log.ReadForViewer(size_t{1} << 30).lines.HeldBytes(kViewerBytesPerEntry) + 100;
  EXPECT_EQ(log.ReadForViewer(held, keep).outcome, ViewerRead::Outcome::Entries);
  const ViewerRead read = log.ReadForViewer(held - 1, keep);
  EXPECT_EQ(read.outcome, ViewerRead::Outcome::TooLarge);
  // A log that is too large yields no entries at all, not the part that would have fitted.
  EXPECT_EQ(read.lines.Count(), 0u);
  EXPECT_GT(LogFile::ViewerReadLimit(), size_t{1} << 20);
  EXPECT_LE(LogFile::ViewerReadLimit(), size_t{1} << 30);
}

// Lines that repeat (a file of empty lines) are held once with their count: the viewer lists
// every one of them, and a file far larger than the limit still opens.
TEST_F(LogFileTest, RepeatedLinesAreHeldOnceAndListedEach) {
  const size_t empty = 3'000'000;
  std::string bytes = kLogHeaderBytes + kRunBytes;
  for (size_t i = 0; i < empty; ++i) bytes += "\r\n";
  bytes += kRunBytes + "x\r\n\r\n";
  WriteBytes(At("kostlupe.log"), bytes);
  // Each line takes at least its two bytes of CR LF, so half the file size is no less than the
  // number of lines and the limit covers a row for each.
  const ViewerRead read = LogFile(At("kostlupe.log")).ReadForViewer(bytes.size() / 2 * kViewerBytesPerEntry);
  ASSERT_EQ(read.outcome, ViewerRead::Outcome::Entries);
  ASSERT_EQ(read.lines.Count(), 5 + 2 + empty + 2 + 2);
  // With 0 bytes per row this counts the stored text alone, which stays under 4096 bytes although
  // three million lines are listed.
  EXPECT_LT(read.lines.HeldBytes(0), 4096u);
  // Looks at both edges of the repeated block, where an index could slip: the empty lines occupy 7
  // to 6 + empty, and the next run starts at 7 + empty.
  const std::vector<std::pair<uint64_t, std::string>> probes = {
      {5, kStart},         {6, kEnd},         {7, ""},          {7 + empty / 2, ""}, {6 + empty, ""},
      {7 + empty, kStart}, {8 + empty, kEnd}, {9 + empty, "x"}, {10 + empty, ""}};
  for (const auto& [index, line] : probes) EXPECT_EQ(read.lines.Line(index), line) << index;
  // Room for 3,000,000 rows is too little for the 3,000,011 entries, even though the text itself
  // is small.
  EXPECT_EQ(LogFile(At("kostlupe.log")).ReadForViewer(empty * kViewerBytesPerEntry).outcome,
            ViewerRead::Outcome::TooLarge)
      << "the list's rows count";
}

struct EndLineCase {
  uint16_t charges;
  const char* text;
};

TEST(LogEndLine, ChargesWithTwoDecimals) {
  // Charges are whole hundredths: 234 gives 2.34, 5 needs the padding zeros of 0.05, and 65535 is
  // the largest value the 16-bit type holds.
  const EndLineCase cases[] = {
      {234, "2.34 DM"}, {5, "0.05 DM"}, {0, "0.00 DM"}, {100, "1.00 DM"}, {65535, "655.35 DM"}};
  for (const EndLineCase& c : cases) {
    EXPECT_EQ(LogEndLine("Mo 01.07.1996 15:07:12", c.charges, "DM", "1:02:03", "City/Nahbereich"),
              std::string("  Mo 01.07.1996 15:07:12\t") + c.text + "\t1:02:03\tCity/Nahbereich");
  }
}

}  // namespace
}  // namespace kl
