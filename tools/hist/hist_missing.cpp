// velk hist where velk was built without the histogram codec (no zlib): the
// command is there, and says why it cannot work.
#include "hist_command.hpp"

#include "messages.hpp"

#include <CLI/CLI.hpp>

namespace velk_cli {

CLI::App* add_hist_command(CLI::App& app, Hist_options& o) {
  CLI::App* hist = app.add_subcommand("hist", "Print the percentiles of HdrHistogram logs (not in this build)");
  hist->add_option("FILE", o.files, "Histogram logs")->type_name("");
  return hist;
}

int run_hist(const Hist_options&) {
  error("hist: this velk was built without zlib, which reading histograms needs");
  return exit_bad_input;
}

}  // namespace velk_cli
