#include "time_command.hpp"

#include "messages.hpp"
#include "series.hpp"
#include "shown.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

namespace velk_cli {
namespace {

std::uint64_t ns_of(const timeval& tv) {
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000000U + static_cast<std::uint64_t>(tv.tv_usec) * 1000U;
}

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
// it, and tells velk to stop after the run rather than to die: velk notes
// it, so that it can still report the runs so far.  A signal that velk was
// started ignoring (as a background job is) stays ignored, in the command
// too; for the others the command gets the default action, as exec gives
// it for every caught signal.
class Interrupts {
 public:
  Interrupts() {
    note(SIGINT, old_int_);
    note(SIGQUIT, old_quit_);
  }
  ~Interrupts() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The signal that came last, or 0.
  [[nodiscard]] static int caught() noexcept { return caught_; }

 private:
  static void on_signal(int sig) noexcept { caught_ = sig; }
  static void note(int sig, struct sigaction& old) {
    struct sigaction handler {};
    handler.sa_handler = on_signal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    sigaction(sig, &handler, &old);
    if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
  }

  static inline volatile std::sig_atomic_t caught_ = 0;
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Starts the command over and over, the same way each time: its arguments,
// environment and (with --quiet-command) its output sent to /dev/null, all
// prepared once so that a run costs the spawn and the wait alone.
class Command {
 public:
  Command(const std::vector<std::string>& command, bool quiet) {
    argv_.reserve(command.size() + 1);
    for (const auto& arg : command) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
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

 private:
  std::vector<char*> argv_;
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
    std::string line = done < warmup
                           ? "warm-up " + std::to_string(done + 1) + "/" + std::to_string(warmup)
                           : "run " + std::to_string(done - warmup + 1) + "/" + std::to_string(total - warmup);
    const std::uint64_t max = ~std::uint64_t{0};
    line += ", " + velk::to_string(velk::Span{left > max ? max : static_cast<std::uint64_t>(left)}) + " left";
    const std::size_t width = display_width(line);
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
  std::uint64_t failed = 0;                 // measured runs that failed
  std::optional<Run> first_failure;         // the run whose status velk exits with
  std::optional<std::uint64_t> stopped_at;  // the run (from 1, warm-up runs first) that stopped it
  int interrupted_by = 0;                   // the signal that stopped it, if one did
  std::string error;                        // why a run could not be started, if one could not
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

std::string text_report(const Time_options& o, const Series& s, int report_fd) {
  const std::size_t runs = s.real.size();
  std::string out;
  if (o.runs == 1 && runs == 1) {
    out = "real " + span_text(velk::Span{s.real[0]}, o.ascii) + "  user " + span_text(velk::Span{s.user[0]}, o.ascii) +
          "  sys " + span_text(velk::Span{s.sys[0]}, o.ascii) + "  maxrss " + memory_text(s.max_rss_bytes) + "\n";
    if (s.first_failure && s.first_failure->signal != 0) out += failure_text(*s.first_failure) + "\n";
    return out;
  }
  out = std::to_string(runs);
  if (runs != o.runs) out += " of " + std::to_string(o.runs);
  out += o.runs == 1 ? " run" : " runs";
  if (o.warmup > 0) out += ", after " + std::to_string(o.warmup) + (o.warmup == 1 ? " warm-up run" : " warm-up runs");
  if (s.stopped_at) {
    const bool warming = *s.stopped_at <= o.warmup;
    const std::string run = std::string{warming ? "warm-up run " : "run "} +
                            std::to_string(warming ? *s.stopped_at : *s.stopped_at - o.warmup);
    if (s.interrupted_by != 0) {
      out += "; interrupted during " + run + " (" + signal_name(s.interrupted_by) + ")";
    } else {
      out += "; stopped by " + run + ": " + failure_text(*s.first_failure);
    }
  }
  if (s.failed > 0 && (!s.stopped_at || s.interrupted_by != 0)) {
    out += "; " + std::to_string(s.failed) + " failed, the first with " + failure_text(*s.first_failure);
  }
  out += '\n';
  if (runs == 0) return out;

  const std::string_view plus_minus = o.ascii ? " +- " : " ± ";
  const auto row = [&](std::string_view name, const std::vector<std::uint64_t>& counts) {
    const Summary m = summarize(counts);
    std::string line{name};
    line.append(8 - name.size(), ' ');
    line += "min " + right_aligned(span_text(m.min, o.ascii), 8);
    line += "  median " + right_aligned(span_text(m.median, o.ascii), 8);
    line += "  mean " + right_aligned(span_text(m.mean, o.ascii), 8);
    line += plus_minus;
    line += right_aligned(span_text(m.stddev, o.ascii), 8);
    line += "  max " + right_aligned(span_text(m.max, o.ascii), 8);
    return line + "\n";
  };
  out += row("real", s.real);
  out += row("user", s.user);
  out += row("sys", s.sys);
  out += "maxrss  " + memory_text(s.max_rss_bytes) + "\n";
  if (o.histogram) {
    const auto bins = velk_cli::bins(s.real, velk_cli::bin_count(runs));
    out += "real times:\n";
    out += draw(bins, columns_of(report_fd), o.ascii);
  }
  return out;
}

std::string json_report(const Time_options& o, const Series& s, int status) {
  const auto number = [](std::uint64_t n) { return std::to_string(n); };
  std::string out = "{\"command\":[";
  for (std::size_t i = 0; i < o.command.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(o.command[i]);
  }
  out += "],\"runs\":" + number(s.real.size()) + ",\"requested_runs\":" + number(o.runs) +
         ",\"warmup_runs\":" + number(o.warmup) + ",\"failed_runs\":" + number(s.failed) +
         ",\"status\":" + std::to_string(status);
  const int sig = s.first_failure ? s.first_failure->signal : 0;
  out += ",\"signal\":" + (sig != 0 ? std::to_string(sig) : "null");
  out += ",\"signal_name\":" + (sig != 0 ? json_string(signal_name(sig)) : "null");
  out += ",\"interrupted\":" + std::string{s.interrupted_by != 0 ? "true" : "false"};
  out += ",\"error\":" + (s.error.empty() ? std::string{"null"} : json_string(s.error));
  const auto stats = [&](std::string_view name, const std::vector<std::uint64_t>& counts) {
    out += ",\"";
    out += name;
    out += "\":";
    if (counts.empty()) {
      out += "null";
      return;
    }
    const Summary m = summarize(counts);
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

}  // namespace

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
    const Interrupts interrupts;
    Command command{o.command, o.quiet_command};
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
        s.error = "cannot run '" + shown(o.command.front()) + "': " + std::strerror(spawn_error);
        error(s.error);
        status = spawn_error == ENOENT || spawn_error == ENOTDIR ? exit_not_found : exit_cannot_run;
        // The runs so far are still reported; a JSON report is written even
        // for none, so that a program reading it finds one.
        if (s.real.empty() && o.format != "json") return status;
        break;
      }
      if (i >= o.warmup) {
        s.real.push_back(r.real);
        s.user.push_back(r.user);
        s.sys.push_back(r.sys);
        s.max_rss_bytes = std::max(s.max_rss_bytes, r.max_rss_bytes);
      }
      if (r.status != 0) {
        if (i >= o.warmup) ++s.failed;
        if (!s.first_failure) {
          s.first_failure = r;
          status = r.status;
        }
        // A command ended by an interrupt or quit was most likely meant to
        // stop, as a shell's loop does.
        if (!o.ignore_failure || r.signal == SIGINT || r.signal == SIGQUIT) {
          if (total > 1) s.stopped_at = i + 1;
          break;
        }
      }
      // An interrupt or quit that reached velk ends a series whatever was
      // asked, and a series cut short does not exit 0.
      if (const int sig = Interrupts::caught(); sig != 0 && total > 1) {
        s.stopped_at = i + 1;
        s.interrupted_by = sig;
        if (status == 0) status = 128 + sig;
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

}  // namespace velk_cli
