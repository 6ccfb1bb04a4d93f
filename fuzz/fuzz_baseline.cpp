// velk time's baseline reader on any text: a baseline or a reason, never a
// crash, whatever the JSON nests or holds; every time it gives is a count
// from 1 ns to 2^64 - 2 ns, and a baseline written back in velk's own
// report layout reads back the same.
#include "baseline.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"

using velk_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  std::string error;
  const auto baseline = velk_cli::baseline_of(text, error);
  check(baseline.has_value() == error.empty());
  if (!baseline) return 0;
  check(!baseline->empty());

  nlohmann::json results = nlohmann::json::array();
  for (const velk_cli::Baseline_entry& e : *baseline) {
    check(!e.real.empty());
    for (const std::uint64_t t : e.real) check(t >= 1 && t < std::numeric_limits<std::uint64_t>::max());
    results.push_back({{"name", e.name}, {"real", {{"times", e.real}}}});
  }
  const std::string written = nlohmann::json{{"results", results}}.dump();
  std::string again_error;
  const auto again = velk_cli::baseline_of(written, again_error);
  check(again.has_value());
  check(again->size() == baseline->size());
  for (std::size_t i = 0; i < again->size(); ++i) {
    check((*again)[i].name == (*baseline)[i].name);
    check((*again)[i].real == (*baseline)[i].real);
  }
  return 0;
}
