#include "run.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velk_test {
namespace {

std::string_view name_of(std::string_view var) { return var.substr(0, var.find('=')); }

// A change with '=' sets a variable and a bare name removes it: {"A=1", "B"} drops any inherited A
// and B, then appends only A=1.
std::vector<std::string> environment_for(const std::vector<std::string>& changes) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var{*e};
    bool changed = false;
    for (const std::string& c : changes) changed = changed || name_of(c) == name_of(var);
    if (!changed) vars.emplace_back(var);
  }
  for (const std::string& c : changes) {
    if (c.find('=') != std::string::npos) vars.push_back(c);
  }
  return vars;
}

// The result borrows the strings' buffers, so texts must outlive it and stay unmodified; the
// trailing null ends the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

Outcome run(const Command& command) {
  Outcome outcome;
  std::array<int, 2> in{}, out{}, err{};
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
    std::fprintf(stderr, "velk_test::run: pipe: %s\n", std::strerror(errno));
    return outcome;
  }
  if (command.error_on_terminal) {
    // The program's side is opened here, so that it is open from the first
    // read on; reading the other side fails (EIO) once every process that
    // holds it has ended, as a pipe's reaches its end.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int program_side = -1;
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 ||
        (program_side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
      std::fprintf(stderr, "velk_test::run: pseudo-terminal: %s\n", std::strerror(errno));
      for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1], terminal}) {
        if (fd >= 0) close(fd);
      }
      return outcome;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(terminal, TIOCSWINSZ, &size);
    close(err[0]);
    close(err[1]);
    err = {terminal, program_side};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, command.merged ? out[1] : err[1], 2);
  const std::string dir = command.dir.string();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program starts as from a terminal's shell, whatever started the
  // tests: a background job ignores SIGINT and SIGQUIT, nohup SIGHUP, and
  // the tests ignore SIGPIPE; a signal velk finds ignored stays ignored, so
  // a test that sends one would wait in vain.  No signal blocked either.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = command.argv;
  std::vector<std::string> changes = command.env;
#ifdef VELK_TEST_EMULATOR
  // A cross build's program runs under the emulator; a library to preload
  // is the program's, and would not load into the emulator itself.
  args.insert(args.begin(), {VELK_TEST_EMULATOR});
  for (std::string& c : changes) {
    if (name_of(c) == "LD_PRELOAD" && c.find('=') != std::string::npos) c = "QEMU_SET_ENV=" + c;
  }
#endif
  std::vector<std::string> vars = environment_for(changes);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(vars);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "velk_test::run: cannot start %s: %s\n", args[0].c_str(), std::strerror(spawned));
    for (const int fd : {in[1], out[0], err[0]}) close(fd);
    return outcome;
  }

  // The program may stop reading before its input ends: writes to it must
  // not raise SIGPIPE in the test.
  static const bool ignore_sigpipe = (std::signal(SIGPIPE, SIG_IGN), true);
  static_cast<void>(ignore_sigpipe);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int to_child = in[1];
  if (command.input.empty()) close(std::exchange(to_child, -1));
  std::array<pollfd, 3> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}, pollfd{to_child, POLLOUT, 0}};
  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      std::fprintf(stderr, "velk_test::run: %s did not end in time, killed\n", args[0].c_str());
      break;
    }
    fds[2].fd = to_child;
    if (poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(to_child, command.input.data() + written, command.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = command.input.size();
      if (written == command.input.size()) close(std::exchange(to_child, -1));
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(std::exchange(fds[i].fd, -1));
      }
    }
  }
  for (const int fd : {to_child, fds[0].fd, fds[1].fd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace velk_test
