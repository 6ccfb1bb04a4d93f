#include "runner.hpp"

#include "exit_status.hpp"
#include "watchdog.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velk_cli {
namespace {

std::uint64_t ns_of(const timeval& tv) {
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000000U + static_cast<std::uint64_t>(tv.tv_usec) * 1000U;
}

std::uint64_t since(velk_clock::Counter start) { return velk::Span::to_uint64_ns(velk_clock::count(start)); }

// Reads and drops whatever the pipe holds now.
void empty(int fd) noexcept {
  char buf[16384];
  while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
  }
}

// Waits for pid's end until `until` ns after start (none: for ever) or a
// signal for velk; true when it ended (status and usage filled).
// `stop_after`: the number of signals already let through, or -1 for no
// stop at a signal.  `drop`: a pipe of the command's output to keep empty
// meanwhile (a full pipe would stop the command), or -1.
bool wait_until(pid_t pid, velk_clock::Counter start, std::optional<std::uint64_t> until, int stop_after,
                int& status, rusage& usage, int& error, int drop) {
  for (;;) {
    const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
    if (stop_after >= 0 && Interrupts::count() > stop_after) return false;
    int timeout_ms = -1;
    if (until) {
      const std::uint64_t now = since(start);
      if (now >= *until) return false;
      const std::uint64_t left = (*until - now + 999'999) / 1'000'000;
      timeout_ms = left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
    }
    if (Interrupts::wake_fd() < 0 && drop < 0 && timeout_ms < 0) {
      // Nothing to wake a wait but the end itself.
      if (::wait4(pid, &status, 0, &usage) == pid) return true;
      continue;
    }
    // Without the signal pipe, nothing tells of the end: look again soon.
    if (Interrupts::wake_fd() < 0 && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
    pollfd fds[2] = {{Interrupts::wake_fd(), POLLIN, 0}, {drop, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) > 0) {
      if (fds[0].revents != 0) Interrupts::drain();
      if (fds[1].revents != 0) empty(drop);
    }
  }
}

}  // namespace

Interrupts::Interrupts() {
  caught_ = 0;
  count_ = 0;
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  for (std::size_t i = 0; i < std::size(handled); ++i) {
    struct sigaction handler {};
    handler.sa_handler = on_signal;
    handler.sa_flags = SA_RESTART | (handled[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
    // The others wait while one is handled: a second signal's handler
    // would otherwise run first, nested, and take the first one's place.
    sigemptyset(&handler.sa_mask);
    for (const int other : handled) sigaddset(&handler.sa_mask, other);
    sigaction(handled[i], &handler, &old_[i]);
    if (old_[i].sa_handler == SIG_IGN && handled[i] != SIGCHLD) sigaction(handled[i], &old_[i], nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe_);
  pipe_was_default_ = old_pipe_.sa_handler == SIG_DFL;
}

Interrupts::~Interrupts() {
  for (std::size_t i = 0; i < std::size(handled); ++i) sigaction(handled[i], &old_[i], nullptr);
  sigaction(SIGPIPE, &old_pipe_, nullptr);
  pipe_was_default_ = true;
  for (int& fd : pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void Interrupts::on_signal(int sig) noexcept {
  const int saved = errno;
  if (sig != SIGCHLD) {
    if (caught_ == 0) caught_ = sig;
    count_ = count_ + 1;
  }
  if (pipe_[1] >= 0) static_cast<void>(::write(pipe_[1], "", 1));
  errno = saved;
}

void Interrupts::drain() noexcept {
  char buf[64];
  while (pipe_[0] >= 0 && ::read(pipe_[0], buf, sizeof buf) > 0) {
  }
}

bool Interrupts::wait_for(int fd, short events, int seen, int timeout_ms) noexcept {
  pollfd fds[2] = {{fd, events, 0}, {pipe_[0], POLLIN, 0}};
  for (;;) {
    if (count_ > seen) {
      errno = EINTR;
      return false;
    }
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno != EINTR) return false;
    if (fds[1].revents != 0) drain();
    if (n == 0 || fds[0].revents != 0) return true;
  }
}

std::optional<Output_policy> output_policy_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text == "null") return Output_policy{};
  if (text == "pipe") return Output_policy{Output_policy::Where::pipe, {}};
  if (text == "inherit") return Output_policy{Output_policy::Where::inherit, {}};
  return Output_policy{Output_policy::Where::file, text};
}

Command::Command(std::vector<std::string> argv, const Output_policy& output, const std::string& input)
    : words_{std::move(argv)}, input_{input}, output_{output} {
  argv_.reserve(words_.size() + 1);
  for (auto& arg : words_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  // Both ends close on exec (dup2 gives the command its own); the read end
  // never blocks, as velk empties it between waits.
  if (output_.where == Output_policy::Where::pipe && ::pipe2(drop_, O_CLOEXEC) == 0) {
    ::fcntl(drop_[0], F_SETFL, O_NONBLOCK);
  }
  // velk ignores SIGPIPE for itself, not for the commands.
  pipe_to_default_ = Interrupts::pipe_was_default();
  peak_reset_ = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
}

Command::~Command() {
  if (peak_reset_ >= 0) ::close(peak_reset_);
  for (const int fd : drop_) {
    if (fd >= 0) ::close(fd);
  }
}

namespace {

// Where a child that cannot become the command leaves its errno for velk:
// a shared page, as an emulator's or a sanitizer's vfork is a fork.
std::atomic<int>* start_error_slot() noexcept {
  static std::atomic<int>* const slot = [] {
    void* page = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : new (page) std::atomic<int>{0};
  }();
  return slot;
}

// The errno of the last child that could not become its command, or 0.
int start_error() noexcept {
  const std::atomic<int>* const error = start_error_slot();
  return error != nullptr ? error->load() : 0;
}

// In the child: `path` opened as `target`.
bool open_as(int target, const char* path, int flags) noexcept {
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

// path opened for a run, close-on-exec (the child takes a copy): a FIFO
// waited for until its other end comes (a writer that writes or goes, a
// reader), or until a signal for velk comes after `seen` of them (then
// -1, errno EINTR).  Opened here, not in the child: a child of vfork that
// waits holds velk still, past every signal.
int open_for_run(const char* path, int flags, int seen) noexcept {
  for (;;) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A FIFO with no reader yet: looked at again, now and then.
      if (errno != ENXIO || (flags & O_ACCMODE) == O_RDONLY || !Interrupts::wait_for(-1, 0, seen, 20)) return -1;
      continue;
    }
    struct stat st {};
    // A FIFO no writer has opened yet is not readable.
    if ((flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
        !Interrupts::wait_for(fd, POLLIN, seen, -1)) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
}

// The files a run's standard input and output come from, closed once the
// child has its copies.
struct Run_files {
  int in = -1;
  int out = -1;
  Run_files() = default;
  Run_files(const Run_files&) = delete;
  Run_files& operator=(const Run_files&) = delete;
  ~Run_files() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
};

}  // namespace

// vfork and the child's own steps rather than posix_spawn: the child puts
// itself in the watchdog's page before it execs, so that from the
// command's first instruction on, a velk killed (SIGKILL, the OOM killer)
// leaves its group to the watchdog.  After posix_spawn, the pid reached
// the page only once velk ran again, and a velk killed in between (a
// moment on a busy machine) left the run running for ever.  The child
// calls only async-signal-safe functions, with every signal blocked until
// the handlers velk installed are back at their defaults, as posix_spawn's
// child does.
pid_t Command::spawn(int in, int out) noexcept {
  std::atomic<int>* const error = start_error_slot();
  if (error != nullptr) error->store(0);
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::vfork();
  if (pid == 0) {
    ::setpgid(0, 0);
    Watchdog::running(::getpid());
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction action {};
      if (::sigaction(sig, nullptr, &action) != 0) continue;
      const bool to_default = sig == SIGPIPE ? pipe_to_default_ : action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL;
      if (!to_default) continue;
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      ::sigaction(sig, &action, nullptr);
    }
    using Where = Output_policy::Where;
    // Each run reads its input from its start and writes its file anew.
    bool ready = in < 0 || ::dup2(in, STDIN_FILENO) == STDIN_FILENO;
    if (ready) {
      switch (output_.where) {
        case Where::inherit:
          break;
        case Where::null:
          ready = open_as(STDOUT_FILENO, "/dev/null", O_WRONLY) && ::dup2(STDOUT_FILENO, STDERR_FILENO) == STDERR_FILENO;
          break;
        case Where::file:
          ready = ::dup2(out, STDOUT_FILENO) == STDOUT_FILENO && open_as(STDERR_FILENO, "/dev/null", O_WRONLY);
          break;
        case Where::pipe:
          ready = (drop_[1] >= 0 ? ::dup2(drop_[1], STDOUT_FILENO) == STDOUT_FILENO
                                 : open_as(STDOUT_FILENO, "/dev/null", O_WRONLY)) &&
                  open_as(STDERR_FILENO, "/dev/null", O_WRONLY);
          break;
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (ready) ::execvp(argv_[0], argv_.data());
    if (error != nullptr) error->store(errno != 0 ? errno : EINVAL);
    ::_exit(127);
  }
  const int saved = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Where vfork is a fork (under an emulator), the group is made before
  // velk signals it, whichever of the two runs first.
  if (pid > 0) ::setpgid(pid, pid);
  errno = saved;
  return pid;
}

Outcome Command::run(std::optional<std::uint64_t> limit, bool limit_is_deadline, bool after_signals) {
  // Linux gives a command, as its peak resident memory, at least the peak
  // of the process it was started from: velk's own, which grows with a
  // long series.  Brought down to velk's present size before each run
  // (where /proc allows), it stays at the few MiB the command starts from.
  if (peak_reset_ >= 0) static_cast<void>(::pwrite(peak_reset_, "5", 1, 0));
  Interrupts::drain();
  const int let_through = after_signals ? Interrupts::count() : 0;
  // Each run reads its input from its start and writes its file anew; the
  // wait for a FIFO's other end is not the run's time.
  Run_files files;
  const bool to_file = output_.where == Output_policy::Where::file;
  if ((!input_.empty() && (files.in = open_for_run(input_.c_str(), O_RDONLY, let_through)) < 0) ||
      (to_file && (files.out = open_for_run(output_.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, let_through)) < 0)) {
    if (errno == EINTR && Interrupts::count() > let_through) return Outcome::interrupted(Interrupts::caught());
    return Outcome::cannot_start(errno);
  }
  const velk_clock::Counter start = velk_clock::counter();
  const pid_t pid = spawn(files.in, files.out);
  if (pid < 0) return Outcome::cannot_start(errno);
  Watchdog::running(pid);
  // A child that could not become the command has ended by now, unless
  // vfork was a fork: then its end says so below.
  if (const int e = start_error(); e != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Watchdog::running(0);
    return Outcome::cannot_start(e);
  }
  // Whatever the end, the group is the watchdog's no longer once it is gone.
  struct Unwatch {
    ~Unwatch() { Watchdog::running(0); }
  } unwatch;
  int status = 0, error = 0;
  rusage usage{};
  bool ended = wait_until(pid, start, limit, let_through, status, usage, error, drop_[0]);
  if (!ended && error == 0 && after_signals && Interrupts::count() > let_through) {
    // A signal during a cleanup (timeout(1) sends two in a row) leaves it
    // the grace period to finish.
    const std::uint64_t until = since(start) + grace_ns;
    ended = wait_until(pid, start, limit ? std::min(*limit, until) : until, -1, status, usage, error, drop_[0]);
  }
  const std::uint64_t real = since(start);
  empty(drop_[0]);
  if (!ended) {
    if (error != 0) return Outcome::wait_failed(error);
    // The group, then, after a grace period, whatever of it is left; the
    // leader is not reaped before that, so that its group id stays its own.
    ::kill(-pid, SIGTERM);
    const std::uint64_t grace_end = since(start) + grace_ns;
    if (!wait_until(pid, start, grace_end, -1, status, usage, error, drop_[0]) && error != 0) {
      return Outcome::wait_failed(error);
    }
    ::kill(-pid, SIGKILL);
    while (::wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR && errno != ECHILD) return Outcome::wait_failed(errno);
      if (errno == ECHILD) break;
    }
    if (Interrupts::count() > let_through) return Outcome::interrupted(Interrupts::caught());
    if (limit_is_deadline) return Outcome::deadline();
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    if (const int e = start_error(); e != 0) return Outcome::cannot_start(e);
  }
  Run r;
  r.real = real;
  r.user = ns_of(usage.ru_utime);
  r.sys = ns_of(usage.ru_stime);
  // Linux counts ru_maxrss in kibibytes.
  r.max_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024U;
  if (!ended) {
    r.timed_out = true;
    r.status = exit_timed_out;
    return Outcome::ended(r);
  }
  // The leader reaped, its group lives on only in what it left running (a
  // daemon, a job sent to the background): ended as a run past its
  // --timeout is, and reported.  With velk the subreaper of its runs, what
  // the leader left ends as velk's child, reaped here, its times the run's.
  const auto reap_group = [&] {
    int st = 0;
    rusage more{};
    while (::wait4(-pid, &st, WNOHANG, &more) > 0) {
      r.user += ns_of(more.ru_utime);
      r.sys += ns_of(more.ru_stime);
    }
  };
  // One syscall when the group went with its leader, as it mostly does.
  if (::kill(-pid, 0) == 0) reap_group();
  if (::kill(-pid, 0) == 0) {
    r.left_behind = true;
    ::kill(-pid, SIGTERM);
    const std::uint64_t grace_end = since(start) + grace_ns;
    for (reap_group(); ::kill(-pid, 0) == 0 && since(start) < grace_end; reap_group()) ::usleep(2000);
    ::kill(-pid, SIGKILL);
    reap_group();
  }
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  r.status = r.signal != 0 ? 128 + r.signal : WEXITSTATUS(status);
  return Outcome::ended(r);
}

}  // namespace velk_cli
