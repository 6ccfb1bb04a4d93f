// The table exporters: Markdown, AsciiDoc and Org mode (one row a command,
// then the verdict, the baseline and the warnings) and CSV (one line a
// command).
#include "exporters.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <algorithm>

#include <cmath>
#include <cstdio>

namespace velk_cli {
namespace {

// The fastest command's comparison with itself, or a command's with the
// fastest.
std::optional<Comparison> relative(const Report& r, std::size_t i) {
  const Comparison itself{i, Ratio{}, Rank_test{}, true};
  // Without a verdict there is no fastest command to measure against, so a command with runs is
  // paired with itself and one without runs gets nothing.
  if (!r.verdict) return r.commands[i].runs.empty() ? std::nullopt : std::optional<Comparison>{itself};
  if (i == r.verdict->fastest) return itself;
  for (const Comparison& c : r.verdict->others) {
    if (c.command == i) return c;
  }
  // A command that is neither the fastest nor among the verdict's others has no ratio: the tables
  // then leave its cell blank and the CSV leaves three fields empty.
  return std::nullopt;
}

// Text in a table cell: no line breaks, and '|' escaped.
std::string cell(std::string_view text) {
  // The backslash is added after shown has applied its limit, so the limit cannot part a backslash
  // from its bar: a|b comes out as a\|b.
  std::string out;
  for (const char c : shown(text, 200)) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles each quote
// inside it: a,"b" becomes "a,""b""". Other text goes out unchanged.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string{text};
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Ten significant digits without trailing zeros, so 1.25 prints as 1.25. An infinity or NaN
// becomes an empty field, since CSV has no number for it. The longest result of this format is
// well below 40 bytes, so n is the whole length.
std::string csv_number(double x) {
  if (!std::isfinite(x)) return "";
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.10g", x);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

namespace {

// What the Markdown, AsciiDoc and Org mode reports share, each in its own
// markup: one table, a row a command, then the verdict, the baseline, the
// interruption and the warnings as text.
struct Markup {
  std::string (*text)(std::string_view);   // outside text in a cell or a line, kept literal
  std::string (*prose)(std::string_view);  // a sentence that may quote outside text
  // Takes cells that are already escaped, and rows exactly as long as head: the table functions
  // neither escape nor pad.
  std::string (*table)(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows);
  std::string_view item;  // a list's bullet
};

std::string markdown_table(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows) {
  std::string out = "|";
  for (const std::string& h : head) out += " " + h + " |";
  out += "\n|";
  // The rule under the headings sets the alignment: the first column, the command, to the left and
  // the figures to the right.
  for (std::size_t i = 0; i < head.size(); ++i) out += i == 0 ? ":---|" : "---:|";
  out += "\n";
  for (const auto& row : rows) {
    out += "|";
    for (const std::string& c : row) out += c.empty() ? " |" : " " + c + " |";
    out += "\n";
  }
  return out;
}

// '|' separates AsciiDoc's cells; a command in `+...+` is shown as it is,
// free of AsciiDoc's other markup.
std::string asciidoc_text(std::string_view text) {
  std::string out = "`+";
  for (const char c : shown(text, 200)) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out + "+`";
}

// The cols attribute needs one entry a heading, so three headings give "<,>,>". AsciiDoc counts
// cells against it to find where a row ends, which is why each cell can stand on its own line, and
// why a row one cell short would shift all the rows after it.
std::string asciidoc_table(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows) {
  std::string out = "[cols=\"<";
  for (std::size_t i = 1; i < head.size(); ++i) out += ",>";
  out += "\",options=\"header\"]\n|===\n";
  for (const std::string& h : head) out += "|" + h + " ";
  // The headings stay on one line, as the header row must; the space after the last becomes the
  // line's end.
  out.back() = '\n';
  for (const auto& row : rows) {
    out += "\n";
    for (const std::string& c : row) out += "|" + c + "\n";
  }
  return out + "|===\n";
}

// Gives shown the one-argument signature that Markup::prose needs. Warnings stand outside the
// table, so a bar in them needs no escape here.
std::string as_shown(std::string_view text) { return shown(text, 200); }

// Org mode has no escape for '|' in a cell but its entity \vert{}; `=...=`
// shows a command verbatim.
std::string orgmode_text(std::string_view text) {
  std::string out = "=";
  for (const char c : shown(text, 200)) {
    if (c == '|') {
      out += "\\vert{}";
    } else {
      out += c;
    }
  }
  return out + "=";
}

std::string orgmode_table(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows) {
  std::string out = "|";
  for (const std::string& h : head) out += " " + h + " |";
  out += "\n|";
  // Org mode joins the rule's columns with '+' and closes it with '|': three headings give
  // |---+---+---|.
  for (std::size_t i = 0; i < head.size(); ++i) out += i + 1 < head.size() ? "---+" : "---|";
  out += "\n";
  for (const auto& row : rows) {
    out += "|";
    for (const std::string& c : row) out += " " + c + " |";
    out += "\n";
  }
  return out;
}

// Builds every cell as a plain string first and leaves the format to markup: text wraps names and
// parameters, table lays out the rows, and item and prose make the lists below. A change to the
// wording here therefore reaches Markdown, AsciiDoc and Org mode alike.
std::string tabled_report(const Report& r, const Markup& markup) {
  const bool ascii = r.ascii;
  const auto text = markup.text;
  // With --time-unit, the headings name the unit and the cells are bare
  // numbers, as a spreadsheet wants them.
  const bool fixed = r.time_unit != Time_unit::automatic;
  const std::string unit = fixed ? " [" + unit_symbol(r.time_unit, ascii) + "]" : "";
  const auto time = [&](velk::Span x) { return fixed ? time_number(x, r.time_unit) : span_text(x, ascii); };
  // The rows below push their cells in this order, so a column added here needs its cell there
  // too.
  std::vector<std::string> head{"Command", "Runs", "Median" + unit,
                                std::string{"Mean "} + (ascii ? "+- sd" : "± σ") + unit, "Min" + unit, "Max" + unit,
                                "Relative"};
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < r.commands.size(); ++i) {
    const Measured& m = r.commands[i];
    std::string name = text(m.command.name);
    for (const auto& [k, v, number] : m.command.parameters) name += " (" + text(k) + " = " + text(v) + ")";
    std::vector<std::string> row{name, std::to_string(m.runs.size())};
    if (m.runs.empty()) {
      // A command without runs has no statistics to read: it keeps its name and a count of 0, and
      // blank cells fill the row to the headings' length.
      row.resize(head.size());
      rows.push_back(std::move(row));
      continue;
    }
    const Figures& s = m.statistics.real;
    row.push_back(time(s.median));
    row.push_back(time(s.mean) + std::string{plus_minus(ascii)} + time(s.stddev));
    row.push_back(time(s.min));
    row.push_back(time(s.max));
    const auto rel = relative(r, i);
    // With no verdict every command counts as the fastest here, because relative has compared it
    // with itself and there is no interval worth printing. The interval follows the ratio only for
    // another command whose comparison is decidable.
    const bool fastest = !r.verdict || i == r.verdict->fastest;
    row.push_back(!rel ? ""
                       : fixed_ratio(rel->ratio.estimate) +
                             (fastest || !rel->decidable ? "" : " (" + interval_text(rel->ratio) + ")"));
    rows.push_back(std::move(row));
  }
  std::string out = markup.table(head, rows);
  if (r.verdict) {
    const Verdict& v = *r.verdict;
    // The fastest command is named outright only when the verdict is ordered; otherwise the
    // sentence claims no more than the least median.
    out += "\n" + text(r.commands[v.fastest].command.name) +
           (v.ordered ? " is the fastest." : " has the least median; no command is the fastest by every ratio.");
    for (const Comparison& c : v.others) {
      out += " " + text(r.commands[c.command].command.name) + " takes " + fixed_ratio(c.ratio.estimate) +
             " times as long (" + figures_text(c, true) + ")" + claim_text(c) + ".";
    }
    out += "\n";
  }
  if (r.baseline) {
    out += "\nAgainst the baseline (threshold " + percent_text(r.baseline->threshold) + "):\n\n";
    for (const Baseline_comparison& c : r.baseline->comparisons) {
      const Comparison& k = c.comparison;
      out += std::string{markup.item} + text(r.commands[k.command].command.name) + ": " + change_text(c.change) +
             ", " + fixed_ratio(k.ratio.estimate) + " times the baseline's time (" + interval_part(k) + "; " +
             p_text(k.test.p) + ")" + (c.regression ? ", a regression" : "") + "\n";
    }
  }
  if (r.interrupted_by != 0) out += "\n" + interrupted_text(r.interrupted_by) + ": the series is incomplete.\n";
  if (!r.warnings.empty()) {
    // The blank line after the heading lets AsciiDoc start a list; without it the bullets would
    // run on as part of the paragraph.
    out += "\nWarnings:\n\n";
    for (const std::string& w : r.warnings) out += std::string{markup.item} + markup.prose(w) + "\n";
  }
  return out;
}

}  // namespace

// Markdown escapes bars in its warnings too, as cell serves for both text and prose.
std::string markdown_report(const Report& r) { return tabled_report(r, Markup{cell, cell, markdown_table, "- "}); }
std::string asciidoc_report(const Report& r) { return tabled_report(r, Markup{asciidoc_text, as_shown, asciidoc_table, "* "}); }
std::string orgmode_report(const Report& r) { return tabled_report(r, Markup{orgmode_text, as_shown, orgmode_table, "- "}); }

std::string csv_report(const Report& r) {
  // The parameters of all commands, each name once and in order of first appearance. They are
  // gathered before the header is written because commands need not share the same ones, yet each
  // line must have the same columns.
  std::vector<std::string> names;
  for (const Measured& m : r.commands) {
    for (const auto& p : m.command.parameters) {
      if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    }
  }
  std::string out =
      "command,runs,failed_runs,median_ns,mean_ns,stddev_ns,min_ns,max_ns,q1_ns,q3_ns,user_median_ns,sys_median_ns,"
      "max_rss_bytes,relative,relative_low,relative_high,interrupted_by";
  // The prefix keeps a parameter apart from the fixed columns: one called runs is headed
  // parameter_runs.
  for (const std::string& n : names) out += "," + csv_field("parameter_" + n);
  out += "\r\n";
  for (std::size_t i = 0; i < r.commands.size(); ++i) {
    const Measured& m = r.commands[i];
    out += csv_field(m.command.name) + "," + std::to_string(m.runs.size()) + "," + std::to_string(m.failed);
    if (m.runs.empty()) {
      // Leaves the fields from median_ns to relative_high empty, so that interrupted_by and the
      // parameters stay under their headings. A statistic added to the other branch needs a comma
      // here.
      out += ",,,,,,,,,,,,,";
    } else {
      const Figures& s = m.statistics.real;
      const auto ns = [](velk::Span x) { return std::to_string(velk::Span::to_uint64_ns(x)); };
      out += "," + ns(s.median) + "," + ns(s.mean) + "," + ns(s.stddev) + "," + ns(s.min) + "," + ns(s.max) + "," +
             quantile_text(s.q1_ns) + "," + quantile_text(s.q3_ns) + "," + ns(m.statistics.user.median) + "," +
             ns(m.statistics.sys.median) + "," + std::to_string(m.max_rss_bytes());
      const auto rel = relative(r, i);
      // Each case fills three fields: the ratio with its two bounds, the ratio alone where the
      // comparison is not decidable, or nothing.
      if (rel && rel->decidable) {
        out += "," + csv_number(rel->ratio.estimate) + "," + csv_number(rel->ratio.low) + "," + csv_number(rel->ratio.high);
      } else {
        out += rel ? "," + csv_number(rel->ratio.estimate) + ",," : ",,,";
      }
    }
    // The signal concerns the whole series, but CSV has only command lines to hold it, so each
    // line repeats it.
    out += "," + (r.interrupted_by != 0 ? signal_name(r.interrupted_by) : std::string{});
    // Follows the header's order, not the command's own; a parameter that the command lacks leaves
    // its field empty.
    for (const std::string& n : names) {
      out += ",";
      for (const auto& [k, v, number] : m.command.parameters) {
        if (k == n) out += csv_field(v);
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace velk_cli
