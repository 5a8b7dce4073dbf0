#pragma once
// Runs the built zelor-cli as a child process: arguments in; exit code, stdout and stderr
// out. Standard input is /dev/null; stdout is a pipe (or one closed at once, or /dev/full);
// stderr is a pipe or, to see the progress bar, a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace cli_test {

/// What a finished run gave. A run ended by a signal reports 128 + the signal.
struct CliResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

/// Where a child's standard output goes.
enum class CliStdout {
  Pipe,        ///< a pipe read into CliResult::Out
  ClosedPipe,  ///< a pipe whose reading end is closed at once, as after `| head` ended
  DevFull,     ///< /dev/full, where every write fails with ENOSPC
};

/// How a child runs beside its arguments.
struct CliSetup {
  bool TerminalStderr = false;  ///< stderr a pseudo-terminal instead of a pipe
  CliStdout Stdout = CliStdout::Pipe;
};

/// One running zelor-cli. It starts with the default action for every signal and none
/// blocked, whatever the test process ignores or blocks.
class CliProcess {
 public:
  /// Starts zelor-cli with `arguments`; with `terminalStderr` its stderr is a terminal.
  explicit CliProcess(const std::vector<std::string>& arguments, bool terminalStderr = false)
      : CliProcess(arguments, CliSetup{terminalStderr, CliStdout::Pipe}) {}

  CliProcess(const std::vector<std::string>& arguments, const CliSetup& setup) {
    const bool terminalStderr = setup.TerminalStderr;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int errRead = -1, errWrite = -1;
    if (terminalStderr) {
      errRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0) throw std::runtime_error("no pty");
      errWrite = ::open(::ptsname(errRead), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
      int err[2];
      if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      errRead = err[0];
      errWrite = err[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (setup.Stdout == CliStdout::DevFull)
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argv_strings = {ZELOR_CLI_PATH};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, ZELOR_CLI_PATH, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(errWrite);
    outFd_ = out[0];
    if (setup.Stdout != CliStdout::Pipe) {
      ::close(outFd_);
      outFd_ = -1;
    }
    errFd_ = errRead;
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Finish();
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  /// Reads the child's output until its stderr holds `text`; false when the child closed
  /// its output first or `limit` passed (a safety net against a hanging child, not a
  /// measurement).
  bool WaitForStderr(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (result_.Err.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !ReadSome(500)) return result_.Err.find(text) != std::string::npos;
    }
    return true;
  }

  void Signal(int signal) { ::kill(pid_, signal); }

  /// Collects the rest of the output and waits for the exit.
  CliResult Finish() {
    while (ReadSome(-1)) {
    }
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      result_.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return result_;
  }

 private:
  // Reads what is there; false once both streams are closed.
  bool ReadSome(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (::poll(fds, 2, timeoutMs) < 0) return errno == EINTR;
    std::string* sinks[2] = {&result_.Out, &result_.Err};
    int* descriptors[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
      if (*descriptors[i] < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(*descriptors[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a pty reports EIO once the child is gone
        ::close(*descriptors[i]);
        *descriptors[i] = -1;
      }
    }
    return outFd_ >= 0 || errFd_ >= 0;
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  CliResult result_;
};

/// Runs zelor-cli to its end.
inline CliResult RunCli(const std::vector<std::string>& arguments, const CliSetup& setup = {}) {
  return CliProcess(arguments, setup).Finish();
}

}  // namespace cli_test
