// The texts both parsers read: the printer's own texts over every scale up
// to hours, in velk's spelling and in Abseil's ("min" written "m", "μs"
// written "us"), for the parse benchmark and its instruction count.
#pragma once

#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk_bench {

struct Parse_texts {
  std::vector<std::string> velk;
  std::vector<std::string> absl;
};

inline std::string absl_spelling(std::string text) {
  for (const auto& [ours, theirs] : {std::pair<std::string, std::string>{"μs", "us"}, {"min", "m"}}) {
    if (const auto at = text.find(ours); at != std::string::npos) text.replace(at, ours.size(), theirs);
  }
  return text;
}

// 1024 spans spread log-uniformly from 1 ns to just under a day.
inline const Parse_texts& parse_texts() {
  static const Parse_texts texts = [] {
    Parse_texts t;
    constexpr std::uint64_t below = 86400000000000;  // a day
    std::uint64_t x = 0x9E3779B97F4A7C15U;
    while (t.velk.size() < 1024) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const std::uint64_t ns = x >> (x % 64);
      if (ns == 0 || ns >= below) continue;
      t.velk.push_back(velk::to_string(velk::Span{ns}));
      t.absl.push_back(absl_spelling(t.velk.back()));
    }
    return t;
  }();
  return texts;
}

}  // namespace velk_bench
