/*
 * Records the machine and the conditions of a series as a JSON object, and tells how two such
 * records differ. provenance_now() makes the record with the load at that moment; finish() later
 * adds the closing load and, under each command's name, the executable found and a hash of its
 * bytes. differences() compares only what both records hold, so a key that one lacks gives no
 * message.
 */
#include "provenance.hpp"

#include "plan.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef VELK_VERSION
#define VELK_VERSION "unknown"
#endif

namespace velk_cli {
namespace {

// The label differs between processor architectures, so several are tried, and the first line that
// has one decides. "" when none is found.
std::string cpu_model() {
  std::ifstream in{"/proc/cpuinfo"};
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("model name") || line.starts_with("Processor") || line.starts_with("cpu model")) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "";
}

nlohmann::json load() {
  double l[3] = {0, 0, 0};
  // Fewer than three averages count as none: the record then holds null, not a partly filled
  // array.
  if (::getloadavg(l, 3) != 3) return nullptr;
  return {l[0], l[1], l[2]};
}

}  // namespace

nlohmann::json provenance_now() {
  nlohmann::json p = nlohmann::json::object();
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  char when[32] = "";
  if (::gmtime_r(&t, &utc) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  p["taken"] = when;
  utsname u{};
  // When uname fails, host and kernel are left out altogether, and differences() then skips them.
  if (::uname(&u) == 0) {
    p["host"] = u.nodename;
    p["kernel"] = std::string{u.sysname} + " " + u.release + " " + u.machine;
  }
  p["cpu"] = cpu_model();
  p["cpus"] = ::sysconf(_SC_NPROCESSORS_ONLN);
  p["load_start"] = load();
  p["velk"] = VELK_VERSION;
  return p;
}

void finish(nlohmann::json& provenance, const std::vector<Planned>& commands) {
  provenance["load_end"] = load();
  nlohmann::json each = nlohmann::json::object();
  for (const Planned& c : commands) {
    // With --shell the first word is the shell, so the shell's file is hashed, not the programs
    // that the script starts. Commands of the same name share one entry, the last one's.
    const std::string exe = c.words.empty() ? "" : executable_of(c.words.front());
    each[c.name] = {{"executable", exe}, {"fnv1a64", exe.empty() ? "" : file_hash(exe)}};
  }
  provenance["commands"] = std::move(each);
}

std::string executable_of(const std::string& word) {
  const auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  // As in a shell, a word with a slash is a path already and PATH is not searched.
  if (word.find('/') != std::string::npos) return runnable(word) ? word : "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir{dirs.substr(0, colon)};
    // An empty entry in PATH means the current directory; a trailing colon leaves one such entry
    // to try last.
    if (dir.empty()) dir = ".";
    if (const std::string at = dir + "/" + word; runnable(at)) return at;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

std::string file_hash(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  // 64-bit FNV-1a: each byte is xored in before the multiplication. Changing the constants or that
  // order would make every executable look different from the one in an earlier baseline.
  std::uint64_t h = 0xcbf29ce484222325U;
  unsigned char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 0x100000001b3U;
  }
  // Read before fclose, after which f may not be used. A failed read gives "", not the hash of the
  // part that was read.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return "";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::vector<std::string> differences(const nlohmann::json& then, const nlohmann::json& now) {
  std::vector<std::string> out;
  if (!then.is_object()) return out;
  for (const auto& [key, what] : {std::pair{"host", "another host"}, {"cpu", "another CPU"},
                                  {"cpus", "another number of CPUs"}, {"kernel", "another kernel"},
                                  {"velk", "another version of velk"}}) {
    if (!then.contains(key) || !now.contains(key) || then[key] == now[key]) continue;
    // The replace handler puts a substitute for bytes that are not valid UTF-8, where dump would
    // by default throw.
    out.push_back(std::string{what} + ": " + now[key].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                  ", the baseline's " + then[key].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (then.contains("commands") && then["commands"].is_object() && now.contains("commands") &&
      now["commands"].is_object()) {
    for (const auto& [name, was] : then["commands"].items()) {
      if (!now["commands"].contains(name)) continue;
      const auto& is = now["commands"][name];
      // A baseline without a hash has nothing to compare and stays silent, but an executable that
      // had one and cannot be hashed now is reported.
      if (was.value("fnv1a64", "") != is.value("fnv1a64", "") && !was.value("fnv1a64", "").empty()) {
        out.push_back("another executable for '" + name + "': " + is.value("executable", "") + " (" +
                      is.value("fnv1a64", "") + "), the baseline's " + was.value("executable", "") + " (" +
                      was.value("fnv1a64", "") + ")");
      }
    }
  }
  return out;
}

}  // namespace velk_cli
