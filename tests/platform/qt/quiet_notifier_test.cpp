// The notifier whose descriptor a thread of its own waits on: it fires on the GUI thread for as
// long as something is left unread, stays quiet while disabled, and may be deleted by its own
// slot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QThread>
#include <cstring>
#include <memory>

#include "platform/qt/quiet_notifier.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put(const char* bytes) { ASSERT_EQ(write(fds[1], bytes, strlen(bytes)), static_cast<ssize_t>(strlen(bytes))); }
  bool TakeOne() {
    char byte;
    return read(fds[0], &byte, 1) == 1;
  }
};

TEST(QuietNotifier, FiresOnTheGuiThreadUntilEverythingIsRead) {
  Pipe pipe;
  QuietNotifier notifier(pipe.fds[0]);
  int fired = 0, taken = 0;
  bool onGuiThread = true;
  QObject::connect(&notifier, &QuietNotifier::activated, [&] {
    ++fired;
    onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (pipe.TakeOne()) ++taken;  // one byte a time: the rest must fire again
  });
  Spin(50);
  EXPECT_EQ(fired, 0);
  pipe.Put("abc");
  EXPECT_TRUE(WaitFor([&] { return taken == 3; }));
  Spin(50);
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(onGuiThread);
  pipe.Put("d");
  EXPECT_TRUE(WaitFor([&] { return taken == 4; }));
}

TEST(QuietNotifier, DisabledStaysQuietAndFiresOnceEnabledAgain) {
  Pipe pipe;
  QuietNotifier notifier(pipe.fds[0]);
  int fired = 0;
  QObject::connect(&notifier, &QuietNotifier::activated, [&] {
    ++fired;
    notifier.setEnabled(false);  // as a listener does that cannot take more for now
  });
  pipe.Put("ab");
  EXPECT_TRUE(WaitFor([&] { return fired == 1; }));
  Spin(100);
  EXPECT_EQ(fired, 1);
  notifier.setEnabled(true);
  EXPECT_TRUE(WaitFor([&] { return fired == 2; }));
}

TEST(QuietNotifier, MayBeDeletedByItsOwnSlotAndBeforeItsCallArrives) {
  Pipe pipe;
  auto notifier = std::make_unique<QuietNotifier>(pipe.fds[0]);
  int fired = 0;
  QObject::connect(notifier.get(), &QuietNotifier::activated, [&] {
    ++fired;
    notifier.reset();
  });
  pipe.Put("a");
  EXPECT_TRUE(WaitFor([&] { return fired == 1; }));
  // A notifier deleted while its descriptor has fired and the call waits in the queue.
  for (int i = 0; i < 20; ++i) {
    auto doomed = std::make_unique<QuietNotifier>(pipe.fds[0]);
    QObject::connect(doomed.get(), &QuietNotifier::activated, [&] { ++fired; });
    QThread::msleep(2);
  }
  Spin(50);
  EXPECT_EQ(fired, 1);
  // Two notifiers at once, and a new one after the last was gone.
  Pipe other;
  QuietNotifier a(pipe.fds[0]), b(other.fds[0]);
  int firedA = 0, firedB = 0;
  QObject::connect(&a, &QuietNotifier::activated, [&] { firedA += pipe.TakeOne(); });
  QObject::connect(&b, &QuietNotifier::activated, [&] { firedB += other.TakeOne(); });
  other.Put("x");
  EXPECT_TRUE(WaitFor([&] { return firedA == 1 && firedB == 1; }));
}

}  // namespace
}  // namespace kl::test
