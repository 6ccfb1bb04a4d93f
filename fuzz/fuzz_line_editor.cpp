// velk-repl's reader on raw terminal bytes, typed into a pseudo-terminal
// as a user's keys come: its line editor, the terminal's side of it and the
// input cutter behind them neither crash nor hang on any keys (escape
// sequences, control keys, broken UTF-8), and text of printable UTF-8,
// typed and entered, reaches the input whole, byte for byte.
#include "program/reader.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "fuzz_input.hpp"

using velk_fuzz::check;

namespace velk_repl {

// The reader asks whether Ctrl-C came; no signal handler is installed here.
bool taken_interrupt() noexcept { return false; }

}  // namespace velk_repl

namespace {

int terminal = -1;  // the pseudo-terminal's controlling side: the user's keyboard and screen

// What the reader writes (prompts, echo) read and dropped, so that it never
// waits for room on the screen.  On through signals: libFuzzer's timer
// interrupts a read now and then, and a screen no longer read fills, and
// stops the reader's next write for good.
void drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

// Keys into the terminal, all of them, through signals as drain() reads.
void type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(terminal, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    check(n > 0);
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Printable UTF-8 throughout: no control character, no C1 control, no
// broken or overlong sequence, no surrogate.
bool printable_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return false;
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || c > 0xf4 || i + n > s.size()) return false;
    std::uint32_t cp = c & (0x7fU >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3fU);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A terminal of 80 columns, raw, so that the keys reach the editor as
  // typed (no flow control to stop its echo, no signals from Ctrl-C).
  ::setenv("TERM", "xterm", 1);
  int user = -1;
  winsize size{24, 80, 0, 0};
  if (::openpty(&terminal, &user, nullptr, nullptr, &size) != 0) std::abort();
  termios t{};
  ::tcgetattr(user, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(user, TCSANOW, &t);
  ::dup2(user, STDIN_FILENO);
  ::dup2(user, STDOUT_FILENO);
  std::thread{drain}.detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Keys up to what the terminal holds unread, with room for the Enter keys.
  if (size > 1024) return 0;
  // A reader of its own for each input: no history or paste of the last
  // one's goes on into it.
  velk_repl::Reader reader{[](std::string_view, std::size_t) { return std::vector<velk_repl::Completion>{}; }};
  const std::string keys{reinterpret_cast<const char*>(data), size};
  ::tcflush(STDIN_FILENO, TCIFLUSH);  // nothing of the last input left unread

  // The keys, Enter, and then, until the reader answers, Enter and Ctrl-D
  // on an empty line (the end of the input): a key that waits for the next
  // (Ctrl-V, Escape) or an open bracket never keeps the reader waiting.
  std::mutex m;
  std::condition_variable answered;
  bool done = false;
  std::thread typist{[&] {
    type(keys + "\r");
    std::unique_lock lock{m};
    while (!answered.wait_for(lock, std::chrono::milliseconds{5}, [&] { return done; })) type("\r\x04");
  }};
  const velk_repl::Reader::Input input = reader.read();
  {
    const std::lock_guard lock{m};
    done = true;
  }
  answered.notify_one();
  typist.join();

  if (printable_utf8(keys) && input.kind == velk_repl::Reader::Input::Kind::text && input.pieces.size() == 1 &&
      input.pieces.front().kind != velk_repl::Piece::Kind::command) {
    // Typed and entered, a line of code is the input's text as typed (a
    // command's line is the command's, which drops the blanks around it).
    check(input.pieces.front().text.starts_with(keys));
  }
  return 0;
}
