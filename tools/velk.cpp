// velk: monotonic time on the command line.
//
//   velk fmt [--raw|--ascii|--exact] [COUNT...]
//                                       counts of nanoseconds as text, one a line
//   velk parse [TEXT...]                span texts back to counts of nanoseconds
//   velk time [OPTIONS] [--] COMMAND... run a command (or a series of runs), then
//                                       report its times
//   velk now [--raw]                    the current monotonic timestamp
//   velk period [--raw]                 the clock's resolution
//
// Results go to standard output, messages and `time`'s report to standard
// error.  Exit status: 0; 1 for bad input or a failure of the system; 2 for
// a command line that does not parse.  `time` exits with the command's
// status, 128 + n when signal n ended it, 126 when the command cannot be
// run, 127 when it is not found, and 125 when velk itself fails (the report
// file cannot be written), so that a script can tell the cases apart.
#include "series.hpp"
#include "shown.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using velk_cli::shown;

constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;
constexpr int exit_velk_failed = 125;
constexpr int exit_cannot_run = 126;
constexpr int exit_not_found = 127;

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void error(std::string_view message) {
  std::string line = "velk: ";
  line += message;
  line += '\n';
  write_err(line);
}

// stdout is buffered; a failed write shows up only here, at the end.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string{"cannot write the output: "} + std::strerror(errno));
    return status == 0 ? exit_bad_input : status;
  }
  return status;
}

// Standard input one line at a time, without the line break; a last line
// without one still counts.  Lines are views into a buffer that the next
// call reuses.  A line longer than the buffer is not kept whole: its start
// is, for the message that refuses it.
class Line_reader {
 public:
  static constexpr std::size_t buffer_size = 64 * 1024;

  // The next line, or false at the end of the input or on a read error.
  bool next(std::string_view& line) {
    too_long_ = false;
    for (;;) {
      const char* first = buffer_.get() + begin_;
      if (const void* nl = std::memchr(first, '\n', end_ - begin_)) {
        const auto size = static_cast<std::size_t>(static_cast<const char*>(nl) - first);
        begin_ += size + 1;
        return deliver(line, {first, size});
      }
      if (eof_) {
        if (begin_ == end_ && !too_long_) return false;
        const std::string_view rest{first, end_ - begin_};
        begin_ = end_;
        return deliver(line, rest);
      }
      if (begin_ > 0) {
        std::memmove(buffer_.get(), first, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == buffer_size) {
        // A whole buffer without a line break: keep its start, drop the rest.
        if (!too_long_) start_.assign(buffer_.get(), 256);
        too_long_ = true;
        end_ = 0;
      }
      const ssize_t got = ::read(STDIN_FILENO, buffer_.get() + end_, buffer_size - end_);
      if (got < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += static_cast<std::size_t>(got);
    }
  }

  // The number of the line last returned, from 1.
  [[nodiscard]] std::uint64_t number() const noexcept { return number_; }
  // The line last returned was longer than buffer_size bytes; it holds its
  // start only.
  [[nodiscard]] bool too_long() const noexcept { return too_long_; }
  // errno of a failed read, or 0.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  bool deliver(std::string_view& line, std::string_view text) {
    ++number_;
    line = too_long_ ? std::string_view{start_} : text;
    return true;
  }

  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, too_long_ = false;
  int error_ = 0;
  std::uint64_t number_ = 0;
  std::string start_;
};

// Where a text came from, for its message: "line 3: " for a line of
// standard input, nothing for an argument (line 0).
std::string where(std::uint64_t line) { return line == 0 ? std::string{} : "line " + std::to_string(line) + ": "; }

// Reads each line of standard input with `one`, which is given the line and
// its number and says whether the line was good.  The status: 0 when every
// line was good, 1 otherwise.
template <class One>
int each_line(One&& one) {
  Line_reader reader;
  bool all_good = true;
  std::string_view line;
  while (reader.next(line)) {
    if (reader.too_long()) {
      error(where(reader.number()) + "longer than " + std::to_string(Line_reader::buffer_size) + " bytes: '" +
            shown(line) + "'");
      all_good = false;
      continue;
    }
    all_good &= one(line, reader.number());
  }
  if (reader.error() != 0) {
    error(std::string{"cannot read the input: "} + std::strerror(reader.error()));
    return exit_bad_input;
  }
  return all_good ? 0 : exit_bad_input;
}

// ---------------------------------------------------------------- fmt

// A decimal count of nanoseconds, 0 to 2^64 - 1, as it stands: ASCII digits
// only, so no sign, space, fraction or empty text.
std::optional<std::uint64_t> count_of(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

struct Fmt_options {
  std::vector<std::string> counts;
  bool raw = false;
  bool ascii = false;
  bool exact = false;
};

// The text of s as fmt's options ask, into buf: the printer's, its ASCII
// form, the exact form (with "us" for "μs" when ascii too).  The end.
char* span_text(char* buf, std::size_t size, velk::Span s, const Fmt_options& o) {
  if (!o.ascii && !o.exact) return velk::to_chars(buf, buf + size, s).ptr;
  const velk::Span_text text = o.exact ? velk::exact(s) : velk::ascii(s);
  std::string_view t = text;
  char* out = buf;
  if (o.exact && o.ascii) {
    // The exact text is below a minute in one unit: μs is its only symbol
    // outside ASCII, and of_string reads "us" the same.
    if (const auto mu = t.find("μ"); mu != std::string_view::npos) {
      out = std::copy_n(t.data(), mu, out);
      *out++ = 'u';
      t.remove_prefix(mu + std::string_view{"μ"}.size());
    }
  }
  return std::copy(t.begin(), t.end(), out);
}

// Prints one count; false, with a message, when the text is not one.
bool fmt_one(std::string_view text, std::uint64_t line, const Fmt_options& o) {
  const auto n = count_of(text);
  if (!n) {
    error(where(line) + "not a count of nanoseconds: '" + shown(text) + "'");
    return false;
  }
  char buf[velk::Span_text::capacity + 8];
  char* end = o.raw ? std::to_chars(buf, buf + sizeof buf, *n).ptr : span_text(buf, sizeof buf, velk::Span{*n}, o);
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return true;
}

int run_fmt(const Fmt_options& o) {
  if (o.counts.empty()) {
    return finish_output(each_line([&](std::string_view text, std::uint64_t line) { return fmt_one(text, line, o); }));
  }
  bool all_good = true;
  for (const auto& c : o.counts) all_good &= fmt_one(c, 0, o);
  return finish_output(all_good ? 0 : exit_bad_input);
}

// ---------------------------------------------------------------- parse

// Prints the count of one span text; false, with a message that says why
// and where, when the text is not one.  The column counts characters from
// 1, as the message shows them.
bool parse_one(std::string_view text, std::uint64_t line) {
  const velk::Parse_result r = velk::Span::parse(text);
  if (!r) {
    const std::size_t column = velk_cli::characters(text.substr(0, r.offset)) + 1;
    error(where(line) + "not a span: '" + shown(text) + "': " + std::string{r.reason()} + " at column " +
          std::to_string(column));
    return false;
  }
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, velk::Span::to_uint64_ns(*r.span)).ptr;
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return true;
}

int run_parse(const std::vector<std::string>& texts) {
  if (texts.empty()) return finish_output(each_line(parse_one));
  bool all_good = true;
  for (const auto& t : texts) all_good &= parse_one(t, 0);
  return finish_output(all_good ? 0 : exit_bad_input);
}

// ---------------------------------------------------------------- now, period

int print_count(std::uint64_t n, bool raw) {
  char buf[32];
  char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  if (!raw) end = std::copy_n("ns", 2, end);
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return finish_output(0);
}

int run_now(bool raw) { return print_count(velk::to_uint64_ns(velk_clock::now()), raw); }

int run_period(bool raw) {
  const std::optional<velk::Span> period = velk_clock::period();
  if (!period) {
    error("the system gives no resolution for its monotonic clock");
    return exit_bad_input;
  }
  if (raw) return print_count(velk::Span::to_uint64_ns(*period), true);
  write_out(velk::to_string(*period) + "\n");
  return finish_output(0);
}

// ---------------------------------------------------------------- time

struct Time_options {
  std::vector<std::string> command;
  std::uint64_t runs = 1;
  std::uint64_t warmup = 0;
  std::string output;
  std::string format = "text";
  bool quiet_command = false;
  bool ignore_failure = false;
  bool histogram = false;
  bool ascii = false;
};

std::uint64_t ns_of(const timeval& tv) {
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000000U + static_cast<std::uint64_t>(tv.tv_usec) * 1000U;
}

std::string signal_name(int sig) {
  struct Named {
    int sig;
    const char* name;
  };
  static const Named names[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},
      {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},   {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
      {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},   {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"},     {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
      {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
  };
  for (const Named& n : names) {
    if (n.sig == sig) return n.name;
  }
#ifdef SIGRTMIN
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
#endif
  return "unknown signal";
}

// One run of the command, as wait4 saw it end.
struct Run {
  std::uint64_t real = 0, user = 0, sys = 0;
  std::uint64_t max_rss_bytes = 0;
  int status = 0;  // velk's exit status for this run alone: the command's, or 128 + n
  int signal = 0;  // the signal that ended it, or 0
  bool core_dumped = false;
};

// What stopped a run from being a success, as the report says it: "exit
// status 3", "killed by signal 9 (SIGKILL)".
std::string failure_text(const Run& r) {
  if (r.signal == 0) return "exit status " + std::to_string(r.status);
  return "killed by signal " + std::to_string(r.signal) + " (" + signal_name(r.signal) + ")" +
         (r.core_dumped ? ", core dumped" : "");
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

// Starts the command over and over, the same way each time: its arguments,
// environment, signal dispositions and (with --quiet-command) its output
// sent to /dev/null, all prepared once so that a run costs the spawn and
// the wait alone.
class Command {
 public:
  Command(const std::vector<std::string>& command, const sigset_t& restore, bool quiet) {
    argv_.reserve(command.size() + 1);
    for (const auto& arg : command) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
    posix_spawnattr_init(&attr_);
    posix_spawnattr_setsigdefault(&attr_, &restore);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_init(&actions_);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }
    peak_reset_ = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  }
  ~Command() {
    if (peak_reset_ >= 0) ::close(peak_reset_);
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Runs the command to its end.  On failure to start it, 0 and errno in
  // spawn_error; -1 when it cannot be waited for.
  int run(Run& r, int& spawn_error) {
    // Linux gives a command, as its peak resident memory, at least the peak
    // of the process it was started from: velk's own, which grows with a
    // long series.  Brought down to velk's present size before each run
    // (where /proc allows), it stays at the few MiB the command starts from.
    if (peak_reset_ >= 0) static_cast<void>(::pwrite(peak_reset_, "5", 1, 0));
    const velk_clock::Counter start = velk_clock::counter();
    pid_t pid = 0;
    spawn_error = posix_spawnp(&pid, argv_[0], &actions_, &attr_, argv_.data(), environ);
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

 private:
  std::vector<char*> argv_;
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  int peak_reset_ = -1;
};

// "run 12/50, 1.24s left" on standard error, rewritten in place, while a
// series that takes more than about a second runs on a terminal; never on a
// pipe or a file.
class Progress {
 public:
  Progress() : on_{::isatty(STDERR_FILENO) == 1}, start_{velk_clock::counter()} {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // After `done` of `total` runs, the first `warmup` of them unmeasured.
  void update(std::uint64_t done, std::uint64_t total, std::uint64_t warmup) {
    if (!on_ || done == 0 || done >= total) return;
    const std::uint64_t elapsed = velk::Span::to_uint64_ns(velk_clock::count(start_));
    __extension__ using Wide = unsigned __int128;
    const Wide left = Wide{elapsed} * (total - done) / done;
    if (elapsed + left < 1'000'000'000U) return;
    // A few redraws a second are enough, and cost a quick series nothing.
    if (drawn_ && elapsed - last_draw_ < 100'000'000U) return;
    last_draw_ = elapsed;
    std::string line = done < warmup ? "warm-up " + std::to_string(done + 1) + "/" + std::to_string(warmup)
                                     : "run " + std::to_string(done - warmup + 1) + "/" + std::to_string(total - warmup);
    const std::uint64_t max = ~std::uint64_t{0};
    line += ", " + velk::to_string(velk::Span{left > max ? max : static_cast<std::uint64_t>(left)}) + " left";
    const std::size_t width = velk_cli::display_width(line);
    std::string text = "\r" + line;
    if (width < width_) text.append(width_ - width, ' ');
    width_ = width;
    drawn_ = true;
    write_err(text);
  }

  void clear() {
    if (!drawn_) return;
    write_err("\r" + std::string(width_, ' ') + "\r");
    drawn_ = false;
    width_ = 0;
  }

 private:
  bool on_;
  velk_clock::Counter start_;
  bool drawn_ = false;
  std::uint64_t last_draw_ = 0;
  std::size_t width_ = 0;
};

// What a series left behind.
struct Series {
  std::vector<std::uint64_t> real, user, sys;
  std::uint64_t max_rss_bytes = 0;
  std::uint64_t failed = 0;
  std::optional<Run> first_failure;   // the run whose status velk exits with
  std::optional<std::uint64_t> stopped_at;  // the run (from 1, warm-up runs first) that stopped it
};

// Columns of the terminal that `fd` is, else $COLUMNS, else 80.
std::size_t columns_of(int fd) {
  winsize ws{};
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* env = std::getenv("COLUMNS")) {
    std::size_t n = 0;
    const std::string_view text{env};
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc{} && p == text.data() + text.size() && n > 0) return n;
  }
  return 80;
}

std::string right(std::string text, std::size_t columns) {
  const std::size_t w = velk_cli::display_width(text);
  return w >= columns ? text : std::string(columns - w, ' ') + text;
}

std::string text_report(const Time_options& o, const Series& s, int report_fd) {
  const std::size_t runs = s.real.size();
  std::string out;
  if (o.runs == 1 && runs == 1) {
    out = "real " + velk_cli::span_text(velk::Span{s.real[0]}, o.ascii) + "  user " + velk_cli::span_text(velk::Span{s.user[0]}, o.ascii) +
          "  sys " + velk_cli::span_text(velk::Span{s.sys[0]}, o.ascii) + "  maxrss " + velk_cli::memory_text(s.max_rss_bytes) +
          "\n";
    if (s.first_failure && s.first_failure->signal != 0) out += failure_text(*s.first_failure) + "\n";
    return out;
  }
  out = std::to_string(runs);
  if (runs != o.runs) out += " of " + std::to_string(o.runs);
  out += o.runs == 1 ? " run" : " runs";
  if (o.warmup > 0) out += ", after " + std::to_string(o.warmup) + (o.warmup == 1 ? " warm-up run" : " warm-up runs");
  if (s.stopped_at) {
    const bool warming = *s.stopped_at <= o.warmup;
    out += "; stopped by " + std::string{warming ? "warm-up run " : "run "} +
           std::to_string(warming ? *s.stopped_at : *s.stopped_at - o.warmup) + ": " + failure_text(*s.first_failure);
  } else if (s.failed > 0) {
    out += "; " + std::to_string(s.failed) + " failed, the first with " + failure_text(*s.first_failure);
  }
  out += '\n';
  if (runs == 0) return out;

  const std::string_view plus_minus = o.ascii ? " +- " : " ± ";
  const auto row = [&](std::string_view name, const std::vector<std::uint64_t>& counts) {
    const velk_cli::Summary m = velk_cli::summarize(counts);
    std::string line{name};
    line.append(8 - name.size(), ' ');
    line += "min " + right(velk_cli::span_text(m.min, o.ascii), 8);
    line += "  median " + right(velk_cli::span_text(m.median, o.ascii), 8);
    line += "  mean " + right(velk_cli::span_text(m.mean, o.ascii), 8);
    line += plus_minus;
    line += right(velk_cli::span_text(m.stddev, o.ascii), 8);
    line += "  max " + right(velk_cli::span_text(m.max, o.ascii), 8);
    return line + "\n";
  };
  out += row("real", s.real);
  out += row("user", s.user);
  out += row("sys", s.sys);
  out += "maxrss  " + velk_cli::memory_text(s.max_rss_bytes) + "\n";
  if (o.histogram) {
    const auto bins = velk_cli::bins(s.real, velk_cli::bin_count(runs));
    out += "real times:\n";
    out += velk_cli::draw(bins, columns_of(report_fd), o.ascii);
  }
  return out;
}

std::string json_report(const Time_options& o, const Series& s, int status) {
  const auto number = [](std::uint64_t n) { return std::to_string(n); };
  std::string out = "{\"command\":[";
  for (std::size_t i = 0; i < o.command.size(); ++i) {
    if (i > 0) out += ',';
    out += velk_cli::json_string(o.command[i]);
  }
  out += "],\"runs\":" + number(s.real.size()) + ",\"requested_runs\":" + number(o.runs) +
         ",\"warmup_runs\":" + number(o.warmup) + ",\"failed_runs\":" + number(s.failed) +
         ",\"status\":" + std::to_string(status);
  const int sig = s.first_failure ? s.first_failure->signal : 0;
  out += ",\"signal\":" + (sig != 0 ? std::to_string(sig) : "null");
  out += ",\"signal_name\":" + (sig != 0 ? velk_cli::json_string(signal_name(sig)) : "null");
  const auto stats = [&](std::string_view name, const std::vector<std::uint64_t>& counts) {
    out += ",\"";
    out += name;
    out += "\":";
    if (counts.empty()) {
      out += "null";
      return;
    }
    const velk_cli::Summary m = velk_cli::summarize(counts);
    const auto ns = [](velk::Span x) { return std::to_string(velk::Span::to_uint64_ns(x)); };
    out += "{\"min\":" + ns(m.min) + ",\"median\":" + ns(m.median) + ",\"mean\":" + ns(m.mean) +
           ",\"stddev\":" + ns(m.stddev) + ",\"max\":" + ns(m.max) + ",\"times\":[";
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (i > 0) out += ',';
      out += number(counts[i]);
    }
    out += "]}";
  };
  stats("real", s.real);
  stats("user", s.user);
  stats("sys", s.sys);
  out += ",\"max_rss_bytes\":" + number(s.max_rss_bytes);
  if (o.histogram && !s.real.empty()) {
    out += ",\"histogram\":[";
    const auto bins = velk_cli::bins(s.real, velk_cli::bin_count(s.real.size()));
    for (std::size_t i = 0; i < bins.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"low\":" + number(bins[i].low) + ",\"high\":" + number(bins[i].high) +
             ",\"runs\":" + number(bins[i].runs) + "}";
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

int run_time(const Time_options& o) {
  // The report file is opened first, so that a bad name costs no runs.
  int report_fd = STDERR_FILENO;
  if (!o.output.empty()) {
    report_fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (report_fd < 0) {
      error("cannot open '" + shown(o.output) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
  }

  Series s;
  s.real.reserve(o.runs);
  s.user.reserve(o.runs);
  s.sys.reserve(o.runs);
  int status = 0;
  {
    const Terminal_signals_ignored ignored;
    Command command{o.command, ignored.to_restore(), o.quiet_command};
    Progress progress;
    const std::uint64_t total = o.warmup + o.runs;
    for (std::uint64_t i = 0; i < total; ++i) {
      progress.update(i, total, o.warmup);
      Run r;
      int spawn_error = 0;
      const int ran = command.run(r, spawn_error);
      if (ran <= 0) {
        progress.clear();
        if (ran < 0) {
          error(std::string{"cannot wait for the command: "} + std::strerror(errno));
          return exit_velk_failed;
        }
        error("cannot run '" + shown(o.command.front()) + "': " + std::strerror(spawn_error));
        status = spawn_error == ENOENT || spawn_error == ENOTDIR ? exit_not_found : exit_cannot_run;
        if (s.real.empty()) return status;
        break;  // the runs so far are still reported
      }
      if (i >= o.warmup) {
        s.real.push_back(r.real);
        s.user.push_back(r.user);
        s.sys.push_back(r.sys);
        s.max_rss_bytes = std::max(s.max_rss_bytes, r.max_rss_bytes);
      }
      if (r.status == 0) continue;
      ++s.failed;
      if (!s.first_failure) {
        s.first_failure = r;
        status = r.status;
      }
      // An interrupt from the terminal ends the series whatever was asked.
      if (!o.ignore_failure || r.signal == SIGINT || r.signal == SIGQUIT) {
        if (total > 1) s.stopped_at = i + 1;
        break;
      }
    }
  }

  const std::string report = o.format == "json" ? json_report(o, s, status) : text_report(o, s, report_fd);
  std::size_t written = 0;
  while (written < report.size()) {
    const ssize_t n = ::write(report_fd, report.data() + written, report.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error("cannot write the report: " + std::string{std::strerror(errno)});
      return exit_velk_failed;
    }
    written += static_cast<std::size_t>(n);
  }
  if (report_fd != STDERR_FILENO && ::close(report_fd) != 0) {
    error("cannot write the report: " + std::string{std::strerror(errno)});
    return exit_velk_failed;
  }
  return status;
}

// ---------------------------------------------------------------- the command line

// Everything from the command on belongs to the command, options included:
// a "--" inserted before it makes the parser see it that way.  Options of
// `time` that take a value take the next argument.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "time") return args;
  static const std::string_view with_value[] = {"-r", "--runs", "-w", "--warmup", "-o", "--output", "--format"};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.starts_with('-') && a != "-") {
      if (std::find(std::begin(with_value), std::end(with_value), a) != std::end(with_value)) ++i;
      continue;
    }
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), "--");
    break;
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
  write_err(text);
}

// The message for arguments that no command or option took, in the order
// given.
std::string strays_message(const std::vector<std::string>& strays, bool command_expected) {
  if (command_expected && !strays.front().starts_with('-')) return "unknown command '" + shown(strays.front()) + "'";
  if (strays.size() == 1) {
    const bool option = strays.front().starts_with('-') && strays.front() != "-";
    return std::string{option ? "unknown option '" : "unexpected argument '"} + shown(strays.front()) + "'";
  }
  std::string message = "unexpected arguments:";
  for (const auto& s : strays) message += " '" + shown(s) + "'";
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velk: monotonic time on the command line.", "velk"};
  app.set_version_flag("--version", "velk " VELK_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);
  // Arguments that nothing takes are kept, in order, for a message of our own.
  app.allow_extras();

  Fmt_options fmt_options;
  CLI::App* fmt = app.add_subcommand("fmt", "Print counts of nanoseconds as human-readable spans, one a line");
  fmt->add_option("COUNT", fmt_options.counts, "Decimal counts, 0 to 18446744073709551615 (default: standard input)");
  CLI::Option* raw = fmt->add_flag("--raw", fmt_options.raw, "Print the count itself instead");
  fmt->add_flag("--ascii", fmt_options.ascii, "Write \"us\" for \"μs\": ASCII only")->excludes(raw);
  fmt->add_flag("--exact", fmt_options.exact,
                "Print a text that loses nothing (\"1.234567ms\"): parse reads it back to the count")
      ->excludes(raw);

  std::vector<std::string> texts;
  CLI::App* parse = app.add_subcommand("parse", "Print the count of nanoseconds of each span text, one a line");
  parse->add_option("TEXT", texts, "Span texts such as 1h30min, 1.5us, 250ms (default: standard input)");

  Time_options time_options;
  CLI::App* time = app.add_subcommand(
      "time", "Run a command (no shell), or a series of runs, and report its times on standard error");
  time->add_option("-r,--runs", time_options.runs, "Measure N runs (default 1) and report their statistics")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000}));
  time->add_option("-w,--warmup", time_options.warmup, "Run the command K times unmeasured first")
      ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{1000000}));
  time->add_option("-o,--output", time_options.output, "Write the report to FILE instead of standard error");
  time->add_option("--format", time_options.format, "The report as text (default) or as one JSON object")
      ->check(CLI::IsMember({"text", "json"}));
  time->add_flag("--quiet-command", time_options.quiet_command, "Send the command's output to /dev/null");
  time->add_flag("--ignore-failure", time_options.ignore_failure,
                 "Go on with the series when a run fails (velk still exits with the first failure's status)");
  time->add_flag("--histogram", time_options.histogram, "Draw a histogram of the real times (at least 10 runs)");
  time->add_flag("--ascii", time_options.ascii, "Write the report in ASCII only: \"us\" for \"μs\", \"+-\", '#'");
  time->add_option("COMMAND", time_options.command, "The command and its arguments, passed as they are")->required();
  time->footer("Exits with the command's status, 128 + n when signal n ended it, 126 when it cannot\n"
               "be run, 127 when it is not found, 125 when velk cannot write the report.");

  bool now_raw = false;
  CLI::App* now = app.add_subcommand("now", "Print the current monotonic timestamp in nanoseconds");
  now->add_flag("--raw", now_raw, "Print the digits alone");
  bool period_raw = false;
  CLI::App* period = app.add_subcommand("period", "Print the resolution of the monotonic clock");
  period->add_flag("--raw", period_raw, "Print the count of nanoseconds alone");
  for (CLI::App* sub : {fmt, parse, time, now, period}) sub->allow_extras();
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
    usage_error(app, parsed.empty() ? app : *parsed.back(), shown(e.what(), 256));
    return exit_usage;
  }

  const auto& parsed = app.get_subcommands();
  const CLI::App& where = parsed.empty() ? app : *parsed.back();
  std::vector<std::string> strays = where.remaining();
  // The parser keeps the "--" that ends the options among them.
  if (const auto dashes = std::find(strays.begin(), strays.end(), "--"); dashes != strays.end()) strays.erase(dashes);
  if (!strays.empty()) {
    usage_error(app, where, strays_message(strays, parsed.empty()));
    return exit_usage;
  }
  if (time->parsed() && time_options.histogram && time_options.runs < 10) {
    usage_error(app, *time, "--histogram needs a series of at least 10 runs (-r 10)");
    return exit_usage;
  }

  try {
    if (fmt->parsed()) return run_fmt(fmt_options);
    if (parse->parsed()) return run_parse(texts);
    if (time->parsed()) return run_time(time_options);
    if (now->parsed()) return run_now(now_raw);
    if (period->parsed()) return run_period(period_raw);
  } catch (const velk::System_error& e) {
    error(e.what());
    return exit_bad_input;
  }
  usage_error(app, app, "a command is required: fmt, parse, time, now or period");
  return exit_usage;
}
