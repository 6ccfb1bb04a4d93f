// Prometheus's text exposition (0.0.4) and OpenMetrics 1.0 text: the same
// buckets, each format's own escaping, order and extra lines.
#include "metrics_detail.hpp"

namespace velk::metrics {

namespace {

// The format decides whether help text escapes the double quote, where the HELP line stands,
// whether UNIT and _created are written, and whether the sum or the count comes first.
enum class Text { prometheus, openmetrics };

// Label values escape backslash, double quote and line feed in both formats;
// help text escapes the double quote in OpenMetrics only.
void append_escaped(std::string& out, std::string_view s, bool quote) {
  // Going byte by byte is fine for UTF-8: each byte of a multi-byte character is 0x80 or above and
  // cannot equal one of the three escaped characters.
  for (const char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// {a="1",b="2"} with le last when given; nothing at all for no labels.
void append_labels(std::string& out, std::span<const Label> labels, std::string_view le = {}) {
  if (labels.empty() && le.empty()) return;
  out += '{';
  bool first = true;
  for (const Label& l : labels) {
    if (!first) out += ',';
    first = false;
    out += l.name;
    out += "=\"";
    append_escaped(out, l.value, true);
    out += '"';
  }
  if (!le.empty()) {
    if (!first) out += ',';
    out += "le=\"";
    out += le;
    out += '"';
  }
  out += '}';
}

void write_text(std::string& out, const Family& f, Text kind) {
  detail::require_valid(f);
  const std::vector<Span> bounds = family_bounds(f);
  // The le texts are made once, as the series of a family share its bounds. A bound of 1500 ns
  // becomes "0.0000015".
  std::vector<std::string> les;
  les.reserve(bounds.size() + 1);
  for (const Span b : bounds) {
    std::string le;
    detail::append_seconds(le, Span::to_uint64_ns(b));
    les.push_back(std::move(le));
  }
  // Pairs with the last entry of classic_counts, the values above the last bound, so that les[i]
  // belongs to counts[i] throughout the loop below.
  les.emplace_back("+Inf");

  const auto help = [&] {
    if (f.help.empty()) return;
    out += "# HELP " + f.name + ' ';
    append_escaped(out, f.help, kind == Text::openmetrics);
    out += '\n';
  };
  if (kind == Text::prometheus) help();
  out += "# TYPE " + f.name + " histogram\n";
  if (kind == Text::openmetrics) {
    // The suffix alone is 8 characters long, so a name that is nothing but "_seconds" gets no UNIT
    // line.
    if (f.name.size() > 8 && f.name.ends_with("_seconds")) out += "# UNIT " + f.name + " seconds\n";
    help();
  }
  for (const Series& s : f.series) {
    const Histogram& h = *s.histogram;
    const std::vector<std::uint64_t> counts = detail::classic_counts(h, bounds);
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // Counts 2, 0, 5 are written as 2, 2, 7. A sum that would wrap sticks at the largest 64-bit
      // value instead, so the buckets never decrease.
      cumulative = cumulative + counts[i] < cumulative ? ~std::uint64_t{0} : cumulative + counts[i];
      out += f.name + "_bucket";
      append_labels(out, s.labels, les[i]);
      out += ' ';
      detail::append_uint(out, cumulative);
      out += '\n';
    }
    // The count is the +Inf bucket's, as both formats require.
    const auto sample = [&](std::string_view suffix) {
      out += f.name;
      out += suffix;
      append_labels(out, s.labels);
      out += ' ';
    };
    // Reads cumulative by reference, so it must run after the bucket loop has finished adding.
    const auto count = [&] {
      sample("_count");
      detail::append_uint(out, cumulative);
      out += '\n';
    };
    const auto sum = [&] {
      sample("_sum");
      detail::append_seconds(out, detail::exact_sum_ns(h));
      out += '\n';
    };
    if (kind == Text::prometheus) {
      sum();
      count();
    } else {
      count();
      sum();
      // A negative time is skipped because the cast below would turn it into a huge positive one:
      // -1 would become 2^64 - 1 ns.
      if (s.created_unix_ns && *s.created_unix_ns >= 0) {
        sample("_created");
        detail::append_seconds(out, static_cast<std::uint64_t>(*s.created_unix_ns));
        out += '\n';
      }
    }
  }
}

}  // namespace

void write_prometheus_text(std::string& out, const Family& f) { write_text(out, f, Text::prometheus); }
void write_openmetrics_text(std::string& out, const Family& f) { write_text(out, f, Text::openmetrics); }
// Kept apart from write_openmetrics_text so that several families can be appended to one string;
// call it once, after the last of them.
void finish_openmetrics(std::string& out) { out += "# EOF\n"; }

}  // namespace velk::metrics
