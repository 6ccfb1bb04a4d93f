// The terminal velk-repl edits on: raw at the prompt, and the user's
// settings back however the session ends (a signal, a crash of its own,
// %quit, the end of the input), and after Ctrl-Z.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "session_driver.hpp"

namespace {

using namespace velk_repl_test;

// velk-repl on a terminal of the test's own, which the test keeps open on
// both sides, so that its settings can be read after the program ended.
class Own_terminal {
 public:
  Own_terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    user_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Own_terminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (user_ >= 0) close(user_);
    if (master_ >= 0) close(master_);
  }
  Own_terminal(const Own_terminal&) = delete;
  Own_terminal& operator=(const Own_terminal&) = delete;

  [[nodiscard]] bool usable() const noexcept { return user_ >= 0; }

  void start(const fs::path& dir) {
    std::vector<std::string> env_text{"TERM=dumb", "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view var{*e};
      if (!var.starts_with("TERM=") && !var.starts_with("ASAN_OPTIONS=")) env_text.emplace_back(var);
    }
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string program = velk_test::build::repl;
    std::vector<char*> argv = argv_for(program, {});
    pid_ = start_on_terminal(name_, dir.string(), argv.data(), env.data(), true);
  }

  // Reads what the program shows until `text` ends it, or the time limit.
  bool shows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (!shown_.ends_with(text) && std::chrono::steady_clock::now() < deadline) {
      if (!read_some()) std::this_thread::sleep_for(10ms);
    }
    return shown_.ends_with(text);
  }
  // Reads until `text` is in what was shown since `mark` (a size of shown()).
  bool shows_since(std::size_t mark, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (!contains(since(mark), text) && std::chrono::steady_clock::now() < deadline) {
      if (!read_some()) std::this_thread::sleep_for(10ms);
    }
    return contains(since(mark), text);
  }
  void type(std::string_view keys) const { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  void send(int signal) const { kill(pid_, signal); }
  // The window's width, as a terminal emulator sets it (SIGWINCH to the
  // program).
  void resize(unsigned short columns) const {
    const winsize size{24, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // What was shown since `mark` (a size of shown()).
  [[nodiscard]] std::string since(std::size_t mark) const { return shown_.substr(std::min(mark, shown_.size())); }

  // The wait status once the program ended, or nullopt at the time limit.
  std::optional<int> ended() {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      if (!read_some()) std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  [[nodiscard]] termios settings() const {
    termios t{};
    tcgetattr(user_, &t);
    return t;
  }
  [[nodiscard]] const std::string& shown() const noexcept { return shown_; }

 private:
  bool read_some() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int user_ = -1;
  std::string name_;
  pid_t pid_ = -1;
  std::string shown_;
};

bool edited_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }
bool as_the_user_had_it(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

struct Ending {
  std::string name;
  int signal;        // sent at the prompt, or 0
  std::string keys;  // typed at the prompt
  int killed_by;     // the signal the program died of, or 0
  int status;        // its exit status, when it exited
};

TEST(ReplTerminal, RawAtThePromptAndTheUsersSettingsBackHoweverItEnds) {
  const Temp_dir dir;
  const std::vector<Ending> endings = {
      {"SIGTERM", SIGTERM, "", SIGTERM, 0},
      {"SIGHUP", SIGHUP, "", SIGHUP, 0},
      {"a crash of velk-repl's own", SIGSEGV, "", 0, 128 + SIGSEGV},
      {"%quit", 0, "%quit\r", 0, 0},
      {"Ctrl-D", 0, "\x04", 0, 0},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    Own_terminal terminal;
    if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal on this system";
    ASSERT_TRUE(as_the_user_had_it(terminal.settings()));
    terminal.start(dir.path());
    ASSERT_TRUE(terminal.shows("velk> ")) << terminal.shown();
    EXPECT_TRUE(edited_raw(terminal.settings()));
    if (e.signal != 0) terminal.send(e.signal);
    terminal.type(e.keys);
    const std::optional<int> status = terminal.ended();
    ASSERT_TRUE(status) << terminal.shown();
    if (e.killed_by != 0) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == e.killed_by) << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == e.status) << *status << terminal.shown();
    }
    EXPECT_TRUE(as_the_user_had_it(terminal.settings())) << terminal.shown();
  }
}

// Ctrl-Z where no shell can continue the session (its process group is
// orphaned, and the stop is not taken): the keys are raw again at once, and
// the line goes on.
TEST(ReplTerminal, CtrlZThatStopsNothingLeavesTheKeysRaw) {
  const Temp_dir dir;
  Own_terminal terminal;
  if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal on this system";
  terminal.start(dir.path());
  ASSERT_TRUE(terminal.shows("velk> ")) << terminal.shown();
  // Typed first: the kernel drops what is unread when it sends the signal.
  terminal.type("6 *");
  ASSERT_TRUE(terminal.shows("velk> 6 *")) << terminal.shown();
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.shows("\r\nvelk> 6 *")) << terminal.shown();  // shown again
  EXPECT_TRUE(edited_raw(terminal.settings()));
  terminal.type("\x01\x0b" "6 * 7\r");
  ASSERT_TRUE(terminal.shows("velk> ")) << terminal.shown();
  EXPECT_TRUE(contains(terminal.shown(), "(int) 42")) << terminal.shown();
  terminal.type("%quit\r");
  const std::optional<int> status = terminal.ended();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(as_the_user_had_it(terminal.settings()));
}

// A line longer than the window shows its end; in a window made wide
// enough it shows whole again, in place; in a narrower one, on a row of its
// own; and it is one line all along.
TEST(ReplTerminal, AResizedWindowShowsTheLineAgain) {
  const Temp_dir dir;
  Own_terminal terminal;
  if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal on this system";
  terminal.resize(60);
  terminal.start(dir.path());
  ASSERT_TRUE(terminal.shows("velk> ")) << terminal.shown();
  std::string line = "int resize_probe = 2";
  for (int i = 0; i < 20; ++i) line += " + 2";
  terminal.type(line);
  ASSERT_TRUE(terminal.shows(" + 2 + 2")) << terminal.shown();
  std::size_t mark = terminal.shown().size();
  terminal.resize(150);
  ASSERT_TRUE(terminal.shows_since(mark, "int resize_probe")) << terminal.shown();
  ASSERT_TRUE(terminal.shows(line)) << terminal.shown();
  EXPECT_FALSE(contains(terminal.since(mark), "\n")) << terminal.since(mark);  // in place
  mark = terminal.shown().size();
  terminal.resize(40);
  ASSERT_TRUE(terminal.shows_since(mark, "\r\nvelk> ")) << terminal.since(mark);
  ASSERT_TRUE(terminal.shows(" + 2")) << terminal.shown();
  EXPECT_FALSE(contains(terminal.since(mark), "int resize_probe")) << terminal.since(mark);  // its end
  terminal.type(";\rresize_probe\r");
  ASSERT_TRUE(terminal.shows("velk> ")) << terminal.shown();
  EXPECT_TRUE(contains(terminal.shown(), "(int) 42")) << terminal.shown();
  terminal.type("%quit\r");
  ASSERT_TRUE(terminal.ended());
}

}  // namespace
