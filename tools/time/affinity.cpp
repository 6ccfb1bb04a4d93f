#include "affinity.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <sched.h>

namespace velk_cli {

bool pin_to(const std::string& list, std::string& why) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string_view rest = list;
  const auto number = [&](unsigned& n) {
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc{} || n >= CPU_SETSIZE) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  while (true) {
    unsigned from = 0, to = 0;
    if (!number(from)) {
      why = "not a list of CPUs such as 0-3,6 (each below " + std::to_string(CPU_SETSIZE) + ")";
      return false;
    }
    to = from;
    if (rest.starts_with('-')) {
      rest.remove_prefix(1);
      if (!number(to) || to < from) {
        why = "not a list of CPUs such as 0-3,6 (a range from the lower)";
        return false;
      }
    }
    for (unsigned c = from; c <= to; ++c) CPU_SET(c, &set);
    if (rest.empty()) break;
    if (!rest.starts_with(',')) {
      why = "not a list of CPUs such as 0-3,6";
      return false;
    }
    rest.remove_prefix(1);
  }
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace velk_cli
