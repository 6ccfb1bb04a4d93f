// Where velk-repl looks for scripts, headers and libraries.  The order is
// made in settings() and described, for --help and %help, by search_order;
// both are in dirs.cpp, side by side.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

struct Settings {
  std::vector<std::string> include_dirs;  // searched by #include, in order
  std::vector<std::string> script_dirs;   // searched for a bare script name, in order
  std::vector<std::string> library_dirs;  // searched for a bare library name, before the system's
  std::string resource_dir;               // clang's own headers
  // A header precompiled for the session to start with, when it is to: see
  // precompiled_header_for.
  std::optional<std::string> precompiled_header;
};

// The precompiled header for a session that loads `libraries` at its start:
// for a library lib<NAME>.so whose set-up script is <NAME>_init.cpp, a
// <NAME>_init.pch found where that script would be, made from what the
// script includes.  Clang takes a precompiled header only as the compiler
// starts, so one for a library loaded later is of no use.
[[nodiscard]] std::optional<std::string> precompiled_header_for(const std::vector<std::string>& libraries,
                                                                const Settings& settings);

// The directories for the -I and -L directories given, followed by velk's
// own unless `velk_dirs` is false.
[[nodiscard]] Settings settings(const std::vector<std::string>& include_dirs,
                                const std::vector<std::string>& library_dirs, bool velk_dirs);

// The order that settings() makes, in words.
extern const std::string_view search_order;

// The program's version.
[[nodiscard]] const char* version() noexcept;

}  // namespace velk_repl
