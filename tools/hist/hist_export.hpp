// velk hist for tools: JSON of the library's summaries, and the exposition
// formats of velk::metrics.
#pragma once

#include "hist_command.hpp"
#include "hist_input.hpp"

#include <velk/histogram.hpp>

#include <string>
#include <vector>

namespace velk_cli {

// One input's result, or the merge of them all.
struct Hist_result {
  std::string name;  // as the messages show it; "merged" for --merge
  velk::Histogram histogram;
  std::size_t interval_count = 0;
  std::vector<Interval> intervals;  // kept only for --intervals
};

// {"inputs": [{"name", "intervals", "summary": {count, min_ns, max_ns,
// mean_ns, stddev_ns, quantile_rule ("nearest_rank"), deviation
// ("population"), quantiles: [{"q", "ns"}], out_of_range}}]};
// with --intervals, each input's "interval_list" of start, length, tag and
// summary.
[[nodiscard]] std::string to_json(const std::vector<Hist_result>& results, bool with_intervals);

// Why o's metric name or labels would be refused; empty when they would not.
[[nodiscard]] std::string check_exposition(const Hist_options& o);

// The results as one family named o.metric, one series each (labelled
// file="..." when there are several), in the exposition format o.format
// asks for.  Throws std::invalid_argument with the reason when the name or
// a label is refused.
[[nodiscard]] std::string to_exposition(const std::vector<Hist_result>& results, const Hist_options& o);

}  // namespace velk_cli
