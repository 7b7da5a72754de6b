// The single copy with two real processes: this executable started again as the first copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/qt/qt_single_instance.h"

namespace kl::test {
namespace {

// Tests the single-instance link between two real processes: main() keeps the program's path here,
// StartFirst() forks and executes it with --first-copy, and that child serves while the test
// process plays the second copy. Both find each other through the folder in XDG_RUNTIME_DIR, which
// the child inherits, and the test learns what the child's handler was asked from a shared log
// file. So the environment must be set before StartFirst(), and StartFirst() must have returned
// before the test makes its own QtSingleInstance, which could otherwise become the first copy
// itself. The RuntimeFolder tests start no child and check only which folder is chosen.
std::string selfPath;

// Takes every free descriptor, as a program near its limit would, and gives them back after
// holdMs: what the link does when accept() or socket() fails for want of descriptors.
void ExhaustDescriptors(int holdMs, const std::string& log) {
  // The limit stays at 64 for the rest of the process; only closing the duplicates makes
  // descriptors free again.
  const rlimit low{64, 64};
  setrlimit(RLIMIT_NOFILE, &low);
  // Logged before the loop, because opening the log takes a descriptor too.
  std::ofstream(log, std::ios::app) << "exhausted\n";
  // On the heap because the timer's lambda uses it after this function has returned, and frees it.
  auto* taken = new std::vector<int>;
  // dup() hands out the lowest free number and fails once all below 64 are in use, which ends the
  // loop.
  for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken->push_back(fd);
  QTimer::singleShot(holdMs, [taken] {
    for (int fd : *taken) close(fd);
    delete taken;
  });
}

// The first copy: serves, logs every request it gets to a file, and says "ready" on stdout.
// mode "exhaust-on-show" runs out of descriptors after a show request, "exhaust-at-start"
// before it starts serving.
class LoggingHandler : public PeerRequestHandler {
 public:
  LoggingHandler(std::string log, bool visible, bool exhaustOnShow)
      : log_(std::move(log)), visible_(visible), exhaustOnShow_(exhaustOnShow) {}
  bool IsVisible() override { return visible_; }
  void FocusAndPopup() override { Log("popup"); }
  void Show() override {
    Log("show");
    // Once the connection that asked is closed, so that none is left free.
    if (exhaustOnShow_) QTimer::singleShot(100, [this] { ExhaustDescriptors(600, log_); });
  }
  void Command(int id) override { Log("command " + std::to_string(id)); }
  void CloseStatistics() override { Log("close-statistics"); }

 private:
  // Opened and closed for each line, so the test process can read it at once; append mode keeps
  // the lines in the order of the calls.
  void Log(const std::string& line) { std::ofstream(log_, std::ios::app) << line << "\n"; }
  std::string log_;
  bool visible_;
  bool exhaustOnShow_;
};

int RunFirstCopy(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QtSingleInstance instance;
  // Leaving without "ready" closes the pipe, so the read in StartFirst() returns 0 and the test
  // fails instead of waiting.
  if (!instance.IsFirst()) return 3;
  const std::string mode = argv[4];
  LoggingHandler handler(argv[2], std::string(argv[3]) == "1", mode == "exhaust-on-show");
  // The 300 ms timer can fire only once app.exec() runs, so Serve() below is sure to start with no
  // descriptor free.
  if (mode == "exhaust-at-start") ExhaustDescriptors(300, argv[2]);
  instance.Serve(handler);
  std::printf("ready\n");
  // stdout is a pipe here and therefore fully buffered; without the flush the line would stay in
  // this process and StartFirst() would block.
  std::fflush(stdout);
  return app.exec();
}

// A file that does not exist reads as "", so tests can compare with "" to show that no request was
// logged.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sleeps without running Qt's event loop, which is enough as the progress waited for happens in
// the child. The condition is tried before the deadline is looked at, so it runs at least once.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A bare client that can send what FirstCopy would not. The caller closes the descriptor; -1 means
// no connection.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Everything the other side sends until it closes; nullopt when it is still open after the wait.
std::optional<std::string> ReadUntilClosed(int fd, int milliseconds) {
  // One deadline for the whole call: each poll() gets only the time left, so a peer sending byte
  // by byte cannot prolong the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::string bytes;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // 0 is an orderly close, a negative result an error such as a reset, which comes when the peer
    // closes with input still unread. Both count as closed, and what was read before is kept.
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

int OpenDescriptors(pid_t pid) {
  // The descriptor the iterator itself opens belongs to the calling process, so it does not add to
  // the count of another pid.
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    log = dir.filePath("requests.log").toStdString();
  }
  void TearDown() override {
    // With -1, kill() would signal every process this user may reach. Tests that reap the child
    // themselves therefore set it back to -1.
    if (child > 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }
  void StartFirst(bool visible, const char* mode = "plain") {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(selfPath.c_str(), selfPath.c_str(), "--first-copy", log.c_str(), visible ? "1" : "0", mode, nullptr);
      // Reached only if execl() failed. _exit() keeps the forked copy of the test program from
      // going on with the tests.
      _exit(127);
    }
    // While the parent held its own write end, a child that died early would never show up as end
    // of file in the read below.
    close(out[1]);
    char line[16] = {};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    close(out[0]);
    ASSERT_STREQ(line, "ready\n");
  }
  std::string SocketPath() const { return dir.filePath("kostlupe.socket").toStdString(); }

  QTemporaryDir dir;
  std::string log;
  pid_t child = -1;
};

TEST_F(SingleInstanceTest, SecondCopyReachesTheFirst) {
  StartFirst(true);
  QtSingleInstance second;
  EXPECT_FALSE(second.IsFirst());
  std::unique_ptr<FirstCopy> first = second.ConnectToFirst();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->IsVisible(), std::optional<bool>(true));
  for (PeerRequest r : {PeerRequest::FocusAndPopup, PeerRequest::Show, PeerRequest::Command501,
                        PeerRequest::CloseStatistics, PeerRequest::Command601}) {
    EXPECT_TRUE(first->Send(r));
  }
  const std::string expected = "popup\nshow\ncommand 501\nclose-statistics\ncommand 601\n";
  // The lines are written by the other process, so the log is polled; comparing the whole text
  // also checks the order of the requests.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log) == expected; })) << ReadFile(log);
}

TEST_F(SingleInstanceTest, HiddenFirstCopyAnswersNotVisible) {
  StartFirst(false);
  QtSingleInstance second;
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(false));
}

struct GarbageCase {
  const char* label;
  QByteArray bytes;
  int answers;  // "1\n" lines the peer gets back before it is dropped
};

TEST_F(SingleInstanceTest, GarbageDropsTheConnectionAndTheFirstCopyGoesOn) {
  StartFirst(true);
  // The overlong request ends in a valid word, but 70 blanks and 9 bytes make 79, and it must get
  // no answer. The last case sends three requests more than allowed and must get exactly
  // kMaxRequests answers before the drop.
  const GarbageCase cases[] = {
      {"unknown line", "command 999\n", 0},
      {"overlong line", QByteArray(200, 'a'), 0},
      {"overlong request", QByteArray(70, ' ') + "visible?\n", 0},
      {"too many requests", QByteArray("visible?\n").repeated(QtSingleInstance::kMaxRequests + 3),
       QtSingleInstance::kMaxRequests},
  };
  for (const GarbageCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int fd = ConnectTo(SocketPath());
    ASSERT_GE(fd, 0);
    // The peer may hang up while this is still sending; without MSG_NOSIGNAL the resulting SIGPIPE
    // would end the test program.
    send(fd, c.bytes.constData(), static_cast<size_t>(c.bytes.size()), MSG_NOSIGNAL);
    const std::optional<std::string> answers = ReadUntilClosed(fd, 3000);
    close(fd);
    ASSERT_TRUE(answers) << "dropped";
    EXPECT_EQ(QByteArray::fromStdString(*answers).count("1\n"), c.answers);
  }
  QtSingleInstance second;
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(true));
  // IsVisible() leaves no line in the log, so an empty log shows that none of the cases led to a
  // logged call.
  EXPECT_EQ(ReadFile(log), "");
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsDropped) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Together with the 0777 on the socket below this lets the other user reach and open it, so file
  // permissions are not what keeps the peer out.
  ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0711), 0);
  StartFirst(true);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  // The forked process reports by exit code, as a failed expectation here would not reach the
  // parent: 10 no change of user, 11 no connection, 12 answered, 0 dropped. Returning instead of
  // _exit() would run TearDown() and stop the first copy.
  if (other == 0) {
    if (setuid(65534) != 0) _exit(10);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
    const char request[] = "visible?\ncommand 601\n";
    // The first copy may drop the connection before the request is written.
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) _exit(0);
    char answer[8];
    _exit(read(fd, answer, sizeof answer) > 0 ? 12 : 0);  // an answer would mean it was served
  }
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for a request that should not be served
  EXPECT_EQ(ReadFile(log), "");
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedCopyIsTakenOver) {
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the file stays, nobody listens
  }
  StartFirst(true);
  QtSingleInstance second;
  EXPECT_FALSE(second.IsFirst());
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(true));
}

TEST_F(SingleInstanceTest, LockGoesWithTheFirstCopy) {
  StartFirst(true);
  {
    QtSingleInstance second;
    EXPECT_FALSE(second.IsFirst());
  }
  kill(child, SIGKILL);
  // Once the child is reaped its descriptors are closed, so the lock is free before next tries for
  // it.
  waitpid(child, nullptr, 0);
  child = -1;
  QtSingleInstance next;
  EXPECT_TRUE(next.IsFirst());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(SocketPath()))) << "the crashed copy's socket is gone";
}

TEST_F(SingleInstanceTest, FirstCopyThatNeverAnswersDoesNotHangTheSecond) {
  StartFirst(true);
  // The kernel still completes a connect() to a stopped process's listening socket, so the second
  // copy must give up while waiting for the answer.
  kill(child, SIGSTOP);  // holds the lock and the socket, answers nothing
  QtSingleInstance second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A stopped process does not act on SIGTERM until it is continued, so TearDown() would wait
  // forever.
  kill(child, SIGCONT);
}

TEST_F(SingleInstanceTest, IdleConnectionsAreCappedAndDropped) {
  StartFirst(true);
  const int before = OpenDescriptors(child);
  std::vector<int> idle;
  for (int i = 0; i < QtSingleInstance::kMaxConnections + 4; ++i) idle.push_back(ConnectTo(SocketPath()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for connections beyond the cap to be taken
  EXPECT_LE(OpenDescriptors(child) - before, QtSingleInstance::kMaxConnections);
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    // "" means closed without a byte sent. The wait is longer than one idle period because
    // connections beyond the cap may first have to wait for a place.
    EXPECT_EQ(ReadUntilClosed(fd, 4 * QtSingleInstance::kIdleMs), std::optional<std::string>("")) << "dropped";
    close(fd);
  }
  QtSingleInstance second;
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(true));
}

TEST_F(SingleInstanceTest, LinkComesBackWhenTheFirstCopyRanOutOfDescriptors) {
  struct Case {
    const char* mode;
    bool showFirst;
  } cases[] = {{"exhaust-on-show", true}, {"exhaust-at-start", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StartFirst(true, c.mode);
    QtSingleInstance second;
    std::unique_ptr<FirstCopy> first = second.ConnectToFirst();
    // Here the shortage starts only after the request, so the log must show it before the test
    // goes on; with exhaust-at-start it began before "ready".
    if (c.showFirst) {
      ASSERT_TRUE(first->Send(PeerRequest::Show));
      ASSERT_TRUE(WaitUntil([&] { return ReadFile(log) == "show\nexhausted\n"; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return first->IsVisible() == std::optional<bool>(true); }, 5000));
    EXPECT_TRUE(first->Send(PeerRequest::Command501));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).ends_with("command 501\n"); })) << ReadFile(log);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
    // The log now ends in "command 501"; left in place, it would satisfy the next case's
    // ends_with() before its command arrived.
    std::remove(log.c_str());
  }
}

TEST_F(SingleInstanceTest, RuntimeFolderTooDeepForASocketAddressStillWorks) {
  // Each round adds 14 characters: a path of 20 grows to 132 in eight rounds, beyond the 108 bytes
  // sun_path has on Linux.
  QString deep = dir.path();
  while (deep.size() < 120) deep += QStringLiteral("/deeper-folder");
  ASSERT_TRUE(QDir().mkpath(deep));
  // mkpath() leaves the mode to the umask, and a folder others can write to would be passed over.
  // SocketPath() still names the shallow folder, so this test does not use it.
  ASSERT_EQ(chmod(deep.toLocal8Bit().constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
  StartFirst(true);
  QtSingleInstance second;
  EXPECT_FALSE(second.IsFirst());
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(true));
}

// Where the lock and the socket go when $XDG_RUNTIME_DIR cannot be used.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid() && cache.isValid());
    saved = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_CACHE_HOME")};
    qputenv("XDG_RUNTIME_DIR", "/nonexistent/kostlupe");
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", saved.first);
    qputenv("XDG_CACHE_HOME", saved.second);
  }
  QString TmpFolder() const { return tmp.path() + QStringLiteral("/kostlupe-%1").arg(getuid()); }
  static void ExpectPrivate(const QString& folder) {
    struct stat info {};
    // lstat() does not follow links, so a symbolic link to a private folder fails the directory
    // check.
    ASSERT_EQ(lstat(folder.toLocal8Bit().constData(), &info), 0) << folder.toStdString();
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
  }
  QTemporaryDir tmp;
  QTemporaryDir cache;
  std::pair<QByteArray, QByteArray> saved;
};

TEST_F(RuntimeFolder, FallsBackToAPrivateFolderInTmp) {
  const QString folder = QtSingleInstance::RuntimeFolder(tmp.path().toLocal8Bit());
  EXPECT_EQ(folder, TmpFolder());
  ExpectPrivate(folder);
  EXPECT_EQ(QtSingleInstance::RuntimeFolder("/tmp"), QStringLiteral("/tmp/kostlupe-%1").arg(getuid()));
}

TEST_F(RuntimeFolder, RuntimeFolderOthersCanWriteIsNotUsed) {
  QTemporaryDir open;
  ASSERT_EQ(chmod(open.path().toLocal8Bit().constData(), 0777), 0);
  qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
  EXPECT_EQ(QtSingleInstance::RuntimeFolder(tmp.path().toLocal8Bit()), TmpFolder());
}

TEST_F(RuntimeFolder, TmpFolderNotOursFallsBackToTheCacheFolder) {
  const QByteArray taken = TmpFolder().toLocal8Bit();
  const struct {
    const char* label;
    std::function<bool()> make;
  } cases[] = {
      {"another user's folder",
       [&] { return getuid() == 0 && mkdir(taken, 0700) == 0 && chown(taken, 65534, 65534) == 0; }},
      {"a symbolic link", [&] { return symlink(cache.path().toLocal8Bit().constData(), taken) == 0; }},
      {"a plain file", [&] { return close(creat(taken, 0600)) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removed so that each case has to create the cache folder anew, with the right mode.
    std::filesystem::remove_all(cache.filePath("kostlupe").toStdString());
    if (!c.make()) continue;  // another user's folder needs root
    const QString folder = QtSingleInstance::RuntimeFolder(tmp.path().toLocal8Bit());
    EXPECT_EQ(folder, cache.filePath("kostlupe"));
    ExpectPrivate(folder);
    // Frees the name for the next case, since mkdir() and symlink() fail on an existing one. For
    // the link only the link goes, not the cache folder it points to.
    std::filesystem::remove_all(taken.constData());
  }
  qunsetenv("XDG_CACHE_HOME");
  ASSERT_EQ(close(creat(taken, 0600)), 0);
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", cache.path().toLocal8Bit());
  EXPECT_EQ(QtSingleInstance::RuntimeFolder(tmp.path().toLocal8Bit()), cache.filePath(".cache/kostlupe"));
  // TearDown() restores only the two XDG variables, so HOME is put back here.
  qputenv("HOME", home);
}

}  // namespace
}  // namespace kl::test

int main(int argc, char** argv) {
  // execl() does not search PATH, so this must be a usable path, and a relative one holds only
  // while the working directory stays the same.
  kl::test::selfPath = argv[0];
  // Five arguments: program, --first-copy, log, visibility, mode. This comes before the
  // QCoreApplication below because RunFirstCopy() makes its own and a process may have only one.
  if (argc == 5 && std::string(argv[1]) == "--first-copy") return kl::test::RunFirstCopy(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
