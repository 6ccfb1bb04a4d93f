#include "session/signals.hpp"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "session/crash_report.hpp"
#include "session/input_code.hpp"

// What the loops that %timeit compiles look at after each pass: set by a
// Ctrl-C while an input runs, so that a loop over library code ends at its
// next pass.  A plain bool that both sides read and write atomically
// (std::atomic_ref, __atomic builtins), as the compiled code declares it
// without <atomic>.
extern "C" {
[[gnu::visibility("default"), gnu::used]] bool velk_repl_stop_loops = false;
}

namespace velk_repl {

namespace {

static_assert(std::atomic_ref<bool>::is_always_lock_free, "a Ctrl-C sets the loops' flag in a signal handler");

constexpr std::int64_t second_ns = 1'000'000'000;
// How long an input waiting in a system call has to come back to its own
// code before Ctrl-C stops it where it waits.
constexpr std::int64_t wait_grace_ns = 40'000'000;

std::atomic<int> running_inputs{0};
std::atomic<bool> interrupted{false};
// Ctrl-C came while an input ran and has not stopped it yet, since when.
std::atomic<bool> pending{false};
std::atomic<std::int64_t> pending_since{0};
// Where an input that is stopped goes back to, while its code runs.
std::atomic<sigjmp_buf*> stop_point{nullptr};
// What the waiting thread sends the session's to ask whether a pending
// Ctrl-C can stop the input yet.
int probe_signal() { return SIGRTMIN; }

// What the last crash was, from the handler to run_stoppable: written
// before the jump back, read after it, on the one thread.
Crash last_crash;
// The session's stack, lowest address first, for telling an overflow.
std::uintptr_t stack_low = 0;
// The thread that runs the inputs (report_crashes' caller): only there is a
// stop point to go back to.  Threads an input starts run its code too.
pthread_t session_thread{};
std::atomic<bool> session_thread_known{false};

// Set as the session ends and its compiled code goes away, while threads
// of the inputs' may still run it.
std::atomic<bool> inputs_ending{false};

std::atomic<void (*)() noexcept> last_words{nullptr};

[[noreturn]] void end_process(int status) noexcept {
  if (void (*const last)() noexcept = last_words.load()) last();
  _exit(status);
}

bool on_session_thread() noexcept {
  return !session_thread_known.load() || pthread_equal(pthread_self(), session_thread) != 0;
}

enum Jump : int { jumped_interrupted = 1, jumped_crashed = 2 };

std::int64_t monotonic_ns() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * second_ns + t.tv_nsec;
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

void say_number(std::uint64_t n) noexcept {
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  say(p);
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
  return 0;  // unknown here: a pending Ctrl-C stops on the next return into the input
#endif
}

// True when the thread was waiting in a system call: the signal came back
// to the instruction that makes it (to restart it) or just after it.
bool in_system_call(const void* context) noexcept {
  const std::uintptr_t pc = interrupted_at(context);
  if (pc == 0) return false;
#if defined(__x86_64__)
  const auto* at = reinterpret_cast<const unsigned char*>(pc);
  return (at[0] == 0x0f && at[1] == 0x05) || (at[-2] == 0x0f && at[-1] == 0x05);  // syscall
#elif defined(__aarch64__)
  std::uint32_t here = 0;
  std::uint32_t before = 0;
  std::memcpy(&here, reinterpret_cast<const void*>(pc), sizeof here);
  std::memcpy(&before, reinterpret_cast<const void*>(pc - 4), sizeof before);
  return here == 0xd4000001U || before == 0xd4000001U;  // svc #0
#else
  return false;
#endif
}

// Ends the innermost running input: back to its run_stoppable.  Answers
// only when no input's code runs.
void stop_input(Jump why) noexcept {
  sigjmp_buf* const back = stop_point.exchange(nullptr);
  if (back == nullptr) return;
  input_code::restore();
  pending.store(false);
  siglongjmp(*back, why);
}

void on_interrupt(int, siginfo_t*, void* context) {
  // A thread that an input started took it: it is the session's to answer.
  if (!on_session_thread()) {
    pthread_kill(session_thread, SIGINT);
    return;
  }
  if (running_inputs.load() == 0) {
    interrupted.store(true);
    return;
  }
  const std::int64_t now = monotonic_ns();
  if (pending.load() && now - pending_since.load() < second_ns) {
    say("velk-repl: interrupted\n");
    end_process(128 + SIGINT);
  }
  pending_since.store(now);
  pending.store(true);
  std::atomic_ref<bool>{velk_repl_stop_loops}.store(true);
  if (stop_point.load() == nullptr) return;  // compiling: the compiler looks
  if (input_code::contains(interrupted_at(context))) stop_input(jumped_interrupted);
  // In a library: the next call or return into the input's code faults.
  input_code::withdraw();
}

void on_probe(int, siginfo_t*, void* context) {
  if (!pending.load() || stop_point.load() == nullptr) return;
  if (input_code::contains(interrupted_at(context))) stop_input(jumped_interrupted);
  if (monotonic_ns() - pending_since.load() > wait_grace_ns && in_system_call(context)) stop_input(jumped_interrupted);
}

void on_crash(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // The fault that a withdrawn input's code gives is the stop Ctrl-C asked.
  if (signal == SIGSEGV && input_code::withdrawn(address)) {
    if (!on_session_thread()) {
      // Another thread of the input's: it waits until the code is given
      // back, then goes on where it was.
      while (input_code::withdrawn(address)) {
        const timespec moment{0, 1'000'000};
        nanosleep(&moment, nullptr);
      }
      return;
    }
    if (stop_point.load() != nullptr) stop_input(jumped_interrupted);
    input_code::restore();  // no input runs: try again
    return;
  }
  if (!on_session_thread()) {
    // The code it ran is gone with the session: it waits for the process
    // to end, with the status the session gives.
    if (inputs_ending.load()) {
      for (;;) pause();
    }
    say("velk-repl: a thread of the input's crashed (");
    say(signal_name(signal));
    say("); the session ends\n");
    end_process(128 + signal);
  }
  if (stop_point.load() != nullptr) {
    last_crash = {signal, info->si_code, address, interrupted_at(context)};
    stop_input(jumped_crashed);
  }
  say("velk-repl: crashed (");
  say(signal_name(signal));
  say(") outside the input's code; the session ends\n");
  end_process(128 + signal);
}

#if defined(__GLIBC__)
void on_exit_called(int status, void*) {
  if (running_inputs.load() == 0) return;
  say("velk-repl: the input called exit(");
  say_number(static_cast<std::uint64_t>(static_cast<unsigned>(status)));
  say("): the session ends\n");
}
#endif

// After a stack overflow, the pages that the recursion touched are given
// back: the stack is large, and the session goes on well above them.
void release_stack_below(const void* here) noexcept {
  if (stack_low == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(here) - 256 * 1024) & ~(page - 1);
  if (top > stack_low) madvise(reinterpret_cast<void*>(stack_low), top - stack_low, MADV_DONTNEED);
}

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
                           // The process ends here, on the thread that ran
                           // the inputs: a lock that a stopped one left held
                           // (the loader's, by a library's initialiser that
                           // crashed) is this thread's, and the exit handlers
                           // that take it again do not wait for ever.
                           std::exit(c->result);
                         },
                         &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!large) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return session();  // a smaller stack is better than none
  }
  // While a Ctrl-C is pending, the session's thread is asked every 10 ms
  // whether the input can stop yet; past half a second, the user is told
  // how to end a session that does not stop.
  bool told = false;
  for (;;) {
    const bool waiting = pending.load();
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += waiting ? 10'000'000 : 50'000'000;
    if (until.tv_nsec >= second_ns) {
      until.tv_nsec -= second_ns;
      ++until.tv_sec;
    }
    if (pthread_timedjoin_np(thread, nullptr, &until) == 0) break;
    if (!pending.load()) {
      told = false;
      continue;
    }
    pthread_kill(thread, probe_signal());
    if (!told && stop_point.load() != nullptr && monotonic_ns() - pending_since.load() > 500'000'000) {
      say("velk-repl: the input runs on in a library (Ctrl-C again to end the session)\n");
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
  session_thread = pthread_self();
  session_thread_known.store(true);
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) stack_low = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attributes);
  }
  struct sigaction action{};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
#if defined(__GLIBC__)
  on_exit(on_exit_called, nullptr);
#endif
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

std::optional<Stop> run_stoppable(const std::function<void()>& execute) {
  sigjmp_buf* const outer = stop_point.load();
  sigjmp_buf back;
  if (const int why = sigsetjmp(back, 1); why != 0) {
    stop_point.store(outer);
    if (why == jumped_interrupted) return Stop{Stop::Kind::interrupted, {}};
    const Crash crash = last_crash;
    if (crash.signal == SIGSEGV) release_stack_below(&back);
    return Stop{Stop::Kind::crashed, describe(crash, stack_low)};
  }
  stop_point.store(&back);
  // Whatever way it ends, the inputs' code is executable again after it
  // (with signals held: a Ctrl-C's handler may be withdrawing it).
  const auto done = [outer] {
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, probe_signal());
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    stop_point.store(outer);
    input_code::restore();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  };
  try {
    execute();
  } catch (...) {
    done();
    throw;
  }
  done();
  return std::nullopt;
}

void before_fatal_exit(void (*last)() noexcept) noexcept { last_words.store(last); }

bool interrupt_pending() noexcept { return pending.load(); }

void end_of_inputs() noexcept { inputs_ending.store(true); }

void reset_loop_stop() noexcept { std::atomic_ref<bool>{velk_repl_stop_loops}.store(false); }

bool loop_stop_requested() noexcept { return std::atomic_ref<bool>{velk_repl_stop_loops}.load(); }

Running::Running() noexcept { running_inputs.fetch_add(1); }
Running::~Running() {
  // A Ctrl-C that stopped nothing is spent with the input it came in.
  if (running_inputs.fetch_sub(1) == 1) pending.store(false);
}

bool taken_interrupt() noexcept { return interrupted.exchange(false); }

}  // namespace velk_repl
