// velk hist: reads HdrHistogram logs or encoded histograms and prints their
// percentile table, summary, a terminal histogram or a line per interval in
// spans, or exposes them as JSON, Prometheus, OpenMetrics or OTLP.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velk_cli {

enum class Hist_format { text, json, prometheus, openmetrics, prometheus_protobuf, otlp_json };

struct Hist_options {
  std::vector<std::string> files;  // "-" or none: standard input
  bool merge = false;              // one histogram of every input
  bool summary = false;            // one line each instead of the table
  bool histogram = false;          // a terminal histogram instead of the table
  bool intervals = false;          // a line per interval
  int ticks = 5;                   // percentile table levels per halving
  std::optional<std::string> tag;  // only intervals with this tag
  std::optional<double> start;     // only intervals starting at or after, seconds after the log's base
  std::optional<double> end;       // ... and at or before
  Hist_format format = Hist_format::text;
  std::string metric = "velk_hist_seconds";  // the exposition formats' metric name
  std::vector<std::string> labels;           // KEY=VALUE, for the exposition formats
};

// Adds the subcommand "hist" to app, filling o.
CLI::App* add_hist_command(CLI::App& app, Hist_options& o);

// Prints what o asks for.  0 when every input was read; 1 when one could
// not be (the message names it, with the line and the reason), after
// printing all the others; 2 when the options cannot go together.
[[nodiscard]] int run_hist(const Hist_options& o);

}  // namespace velk_cli
