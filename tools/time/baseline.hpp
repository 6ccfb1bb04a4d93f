// Reading a saved baseline: the real times of each command in a JSON
// report of velk time's, read with stated limits, since a baseline comes
// from wherever a CI job found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_cli {

// The most that velk reads of a baseline file, and how deep its JSON may
// nest (a report nests 5 deep).
inline constexpr std::size_t baseline_most_bytes = 256 * 1024 * 1024;
inline constexpr std::size_t baseline_most_depth = 32;

// The real times of one command in a baseline.
struct Baseline_entry {
  std::string name;
  std::vector<std::uint64_t> real;
};

// The baseline in a JSON report's text, or none with a message saying what
// is wrong: text that is not JSON or nests deeper than
// baseline_most_depth, a report without results, a time that is not a
// whole count from 1 ns up to 2^64 - 2 ns (0 and 2^64 - 1, "forever", are
// not times a run took), a baseline without any command's times.
[[nodiscard]] std::optional<std::vector<Baseline_entry>> baseline_of(std::string_view text, std::string& error);

// The file at path, read whole up to baseline_most_bytes; none with a
// message when it cannot be read or is larger.
[[nodiscard]] std::optional<std::string> read_bounded(const std::string& path, std::string& error);

}  // namespace velk_cli
