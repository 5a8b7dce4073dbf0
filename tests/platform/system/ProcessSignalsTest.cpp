#include "platform/system/ProcessSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

void Touch(const std::string& path) { std::ofstream(path) << "partial"; }

// Each case runs in a child process of its own, since the second signal ends the process.
int RunInChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

class ProcessSignalsTest : public ::testing::TestWithParam<int> {
 protected:
  ScratchDirectory folder_;
};

// The first signal only announces itself through the pipe; the program goes on.
TEST_P(ProcessSignalsTest, FirstSignalIsAByteInThePipe) {
  const int signal = GetParam();
  const int status = RunInChild([signal] {
    const int fd = InstallTerminationHandlers();
    if (fd < 0) ::_exit(10);
    ::raise(signal);
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 1000) != 1) ::_exit(11);
    unsigned char byte = 0;
    if (::read(fd, &byte, 1) != 1 || byte != signal) ::_exit(12);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The second ends the process with 128 + the first signal, removing the registered partial
// files and nothing else (the swap file that holds an undo state stays).
TEST_P(ProcessSignalsTest, SecondSignalRemovesTheRegisteredFilesAndEnds) {
  const int signal = GetParam();
  const std::string partial = folder_.File(".zelor-abc123"), kept = folder_.File("~zelor.swp"),
                    cancelled = folder_.File("~zelor.tmp");
  for (const std::string& path : {partial, kept, cancelled}) Touch(path);
  const int status = RunInChild([&] {
    if (InstallTerminationHandlers() < 0) ::_exit(10);
    EmergencyRemoval removal(partial.c_str());
    {
      EmergencyRemoval done(cancelled.c_str());  // unregistered again when the write ended
    }
    if (EmergencyRemoval::Registered() != 1) ::_exit(11);
    ::raise(signal);
    ::raise(SIGTERM);
    ::_exit(12);  // not reached
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(cancelled));
}

// A close request the user declined: the next signal counts as a first one again.
TEST_P(ProcessSignalsTest, ForgottenSignalsCountAfresh) {
  const int signal = GetParam();
  const int status = RunInChild([signal] {
    const int fd = InstallTerminationHandlers();
    ::raise(signal);
    ForgetTerminationSignals();
    ::raise(signal);
    unsigned char bytes[4];
    if (::read(fd, bytes, sizeof bytes) != 2) ::_exit(11);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessSignalsTest, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A write beyond the file size limit fails with EFBIG instead of ending the process.
TEST(FileSizeSignal, IgnoredAWriteBeyondTheLimitFails) {
  ScratchDirectory folder;
  const std::string path = folder.File("big");
  const int status = RunInChild([&] {
    IgnoreFileSizeSignal();
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char bytes[20] = {};
    if (::write(fd, bytes, 10) != 10) ::_exit(11);
    if (::write(fd, bytes, 10) != -1 || errno != EFBIG) ::_exit(12);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
