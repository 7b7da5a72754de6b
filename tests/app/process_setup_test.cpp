#include "app/process_setup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

class ProcessSetupTest : public ProgramTest {};

// At the file size limit a stop reports the failed append, cuts the log back and still counts the
// totals, instead of being killed half way by SIGXFSZ.
TEST_F(ProcessSetupTest, StopAtTheFileSizeLimit) {
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path()});
  Launch();
  Click();
  Click();
  const std::string log = ReadFile(LogPath());
  ASSERT_FALSE(log.empty());
  pid_t pid = fork();
  if (pid == 0) {
    PrepareProcess();
    rlimit limit{log.size() + 20, log.size() + 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    host.boxes.clear();
    Click();
    Click();
    bool reported =
        host.boxes.size() == 1 && host.boxes[0].text.rfind("Fehler: Kann Protokolldatei nicht schreiben.\r", 0) == 0;
    _exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(LogPath()), log);
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
}

}  // namespace
}  // namespace kl::test
