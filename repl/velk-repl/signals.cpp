#include "signals.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <unistd.h>

namespace velk_repl {

namespace {

std::atomic<int> running_inputs{0};
std::atomic<bool> interrupted{false};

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

void on_interrupt(int) {
  if (running_inputs.load() > 0) {
    say("velk-repl: interrupted\n");
    _exit(128 + SIGINT);
  }
  interrupted.store(true);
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
                           return nullptr;
                         },
                         &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!large) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return session();  // a smaller stack is better than none
  }
  pthread_join(thread, nullptr);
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
  action.sa_handler = on_interrupt;
  action.sa_flags = 0;  // no SA_RESTART: a read at the prompt stops
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

Running::Running() noexcept { running_inputs.fetch_add(1); }
Running::~Running() { running_inputs.fetch_sub(1); }

bool taken_interrupt() noexcept { return interrupted.exchange(false); }

}  // namespace velk_repl
