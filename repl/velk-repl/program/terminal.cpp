#include "program/terminal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "session/signals.hpp"

namespace velk_repl::terminal {

namespace {

// Written before `raw` is set, read by the handlers only while it is.
termios user_settings{};
termios raw_settings{};
std::atomic<bool> raw{false};

// The handlers wake the reader through a pipe: they may run on any thread
// (the one waiting for the session's, one an input started), where the
// reader's wait would not see an EINTR.
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
std::atomic<unsigned> continues{0};  // SIGCONTs met

void wake() noexcept {
  const int fd = wake_write.load();
  if (fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

void make_wake_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read.store(ends[0]);
  wake_write.store(ends[1]);
}

// The process stops, or ends, as the signal's default has it, with the
// user's settings on the terminal meanwhile; after a stop, the handler is
// set again (and SIGCONT's makes the keys raw again).
void default_with_user_settings(int signal) {
  const int saved_errno = errno;
  if (raw.load()) tcsetattr(STDIN_FILENO, TCSANOW, &user_settings);
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction ours{};
  sigaction(signal, &fallback, &ours);
  const unsigned continues_before = continues.load();
  // Held while its handler runs: raised now, it comes once let in.
  raise(signal);
  sigset_t just_it;
  sigemptyset(&just_it);
  sigaddset(&just_it, signal);
  pthread_sigmask(SIG_UNBLOCK, &just_it, nullptr);
  pthread_sigmask(SIG_BLOCK, &just_it, nullptr);
  sigaction(signal, &ours, nullptr);
  // Going on at once where the stop was not taken (a process group with
  // no shell to continue it is not stopped); after one, SIGCONT's handler
  // makes the keys raw again.
  if (raw.load() && continues.load() == continues_before) {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    continued.store(true);
    wake();
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  continues.fetch_add(1);
  if (raw.load()) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  continued.store(true);
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  resized.store(true);
  wake();
  errno = saved_errno;
}

// The handlers while keys are raw, and what they replaced: between lines
// the inputs run with the dispositions they had (a resize does not cut an
// input's sleep short).
struct Handled {
  int signal;
  void (*handler)(int);
  // Only where its default is in force: a handler of the user's ends the
  // process its own way, and a Ctrl-Z that was ignored stays ignored.
  bool only_unhandled;
  struct sigaction previous;
  bool set;
};
Handled handled[] = {
    {SIGTSTP, default_with_user_settings, true, {}, false}, {SIGCONT, on_continue, false, {}, false},
    {SIGWINCH, on_resize, false, {}, false},                 {SIGTERM, default_with_user_settings, true, {}, false},
    {SIGHUP, default_with_user_settings, true, {}, false},   {SIGQUIT, default_with_user_settings, true, {}, false},
};

void set_handlers() {
  for (Handled& h : handled) {
    h.set = false;
    if (sigaction(h.signal, nullptr, &h.previous) != 0) continue;
    if (h.only_unhandled && h.previous.sa_handler != SIG_DFL) continue;
    struct sigaction action{};
    action.sa_handler = h.handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    h.set = sigaction(h.signal, &action, nullptr) == 0;
  }
}

void unset_handlers() {
  for (Handled& h : handled) {
    if (h.set) sigaction(h.signal, &h.previous, nullptr);
    h.set = false;
  }
}

void drain_wake_pipe() noexcept {
  char buffer[64];
  const int fd = wake_read.load();
  while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

bool interactive() noexcept { return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0; }

Raw_keys::Raw_keys() noexcept {
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  static std::once_flag once;
  std::call_once(once, [] {
    make_wake_pipe();
    std::atexit(restore);  // an exit() from another thread while a line is edited
  });
  user_settings = settings;
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  raw_settings = settings;
  set_handlers();
  raw.store(true);
  raw_ = true;
  // TCSANOW, never TCSAFLUSH: what was typed ahead is the next line's.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
}

Raw_keys::~Raw_keys() {
  if (!raw_) return;
  // Cleared first: a SIGCONT from here on leaves the settings alone.
  raw.store(false);
  tcsetattr(STDIN_FILENO, TCSANOW, &user_settings);
  unset_handlers();
  resized.store(false);
  continued.store(false);
}

Wait read_key(unsigned char& byte) {
  for (;;) {
    // Ctrl-C looked for with SIGINT held, and waited for with it let in
    // within ppoll: one that comes in between is not missed.
    sigset_t interrupt, open;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &open);
    if (taken_interrupt()) {
      pthread_sigmask(SIG_SETMASK, &open, nullptr);
      return Wait::interrupted;
    }
    if (continued.exchange(false)) {
      resized.store(false);
      pthread_sigmask(SIG_SETMASK, &open, nullptr);
      drain_wake_pipe();
      return Wait::continued;
    }
    if (resized.exchange(false)) {
      pthread_sigmask(SIG_SETMASK, &open, nullptr);
      drain_wake_pipe();
      return Wait::resized;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_read.load(), POLLIN, 0}};
    const int ready = ppoll(fds, 2, nullptr, &open);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    if (ready < 0) {
      if (error == EINTR || error == EAGAIN) continue;
      return Wait::closed;
    }
    if (fds[1].revents != 0) drain_wake_pipe();
    if ((fds[0].revents & POLLNVAL) != 0) return Wait::closed;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return Wait::key;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Wait::closed;  // 0 at the end; EIO when the terminal is gone
  }
}

bool key_waiting() noexcept {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

void write(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd fd{STDOUT_FILENO, POLLOUT, 0};
      poll(&fd, 1, 100);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

std::size_t columns() noexcept {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* text = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && n > 0 && n < 10000) return n;
  }
  return 80;
}

bool clears() noexcept {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void restore() noexcept {
  if (raw.load()) tcsetattr(STDIN_FILENO, TCSANOW, &user_settings);
}

}  // namespace velk_repl::terminal
