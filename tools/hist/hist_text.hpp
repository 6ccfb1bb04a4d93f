// velk hist's text: the percentile table, the summary line, the terminal
// histogram and the line of an interval, every value by the span printer.
#pragma once

#include "hist_input.hpp"

#include <velk/histogram.hpp>

#include <string>

namespace velk_cli {

enum class Hist_text { table, summary, bars };

// The whole of one histogram as asked, with the count of values out of
// range after a summary or the bars.
void print_histogram(std::string& out, const velk::Histogram& h, Hist_text kind, int ticks);

// One row per doubling of the value from the lowest row recorded to the
// highest, the empty ones too: "≤ 127ns ███ 3".  A value's row is that of
// its step's highest value, so that a row never shows less than the values
// in it; bars by the command's one bar drawer (bars.hpp), a row with values
// never drawn empty.
void print_bars(std::string& out, const velk::Histogram& h);

// "START LENGTH [tag=T] n=... min=... p50=... ... max=... mean=... sd=...",
// the times in seconds after the log's start.
void print_interval(std::string& out, const Interval& i);

}  // namespace velk_cli
