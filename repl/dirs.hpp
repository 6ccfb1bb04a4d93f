// Where velk-repl looks for scripts, headers and libraries.  The order is
// made in settings() and described, for --help and %help, by search_order;
// both are in dirs.cpp, side by side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

struct Settings {
  std::vector<std::string> include_dirs;  // searched by #include, in order
  std::vector<std::string> script_dirs;   // searched for a bare script name, in order
  std::vector<std::string> library_dirs;  // searched for a bare library name, before the system's
  std::string resource_dir;               // clang's own headers
};

// The directories for the -I and -L directories given, followed by velk's
// own unless `velk_dirs` is false.
[[nodiscard]] Settings settings(const std::vector<std::string>& include_dirs,
                                const std::vector<std::string>& library_dirs, bool velk_dirs);

// The order that settings() makes, in words.
extern const std::string_view search_order;

// The program's version.
[[nodiscard]] const char* version() noexcept;

}  // namespace velk_repl
