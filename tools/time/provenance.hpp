// Where and when a series was taken, as a baseline records it: the date,
// the host, its CPU and kernel, the load before and after, velk's version,
// and each command's executable with a hash of its file.  A comparison
// says what differs before its verdict.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velk_cli {

struct Planned;

// The machine's part, read now: {"taken", "host", "cpu", "cpus",
// "kernel", "load_start", "velk"}.  "load_end" is added by finish.
[[nodiscard]] nlohmann::json provenance_now();
void finish(nlohmann::json& provenance, const std::vector<Planned>& commands);

// The executable a command's first word names (looked up in PATH when it
// has no slash), or "" when none is found.
[[nodiscard]] std::string executable_of(const std::string& word);

// FNV-1a (64 bits) of the file's bytes as 16 hex digits, or "" when it
// cannot be read: enough to tell two builds apart, not a signature.
[[nodiscard]] std::string file_hash(const std::string& path);

// What differs between a baseline's provenance and now's, one phrase each
// ("another host: 'a', the baseline's 'b'"); empty when nothing that sways
// timings does.
[[nodiscard]] std::vector<std::string> differences(const nlohmann::json& then, const nlohmann::json& now);

}  // namespace velk_cli
