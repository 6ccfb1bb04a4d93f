// How velk-repl's tests run the real program: through pipes, or on a
// pseudo-terminal typing line after line as a user would.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace velk_repl_test {

namespace fs = std::filesystem;
using namespace std::literals;
using velk_test::Temp_dir;

inline constexpr auto time_limit = 60s;


struct Result {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the program did not exit
};

struct Invocation {
  std::vector<std::string> args;
  std::string input;
  fs::path dir = fs::temp_directory_path();  // the working directory
  bool merged = false;                       // standard error into the pipe of standard output
  std::string program = velk_test::build::repl;
  std::vector<std::string> env{};  // as velk_test::Command's
};

inline std::vector<char*> argv_for(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

inline int exit_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs velk-repl through pipes, with input as its whole standard input.
inline Result run(const Invocation& r) {
  std::vector<std::string> argv{r.program};
  argv.insert(argv.end(), r.args.begin(), r.args.end());
  const velk_test::Outcome o = velk_test::run(
      {.argv = argv, .input = r.input, .env = r.env, .dir = r.dir, .merged = r.merged,
       .time_limit = std::chrono::duration_cast<std::chrono::seconds>(time_limit)});
  return {o.out, o.err, o.status};
}

inline constexpr std::string_view ctrl_c = "\x03";

// argv run in a new session whose controlling terminal is `terminal`
// (standard input, output and error), in `where`; its pid.  With
// `default_signals`, as a user's shell starts it, whatever the suite's
// runner ignores.
inline pid_t start_on_terminal(const std::string& terminal, const std::string& where, char** argv, char** env,
                               bool default_signals = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (default_signals) {
      for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    }
    const int tty = open(terminal.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) _exit(127);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (chdir(where.c_str()) == 0) execve(argv[0], argv, env);
    _exit(127);
  }
  return pid;
}

// Runs velk-repl on a terminal, typing each line after the prompt for it,
// and answers everything the terminal showed; nullopt when the system has
// no pseudo-terminal to give.  A line that is ctrl_c is pressed as Ctrl-C, a
// moment after the line before, prompt or not.  The exit status goes to
// `status`, -1 when the program was still running at the end.
inline std::optional<std::string> run_on_terminal(const std::vector<std::string>& lines, const fs::path& dir,
                                           int* status = nullptr, const std::vector<std::string>& args = {},
                                           const std::vector<std::string>& env_set = {}) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return std::nullopt;
  }
  const std::string terminal = ptsname(master);
  const std::string program = velk_test::build::repl;
  std::vector<char*> argv = argv_for(program, args);
  // Under AddressSanitizer, no leak check at exit: an input that Ctrl-C
  // stops keeps what it allocated, and the report would land on the
  // terminal, not in a message the test could read.  The piped sessions
  // keep the check.
  std::string asan_options = "ASAN_OPTIONS=detect_leaks=0";
  const auto set_here = [&](std::string_view var) {
    return std::ranges::any_of(env_set, [&](const std::string& e) { return var.starts_with(e.substr(0, e.find('=') + 1)); });
  };
  std::vector<std::string> env_text{env_set};
  if (!set_here("TERM=")) env_text.emplace_back("TERM=dumb");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var{*e};
    if (set_here(var)) continue;
    if (var.starts_with("ASAN_OPTIONS=")) {
      asan_options = std::string{var} + ":detect_leaks=0";
    } else if (!var.starts_with("TERM=")) {
      env_text.emplace_back(var);
    }
  }
  env_text.push_back(asan_options);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t pid = start_on_terminal(terminal, dir.string(), argv.data(), env.data());

  std::string shown;
  std::size_t typed = 0;
  // A line goes once a prompt has come since the last thing typed; Ctrl-C
  // goes half a second after it, prompt or not (it may stop a running
  // input, which then brings the prompt).
  std::size_t prompts_when_typed = 0;
  auto last_typed = std::chrono::steady_clock::now();
  auto last_shown = last_typed;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A prompt starts a line, or follows output that did not end one; the
    // editor's redrawing of a line it edits shows the prompt again after
    // what was typed after the first, and is none.
    std::size_t prompts = 0;
    for (const std::string_view prompt : {"velk> "sv, "...> "sv}) {
      for (std::size_t at = shown.find(prompt); at != std::string::npos; at = shown.find(prompt, at + 1)) {
        const std::size_t line = shown.rfind('\n', at) == std::string::npos ? 0 : shown.rfind('\n', at) + 1;
        const std::string_view before = std::string_view{shown}.substr(line, at - line);
        if (before.find("velk> ") == std::string_view::npos && before.find("...> ") == std::string_view::npos) ++prompts;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (typed < lines.size() && lines[typed] == ctrl_c) {
      if (now - last_typed > 500ms) {
        if (write(master, ctrl_c.data(), ctrl_c.size()) < 0) break;
        ++typed;
        last_typed = now;
        prompts_when_typed = prompts;
      }
    } else if (typed < lines.size() && prompts > prompts_when_typed &&
               (shown.ends_with("velk> ") || shown.ends_with("...> ")) && now - last_shown > 50ms) {
      // Typed only at a prompt that is the last thing shown, a moment
      // after it, so that the line editor reads it (typed earlier, the
      // terminal would: its editing keys are not the editor's).
      const std::string line = lines[typed++] + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
      last_typed = now;
      prompts_when_typed = prompts;
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO: the program has ended and the terminal closed
    shown.append(buf, static_cast<std::size_t>(n));
    last_shown = std::chrono::steady_clock::now();
  }
  // The terminal closes as the program ends, a moment before it can be
  // waited for.
  int ended = 0;
  bool running = true;
  for (int tries = 0; running && tries < 50; ++tries) {
    running = waitpid(pid, &ended, WNOHANG) == 0;
    if (running) std::this_thread::sleep_for(20ms);
  }
  if (running) {
    kill(pid, SIGKILL);
    exit_status(pid);
  }
  if (status != nullptr) *status = !running && WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  close(master);
  return shown;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The end of what a terminal showed, for a failure's message.
inline std::string tail(const std::string& shown) { return shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 2000)); }

inline std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What velk-repl would make in the user's cache directory goes into one of
// the tests' own, removed at the end.

}  // namespace velk_repl_test
