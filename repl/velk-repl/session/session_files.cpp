// %lib and %use: loading libraries into the session and running scripts
// in it.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <dlfcn.h>

#include "input/dirs.hpp"
#include "input/input.hpp"
#include "session/diagnostics.hpp"
#include "session/session_impl.hpp"
#include "session/signals.hpp"

namespace velk_repl {

namespace {

// Scripts may run scripts; one that runs itself must end with a report, not
// with the stack exhausted.
constexpr int max_script_depth = 32;

}  // namespace

bool Session::Impl::load_library(std::string_view name, Origin where, velk::Formatter& reports) {
  std::string path{name};
  if (!has_directory(name)) {
    if (std::optional<std::string> found = find_file(name, settings.library_dirs)) path = std::move(*found);
  }
  // The library's initialisers run inside dlopen and may call back into
  // the loop (velk_top runs a script): the loop is idle here, so such a
  // call runs at once, reporting where its caller asked.
  const Reporting_to reporting{diagnostics, reports};
  dlerror();
  void* handle = nullptr;
  const std::optional<Stop> stop = run_stoppable([&] { handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL); });
  flush_output();
  if (stop) {
    // The loader's state for the library stays as the stop left it.
    reports.write(stop->kind == Stop::Kind::interrupted
                      ? "velk-repl: interrupted: loading " + path + " stopped; the session goes on\n"
                      : "velk-repl: the library " + path + " crashed as it loaded (" + stop->what +
                            "); the session goes on\n");
    return false;
  }
  if (handle == nullptr) {
    const char* why = dlerror();
    report(reports, where, std::string{"cannot load library: "} + (why != nullptr ? why : path.c_str()));
    return false;
  }
  return true;
}

bool Session::Impl::use_file(std::string_view name, Origin where, velk::Formatter& reports) {
  if (script_depth >= max_script_depth) {
    report(reports, where,
           "cannot run script " + std::string{name} + ": scripts nested more than " +
               std::to_string(max_script_depth) + " deep");
    return false;
  }
  const std::optional<std::string> path = find_file(name, settings.script_dirs);
  if (!path) {
    std::string why = "cannot find script " + std::string{name};
    if (!has_directory(name)) {
      const char* separator = " (looked in ";
      for (const std::string& dir : settings.script_dirs) {
        why += separator;
        why += dir;
        separator = ", ";
      }
      why += ')';
    }
    report(reports, where, why);
    return false;
  }
  std::ifstream file{*path, std::ios::binary};
  const std::string text = file ? std::string{std::istreambuf_iterator<char>{file}, {}} : std::string{};
  if (!file || file.bad()) {
    report(reports, where, "cannot read script " + *path);
    return false;
  }

  const Reporting_to reporting{diagnostics, reports};
  ++script_depth;
  bool ok = true;
  for (const Piece& piece : split(text)) {
    ok = run_piece(piece, Origin{*path, piece.line}, reports);
    if (!ok || quit_) break;
  }
  --script_depth;
  return ok;
}

}  // namespace velk_repl
