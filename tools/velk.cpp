// velk: monotonic time on the command line.
//
//   velk fmt [--raw] [COUNT...]     counts of nanoseconds as text, one a line
//   velk time [--] COMMAND [ARG...] run a command, then print its times
//   velk now                        the current monotonic timestamp
//   velk period                     the clock's resolution
//
// Exit status: 0; 1 for bad input or a failure of the system; 2 for a
// command line that does not parse; for `time`, the command's own status.
#include <velk/velk.hpp>
#include <velk/clock.hpp>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;
constexpr int exit_cannot_run = 127;

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void error(std::string_view message) {
  std::string line = "velk: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// stdout is buffered; a failed write shows up only here, at the end.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string{"cannot write the output: "} + std::strerror(errno));
    return status == 0 ? exit_bad_input : status;
  }
  return status;
}

// A decimal count of nanoseconds, 0 to 2^64 - 1, as it stands: ASCII digits
// only, so no sign, space, fraction or empty text.
std::optional<std::uint64_t> count_of(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Prints one count; false, with a message, when the text is not one.
bool fmt_one(std::string_view text, bool raw) {
  const auto n = count_of(text);
  if (!n) {
    error(std::string{"not a count of nanoseconds: '"}.append(text) + "'");
    return false;
  }
  char buf[24];
  char* end = raw ? std::to_chars(buf, buf + sizeof buf, *n).ptr : velk::to_chars(buf, buf + sizeof buf, velk::Span{*n}).ptr;
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return true;
}

int run_fmt(const std::vector<std::string>& counts, bool raw) {
  bool all_good = true;
  if (!counts.empty()) {
    for (const auto& c : counts) all_good &= fmt_one(c, raw);
    return finish_output(all_good ? 0 : exit_bad_input);
  }
  // One count a line until the end of the input; a last line without a line
  // break still counts.
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t size = 0;
  while ((size = ::getline(&line, &capacity, stdin)) >= 0) {
    std::string_view text{line, static_cast<std::size_t>(size)};
    if (text.ends_with('\n')) text.remove_suffix(1);
    all_good &= fmt_one(text, raw);
  }
  const bool read_failed = std::ferror(stdin) != 0;
  const int read_errno = errno;
  std::free(line);
  if (read_failed) {
    error(std::string{"cannot read the input: "} + std::strerror(read_errno));
    return finish_output(exit_bad_input);
  }
  return finish_output(all_good ? 0 : exit_bad_input);
}

velk::Span span_of(const timeval& tv) {
  return velk::Span{static_cast<std::uint64_t>(tv.tv_sec) * 1000000000U + static_cast<std::uint64_t>(tv.tv_usec) * 1000U};
}

// While the command runs, an interrupt or quit from the terminal is meant for
// it: velk ignores both, so that it can still report the times, and the
// command gets back the dispositions velk started with.
class Terminal_signals_ignored {
 public:
  Terminal_signals_ignored() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~Terminal_signals_ignored() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  Terminal_signals_ignored(const Terminal_signals_ignored&) = delete;
  Terminal_signals_ignored& operator=(const Terminal_signals_ignored&) = delete;

  // The signals to reset to their default action in the command.
  [[nodiscard]] sigset_t to_restore() const {
    sigset_t set;
    sigemptyset(&set);
    if (old_int_.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
    if (old_quit_.sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
    return set;
  }

 private:
  struct sigaction old_int_{};
  struct sigaction old_quit_{};
};

int run_time(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const Terminal_signals_ignored ignored;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  const std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> attr_guard{&attr, posix_spawnattr_destroy};
  const sigset_t restore = ignored.to_restore();
  posix_spawnattr_setsigdefault(&attr, &restore);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  const velk_clock::Counter counter = velk_clock::counter();
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ); err != 0) {
    error("cannot run '" + command.front() + "': " + std::strerror(err));
    return exit_cannot_run;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      error(std::string{"cannot wait for the command: "} + std::strerror(errno));
      return exit_bad_input;
    }
  }
  const velk::Span real = velk_clock::count(counter);

  const std::string line = "real " + velk::to_string(real) + "  user " + velk::to_string(span_of(usage.ru_utime)) +
                           "  sys " + velk::to_string(span_of(usage.ru_stime)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int run_now() {
  write_out(velk::to_string(velk_clock::now()) + "\n");
  return finish_output(0);
}

int run_period() {
  const std::optional<velk::Span> period = velk_clock::period();
  if (!period) {
    error("the system gives no resolution for its monotonic clock");
    return exit_bad_input;
  }
  write_out(velk::to_string(*period) + "\n");
  return finish_output(0);
}

// `velk time` has no options of its own but --help, and everything from the
// command on belongs to the command, options included.  When the command
// follows `time` directly, a "--" before it makes the parser see it that way.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "time" && (!args[1].starts_with('-') || args[1] == "-")) {
    args.insert(args.begin() + 1, "--");
  }
  return args;
}

void usage_error(const CLI::App& app, const CLI::App& where, std::string_view message) {
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
  std::string name = app.get_name();
  if (&where != &app) name += " " + where.get_name();
  error(message);
  std::string text = formatter ? formatter->make_usage(&where, name) : std::string{};
  text += "Run '" + name + " --help' for more information.\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velk: monotonic time on the command line.", "velk"};
  app.set_version_flag("--version", "velk " VELK_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);

  std::vector<std::string> counts;
  bool raw = false;
  CLI::App* fmt = app.add_subcommand("fmt", "Print counts of nanoseconds as human-readable spans, one a line");
  fmt->add_option("COUNT", counts, "Decimal counts, 0 to 18446744073709551615 (default: standard input)");
  fmt->add_flag("--raw", raw, "Print the exact count instead");

  std::vector<std::string> command;
  CLI::App* time = app.add_subcommand(
      "time", "Run a command (no shell) and print its real, user and sys times on standard error");
  time->add_option("COMMAND", command, "The command and its arguments, passed as they are")->required();
  time->footer("Exits with the command's status, 128 + the signal number when a signal ended it,\n"
               "or 127 when it cannot be started.");

  CLI::App* now = app.add_subcommand("now", "Print the current monotonic timestamp in nanoseconds");
  CLI::App* period = app.add_subcommand("period", "Print the resolution of the monotonic clock");
  // Set last, so that the subcommands do not inherit it.
  app.footer("Spans print as \"999ns\", \"1.05μs\", \"59.9s\", \"1h30min\", \"584a198d\": never less than they\n"
             "hold.  Run 'velk COMMAND --help' for a command's own help.");

  const std::vector<std::string> args = arguments(argc, argv);
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    const auto& parsed = app.get_subcommands();
    usage_error(app, parsed.empty() ? app : *parsed.back(), e.what());
    return exit_usage;
  }

  try {
    if (fmt->parsed()) return run_fmt(counts, raw);
    if (time->parsed()) return run_time(command);
    if (now->parsed()) return run_now();
    if (period->parsed()) return run_period();
  } catch (const velk::System_error& e) {
    error(e.what());
    return exit_bad_input;
  }
  usage_error(app, app, "a command is required: fmt, time, now or period");
  return exit_usage;
}
