#include "time_options.hpp"

#include "exit_status.hpp"
#include "shown.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

#include <velk/velk.hpp>
#include <iterator>

namespace velk_cli {
namespace {

// A decimal number with at most 9 decimals as an integer count of its last
// decimal: "-1.25" is {-125, 2}.
struct Decimal {
  std::int64_t units = 0;
  int decimals = 0;
};

std::optional<Decimal> decimal_of(std::string_view text) {
  Decimal d;
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  std::string digits{text.substr(0, point)};
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    digits += fraction;
    d.decimals = static_cast<int>(fraction.size());
  }
  if (digits.empty() || text.starts_with('.') || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d.units);
  if (ec != std::errc{} || p != digits.data() + digits.size() || d.units > (std::int64_t{1} << 53)) return std::nullopt;
  if (negative) d.units = -d.units;
  return d;
}

std::int64_t scaled(const Decimal& d, int decimals) {
  std::int64_t n = d.units;
  for (int i = d.decimals; i < decimals; ++i) n *= 10;
  return n;
}

std::string decimal_text(std::int64_t units, int decimals) {
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  if (decimals > 0) {
    if (digits.size() <= static_cast<std::size_t>(decimals)) {
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

bool good_name(std::string_view name) {
  return !name.empty() && name.find_first_of("{},") == std::string_view::npos;
}

constexpr std::size_t most_values = 100000;

// The first "{name}" in text, name being a parameter's name without
// spaces, or "".
std::string unknown_parameter(std::string_view text) {
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) return "";
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (good_name(name) && name.find_first_of(" \t\n") == std::string_view::npos) return std::string{name};
  }
  return "";
}

}  // namespace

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
  time->add_option("-o,--report-file", o.report_file, "Write the report to FILE instead of standard error")
      ->type_name("FILE");
  time->add_option("--format", o.format,
                   "The report as text (default), velk's JSON object, Markdown, AsciiDoc, Org mode or CSV")
      ->check(CLI::IsMember({"text", "json", "markdown", "asciidoc", "orgmode", "csv"}).description(""))
      ->type_name("text|json|markdown|asciidoc|orgmode|csv");
  time->add_option("--export-json", o.export_json,
                   "Also write the results to FILE as JSON in hyperfine's layout (seconds), for its tools")
      ->type_name("FILE");
  time->add_option("--export-velk-json", o.export_velk_json,
                   "Also write the whole report to FILE as velk's JSON (every run, in nanoseconds)")
      ->type_name("FILE");
  time->add_option("--export-markdown", o.export_markdown, "Also write the report as a Markdown table to FILE")
      ->type_name("FILE");
  time->add_option("--export-asciidoc", o.export_asciidoc, "Also write the report as an AsciiDoc table to FILE")
      ->type_name("FILE");
  time->add_option("--export-orgmode", o.export_orgmode, "Also write the report as an Org mode table to FILE")
      ->type_name("FILE");
  time->add_option("--export-csv", o.export_csv, "Also write the report as CSV, one line a command, to FILE")
      ->type_name("FILE");
  time->add_option("--export-html", o.export_html,
                   "Also write the report as one HTML page with plots (box plot, histogram, runs) to FILE")
      ->type_name("FILE");
  time->add_option("--save-baseline", o.save_baseline, "Keep this run's times in FILE, for --compare-baseline (only from a whole series)")
      ->type_name("FILE");
  CLI::Option* compare = time->add_option("--compare-baseline", o.compare_baseline,
                   "Compare each command with the one saved in FILE; exit 3 when one is slower beyond --threshold, "
                   "4 when too few runs decide nothing")
      ->type_name("FILE");
  time->add_option("--threshold", o.threshold, "How much slower than its baseline a command may be (default 5%)")
      ->type_name("P%")
      ->needs(compare);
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
  time->footer(time_exit_status_text());
  return time;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    if (!w.empty() && w.find_first_of(" \t\n'\"\\") == std::string::npos) {
      out += w;
      continue;
    }
    out += '\'';
    for (const char c : w) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

std::string substituted(std::string_view text, const std::vector<std::pair<std::string, std::string>>& parameters) {
  if (parameters.empty()) return std::string{text};
  std::string out;
  while (!text.empty()) {
    bool replaced = false;
    if (text.front() == '{') {
      for (const auto& [name, value] : parameters) {
        if (text.size() >= name.size() + 2 && text.substr(1, name.size()) == name && text[name.size() + 1] == '}') {
          out += value;
          text.remove_prefix(name.size() + 2);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

Plan plan(const Time_options& o) {
  Plan p;
  // The groups of words.
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& w : o.command) {
    if (w == ":::") {
      groups.emplace_back();
    } else {
      groups.back().push_back(w);
    }
  }
  for (const auto& g : groups) {
    if (g.empty()) {
      p.error = "an empty command: ':::' separates commands, each with at least its name";
      return p;
    }
  }

  // Each parameter with its values.
  std::vector<std::pair<std::string, std::vector<std::string>>> parameters;
  if (o.step && o.scans.empty()) {
    p.error = "--step is the step of --parameter-scan, which is not given";
    return p;
  }
  for (const auto& [name, from_text, to_text] : o.scans) {
    if (!good_name(name)) {
      p.error = "not a parameter name: '" + shown(name) + "'";
      return p;
    }
    const auto from = decimal_of(from_text), to = decimal_of(to_text);
    const auto step = decimal_of(o.step.value_or("1"));
    if (!from || !to || !step) {
      const std::string& bad = !from ? from_text : !to ? to_text : *o.step;
      p.error = "not a number for --parameter-scan: '" + shown(bad) + "'";
      return p;
    }
    const int decimals = std::max({from->decimals, to->decimals, step->decimals});
    const std::int64_t a = scaled(*from, decimals), b = scaled(*to, decimals), s = scaled(*step, decimals);
    if (s <= 0) {
      p.error = "--step must be more than 0";
      return p;
    }
    if (a > b) {
      p.error = "--parameter-scan " + shown(name) + ": " + shown(from_text) + " is past " + shown(to_text);
      return p;
    }
    std::vector<std::string> values;
    for (std::int64_t v = a; v <= b; v += s) {
      if (values.size() == most_values) {
        p.error = "--parameter-scan " + shown(name) + " gives more than " + std::to_string(most_values) + " values";
        return p;
      }
      values.push_back(decimal_text(v, decimals));
    }
    parameters.emplace_back(name, std::move(values));
  }
  for (const auto& [name, list] : o.lists) {
    if (!good_name(name)) {
      p.error = "not a parameter name: '" + shown(name) + "'";
      return p;
    }
    std::vector<std::string> values;
    std::string_view rest = list;
    for (;;) {
      const auto comma = rest.find(',');
      values.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    parameters.emplace_back(name, std::move(values));
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (parameters[i].first == parameters[j].first) {
        p.error = "the parameter '" + shown(parameters[i].first) + "' is given twice";
        return p;
      }
    }
  }

  std::size_t combinations = 1;
  for (const auto& [name, values] : parameters) {
    combinations *= values.size();
    if (combinations * groups.size() > most_values) {
      p.error = "the parameters give more than " + std::to_string(most_values) + " commands";
      return p;
    }
  }
  if (o.command_names.size() > groups.size()) {
    p.error = std::to_string(o.command_names.size()) + " names (-n) for " + std::to_string(groups.size()) +
              (groups.size() == 1 ? " command" : " commands");
    return p;
  }
  if (o.output.size() > 1 && o.output.size() != groups.size()) {
    p.error = std::to_string(o.output.size()) + " places (--output) for " + std::to_string(groups.size()) +
              " commands: give one for all, or one for each";
    return p;
  }
  for (const std::string& name : o.command_names) {
    if (name.empty()) {
      p.error = "an empty name (-n)";
      return p;
    }
  }
  for (const std::string& where : o.output) {
    if (where.empty()) {
      p.error = "--output needs null, pipe, inherit or a file";
      return p;
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    p.output.push_back(o.show_output      ? "inherit"
                       : o.output.empty() ? "null"
                                          : o.output[o.output.size() == 1 ? 0 : g]);
  }
  p.time_unit = o.time_unit == "ns"                        ? Time_unit::ns
                : o.time_unit == "us" || o.time_unit == "μs" ? Time_unit::us
                : o.time_unit == "ms"                        ? Time_unit::ms
                : o.time_unit == "s"                         ? Time_unit::s
                                                             : Time_unit::automatic;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    const auto& g = groups[group];
    for (std::size_t c = 0; c < combinations; ++c) {
      Planned one;
      one.group = group;
      // The combination's index as digits, the last parameter varying fastest.
      std::size_t rest = c;
      std::vector<std::pair<std::string, std::string>> values(parameters.size());
      for (std::size_t i = parameters.size(); i-- > 0;) {
        const auto& [name, all] = parameters[i];
        values[i] = {name, all[rest % all.size()]};
        rest /= all.size();
      }
      for (const std::string& w : g) one.given.push_back(substituted(w, values));
      one.name = joined(one.given);
      if (o.shell) {
        // The words as a shell reads them: joined by spaces, as they are.
        std::string script;
        for (const std::string& w : one.given) script += (script.empty() ? "" : " ") + w;
        one.words = {shell_path, "-c", script};
        one.name = script;
      } else {
        one.words = one.given;
      }
      if (group < o.command_names.size()) one.name = substituted(o.command_names[group], values);
      one.prepare = substituted(o.prepare, values);
      one.setup = substituted(o.setup, values);
      one.cleanup = substituted(o.cleanup, values);
      one.parameters = std::move(values);
      p.commands.push_back(std::move(one));
    }
  }

  // A "{name}" left in a command, where there are parameters, names one
  // that none defines: a misspelling would otherwise be run as it stands.
  if (!parameters.empty()) {
    for (const Planned& c : p.commands) {
      std::vector<std::string> texts = c.given;
      texts.insert(texts.end(), {c.prepare, c.setup, c.cleanup});
      for (const std::string& text : texts) {
        if (const std::string name = unknown_parameter(text); !name.empty()) {
          p.error = "no parameter defines '{" + shown(name) + "}' in '" + shown(text) + "'";
          p.commands.clear();
          return p;
        }
      }
    }
  }
  for (const auto& [text, span, option] : {std::tuple{&o.timeout, &p.timeout_ns, "--timeout"},
                                           std::tuple{&o.max_time, &p.max_time_ns, "--max-time"}}) {
    if (text->empty()) continue;
    const std::optional<velk::Span> s = velk::Span::of_string(*text);
    if (!s || *s == velk::Span::zero) {
      p.error = std::string{"not a span for "} + option + ": '" + shown(*text) + "' (such as 30s, 1.5min, 2h)";
      return p;
    }
    *span = velk::Span::to_uint64_ns(*s);
  }

  std::string_view t = o.threshold;
  if (t.ends_with('%')) t.remove_suffix(1);
  const auto share = decimal_of(t);
  double percent = -1;
  if (share) {
    percent = static_cast<double>(share->units);
    for (int i = 0; i < share->decimals; ++i) percent /= 10;
  }
  if (!(percent >= 0 && percent <= 1000)) {
    p.error = "not a threshold: '" + shown(o.threshold) + "' (a percentage such as 5%)";
    return p;
  }
  p.threshold = percent / 100;
  if (o.min_runs && *o.min_runs > o.max_runs) {
    p.error = "--min-runs " + std::to_string(*o.min_runs) + " is more than --max-runs " + std::to_string(o.max_runs);
    return p;
  }
  p.min_runs = o.min_runs.value_or(std::min<std::uint64_t>(10, o.max_runs));
  return p;
}

}  // namespace velk_cli
