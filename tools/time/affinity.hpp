// --affinity: pinning velk, and so every run it starts, to a set of CPUs,
// so that runs do not wander between cores (and their caches) mid-series.
#pragma once

#include <string>

namespace velk_cli {

// Pins this process to the CPUs of `list` ("0-3,6": numbers and ranges,
// comma-separated); false with `why` when the list does not parse or the
// system refuses it (a CPU this process may not use).
[[nodiscard]] bool pin_to(const std::string& list, std::string& why);

}  // namespace velk_cli
