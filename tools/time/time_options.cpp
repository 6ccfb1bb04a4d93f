// velk time's options: their names, values, checks and help.
#include "time_options.hpp"

#include "exit_status.hpp"

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

namespace velk_cli {

Command_start command_start(const CLI::App& time, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return {i, i + 1};
    if (!a.starts_with('-') || a == "-") return {i, i};
    // "--name=value" and "-rVALUE" carry their value; a name alone takes
    // as many as its option's type holds (a pair, a triple).
    if (a.find('=') != std::string::npos || (!a.starts_with("--") && a.size() > 2)) continue;
    // A flag expects no value, whatever its type's size.
    if (const CLI::Option* opt = time.get_option_no_throw(a); opt != nullptr && opt->get_expected_max() > 0) {
      i += static_cast<std::size_t>(opt->get_type_size_max());
    }
  }
  return {args.size(), args.size()};
}

CLI::App* add_time_command(CLI::App& app, Time_options& o) {
  CLI::App* time = app.add_subcommand(
      "time", "Run commands (no shell), each a series of runs, and report their times and how they compare");
  CLI::Option* runs =
      time->add_option("-r,--runs", o.runs,
                       "Measure N runs of each command, 1 to 1000000 (default: at least 10 and about 3 s of runs)")
          ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000}).description(""))
          ->type_name("N");
  time->add_option("--min-runs", o.min_runs, "Without -r, at least N runs of each command (default 10)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000}).description(""))
      ->type_name("N")
      ->excludes(runs);
  time->add_option("--max-runs", o.max_runs, "Without -r, at most N runs of each command (default 1000000)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000}).description(""))
      ->type_name("N")
      ->excludes(runs);
  time->add_option("-w,--warmup", o.warmup, "Run each command K times unmeasured first (up to 1000000)")
      ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{1000000}).description(""))
      ->type_name("K");
  time->add_option("--prepare", o.prepare, "Run CMD (with /bin/sh) before every run, unmeasured")->type_name("CMD");
  time->add_option("--conclude", o.conclude, "Run CMD (with /bin/sh) after every run, unmeasured")->type_name("CMD");
  time->add_option("--input", o.input, "Give each run FILE as its standard input (default: velk's own)")
      ->type_name("FILE");
  time->add_option("--affinity", o.affinity, "Pin velk and the runs to CPUS, such as 0-3,6")->type_name("CPUS");
  time->add_option("--setup", o.setup, "Run CMD (with /bin/sh) once for each command, before its first run")
      ->type_name("CMD");
  time->add_option("--cleanup", o.cleanup, "Run CMD (with /bin/sh) once for each command, after its last run")
      ->type_name("CMD");
  time->add_option("--parameter-scan", o.scans,
                   "Measure each command for NAME = FROM, FROM + step ... TO, put in for {NAME} in its words")
      ->type_name("NAME FROM TO");
  time->add_option("--step", o.step, "The step of --parameter-scan (default 1)")->type_name("N");
  time->add_option("--parameter-list", o.lists, "Measure each command for NAME = each of a,b,c, put in for {NAME}")
      ->type_name("NAME a,b,c");
  time->add_flag("--shell", o.shell,
                 "Run each command's words, joined, with /bin/sh -c; its start-up is measured and taken off");
  CLI::Option* shuffle = time->add_flag("--shuffle", o.shuffle, "Run the commands of each round in a shuffled order, not one after another");
  time->add_option("--seed", o.seed, "The seed of --shuffle (default: one from the clock, in the report)")
      ->type_name("N")
      ->needs(shuffle);
  time->add_option("-o,--report-file", o.report_file, "Write the report to FILE instead of standard output")
      ->type_name("FILE");
  // The names as the table lists them, text first, so that a wrong one is
  // told the list of right ones.
  std::map<std::string, Format> format_of;
  std::vector<std::string> format_names{"text"};
  for (const Exporter& e : exporters()) {
    if (e.name.empty()) continue;
    format_of.emplace(std::string{e.name}, e.format);
    if (e.format != Format::text) format_names.emplace_back(e.name);
  }
  std::string format_list;
  for (const std::string& name : format_names) format_list += (format_list.empty() ? "" : "|") + name;
  time->add_option("--format", o.format,
                   "The report as text (default), velk's JSON object, Markdown, AsciiDoc, Org mode or CSV")
      ->transform(CLI::Transformer(format_of).description(""))
      // A transform runs before those given earlier: the word is checked
      // first.
      ->transform(CLI::IsMember(format_names).description(""))
      ->type_name(format_list);
  for (const Exporter& e : exporters()) {
    if (e.export_option.empty()) continue;
    time->add_option(std::string{e.export_option}, o.export_file[static_cast<std::size_t>(e.format)],
                     std::string{e.export_help})
        ->type_name("FILE");
  }
  time->add_option("--save-baseline", o.save_baseline, "Keep this run's times in FILE, for --compare-baseline (only from a whole series)")
      ->type_name("FILE");
  CLI::Option* compare = time->add_option("--compare-baseline", o.compare_baseline,
                   "Compare each command with the one saved in FILE; exit 3 when one is slower beyond --threshold, "
                   "4 when too few runs decide nothing")
      ->type_name("FILE");
  time->add_option("--threshold", o.threshold, "How much slower than its baseline a command may be (default 5%): velk exits 3 when a command is slower "
                    "(the 95% interval of its ratio, with the spread between the baseline's sessions, wholly above 1) "
                    "and its estimated ratio is above 1 + P/100")
      ->type_name("P%")
      ->each([&o](const std::string&) { o.threshold_given = true; });
  time->add_option("--reference", o.reference,
                   "Run CMD in turns with the commands and compare each with it: exit 3 when one is slower beyond "
                   "--threshold (the words of CMD split at spaces; with --shell, a script)")
      ->type_name("CMD")
      ->excludes(compare);
  time->add_option("--metric", o.metric,
                   "What the verdict, the baseline and the gate compare: real (wall-clock time, the default), cpu "
                   "(user + system time of the run's process tree) or instructions (retired user-space "
                   "instructions: the kernel's counter, else each run under valgrind; the report says which)")
      ->type_name("M")
      ->check(CLI::IsMember({"real", "cpu", "instructions"}));
  time->add_option("--timeout", o.timeout,
                   "End a run that takes longer than SPAN (and its process group): it fails, with status 124")
      ->type_name("SPAN");
  time->add_option("--max-time", o.max_time,
                   "End the series after SPAN, the run under way dropped; exit 124 (unless a run failed first)")
      ->type_name("SPAN");
  CLI::Option* output =
      time->add_option("--output", o.output,
                       "Where the commands' output goes: null (the default), pipe (read and dropped), inherit, or "
                       "FILE (standard output, each run anew); once, or once for each command")
          ->type_name("WHERE")
          ->allow_extra_args(false);
  CLI::Option* show = time->add_flag("--show-output", o.show_output, "Let the commands write to velk's terminal (--output=inherit)")
                          ->excludes(output);
  time->add_flag("--quiet-command", o.quiet_command, "Send the commands' output to /dev/null (the default)")
      ->excludes(output)
      ->excludes(show);
  time->add_option("-n,--command-name", o.command_names,
                   "Name the commands in the reports and baselines, in order, once for each; {NAME} is put in")
      ->type_name("NAME")
      ->allow_extra_args(false);
  time->add_option("--time-unit", o.time_unit,
                   "The unit of the text and table reports' times: ns, us (or μs), ms, s, or auto (velk's printer)")
      ->check(CLI::IsMember({"auto", "ns", "us", "μs", "ms", "s"}).description(""))
      ->type_name("UNIT");
  time->add_flag("--ignore-failure", o.ignore_failure,
                 "Go on with the series when a run fails (velk still exits with the first failure's status)");
  time->add_flag("--histogram", o.histogram, "Draw a histogram of the real times (at least 10 runs)");
  time->add_flag("--ascii", o.ascii, "Write the report in ASCII only: \"us\" for \"μs\", \"+-\", '#'");
  // The command's words never reach the parser (command_start sets them
  // apart); this is for --help.
  time->add_option("COMMAND", o.command,
                   "The command and its arguments, passed as they are; ':::' starts another command")
      ->type_name("");
  time->footer(
      "The report goes to standard output; progress, notes and warnings to standard error.  When an export or\n"
      "the baseline is standard output itself (--export-json /dev/stdout), the report goes to standard error.\n"
      "A report its stream does not take (a full disk, a closed pipe) is velk's failure (125).\n\n" +
      time_exit_status_text());
  return time;
}

}  // namespace velk_cli
