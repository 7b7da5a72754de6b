// The single copy with two real processes: this executable started again as the first copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/qt/qt_single_instance.h"

namespace kl::test {
namespace {

std::string selfPath;

// The first copy: serves, logs every request it gets to a file, and says "ready" on stdout.
class LoggingHandler : public PeerRequestHandler {
 public:
  LoggingHandler(std::string log, bool visible) : log_(std::move(log)), visible_(visible) {}
  bool IsVisible() override { return visible_; }
  void FocusAndPopup() override { Log("popup"); }
  void Show() override { Log("show"); }
  void Command(int id) override { Log("command " + std::to_string(id)); }
  void CloseStatistics() override { Log("close-statistics"); }

 private:
  void Log(const std::string& line) { std::ofstream(log_, std::ios::app) << line << "\n"; }
  std::string log_;
  bool visible_;
};

int RunFirstCopy(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QtSingleInstance instance;
  if (!instance.IsFirst()) return 3;
  LoggingHandler handler(argv[2], std::string(argv[3]) == "1");
  instance.Serve(handler);
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    log = dir.filePath("requests.log").toStdString();
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }
  void StartFirst(bool visible) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(selfPath.c_str(), selfPath.c_str(), "--first-copy", log.c_str(), visible ? "1" : "0", nullptr);
      _exit(127);
    }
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
  const GarbageCase cases[] = {
      {"unknown line", "command 999\n", 0},
      {"overlong line", QByteArray(200, 'a'), 0},
      {"overlong request", QByteArray(70, ' ') + "visible?\n", 0},
      {"too many requests", QByteArray("visible?\n").repeated(QtSingleInstance::kMaxRequests + 3),
       QtSingleInstance::kMaxRequests},
  };
  for (const GarbageCase& c : cases) {
    SCOPED_TRACE(c.label);
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(c.bytes);
    socket.waitForBytesWritten(2000);
    EXPECT_TRUE(socket.waitForDisconnected(3000)) << "dropped";
    EXPECT_EQ(socket.readAll().count("1\n"), c.answers);
  }
  QtSingleInstance second;
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::optional<bool>(true));
  EXPECT_EQ(ReadFile(log), "");
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsDropped) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0711), 0);
  StartFirst(true);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
  waitpid(child, nullptr, 0);
  child = -1;
  QtSingleInstance next;
  EXPECT_TRUE(next.IsFirst());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(SocketPath()))) << "the crashed copy's socket is gone";
}

TEST_F(SingleInstanceTest, FirstCopyThatNeverAnswersDoesNotHangTheSecond) {
  StartFirst(true);
  kill(child, SIGSTOP);  // holds the lock and the socket, answers nothing
  QtSingleInstance second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.ConnectToFirst()->IsVisible(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  kill(child, SIGCONT);
}

TEST(RuntimeFolder, FallsBackToAPrivateFolderInTmp) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", "/nonexistent/kostlupe");
  const QString folder = QtSingleInstance::RuntimeFolder();
  qputenv("XDG_RUNTIME_DIR", saved);
  EXPECT_EQ(folder, QStringLiteral("/tmp/kostlupe-%1").arg(getuid()));
  struct stat info {};
  ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());
}

}  // namespace
}  // namespace kl::test

int main(int argc, char** argv) {
  kl::test::selfPath = argv[0];
  if (argc == 4 && std::string(argv[1]) == "--first-copy") return kl::test::RunFirstCopy(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
