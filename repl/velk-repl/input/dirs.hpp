// Where velk-repl looks for scripts, headers and libraries, and how it finds
// a file there.  The order is made in settings() and described, for --help
// and %help, by search_order; both are in dirs.cpp, side by side.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

// A header precompiled for a session to start with: the first of `made`
// that clang takes (one made for other headers than those now installed,
// for another compiler, or gone bad, it refuses); failing those, one made
// into `cache` from `header`, when both are known.
struct Precompiled {
  std::vector<std::string> made;  // where one may have been made, in order
  std::string header;             // what to precompile ("" when unknown)
  std::string cache;              // where to make it ("" for nowhere)
};

struct Settings {
  std::vector<std::string> include_dirs;  // searched by #include, in order
  std::vector<std::string> script_dirs;   // searched for a bare script name, in order
  std::vector<std::string> library_dirs;  // searched for a bare library name, before the system's
  std::string resource_dir;               // clang's own headers
  // The header precompiled for the session to start with, when it is to:
  // see precompiled_header_for.
  std::optional<Precompiled> precompiled;
};

// The precompiled header for a session that loads `libraries` at its start:
// for a library lib<NAME>.so whose set-up script is <NAME>_init.cpp, a
// <NAME>_init.pch where that script would be, made from <NAME>_init.hpp
// (what the script includes) beside it; or else one that the loop makes
// from that header into the user's cache directory ($XDG_CACHE_HOME, or
// ~/.cache, /velk-repl/), named after the header and velk-repl's version.
// Clang takes a precompiled header only as the compiler starts, so one for
// a library loaded later is of no use.
[[nodiscard]] std::optional<Precompiled> precompiled_header_for(const std::vector<std::string>& libraries,
                                                                const Settings& settings);

// The directories for the -I and -L directories given, followed by velk's
// own unless `velk_dirs` is false.
[[nodiscard]] Settings settings(const std::vector<std::string>& include_dirs,
                                const std::vector<std::string>& library_dirs, bool velk_dirs);

// The order that settings() makes, in words.
extern const std::string_view search_order;

// True when name has a directory part, and is therefore used as it stands.
[[nodiscard]] bool has_directory(std::string_view name) noexcept;

// Where the file `name` is: name itself when it has a directory part and
// is a regular file; otherwise dir/name for the first of dirs, in order, that
// holds a regular file of that name ("." gives name itself); nullopt when
// there is none.
[[nodiscard]] std::optional<std::string> find_file(std::string_view name, std::span<const std::string> dirs);

// The program's version.
[[nodiscard]] const char* version() noexcept;

}  // namespace velk_repl
