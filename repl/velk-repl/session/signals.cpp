#include "session/signals.hpp"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

// What the loops that %timeit compiles look at after each pass: set by a
// Ctrl-C while an input runs, so that a loop over library code (where the
// input cannot be stopped) ends at its next pass.  A plain bool that both
// sides read and write atomically (std::atomic_ref, __atomic builtins), as
// the compiled code declares it without <atomic>.
extern "C" {
[[gnu::visibility("default"), gnu::used]] bool velk_repl_stop_loops = false;
}

namespace velk_repl {

namespace {

static_assert(std::atomic_ref<bool>::is_always_lock_free, "a Ctrl-C sets the loops' flag in a signal handler");

std::atomic<int> running_inputs{0};
std::atomic<bool> interrupted{false};
// Ctrl-C came while an input ran and has not stopped it yet, since when.
std::atomic<bool> pending{false};
std::atomic<std::int64_t> pending_since{0};
// Where an input that Ctrl-C stops goes back to, while its code runs.
std::atomic<sigjmp_buf*> stop_point{nullptr};
// What the waiting thread sends the session's to ask whether a pending
// Ctrl-C can stop the input yet.
int probe_signal() { return SIGRTMIN; }

std::int64_t monotonic_ns() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Async-signal-safe: write(2) only.
void say(const char* text) noexcept {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void on_crash(int signal) {
  const char* name = signal == SIGSEGV ? "SIGSEGV"
                     : signal == SIGBUS ? "SIGBUS"
                     : signal == SIGFPE ? "SIGFPE"
                                        : "SIGILL";
  say("velk-repl: the input crashed (");
  say(name);
  say(")\n");
  _exit(128 + signal);
}

// Where the interrupted code was, from the context the kernel saved.
std::uintptr_t interrupted_at(const void* context) noexcept {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  static_cast<void>(uc);
  return 0;  // unknown here: a pending Ctrl-C then waits for a second one
#endif
}

std::uintptr_t hex(const char*& p) noexcept {
  std::uintptr_t n = 0;
  for (;; ++p) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return n;
    n = n * 16 + static_cast<std::uintptr_t>(digit);
  }
}

// True when `line` of /proc/self/maps is anonymous executable memory that
// holds pc: where the engine puts the code it compiles.  The engine
// itself, the libraries and the system are mapped from files.
bool anonymous_code_at(const char* line, std::uintptr_t pc) noexcept {
  const char* p = line;
  const std::uintptr_t start = hex(p);
  if (*p++ != '-') return false;
  const std::uintptr_t end = hex(p);
  if (pc < start || pc >= end || *p++ != ' ') return false;
  if (p[2] != 'x') return false;
  // perms offset dev inode [path]: the inode is 0 and the path empty.
  for (int field = 0; field < 3; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  if (*p != '0' || (p[1] != ' ' && p[1] != '\0')) return false;
  ++p;
  while (*p == ' ') ++p;
  return *p == '\0';
}

// Async-signal-safe: open, read and close, parsing as it goes.
bool in_compiled_input(std::uintptr_t pc) noexcept {
  if (pc == 0) return false;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  char line[512];
  std::size_t used = 0;
  bool found = false;
  for (ssize_t n; !found && (n = read(fd, buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n && !found; ++i) {
      if (buf[i] != '\n') {
        if (used + 1 < sizeof line) line[used++] = buf[i];
        continue;
      }
      line[used] = '\0';
      found = anonymous_code_at(line, pc);
      used = 0;
    }
  }
  close(fd);
  return found;
}

// Stops the input, when it is in its own code and a stop point is set.
void stop_if_in_input(const void* context) noexcept {
  sigjmp_buf* const back = stop_point.load();
  if (back == nullptr || !pending.load() || !in_compiled_input(interrupted_at(context))) return;
  pending.store(false);
  stop_point.store(nullptr);
  siglongjmp(*back, 1);
}

void on_interrupt(int, siginfo_t*, void* context) {
  if (running_inputs.load() == 0) {
    interrupted.store(true);
    return;
  }
  const std::int64_t now = monotonic_ns();
  if (pending.load() && now - pending_since.load() < 1'000'000'000) {
    say("velk-repl: interrupted\n");
    _exit(128 + SIGINT);
  }
  pending_since.store(now);
  pending.store(true);
  std::atomic_ref<bool>{velk_repl_stop_loops}.store(true);
  stop_if_in_input(context);
}

void on_probe(int, siginfo_t*, void* context) { stop_if_in_input(context); }

}  // namespace

int run_with_large_stack(const std::function<int()>& session) {
  constexpr std::size_t stack_size = std::size_t{1} << 30;
  struct Call {
    const std::function<int()>* session;
    int result = EXIT_FAILURE;
  } call{&session};
  // Ctrl-C goes to the session's thread, which reads the terminal, not to
  // this one, which only waits.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  const bool large = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                     pthread_create(
                         &thread, &attributes,
                         [](void* data) -> void* {
                           auto* c = static_cast<Call*>(data);
                           sigset_t interrupts;
                           sigemptyset(&interrupts);
                           sigaddset(&interrupts, SIGINT);
                           pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
                           // The session sets a signal stack of its own; the
                           // thread ends with the one it began with, which
                           // whoever made it (a sanitizer's runtime) frees.
                           stack_t own{};
                           sigaltstack(nullptr, &own);
                           c->result = (*c->session)();
                           sigaltstack(&own, nullptr);
                           return nullptr;
                         },
                         &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!large) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return session();  // a smaller stack is better than none
  }
  // While a Ctrl-C is pending, the session's thread is asked every 10 ms
  // whether it is back in the input's own code; past half a second, the
  // user is told how to end a session that does not stop.
  bool told = false;
  for (;;) {
    const bool waiting = pending.load();
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += waiting ? 10'000'000 : 50'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_nsec -= 1'000'000'000;
      ++until.tv_sec;
    }
    if (pthread_timedjoin_np(thread, nullptr, &until) == 0) break;
    if (!pending.load()) {
      told = false;
      continue;
    }
    pthread_kill(thread, probe_signal());
    if (!told && monotonic_ns() - pending_since.load() > 500'000'000) {
      say("velk-repl: the input is not in its own code yet (Ctrl-C again to end the session)\n");
      told = true;
    }
  }
  return call.result;
}

void report_crashes() {
  // The handler's own stack: an overflowing input leaves none.  One thread
  // runs the session.
  alignas(16) static char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_handler = on_crash;
  action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
}

void catch_interrupts() {
  struct sigaction action{};
  action.sa_sigaction = on_interrupt;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a read at the prompt stops
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction probe{};
  probe.sa_sigaction = on_probe;
  probe.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&probe.sa_mask);
  sigaction(probe_signal(), &probe, nullptr);
}

bool run_stoppable(const std::function<void()>& execute) {
  sigjmp_buf back;
  if (sigsetjmp(back, 1) != 0) return false;
  stop_point.store(&back);
  try {
    execute();
  } catch (...) {
    stop_point.store(nullptr);
    throw;
  }
  stop_point.store(nullptr);
  return true;
}

bool interrupt_pending() noexcept { return pending.load(); }

void reset_loop_stop() noexcept { std::atomic_ref<bool>{velk_repl_stop_loops}.store(false); }

bool loop_stop_requested() noexcept { return std::atomic_ref<bool>{velk_repl_stop_loops}.load(); }

Running::Running() noexcept { running_inputs.fetch_add(1); }
Running::~Running() {
  // A Ctrl-C that stopped nothing is spent with the input it came in.
  if (running_inputs.fetch_sub(1) == 1) pending.store(false);
}

bool taken_interrupt() noexcept { return interrupted.exchange(false); }

}  // namespace velk_repl
