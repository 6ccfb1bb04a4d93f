// velk hist's command line and its run: every input read in turn, a bad one
// reported and the others still printed.
#include "hist_command.hpp"

#include "hist_export.hpp"
#include "hist_input.hpp"
#include "hist_text.hpp"
#include "messages.hpp"
#include "shown.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

namespace velk_cli {

namespace {

void write(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Whether `into` holds every value of h as finely as h does.
bool covers(const velk::Histogram& into, const velk::Histogram& h) {
  return into.lowest_discernible() <= h.lowest_discernible() &&
         into.highest_trackable() >= h.highest_trackable() && into.significant_digits() >= h.significant_digits();
}

// Adds h into `into`, unless the total would pass 2^64 - 1: a count that
// stopped there would make every percentile after it wrong.  Inputs need
// not share a layout (a peer's auto-resizing histograms widen interval by
// interval): when h reaches past `into`, both go into one that spans them,
// so that none of h's values is counted out of range.
bool add(std::optional<velk::Histogram>& into, const velk::Histogram& h) {
  if (!into) {
    into = h;
    return true;
  }
  if (into->total_count() > std::numeric_limits<std::uint64_t>::max() - h.total_count()) return false;
  if (!covers(*into, h)) {
    velk::Histogram wider{std::min(into->lowest_discernible(), h.lowest_discernible()),
                          std::max(into->highest_trackable(), h.highest_trackable()),
                          std::max(into->significant_digits(), h.significant_digits())};
    wider.merge(*into);
    into = std::move(wider);
  }
  into->merge(h);
  return true;
}

bool exposition(Hist_format f) {
  return f != Hist_format::text && f != Hist_format::json;
}

}  // namespace

CLI::App* add_hist_command(CLI::App& app, Hist_options& o) {
  CLI::App* hist = app.add_subcommand(
      "hist", "Print the percentiles of HdrHistogram logs or encoded histograms, in spans, or expose them");
  hist->add_option("FILE", o.files, "Histogram logs, or files of base64 histograms one a line (default: standard input)")
      ->type_name("");
  hist->add_flag("--merge", o.merge, "One histogram of every input, rather than one each");
  CLI::Option* summary = hist->add_flag("--summary", o.summary, "One line each: count, min, percentiles, max, mean");
  CLI::Option* bars = hist->add_flag("--histogram", o.histogram, "A terminal histogram, one row per doubling of the value");
  CLI::Option* intervals =
      hist->add_flag("--intervals", o.intervals, "A line per interval: start, length, count, percentiles, max");
  bars->excludes(summary);
  intervals->excludes(summary)->excludes(bars);
  hist->add_option("--ticks", o.ticks, "Percentile table levels per halving of the distance to 100% (default 5)")
      ->check(CLI::Range(1, 1000))
      ->type_name("N");
  hist->add_option("--tag", o.tag, "Only the intervals with this tag")->type_name("TAG");
  hist->add_option("--start", o.start, "Only intervals starting at or after this many seconds into the log")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS");
  hist->add_option("--end", o.end, "Only intervals starting at or before this many seconds into the log")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS");
  const std::map<std::string, Hist_format> formats{{"text", Hist_format::text},
                                                   {"json", Hist_format::json},
                                                   {"prometheus", Hist_format::prometheus},
                                                   {"openmetrics", Hist_format::openmetrics},
                                                   {"prometheus-protobuf", Hist_format::prometheus_protobuf},
                                                   {"otlp-json", Hist_format::otlp_json}};
  std::vector<std::string> names;
  for (const auto& [name, format] : formats) names.push_back(name);
  hist->add_option_function<std::string>(
          "--format", [&o, formats](const std::string& name) { o.format = formats.at(name); },
          "What to write: text (the default), json, or an exposition for monitoring systems")
      ->check(CLI::IsMember(names))
      ->type_name("FORMAT");
  hist->add_option("--metric", o.metric, "The metric's name in the exposition formats (velk_hist_seconds)")
      ->type_name("NAME");
  hist->add_option("--label", o.labels, "A label of the exposition formats' series (repeatable)")
      ->allow_extra_args(false)
      ->type_name("KEY=VALUE");
  return hist;
}

int run_hist(const Hist_options& o) {
  if (o.intervals && exposition(o.format)) {
    error("hist: --intervals prints text or json, not an exposition");
    return exit_usage;
  }
  if (exposition(o.format)) {
    if (const std::string why = check_exposition(o); !why.empty()) {
      error("hist: " + why);
      return exit_usage;
    }
  }
  if (o.start && o.end && *o.start > *o.end) {
    error("hist: --start is after --end");
    return exit_usage;
  }
  std::vector<std::string> files = o.files;
  if (files.empty()) files.push_back("-");
  const Selection selection{o.tag, o.start, o.end};
  const Hist_text kind = o.summary ? Hist_text::summary : o.histogram ? Hist_text::bars : Hist_text::table;
  const bool streaming = o.intervals && o.format == Hist_format::text;

  bool failed = false;
  std::optional<velk::Histogram> merged;
  std::size_t merged_intervals = 0;
  std::vector<Hist_result> results;
  for (const std::string& name : files) {
    const std::string label = name == "-" ? "standard input" : shown(name);
    std::optional<velk::Histogram> total;
    std::vector<Interval> kept;
    std::string overflow;
    if (streaming && files.size() > 1) write("# " + label + "\n");
    const Input_outcome r = read_input(name, selection, {}, [&](Interval&& i) {
      if (!overflow.empty()) return;
      if (!add(total, i.histogram)) {
        overflow = "line " + std::to_string(i.line) + ": the counts pass 2^64 - 1 with those before it: refused";
        return;
      }
      if (streaming) {
        // As it is read: a log still being written, through a pipe, shows
        // each interval when it comes.
        std::string line;
        print_interval(line, i);
        write(line);
        std::fflush(stdout);
      } else if (o.intervals) {
        kept.push_back(std::move(i));
      }
    });
    const std::string why = !r.error.empty() ? r.error : overflow;
    if (!why.empty()) {
      error(label + ": " + why);
      failed = true;
      continue;
    }
    if (!r.note.empty()) error(label + ": " + r.note);
    if (!total) {
      error(label + ": no histogram in it" + std::string{o.tag || o.start || o.end ? " that was asked for" : ""});
      failed = true;
      continue;
    }
    if (o.merge) {
      if (!add(merged, *total)) {
        error(label + ": the counts pass 2^64 - 1 with those of the inputs before it: refused");
        failed = true;
        continue;
      }
      merged_intervals += r.intervals;
      if (o.intervals) results.push_back({label, std::move(*total), r.intervals, std::move(kept)});
      continue;
    }
    if (streaming) continue;
    if (o.format == Hist_format::text) {
      if (files.size() > 1) write("# " + label + "\n");
      std::string out;
      print_histogram(out, *total, kind, o.ticks);
      write(out);
      continue;
    }
    results.push_back({label, std::move(*total), r.intervals, std::move(kept)});
  }
  if (merged && !streaming) {
    if (o.format == Hist_format::text) {
      std::string out;
      print_histogram(out, *merged, kind, o.ticks);
      write(out);
    } else if (!o.intervals) {
      results = {};
      results.push_back({"merged", std::move(*merged), merged_intervals, {}});
    }
  }
  if (o.format == Hist_format::json) {
    write(to_json(results, o.intervals));
  } else if (exposition(o.format) && !results.empty()) {
    try {
      write(to_exposition(results, o));
    } catch (const std::invalid_argument& e) {
      // The same file named twice gives two series of the same labels.
      error(std::string{"hist: "} + e.what() + " (name each input once, or --merge)");
      return exit_usage;
    }
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) return exit_bad_input;
  return failed ? exit_bad_input : 0;
}

}  // namespace velk_cli
