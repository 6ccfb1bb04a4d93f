// The text report, for people: each command's statistics, the verdict, the
// baseline and the warnings.
#include "exporters.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include <sys/ioctl.h>
#include <unistd.h>

namespace velk_cli {
namespace {

std::string statistics(const Report& r, const Measured& m, std::size_t columns) {
  const bool ascii = r.ascii;
  const auto row = [&](std::string_view name, const Figures& s) {
    std::string line{name};
    line.append(8 - name.size(), ' ');
    line += "min " + right_aligned(time_text(s.min, r), 8);
    line += "  median " + right_aligned(time_text(s.median, r), 8);
    line += "  mean " + right_aligned(time_text(s.mean, r), 8);
    line += plus_minus(ascii);
    line += right_aligned(time_text(s.stddev, r), 8);
    line += "  max " + right_aligned(time_text(s.max, r), 8);
    return line + "\n";
  };
  const Statistics& s = m.statistics;
  std::string out = row("real", s.real) + row("user", s.user) + row("sys", s.sys);
  out += "maxrss  " + memory_text(m.max_rss_bytes()) + "\n";
  if (m.instructions) {
    out += "instr   min " + std::to_string(m.instructions->min) + "  median " + std::to_string(m.instructions->median) +
           "  max " + std::to_string(m.instructions->max) + "  (" + r.method + ")\n";
  }
  if (r.histogram) {
    out += "real times:\n";
    out += draw(s.bins, columns, ascii);
  }
  return out;
}

std::string verdict_text(const Report& r) {
  const Verdict& v = *r.verdict;
  std::string out = verdict_heading(r) + ":\n";
  for (const Comparison& c : v.others) {
    out += "  " + fixed_ratio(c.ratio.estimate) + " " + std::string{verdict_relation(v)} + " " +
           quoted(r.commands[c.command]) + " (" + figures_text(c, r.ascii) + ")" + claim_text(c) + "\n";
  }
  return out;
}

std::string baseline_text(const Report& r) {
  const Baseline_report& b = *r.baseline;
  std::string out = baseline_heading(b) + ":\n";
  for (const Baseline_comparison& c : b.comparisons) {
    const Comparison& k = c.comparison;
    out += "  " + quoted(r.commands[k.command]) + ": " + change_text(c.change) + ", " + fixed_ratio(k.ratio.estimate) +
           " times the time of " + compared_with(b, c.baseline_name) + " (" +
           runs_text(r.commands[k.command].runs.size()) + " against " + std::to_string(c.baseline_runs) +
           "; " + figures_text(k, r.ascii) + ")";
    if (c.regression) out += ": " + std::string{regression_text()};
    out += "\n";
  }
  for (const std::string& name : b.unmatched) out += "  no baseline for '" + shown(name) + "': it decides nothing\n";
  return out;
}

}  // namespace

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

std::string text_report(const Report& r, std::size_t columns) {
  std::string out;
  if (r.single() && r.commands[0].runs.size() == 1) {
    const Run& run = r.commands[0].runs[0];
    out = "real " + time_text(velk::Span{run.real}, r) + "  user " + time_text(velk::Span{run.user}, r) +
          "  sys " + time_text(velk::Span{run.sys}, r) + "  maxrss " + memory_text(run.max_rss_bytes) + "\n";
    if (run.signal != 0 || run.timed_out) out += failure_text(run) + "\n";
  } else {
    const bool several = r.commands.size() > 1;
    for (std::size_t i = 0; i < r.commands.size(); ++i) {
      const Measured& m = r.commands[i];
      // A command that a stop kept from its first run has nothing to say.
      if (several && m.started == 0) continue;
      if (several) {
        const std::string parameters = parameters_text(m);
        out += (i > 0 ? "\n" : "") + quoted(m) + (parameters.empty() ? "" : "  (" + parameters + ")") + "\n";
      }
      out += series_text(r, i) + "\n";
      if (!m.runs.empty()) out += statistics(r, m, columns);
    }
  }
  if (r.shell_startup) out += shell_startup_text(r) + "\n";
  if (r.interrupted_by != 0) out += incomplete_text(r) + "\n";
  if (r.verdict) out += "\n" + verdict_text(r);
  if (r.baseline) out += "\n" + baseline_text(r);
  for (const std::string& w : r.warnings) out += "warning: " + w + "\n";
  return out;
}

}  // namespace velk_cli
