// Instruction counts of the span parsers, for callgrind: each parser reads
// every text once in a function of its own, beside the same loop with no
// parser, so that callgrind_annotate's inclusive counts give the cost per
// text.  bench/parse_callgrind runs it and does the arithmetic.
#include <absl/time/time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parse_texts.hpp"

namespace {

// Keeps a result alive without a call of its own.
template <class T>
void keep(const T& v) {
  asm volatile("" : : "r"(&v) : "memory");
}

[[gnu::noinline]] void count_loop_only(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) keep(t);
}

[[gnu::noinline]] void count_velk_of_string(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    const auto r = velk::Span::of_string(t);
    keep(r);
  }
}

[[gnu::noinline]] void count_velk_parse(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    const auto r = velk::Span::parse(t);
    keep(r);
  }
}

[[gnu::noinline]] void count_absl_parse_duration(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    absl::Duration d;
    const bool ok = absl::ParseDuration(t, &d);
    keep(d);
    keep(ok);
  }
}

}  // namespace

int main() {
  const auto& texts = velk_bench::parse_texts();
  // Both grammars must read every text, or the comparison means nothing.
  for (std::size_t i = 0; i < texts.velk.size(); ++i) {
    absl::Duration d;
    if (!velk::Span::of_string(texts.velk[i]) || !absl::ParseDuration(texts.absl[i], &d)) {
      std::fprintf(stderr, "not read by both: %s / %s\n", texts.velk[i].c_str(), texts.absl[i].c_str());
      return 1;
    }
  }
  // The check above ran every path once; now the counted runs.
  count_loop_only(texts.velk);
  count_velk_of_string(texts.velk);
  count_velk_parse(texts.velk);
  count_absl_parse_duration(texts.absl);
  std::printf("%zu texts\n", texts.velk.size());
  return 0;
}
