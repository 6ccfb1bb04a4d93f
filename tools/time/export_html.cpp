// The HTML report: one page that carries all it shows (CSS and SVG inline,
// no script, nothing fetched), so that it can be mailed, archived as a CI
// artefact or printed as it is.  Pictures are drawn from the same figures
// as the text report, and its sentences come from the same wording.
#include "exporters.hpp"
#include "html_kit.hpp"
#include "html_plots.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <optional>
#include <string_view>

namespace velk_cli {
namespace html {
namespace {

// Returns markup, not text: the name and the parameters are each escaped before the span is put
// round them, so a caller must insert the result as it is. A second pass through esc would show
// the tags as words. A command without parameters gives its name alone, with no empty brackets.
std::string command_name(const Measured& m) {
  const std::string parameters = parameters_text(m);
  return shown_esc(m.command.name) + (parameters.empty() ? "" : " <span class=\"parameters\">(" + esc(parameters) + ")</span>");
}


// Colours are custom properties, so the drawing rules are written once and each scheme only
// redefines the variables. The print block has to stay after the dark one: both set :root with
// equal weight, and the later one wins, which gives a page printed from a dark desktop a white
// ground. The classes line0 to line3 set --c, which the scan plot's band, median and points and
// the legend's squares then read. The raw string ends at the first closing bracket followed by a
// double quote, so the CSS may not contain that pair.
constexpr std::string_view style = R"(
:root { color-scheme: light dark; --fg: #1b1d21; --bg: #ffffff; --muted: #5d636b; --grid: #d8dce1;
  --box: #2f64ad; --box-fill: #cfe0f6; --base: #8f6a1e; --base-fill: #f1e3c2; --outlier: #c23a2b;
  --line0: #2f64ad; --line1: #c0631b; --line2: #2e8a4e; --line3: #8a3fa8; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e4e6ea; --bg: #17191d; --muted: #a3a9b2; --grid: #3a3f47;
    --box: #86b4f2; --box-fill: #24415f; --base: #dcb56a; --base-fill: #4b3d20; --outlier: #ff7d6b;
    --line0: #86b4f2; --line1: #f0a05e; --line2: #72cc8f; --line3: #cf92ea; }
}
@media print {
  :root { color-scheme: light; --fg: #000000; --bg: #ffffff; --muted: #444444; --grid: #bbbbbb;
    --box: #1f4f95; --box-fill: #d6e4f7; --base: #7a5a14; --base-fill: #f0e4c6; --outlier: #b02a1c; }
  section { break-inside: avoid; }
}
body { font: 14px/1.45 system-ui, sans-serif; color: var(--fg); background: var(--bg);
  max-width: 62rem; margin: 1.5rem auto; padding: 0 1rem; }
h1 { font-size: 1.5rem; margin-bottom: .2rem; } h2 { font-size: 1.15rem; margin: 1.6rem 0 .4rem; }
h3 { font-size: 1rem; margin: .8rem 0 .2rem; }
code, .command-line { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
.parameters, .note, caption { color: var(--muted); }
caption { text-align: left; padding-bottom: .3rem; }
.interrupted { font-weight: bold; color: var(--outlier); }
.gate.regression, .gate.undecided { color: var(--outlier); }
table { border-collapse: collapse; margin: .4rem 0; }
th, td { padding: .2rem .7rem .2rem 0; border-bottom: 1px solid var(--grid); text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.against tr.baseline td:first-child { color: var(--base); }
table.against tr.series th, table.against tr.series td { border-bottom: none; }
section.command { border-top: 1px solid var(--grid); margin-top: 1.2rem; }
svg { display: block; width: 100%; max-width: 760px; height: auto; margin: .3rem 0; }
svg text { fill: var(--fg); font: 11px system-ui, sans-serif; }
svg .label { fill: var(--muted); }
.grid { stroke: var(--grid); stroke-width: 1; }
.axis { stroke: var(--muted); stroke-width: 1; }
.box { fill: var(--box-fill); stroke: var(--box); stroke-width: 1.5; }
.whisker, .median { stroke: var(--box); stroke-width: 1.5; fill: none; }
.baseline .box { fill: var(--base-fill); stroke: var(--base); }
.baseline .whisker, .baseline .median { stroke: var(--base); }
.bar { fill: var(--box-fill); stroke: var(--box); }
.trace { fill: none; stroke: var(--box); stroke-width: 1; stroke-opacity: .6; }
.run { fill: var(--box); }
.outlier { fill: none; stroke: var(--outlier); stroke-width: 2; }
.middle { stroke: var(--muted); stroke-dasharray: 4 3; }
.line0 { --c: var(--line0); } .line1 { --c: var(--line1); } .line2 { --c: var(--line2); } .line3 { --c: var(--line3); }
.scan .band { fill: var(--c); fill-opacity: .2; stroke: none; }
.scan .median { stroke: var(--c); stroke-width: 2; }
.scan .point { fill: var(--c); }
ul.legend li::before { content: ""; display: inline-block; width: .8em; height: .8em; margin-right: .4em; background: var(--c); }
ul.legend { list-style: none; padding: 0; }
)";


// Expects a command with at least one run, which command_section makes sure of by returning early
// otherwise. The header has an empty corner cell and four figure columns, and every row below has
// to fill those five.
std::string statistics_table(const Report& r, const Measured& m) {
  std::string out =
      "<table class=\"statistics\">\n<thead><tr><th></th><th>min</th><th>median</th><th>mean ± σ</th><th>max</th></tr></thead>\n<tbody>\n";
  // Appends one row to the table through the captured string. The name goes in unescaped, which
  // holds as long as callers pass literals.
  const auto row = [&](std::string_view name, const Figures& s) {
    out += "<tr><th scope=\"row\">" + std::string{name} + "</th><td class=\"n\">" + esc(time_text(s.min, r)) +
           "</td><td class=\"n\">" + esc(time_text(s.median, r)) + "</td><td class=\"n\">" + esc(time_text(s.mean, r)) +
           esc(plus_minus(r.ascii)) + esc(time_text(s.stddev, r)) + "</td><td class=\"n\">" + esc(time_text(s.max, r)) +
           "</td></tr>\n";
  };
  row("real", m.statistics.real);
  row("user", m.statistics.user);
  row("sys", m.statistics.sys);
  // Memory has a single figure, the maximum, so its cell spans the four figure columns instead of
  // filling them one by one.
  out += "<tr><th scope=\"row\">maxrss</th><td class=\"n\" colspan=\"4\">" + memory_text(m.max_rss_bytes()) +
         " <span class=\"note\">(the most any run held)</span></td></tr>\n";
  return out + "</tbody>\n</table>\n";
}

// The command's comparison with its baseline (or the reference), if any.
const Baseline_comparison* comparison_of(const Report& r, std::size_t index) {
  // Without a baseline no command has a comparison, and this test also lets against_table
  // dereference r.baseline unchecked, since it is only reached with a pointer returned from here.
  if (!r.baseline) return nullptr;
  // Comparisons are matched by the command's index in r.commands, not by their position in this
  // list, as a command may have none. The pointer returned points into the report, so it lasts
  // only as long as the report and its list stay unchanged.
  for (const Baseline_comparison& c : r.baseline->comparisons) {
    if (c.comparison.command == index) return &c;
  }
  return nullptr;
}

// The command's figures and its baseline's (or the reference's) side by
// side, a pair of rows for each of real, user and system time and, when
// the metric is another, for the metric; the metric's pair with the ratio
// and its interval.
std::string against_table(const Report& r, const Measured& m, const Baseline_comparison& c) {
  const Baseline_report& b = *r.baseline;
  const Comparison& k = c.comparison;
  const std::string side = b.reference ? "the reference" : "the baseline";
  std::string out = "<table class=\"against\">\n<caption>" + quoted_esc(m) + " against " +
                    esc(compared_with(b, c.baseline_name)) + ": " + esc(change_text(c.change)) +
                    (c.regression ? ", <strong>" + esc(regression_text()) + "</strong>" : std::string{});
  // Sessions belong to a saved baseline only; a reference has none to count, so the caption ends
  // after the change.
  if (!b.reference) {
    out += "; " + side + " holds " + std::to_string(c.sessions) + (c.sessions == 1 ? " session" : " sessions");
    if (!k.across_sessions.empty()) out += "; " + esc(k.across_sessions);
  }
  // Ten columns. The cells made below follow this order by position alone: cells fills the six
  // from runs to max, and pair fills the other four. A column added or moved here must be changed
  // there too.
  out += "</caption>\n<thead><tr><th>figure</th><th>of</th><th>runs</th><th>mean</th><th>σ</th><th>median</th>"
         "<th>min</th><th>max</th><th>times " + esc(side) + "'s</th><th>95% interval</th></tr></thead>\n<tbody>\n";
  // Instruction counts travel in the same Span type as times, so they need a flag to be printed as
  // bare whole numbers. Through time_text a count of 1500 would be shown as a duration.
  const bool counts = r.metric == Metric::instructions;
  // Gives either six cells or one that spans six, so a row keeps its width when the other side
  // lacks the figure. Zero runs count as lacking it even if a Figures object is there, since its
  // values would then describe nothing.
  const auto cells = [&](const std::optional<Figures>& f, std::size_t runs, bool in_counts) {
    if (!f || runs == 0) return "<td class=\"note\" colspan=\"6\">not in " + esc(side) + "</td>";
    const auto shown_figure = [&](velk::Span x) {
      return "<td class=\"n\">" + esc(in_counts ? std::to_string(velk::Span::to_uint64_ns(x)) : time_text(x, r)) + "</td>";
    };
    return "<td class=\"n\">" + std::to_string(runs) + "</td>" + shown_figure(f->mean) + shown_figure(f->stddev) +
           shown_figure(f->median) + shown_figure(f->min) + shown_figure(f->max);
  };
  const std::size_t runs = m.runs.size();
  // Writes two rows that share three cells. The first row has the name, the side, six figures and
  // two cells for ratio and interval, ten columns in all; the second has only the side and six
  // figures, because the name and the ratio cells reach down with rowspan 2. Adding such a cell to
  // the second row would push it out of line.
  const auto pair = [&](std::string_view name, const Figures& ours, const std::optional<Figures>& theirs,
                        std::size_t their_runs, bool compared, bool in_counts) {
    out += "<tr class=\"series\" data-figure=\"" + std::string{name} + "\"><th scope=\"rowgroup\" rowspan=\"2\">" +
           std::string{name} + "</th><td>this series</td>" + cells(ours, runs, in_counts);
    if (compared) {
      // The ratio is shown even when there are too few runs for a 95% interval; interval_part then
      // stands in place of the interval.
      out += "<td class=\"n\" rowspan=\"2\">" + fixed_ratio(k.ratio.estimate) + "</td><td class=\"n\" rowspan=\"2\">" +
             esc(k.decidable ? interval_text(k.ratio) : interval_part(k)) + "</td>";
    } else {
      out += "<td class=\"note\" colspan=\"2\" rowspan=\"2\">not compared</td>";
    }
    out += "</tr>\n<tr class=\"baseline\" data-figure=\"" + std::string{name} + "\"><td>" + esc(side) + "</td>" +
           cells(theirs, their_runs, in_counts) + "</tr>\n";
  };
  const bool real = r.metric == Metric::real;
  // When real time is the metric, the baseline's metric figures are its real times and are used
  // directly. Otherwise the real figures are kept separately, and an empty baseline_real means
  // that the file held none, so the row says so instead of showing figures of nothing.
  const std::optional<Figures> their_real =
      real ? std::optional<Figures>{c.baseline_metric}
           : c.baseline_real.empty() ? std::nullopt : std::optional<Figures>{c.baseline_figures};
  pair("real", m.statistics.real, their_real, real ? c.baseline_runs : c.baseline_real.size(), real, false);
  // The user and system rows take their run count from baseline_real, so both read as absent when
  // the baseline has no real times. They are never marked as compared, since the ratio belongs to
  // the metric's own pair.
  pair("user", m.statistics.user, c.baseline_user, c.baseline_real.size(), false, false);
  pair("sys", m.statistics.sys, c.baseline_sys, c.baseline_real.size(), false, false);
  // Any metric but real time gets a fourth pair, the only one then carrying the ratio and
  // interval. For real time the first pair has them already, and a fourth would repeat it.
  if (!real) pair(metric_name(r.metric), m.metric_figures, c.baseline_metric, c.baseline_runs, true, counts);
  return out + "</tbody>\n</table>\n";
}

// The range comes from the caller and is the same for every command, which is what makes the box
// plots comparable from one section to the next. The histogram and the run-by-run plot take only
// the command itself.
std::string command_section(const Report& r, std::size_t index, const std::optional<Range>& range) {
  const Measured& m = r.commands[index];
  std::string out = "<section class=\"command\" data-command=\"" + std::to_string(index) + "\">\n<h2 class=\"command-line\">" +
                    command_name(m) + "</h2>\n<p>" + esc(series_text(r, index)) + "</p>\n";
  // Comes before the early return, so that a command that never completed a run still shows its
  // error.
  if (!m.error.empty()) out += "<p>" + shown_esc(m.error) + "</p>\n";
  // With no runs there are no figures to tabulate or draw, and without a range the box plot has no
  // axis. The section is still closed, so the page stays well formed.
  if (m.runs.empty() || !range) return out + "</section>\n";
  out += statistics_table(r, m);
  if (const Baseline_comparison* c = comparison_of(r, index)) out += against_table(r, m, *c);
  out += "<h3>Real time, on the axis of every command</h3>\n" + box_plot(r, index, *range);
  out += "<h3>Histogram</h3>\n" + histogram_plot(m);
  out += "<h3>Run by run</h3>\n" + series_plot(m);
  return out + "</section>\n";
}

std::string verdict_table(const Report& r) {
  // Dereferenced without a test: html_report calls this only when the report has a verdict.
  const Verdict& v = *r.verdict;
  const std::string relation{verdict_relation(v)};
  std::string out = "<section class=\"verdict\">\n<h2>Verdict</h2>\n<table class=\"verdict\">\n<caption>" +
                    esc(verdict_heading(r)) + ":</caption>\n<thead><tr><th>ratio</th><th>command</th><th>95% interval</th><th>" +
                    esc(test_name(false)) + "</th><th>finding</th></tr></thead>\n<tbody>\n";
  for (const Comparison& c : v.others) {
    // data-command holds the index in r.commands, the same value as on that command's section, so
    // a row can be tied to its section even where two commands share a name.
    out += "<tr data-command=\"" + std::to_string(c.command) + "\"><td class=\"n\">" + fixed_ratio(c.ratio.estimate) +
           " " + esc(relation) + "</td><td class=\"command-line\">" + quoted_esc(r.commands[c.command]) +
           "</td><td class=\"n\">" + esc(c.decidable ? interval_text(c.ratio) : interval_part(c)) + "</td><td class=\"n\">" +
           esc(p_text(c.test.p)) + "</td><td>" + esc(finding_text(c)) + "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

// Needs r.baseline to be set, which html_report checks. The table has eight columns against a
// saved baseline and seven against a reference, which has no sessions; the header and each row
// test b.reference alike to stay in step.
std::string baseline_table(const Report& r) {
  const Baseline_report& b = *r.baseline;
  std::string out = "<section class=\"baseline\">\n<h2>Baseline</h2>\n<table class=\"baseline\">\n<caption>" +
                    esc(baseline_heading(b)) + ":</caption>\n<thead><tr><th>command</th><th>change</th><th>times the "
                    "baseline's time</th><th>runs</th><th>95% interval</th><th>" + esc(test_name(false)) +
                    "</th><th>regression</th>" + (b.reference ? "" : "<th>sessions</th>") + "</tr></thead>\n<tbody>\n";
  for (const Baseline_comparison& c : b.comparisons) {
    const Comparison& k = c.comparison;
    out += "<tr data-command=\"" + std::to_string(k.command) + "\"><td class=\"command-line\">" +
           quoted_esc(r.commands[k.command]) + "</td><td>" + esc(change_text(c.change)) + "</td><td class=\"n\">" +
           fixed_ratio(k.ratio.estimate) + " times the time of " + esc(compared_with(b, c.baseline_name)) +
           "</td><td class=\"n\">" +
           runs_text(r.commands[k.command].runs.size()) + " against " + std::to_string(c.baseline_runs) +
           "</td><td class=\"n\">" + esc(k.decidable ? interval_text(k.ratio) : interval_part(k)) + "</td><td class=\"n\">" +
           esc(p_text(k.test.p)) + "</td><td>" +
           (c.regression ? "<strong>" + esc(regression_text()) + "</strong>" : std::string{}) + "</td>" +
           (b.reference ? "" : "<td class=\"n\">" + std::to_string(c.sessions) + "</td>") + "</tr>\n";
  }
  // These entries are names only, without a Measured to hand to quoted_esc, so the quotes are
  // added here. The message spans all columns after the first: 6 of 7 for a reference, 7 of 8 for
  // a baseline.
  for (const std::string& name : b.unmatched) {
    out += "<tr><td class=\"command-line\">'" + shown_esc(name) + "'</td><td colspan=\"" + (b.reference ? "6" : "7") +
           "\">" + esc(unmatched_text()) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  if (!b.differences.empty()) {
    out += "<p>Taken otherwise than the baseline's latest session:</p>\n<ul class=\"differences\">\n";
    for (const std::string& d : b.differences) out += "<li>" + shown_esc(d) + "</li>\n";
    out += "</ul>\n";
  }
  return out + "</section>\n";
}

}  // namespace
}  // namespace html

// Already escaped, so it is joined into the page directly. The quotes are added outside the
// escaping.
std::string quoted_esc(const Measured& m) { return "'" + html::shown_esc(m.command.name) + "'"; }

std::string html_report(const Report& r) {
  using namespace html;
  std::string title = "velk time";
  // Names at most three commands, to keep the title short: five commands a to e give "velk time:
  // 'a', 'b', 'c' and 2 more". With none, the title is "velk time" alone.
  for (std::size_t i = 0; i < r.commands.size() && i < 3; ++i) title += (i == 0 ? ": " : ", ") + quoted_esc(r.commands[i]);
  if (r.commands.size() > 3) title += " and " + std::to_string(r.commands.size() - 3) + " more";

  // The charset comes first in the head because browsers look for it only within the first 1024
  // bytes, and the title after it can be long. The page needs it for characters such as σ. The
  // style goes in unescaped, since a style element does not decode character references.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<meta name=\"color-scheme\" content=\"light dark\">\n<meta name=\"generator\" content=\"velk time\">\n<title>" +
                    title + "</title>\n<style>" + std::string{style} + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>velk time</h1>\n";
  // The gate's outcome first: what a CI job's reader looks for.
  if (r.baseline) {
    // The class is the same word that the JSON report gives as its outcome, and the style sheet
    // colours "regression" and "undecided" by it, so renaming an outcome means changing the CSS as
    // well.
    const auto [cls, text] = gate_outcome(*r.baseline);
    out += "<p class=\"gate " + std::string{cls} + "\"><strong>" + esc(text) + "</strong></p>\n";
  }
  out += "<p>";
  out += std::to_string(r.commands.size()) + (r.commands.size() == 1 ? " command" : " commands");
  // Each clause starts with its own comma and is left out when its setting is absent, so the
  // sentence reads properly with any mix of them, down to "2 commands."
  if (r.runs) out += ", " + runs_text(*r.runs) + " each" + (r.chosen_by_time ? " (as many as fill the time)" : "");
  if (r.warmup > 0) out += ", after " + std::to_string(r.warmup) + (r.warmup == 1 ? " warm-up run" : " warm-up runs");
  if (r.shuffled) out += ", in shuffled order" + (r.seed ? " (seed " + std::to_string(*r.seed) + ")" : std::string{});
  if (r.timeout_ns) out += ", --timeout " + esc(edge_text(*r.timeout_ns));
  if (r.max_time_ns) out += ", --max-time " + esc(edge_text(*r.max_time_ns));
  out += ".</p>\n";
  if (r.shell_startup) out += "<p>" + esc(shell_startup_text(r)) + ".</p>\n";
  // interrupted_by is the number of the signal that ended the series, with 0 for none.
  if (r.interrupted_by != 0) out += "<p class=\"interrupted\">" + esc(incomplete_text(r)) + ".</p>\n";
  out += "</header>\n<main>\n";
  if (r.verdict) out += verdict_table(r);
  if (r.baseline) out += baseline_table(r);
  if (!r.warnings.empty()) {
    out += "<section class=\"warnings\">\n<h2>Warnings</h2>\n<ul class=\"warnings\">\n";
    for (const std::string& w : r.warnings) out += "<li>" + esc(w) + "</li>\n";
    out += "</ul>\n</section>\n";
  }
  if (scanned(r)) out += scan_plot(r);
  // Worked out once over the whole report, before the loop, so that every section's box plot is
  // drawn on one axis.
  const auto range = range_of(r);
  for (std::size_t i = 0; i < r.commands.size(); ++i) out += command_section(r, i, range);
  out += "</main>\n</body>\n</html>\n";
  return out;
}


}  // namespace velk_cli
