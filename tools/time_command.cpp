#include "time_command.hpp"

#include "exporters.hpp"
#include "messages.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "shown.hpp"
#include "verdict.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velk_cli {
namespace {

// About this much of each command's runs when -r is not given.
constexpr std::uint64_t target_ns = 3'000'000'000;
// Runs of the bare shell, measured to take its start-up off.
constexpr std::uint64_t shell_runs = 20;

// A file opened before the first run, so that a bad name costs no runs.
struct Output {
  std::string path;  // empty: standard error
  int fd = STDERR_FILENO;
  std::string format;
};

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A small generator for --shuffle (splitmix64): the same seed gives the
// same order on every platform.
struct Shuffler {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31);
  }
  void shuffle(std::vector<std::size_t>& order) {
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
  }
};

// A command in the order its runs go: the run itself, and what runs beside
// it unmeasured.
struct Runnable {
  std::unique_ptr<Command> command;
  std::unique_ptr<Command> prepare, setup, cleanup;
};

std::unique_ptr<Command> shell_command(const std::string& script, bool quiet) {
  if (script.empty()) return nullptr;
  return std::make_unique<Command>(std::vector<std::string>{shell_path, "-c", script}, quiet);
}

// The message for a command that cannot start; a name with spaces that is
// not found was most likely meant for a shell.
std::string cannot_run(const Planned& p, int spawn_error, bool shell) {
  std::string message = "cannot run '" + shown(p.words.front()) + "': " + std::strerror(spawn_error);
  if (!shell && p.given.size() == 1 && p.given.front().find(' ') != std::string::npos &&
      (spawn_error == ENOENT || spawn_error == ENOTDIR)) {
    message += " (no shell is used: pass the words separately, or use --shell)";
  }
  return message;
}

class Session {
 public:
  Session(const Time_options& o, Report& r, std::uint64_t min_runs) : o_{o}, r_{r}, min_runs_{min_runs} {}

  // Runs everything; false when velk itself failed (a wait that failed).
  bool run() {
    const Interrupts interrupts;
    for (const Measured& m : r_.commands) {
      Runnable x;
      x.command = std::make_unique<Command>(m.command.words, o_.quiet_command);
      x.prepare = shell_command(m.command.prepare, o_.quiet_command);
      x.setup = shell_command(m.command.setup, o_.quiet_command);
      x.cleanup = shell_command(m.command.cleanup, o_.quiet_command);
      runnables_.push_back(std::move(x));
    }
    if (o_.shell && !measure_shell()) return !failed_;
    set_up_.assign(r_.commands.size(), false);
    for (std::size_t i = 0; i < r_.commands.size() && !stopped_; ++i) {
      set_up_[i] = runnables_[i].setup && helper(*runnables_[i].setup, i, "--setup");
    }
    const std::size_t k = r_.commands.size();
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), std::size_t{0});
    Shuffler shuffler{r_.seed.value_or(0)};
    Progress progress;
    progress_ = &progress;
    for (std::uint64_t round = 0; !stopped_; ++round) {
      const bool warming = round < o_.warmup;
      if (!warming && r_.runs && round - o_.warmup >= *r_.runs) break;
      if (o_.shuffle) shuffler.shuffle(order);
      for (std::size_t at = 0; at < k && !stopped_; ++at) {
        const std::uint64_t total = r_.runs ? (o_.warmup + *r_.runs) * k : 0;
        progress.update(round * k + at, total, o_.warmup * k);
        one_run(order[at], warming);
      }
      // Without -r, the first measured round says how long a run takes.
      if (!warming && !r_.runs && !stopped_) {
        std::uint64_t sum = 0;
        for (const Measured& m : r_.commands) sum += m.runs.back().real;
        const std::uint64_t per_run = std::max<std::uint64_t>(sum / k, 1);
        const std::uint64_t wanted = target_ns / per_run + (target_ns % per_run != 0);
        r_.runs = std::clamp(wanted, min_runs_, o_.max_runs);
      }
    }
    progress.clear();
    progress_ = nullptr;
    for (std::size_t i = 0; i < r_.commands.size(); ++i) {
      // Cleanup follows whatever was set up or ran, even a series cut short.
      if (runnables_[i].cleanup && (set_up_[i] || r_.commands[i].started > 0)) {
        Run c;
        int spawn_error = 0;
        if (runnables_[i].cleanup->run(c, spawn_error) > 0 && c.status != 0) {
          r_.warnings.push_back("--cleanup of " + quoted(r_.commands[i]) + " failed with " + failure_text(c));
        }
      }
    }
    return !failed_;
  }

 private:
  // Stops the series at run `run` of command i (from 1, warm-up runs first).
  void stop(std::size_t i, std::uint64_t run, bool interrupted, int sig) {
    if (stopped_) return;
    stopped_ = true;
    if (r_.single() && !interrupted) return;
    r_.stop = Stop{i, run, interrupted};
    if (interrupted) {
      r_.interrupted_by = sig;
      if (r_.status == 0) r_.status = 128 + sig;
    }
  }

  // The signal that cut a run short, or 0: an interrupt or quit that reached
  // velk, or that ended the command (a terminal sends it to both).
  int cut_short(const Run& run) const {
    if (const int sig = Interrupts::caught(); sig != 0) return sig;
    if (run.signal == SIGINT || run.signal == SIGQUIT) return run.signal;
    return 0;
  }

  // Runs --prepare or --setup; false, with the series stopped, when it fails.
  bool helper(Command& c, std::size_t i, std::string_view what) {
    Run run;
    int spawn_error = 0;
    const int ran = c.run(run, spawn_error);
    if (ran < 0) {
      fail();
      return false;
    }
    if (ran == 0 || run.status != 0) {
      if (progress_ != nullptr) progress_->clear();
      error(std::string{what} + " of " + quoted(r_.commands[i]) + " failed: " +
            (ran == 0 ? std::string{std::strerror(spawn_error)} : failure_text(run)));
      if (r_.status == 0) r_.status = ran == 0 ? exit_cannot_run : run.status;
      stopped_ = true;
      return false;
    }
    if (const int sig = Interrupts::caught(); sig != 0 && !r_.single()) {
      // Before the command's next run: that run is the one cut short.
      stop(i, r_.commands[i].started + 1, true, sig);
      return false;
    }
    return true;
  }

  void one_run(std::size_t i, bool warming) {
    Measured& m = r_.commands[i];
    Runnable& x = runnables_[i];
    if (x.prepare && !helper(*x.prepare, i, "--prepare")) return;
    Run run;
    int spawn_error = 0;
    ++m.started;
    const int ran = x.command->run(run, spawn_error);
    if (ran < 0) {
      fail();
      return;
    }
    if (ran == 0) {
      if (progress_ != nullptr) progress_->clear();
      m.error = cannot_run(m.command, spawn_error, o_.shell);
      error(m.error);
      if (r_.status == 0) r_.status = spawn_error == ENOENT || spawn_error == ENOTDIR ? exit_not_found : exit_cannot_run;
      --m.started;
      stopped_ = true;
      return;
    }
    if (!r_.single()) {
      if (const int sig = cut_short(run); sig != 0) {
        stop(i, m.started, true, sig);
        return;
      }
    }
    if (r_.shell_startup) {
      // What the shell itself takes, off every figure; never below zero.
      const auto off = [](std::uint64_t& figure, std::uint64_t shell) { figure = figure > shell ? figure - shell : 0; };
      off(run.real, r_.shell_startup->real);
      off(run.user, r_.shell_startup->user);
      off(run.sys, r_.shell_startup->sys);
    }
    if (!warming) m.runs.push_back(run);
    if (run.status != 0) {
      if (!warming) ++m.failed;
      if (!m.first_failure) m.first_failure = run;
      if (!r_.first_failure) {
        r_.first_failure = i;
        if (r_.status == 0) r_.status = run.status;
      }
      if (!o_.ignore_failure) stop(i, m.started, false, 0);
    }
  }

  // Runs the bare shell, and keeps the medians of its times; false when the
  // series cannot go on.
  bool measure_shell() {
    Command empty{{shell_path, "-c", ""}, true};
    std::vector<std::uint64_t> real, user, sys;
    for (std::uint64_t n = 0; n < shell_runs + 3; ++n) {
      Run run;
      int spawn_error = 0;
      const int ran = empty.run(run, spawn_error);
      if (ran < 0) {
        fail();
        return false;
      }
      if (ran == 0 || run.status != 0) {
        error("cannot run the shell " + std::string{shell_path} + ": " +
              (ran == 0 ? std::string{std::strerror(spawn_error)} : failure_text(run)));
        if (r_.status == 0) r_.status = ran == 0 ? exit_cannot_run : run.status;
        stopped_ = true;
        return false;
      }
      if (Interrupts::caught() != 0) {
        r_.interrupted_by = Interrupts::caught();
        r_.status = 128 + r_.interrupted_by;
        stopped_ = true;
        return false;
      }
      if (n < 3) continue;  // its own warm-up
      real.push_back(run.real);
      user.push_back(run.user);
      sys.push_back(run.sys);
    }
    const auto median = [](const std::vector<std::uint64_t>& v) { return velk::Span::to_uint64_ns(summarize(v).median); };
    Run startup;
    startup.real = median(real);
    startup.user = median(user);
    startup.sys = median(sys);
    r_.shell_startup = startup;
    return true;
  }

  void fail() {
    if (progress_ != nullptr) progress_->clear();
    error(std::string{"cannot wait for the command: "} + std::strerror(errno));
    failed_ = true;
    stopped_ = true;
  }

  const Time_options& o_;
  Report& r_;
  std::uint64_t min_runs_;
  std::vector<Runnable> runnables_;
  std::vector<bool> set_up_;  // each command whose --setup ran and succeeded
  Progress* progress_ = nullptr;
  bool stopped_ = false;
  bool failed_ = false;
};

std::optional<std::string> read_whole(const std::string& path, std::string& why) {
  std::ifstream in{path, std::ios::binary};
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string report_in(const Report& r, const std::string& format, int fd) {
  if (format == "json") return json_report(r);
  if (format == "markdown") return markdown_report(r);
  if (format == "csv") return csv_report(r);
  return text_report(r, columns_of(fd));
}

}  // namespace

int run_time(const Time_options& o) {
  Plan p = plan(o);
  if (!p.error.empty()) {
    error(p.error);
    return exit_usage;
  }

  // Every file is opened, and the baseline read, before the first run, so
  // that a bad name costs no runs.
  std::vector<Output> outputs;
  outputs.push_back({o.output, STDERR_FILENO, o.format});
  for (const auto& [path, format] : {std::pair{o.export_json, "json"}, std::pair{o.export_markdown, "markdown"},
                                     std::pair{o.export_csv, "csv"}, std::pair{o.save_baseline, "json"}}) {
    if (!path.empty()) outputs.push_back({path, -1, format});
  }
  const auto close_all = [&] {
    for (const Output& out : outputs) {
      if (!out.path.empty() && out.fd >= 0) ::close(out.fd);
    }
  };
  std::optional<std::vector<Baseline_entry>> baseline;
  if (!o.compare_baseline.empty()) {
    std::string why;
    const auto text = read_whole(o.compare_baseline, why);
    if (text) baseline = baseline_of(*text, why);
    if (!baseline) {
      error("cannot read the baseline '" + shown(o.compare_baseline) + "': " + why);
      return exit_velk_failed;
    }
  }
  for (Output& out : outputs) {
    if (out.path.empty()) continue;
    out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0) {
      error("cannot open '" + shown(out.path) + "': " + std::strerror(errno));
      close_all();
      return exit_velk_failed;
    }
  }

  Report r;
  r.options = &o;
  for (Planned& c : p.commands) r.commands.push_back(Measured{std::move(c), {}, 0, 0, {}, {}});
  r.runs = o.runs;
  r.chosen_by_time = !o.runs;
  if (o.shuffle) r.seed = o.seed ? *o.seed : velk::Span::to_uint64_ns(velk_clock::count(velk_clock::counter())) ^
                                                 velk::to_uint64_ns(velk_clock::now());
  Session session{o, r, p.min_runs};
  if (!session.run()) {
    close_all();
    return exit_velk_failed;
  }

  r.verdict = verdict_of(r.commands);
  if (baseline) {
    r.baseline = compare_with_baseline(r.commands, *baseline, p.threshold);
    r.baseline->file = o.compare_baseline;
    const bool regression = std::any_of(r.baseline->comparisons.begin(), r.baseline->comparisons.end(),
                                        [](const Baseline_comparison& c) { return c.regression; });
    if (regression && r.status == 0) r.status = exit_slower_than_baseline;
  }
  std::vector<std::string> cleanup_warnings = std::move(r.warnings);
  r.warnings = warnings_of(r);
  r.warnings.insert(r.warnings.end(), cleanup_warnings.begin(), cleanup_warnings.end());

  // A command that could not start at all leaves nothing to report, but
  // to a program, which finds one whatever happened.
  bool ran = false;
  for (const Measured& m : r.commands) ran |= !m.runs.empty() || m.started > 0;
  int status = r.status;
  for (const Output& out : outputs) {
    if (out.path.empty() && !ran && out.format == "text") continue;
    if (!write_all(out.fd, report_in(r, out.format, out.fd)) ||
        (!out.path.empty() && ::close(out.fd) != 0)) {
      error("cannot write the report to '" + shown(out.path.empty() ? "standard error" : out.path) +
            "': " + std::strerror(errno));
      status = exit_velk_failed;
    }
  }
  // Warnings reach standard error on their own when the report went elsewhere.
  if (!o.output.empty()) {
    for (const std::string& w : r.warnings) error("warning: " + w);
  }
  return status;
}

}  // namespace velk_cli
