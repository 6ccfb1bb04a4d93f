#include "time_command.hpp"

#include "exit_status.hpp"
#include "exporters.hpp"
#include "formats.hpp"
#include "messages.hpp"
#include "output_file.hpp"
#include "plan.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "scheduler.hpp"
#include "shown.hpp"
#include "verdict.hpp"

#include <CLI/CLI.hpp>

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velk_cli {
namespace {

// The executor of real processes: each command's run and helpers prepared
// once.  It needs an Interrupts alive to wake its waits.
class Process_executor final : public Executor {
 public:
  // `output`: where each group of words' output goes.  The helpers'
  // (--prepare, --setup, --cleanup) goes to velk's terminal with the
  // commands', and to /dev/null otherwise.
  Process_executor(const std::vector<Measured>& commands, const std::vector<Output_policy>& output)
      : start_{velk_clock::counter()} {
    for (const Measured& m : commands) {
      const Output_policy& policy = output.at(m.command.group);
      const Output_policy helpers =
          policy.where == Output_policy::Where::inherit ? policy : Output_policy{};
      const auto shell = [&](const std::string& script) {
        return script.empty() ? nullptr
                              : std::make_unique<Command>(std::vector<std::string>{shell_path, "-c", script}, helpers);
      };
      Runnable x;
      x.command = std::make_unique<Command>(m.command.words, policy);
      x.prepare = shell(m.command.prepare);
      x.setup = shell(m.command.setup);
      x.cleanup = shell(m.command.cleanup);
      runnables_.push_back(std::move(x));
    }
  }

  Outcome run(std::size_t command, Role role, std::optional<std::uint64_t> limit, bool limit_is_deadline) override {
    Runnable& x = runnables_.at(command);
    switch (role) {
      case Role::measured:
        return x.command->run(limit, limit_is_deadline);
      case Role::prepare:
        return x.prepare->run(limit, limit_is_deadline);
      case Role::setup:
        return x.setup->run(limit, limit_is_deadline);
      case Role::cleanup:
        return x.cleanup->run(limit, limit_is_deadline, true);
      case Role::shell:
        break;
    }
    if (!bare_shell_) {
      bare_shell_ = std::make_unique<Command>(std::vector<std::string>{shell_path, "-c", ""}, Output_policy{});
    }
    return bare_shell_->run(limit, limit_is_deadline);
  }

  std::uint64_t elapsed() override { return velk::Span::to_uint64_ns(velk_clock::count(start_)); }
  int interrupted() override { return Interrupts::caught(); }

 private:
  struct Runnable {
    std::unique_ptr<Command> command, prepare, setup, cleanup;
  };
  velk_clock::Counter start_;
  std::vector<Runnable> runnables_;
  std::unique_ptr<Command> bare_shell_;
};

// Progress on a terminal, messages on standard error after clearing it.
class Terminal_listener final : public Listener {
 public:
  void progress(std::uint64_t done, std::uint64_t total, std::uint64_t warmup) override {
    progress_.update(done, total, warmup);
  }
  void message(const std::string& text) override {
    progress_.clear();
    error(text);
  }
  void clear() { progress_.clear(); }

 private:
  Progress progress_;
};

// One file velk writes: what it is for, in which format, and where.
struct Output {
  std::string option;  // "-o", "--export-json" ...
  Format format = Format::text;
  Output_file file;
  bool baseline = false;
};

std::string report_in(const Report& r, Format format, int fd) { return exporter(format).write(r, columns_of(fd)); }

// The same file named twice: a path, made absolute and with its links
// resolved as far as it exists.
std::string same_file_key(const std::string& path) {
  std::error_code ec;
  const auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : key.string();
}

// Why the series cannot stand as a baseline, or "".
std::string not_a_baseline(const Report& r, bool ignore_failure) {
  if (r.interrupted_by != 0) return "the series was interrupted (" + signal_name(r.interrupted_by) + ")";
  if (r.stop && r.stop->reason == Stop::Reason::max_time) return "the series was stopped at --max-time";
  for (const Measured& m : r.commands) {
    if (!m.error.empty()) return "a command could not be run";
    if (m.failed > 0 && !ignore_failure) return "a run failed (--ignore-failure keeps failed runs)";
  }
  if (!r.complete()) return "the series is incomplete";
  if (r.status != 0 && !(ignore_failure && r.first_failure)) return "velk exits with status " + std::to_string(r.status);
  return "";
}

}  // namespace

int run_time(const Time_options& o) {
  Plan p = plan(o);
  if (!p.error.empty()) {
    error(p.error);
    return exit_usage;
  }

  // Every file is made ready, and the baseline read, before the first run,
  // so that a bad name costs no runs.
  std::vector<Output> outputs;
  struct Asked {
    const std::string& path;
    std::string option;
    Format format;
    bool baseline;
  };
  std::vector<Asked> asked;
  for (const Exporter& e : exporters()) {
    if (!e.export_option.empty()) asked.push_back({o.export_file_of(e.format), std::string{e.export_option}, e.format, false});
  }
  asked.push_back({o.save_baseline, "--save-baseline", Format::json, true});
  asked.push_back({o.report_file, "-o", o.format, false});
  for (const auto& [path, option, format, baseline] : asked) {
    if (path.empty()) continue;
    for (const Output& other : outputs) {
      if (same_file_key(other.file.path()) == same_file_key(path)) {
        error("'" + shown(path) + "' is given to both " + other.option + " and " + option +
              ": one would overwrite the other");
        return exit_usage;
      }
    }
    Output out{option, format, {}, baseline};
    out.file = Output_file{};
    if (!out.file.open(path)) {
      error("cannot open '" + shown(path) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
    outputs.push_back(std::move(out));
  }
  // The commands' own output, where it goes to a file, is theirs alone.
  const std::vector<Output_policy>& policies = p.output;
  for (const Output_policy& policy : policies) {
    if (policy.where != Output_policy::Where::file) continue;
    const std::string& where = policy.file;
    // Tried now, so that a bad path costs no runs and is not taken for a
    // command that cannot be run.
    if (const int fd = ::open(where.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); fd >= 0) {
      ::close(fd);
    } else {
      error("cannot write the commands' output to '" + shown(where) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
    for (const Output& other : outputs) {
      if (same_file_key(other.file.path()) == same_file_key(where)) {
        error("'" + shown(where) + "' is given to both " + other.option +
              " and --output: the commands' output would overwrite it");
        return exit_usage;
      }
    }
  }
  std::optional<std::vector<Baseline_entry>> baseline;
  if (!o.compare_baseline.empty()) {
    std::string why;
    const auto text = read_bounded(o.compare_baseline, why);
    if (text) baseline = baseline_of(*text, why);
    if (!baseline) {
      error("cannot read the baseline '" + shown(o.compare_baseline) + "': " + why);
      return exit_velk_failed;
    }
  }

  Report r;
  for (Planned& c : p.commands) r.commands.push_back(Measured{std::move(c), {}, 0, 0, {}, {}, {}});
  r.ascii = o.ascii;
  r.histogram = o.histogram;
  r.time_unit = p.time_unit;
  Schedule s;
  s.runs = o.runs;
  s.min_runs = p.min_runs;
  s.max_runs = o.max_runs;
  s.warmup = o.warmup;
  s.ignore_failure = o.ignore_failure;
  s.shell = o.shell;
  s.shuffle = o.shuffle;
  if (o.shuffle) {
    s.seed = o.seed ? *o.seed
                    : velk::Span::to_uint64_ns(velk_clock::count(velk_clock::counter())) ^
                          velk::to_uint64_ns(velk_clock::now());
  }
  s.timeout_ns = p.timeout_ns;
  s.max_time_ns = p.max_time_ns;
  // Caught from here to the last file written: a signal that comes after
  // the one that ended the series (timeout sends two) must not kill velk
  // halfway through its report.
  const Interrupts interrupts;
  bool velk_failed = false;
  {
    Process_executor executor{r.commands, policies};
    Terminal_listener listener;
    velk_failed = !run_series(executor, s, r, listener);
    listener.clear();
  }
  if (velk_failed) return exit_velk_failed;

  work_out(r, baseline, o.compare_baseline, p.threshold);

  // A command that could not start at all leaves nothing to report, but
  // to a program, which finds one whatever happened.
  bool ran = false;
  for (const Measured& m : r.commands) ran |= !m.runs.empty() || m.started > 0;
  int status = r.status;
  const std::string why_not = not_a_baseline(r, o.ignore_failure);
  bool report_written = false;
  for (Output& out : outputs) {
    if (out.baseline && !why_not.empty()) {
      error("the baseline '" + shown(out.file.path()) + "' is not saved: " + why_not +
            "; the file is left as it was");
      out.file.discard();
      continue;
    }
    if (!out.file.commit(report_in(r, out.format, -1))) {
      error("cannot write '" + shown(out.file.path()) + "': " + std::strerror(errno));
      status = exit_velk_failed;
      continue;
    }
    report_written |= out.option == "-o";
  }
  if (o.report_file.empty() || !report_written) {
    // The report on standard error: asked for there, or where -o could not
    // take it, so that nothing measured is lost.
    if (ran || o.format != Format::text || !o.report_file.empty()) {
      const std::string text = report_in(r, o.report_file.empty() ? o.format : Format::text, STDERR_FILENO);
      write_err(text);
    }
  }
  // Warnings reach standard error on their own when the report went elsewhere.
  if (!o.report_file.empty() && report_written) {
    for (const std::string& w : r.warnings) error("warning: " + w);
  }
  return status;
}

Subcommand time_command(CLI::App& app) {
  auto o = std::make_shared<Time_options>();
  CLI::App* time = add_time_command(app, *o);
  const auto take = [o, time](std::vector<std::string>& args) {
    const Command_start start = command_start(*time, args);
    o->command.assign(args.begin() + static_cast<std::ptrdiff_t>(start.command), args.end());
    args.resize(start.options_end);
  };
  const auto run = [o, time] {
    if (o->command.empty()) {
      usage_error(*time, "a command to time is required");
      return exit_usage;
    }
    if (o->histogram && (o->runs ? *o->runs < 10 : o->max_runs < 10)) {
      usage_error(*time, "--histogram needs a series of at least 10 runs (-r 10)");
      return exit_usage;
    }
    // The words from the command's first on (or after "--") are the
    // commands', always; one that is also a long option of velk time may
    // have been meant for velk, as hyperfine takes options anywhere.  Said
    // once, and the words stay the command's.
    for (const std::string& word : o->command) {
      if (!word.starts_with("--") || word == "--") continue;
      const std::string name = word.substr(0, word.find('='));
      if (time->get_option_no_throw(name) == nullptr) continue;
      error("note: '" + word + "' comes after the command starts, so it is the command's word, not velk's option " +
            name + ": velk time's options go before the commands (and before '--')");
      break;
    }
    return run_time(*o);
  };
  return {time, run, take};
}

}  // namespace velk_cli
