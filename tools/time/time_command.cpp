#include "time_command.hpp"

#include "affinity.hpp"
#include "exit_status.hpp"
#include "exporters.hpp"
#include "formats.hpp"
#include "instructions.hpp"
#include "messages.hpp"
#include "output_file.hpp"
#include "path_clash.hpp"
#include "plan.hpp"
#include "process_executor.hpp"
#include "progress.hpp"
#include "provenance.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "scheduler.hpp"
#include "shown.hpp"
#include "standard_streams.hpp"
#include "verdict.hpp"
#include "wording.hpp"
#include "watchdog.hpp"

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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk_cli {
namespace {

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
  const Standard_streams streams = guard_standard_streams();
  Plan p = plan(o);
  if (!p.error.empty()) {
    error(p.error);
    return exit_usage;
  }
  if (o.threshold_given && o.compare_baseline.empty() && o.reference.empty()) {
    error("--threshold needs --compare-baseline or --reference");
    return exit_usage;
  }
  if (!o.reference.empty()) {
    // The reference first, run in turns with the rest, its output where
    // the first group's goes.
    Planned ref;
    for (std::size_t at = 0; at < o.reference.size();) {
      const std::size_t start = o.reference.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(o.reference.find_first_of(" \t", start), o.reference.size());
      ref.given.push_back(o.reference.substr(start, end - start));
      at = end;
    }
    if (ref.given.empty()) {
      error("--reference needs a command");
      return exit_usage;
    }
    ref.words = o.shell ? std::vector<std::string>{shell_path, "-c", o.reference} : ref.given;
    ref.name = o.shell ? o.reference : joined(ref.given);
    ref.prepare = o.prepare;
    ref.conclude = o.conclude;
    ref.setup = o.setup;
    ref.cleanup = o.cleanup;
    for (const Planned& c : p.commands) {
      if (c.name == ref.name) {
        error("the reference '" + shown(ref.name) + "' is also one of the commands");
        return exit_usage;
      }
    }
    p.commands.insert(p.commands.begin(), std::move(ref));
  }

  // Caught from here to the last file written: a signal that comes after
  // the one that ended the series (timeout sends two) must not kill velk
  // halfway through its report, and one that comes before the first run
  // or while a FIFO waits for its reader ends velk with a report too.
  const Interrupts interrupts;
  // Whatever velk leaves running or half written when it is killed.
  Watchdog::start();
  // What a run leaves behind comes to velk when its parent goes, to be
  // ended and its time counted (see Command::run).
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::vector<std::string> command_files;
  for (const Output_policy& policy : p.output) {
    if (policy.where == Output_policy::Where::file) command_files.push_back(policy.file);
  }
  if (const std::string clash = clashing(o, command_files); !clash.empty()) {
    error(clash);
    return exit_usage;
  }
  if (!o.input.empty()) {
    // Read now, so that a bad name costs no runs.
    // Not blocking: a FIFO's open would wait for its writer past any signal.
    if (const int fd = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
      ::close(fd);
    } else {
      error("cannot read the input '" + shown(o.input) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
  }
  if (!o.affinity.empty()) {
    std::string why;
    if (!pin_to(o.affinity, why)) {
      error("--affinity " + shown(o.affinity) + ": " + why);
      return exit_usage;
    }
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
    if (names_closed_stream(path, streams)) {
      error("cannot open '" + shown(path) + "': the stream it names was closed when velk started");
      return exit_velk_failed;
    }
    Output out{option, format, {}, baseline};
    out.file = Output_file{};
    if (!out.file.open(path)) {
      error("cannot open '" + shown(path) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
    outputs.push_back(std::move(out));
  }
  // Told now, before a file written replaces the one standard output
  // writes to (> f --export-csv f).
  const bool out_taken =
      std::any_of(outputs.begin(), outputs.end(), [](const Output& x) { return is_standard_output(x.file.path()); });
  // The commands' own output, where it goes to a file, is theirs alone.
  const std::vector<Output_policy>& policies = p.output;
  for (const Output_policy& policy : policies) {
    if (policy.where != Output_policy::Where::file) continue;
    const std::string& where = policy.file;
    // Tried now, so that a bad path costs no runs and is not taken for a
    // command that cannot be run.
    // Not blocking: a FIFO with no reader yet (ENXIO) is one the runs wait for.
    if (const int fd = ::open(where.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666); fd >= 0) {
      ::close(fd);
    } else if (errno != ENXIO) {
      error("cannot write the commands' output to '" + shown(where) + "': " + std::strerror(errno));
      return exit_velk_failed;
    }
  }
  std::optional<std::vector<Baseline_entry>> baseline;
  nlohmann::json baseline_provenance;
  if (!o.compare_baseline.empty()) {
    std::string why;
    const auto text = read_bounded(o.compare_baseline, why, Interrupts::wake_fd());
    if (text) baseline = baseline_of(*text, why);
    if (baseline) baseline_provenance = latest_provenance(*text);
    if (!text && Interrupts::caught() != 0) {
      error(interrupted_text(Interrupts::caught()) + " while velk read the baseline '" + shown(o.compare_baseline) +
            "': nothing was run");
      return 128 + Interrupts::caught();
    }
    if (!baseline) {
      error("cannot read the baseline '" + shown(o.compare_baseline) + "': " + why);
      return exit_velk_failed;
    }
  }

  Report r;
  r.reference = !o.reference.empty();
  r.metric = o.metric == "cpu" ? Metric::cpu : o.metric == "instructions" ? Metric::instructions : Metric::real;
  std::string no_counter;
  std::optional<Instruction_counter> counter =
      r.metric == Metric::instructions ? Instruction_counter::open(no_counter) : std::nullopt;
  if (r.metric == Metric::instructions) {
    const std::string& why = no_counter;
    if (!counter) {
      error("cannot count instructions: " + why);
      return exit_velk_failed;
    }
    r.method = counter->id();
    error("note: instructions counted by " + counter->method());
  } else if (r.metric == Metric::cpu) {
    r.method = "wait4";
  }
  // A baseline of another metric, or counted another way, says nothing
  // of this one.
  if (baseline && !baseline->empty() &&
      (baseline->front().metric != metric_name(r.metric) || baseline->front().method != r.method)) {
    error("cannot compare with the baseline '" + shown(o.compare_baseline) + "': it holds " +
          baseline->front().metric + " counted by " + baseline->front().method + ", this series " +
          metric_name(r.metric) + " counted by " + r.method);
    return exit_velk_failed;
  }
  for (Planned& c : p.commands) {
    Measured m;
    m.command = std::move(c);
    r.commands.push_back(std::move(m));
  }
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
  // Where the series is taken, for a baseline saved or compared with only:
  // hashing the executables costs time for large ones.
  const bool with_baseline = !o.save_baseline.empty() || !o.compare_baseline.empty();
  const bool in_json = !o.export_file_of(Format::json).empty() || o.format == Format::json;
  nlohmann::json provenance = with_baseline || in_json ? provenance_now() : nlohmann::json{};
  bool velk_failed = false;
  {
    Process_executor executor{r.commands, policies, counter ? &*counter : nullptr, o.input};
    Terminal_listener listener;
    velk_failed = !run_series(executor, s, r, listener);
    listener.clear();
  }
  if (velk_failed) return exit_velk_failed;

  if (with_baseline || in_json) {
    std::vector<Planned> planned;
    for (const Measured& m : r.commands) planned.push_back(m.command);
    finish(provenance, planned);
    r.provenance = provenance.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  work_out(r, baseline, o.compare_baseline, p.threshold);
  if (r.baseline) r.baseline->differences = differences(baseline_provenance, provenance);

  // A command that could not start at all leaves nothing to report, but
  // to a program, which finds one whatever happened.
  bool ran = false;
  for (const Measured& m : r.commands) ran |= !m.runs.empty() || m.started > 0;
  int status = r.status;
  const std::string why_not = not_a_baseline(r, o.ignore_failure);
  bool report_written = false;
  // A signal after the series and its cleanups: the files are written all
  // the same (a FIFO's writer stops waiting), but for the baseline, and
  // velk ends as the signal asks.
  int late = 0;
  const auto late_signal = [&] {
    if (late != 0 || r.interrupted_by != 0 || Interrupts::caught() == 0) return;
    late = Interrupts::caught();
    error(interrupted_text(late) + " while velk wrote its files: the series itself is complete");
    status = 128 + late;
  };
  for (Output& out : outputs) {
    late_signal();
    std::string text = report_in(r, out.format, -1);
    std::string why = why_not;
    if (out.baseline && why.empty() && late != 0) why = "velk was " + interrupted_text(late);
    if (out.baseline && why.empty()) {
      // Its sessions: those of the baseline it replaces, and this one.
      std::string ignored, note;
      out.file.take_turn();  // another velk saving here reads after this one's rename
      struct stat st {};
      const bool regular = ::stat(out.file.path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
      const auto old = regular ? read_bounded(out.file.path(), ignored) : std::nullopt;
      Baseline_metric kept{metric_name(r.metric), r.method, {}};
      for (const Measured& m : r.commands) kept.values.emplace_back(m.command.name, m.values(r.metric));
      text = with_sessions(text, old, provenance, kept, note);
      if (!note.empty()) error("note: '" + shown(out.file.path()) + "': " + note);
    }
    // Never saved: what velk could not read back as a baseline.
    if (out.baseline && why.empty() && !baseline_of(text, why)) why = "velk would not read it back: " + why;
    if (out.baseline && !why.empty()) {
      error("the baseline '" + shown(out.file.path()) + "' is not saved: " + why + "; the file is left as it was");
      out.file.discard();
      if (status == 0) status = exit_velk_failed;
      continue;
    }
    if (!out.file.commit(text)) {
      const int e = errno;
      late_signal();
      error("cannot write '" + shown(out.file.path()) + "': " + (e == EINTR && late != 0 ? "no reader came before " + signal_name(late) : std::string{std::strerror(e)}));
      if (status == 0) status = exit_velk_failed;
      continue;
    }
    report_written |= out.option == "-o";
  }
  if (o.report_file.empty() || !report_written) {
    // The report on standard output: asked for there, or where -o could
    // not take it, so that nothing measured is lost; on standard error
    // when one of the files written is standard output.
    if (ran || o.format != Format::text || !o.report_file.empty()) {
      std::FILE* stream = out_taken ? stderr : stdout;
      const Format format = o.report_file.empty() ? o.format : Format::text;
      // The warnings are messages of their own, below.
      Report shown_report = r;
      if (format == Format::text) shown_report.warnings.clear();
      const std::string text = report_in(shown_report, format, out_taken ? STDERR_FILENO : STDOUT_FILENO);
      const bool lost = out_taken ? streams.err_closed : streams.out_closed;
      if (lost || !put(stream, text)) {
        const int e = errno;
        late_signal();
        const std::string why = lost                       ? std::string{"it is closed"}
                                : e == EINTR && late != 0 ? "its reader did not take it before " + signal_name(late)
                                                          : std::string{std::strerror(e)};
        error(std::string{"cannot write the report to standard "} + (out_taken ? "error: " : "output: ") + why);
        if (status == 0) status = exit_velk_failed;
      }
    }
  }
  for (const std::string& w : r.warnings) error("warning: " + w);
  late_signal();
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
