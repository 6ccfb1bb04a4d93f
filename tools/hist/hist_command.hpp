// velk hist: reads HdrHistogram logs or encoded histograms and prints their
// percentile table, summary or a terminal histogram, in spans.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velk_cli {

struct Hist_options {
  std::vector<std::string> files;  // "-" or none: standard input
  bool merge = false;              // one histogram of every input
  bool summary = false;            // one line each instead of the table
  bool histogram = false;          // a terminal histogram instead of the table
  int ticks = 5;                   // percentile table levels per halving
};

// Adds the subcommand "hist" to app, filling o.
CLI::App* add_hist_command(CLI::App& app, Hist_options& o);

// Prints what o asks for.  0; 1 when an input cannot be read or decoded
// (the message names it, with the line and the reason), after printing the
// inputs before it.
[[nodiscard]] int run_hist(const Hist_options& o);

}  // namespace velk_cli
