#include "runner.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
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

}  // namespace

std::string signal_name(int sig) {
  struct Named {
    int sig;
    const char* name;
  };
  static const Named names[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},   {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},   {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},   {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
  };
  for (const Named& n : names) {
    if (n.sig == sig) return n.name;
  }
#ifdef SIGRTMIN
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
#endif
  return "unknown signal";
}

std::string failure_text(const Run& r) {
  if (r.signal == 0) return "exit status " + std::to_string(r.status);
  return "killed by signal " + std::to_string(r.signal) + " (" + signal_name(r.signal) + ")" +
         (r.core_dumped ? ", core dumped" : "");
}

Interrupts::Interrupts() {
  caught_ = 0;
  note(SIGINT, old_int_);
  note(SIGQUIT, old_quit_);
}

Interrupts::~Interrupts() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGQUIT, &old_quit_, nullptr);
}

void Interrupts::note(int sig, struct sigaction& old) {
  struct sigaction handler {};
  handler.sa_handler = on_signal;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  sigaction(sig, &handler, &old);
  if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

Command::Command(std::vector<std::string> argv, bool quiet) : words_{std::move(argv)} {
  argv_.reserve(words_.size() + 1);
  for (auto& arg : words_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  posix_spawn_file_actions_init(&actions_);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
  }
  peak_reset_ = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
}

Command::~Command() {
  if (peak_reset_ >= 0) ::close(peak_reset_);
  posix_spawn_file_actions_destroy(&actions_);
}

int Command::run(Run& r, int& spawn_error) {
  // Linux gives a command, as its peak resident memory, at least the peak
  // of the process it was started from: velk's own, which grows with a
  // long series.  Brought down to velk's present size before each run
  // (where /proc allows), it stays at the few MiB the command starts from.
  if (peak_reset_ >= 0) static_cast<void>(::pwrite(peak_reset_, "5", 1, 0));
  const velk_clock::Counter start = velk_clock::counter();
  pid_t pid = 0;
  spawn_error = posix_spawnp(&pid, argv_[0], &actions_, nullptr, argv_.data(), environ);
  if (spawn_error != 0) return 0;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  r.real = velk::Span::to_uint64_ns(velk_clock::count(start));
  r.user = ns_of(usage.ru_utime);
  r.sys = ns_of(usage.ru_stime);
  // Linux counts ru_maxrss in kibibytes.
  r.max_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024U;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  r.status = r.signal != 0 ? 128 + r.signal : WEXITSTATUS(status);
  return 1;
}

}  // namespace velk_cli
