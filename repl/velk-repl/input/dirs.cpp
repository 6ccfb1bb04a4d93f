/*
 * Works out the search paths a session uses and resolves file names against them. The settings
 * function joins the caller's directories with those of the build tree or the installation. A
 * lookup then walks one such list in order and takes the first regular file. The precompiled
 * header search builds on both: it derives a name from each library, looks it up in the script
 * directories and adds a place in the user's cache. Settings must therefore be filled in before
 * that search runs.
 */
#include "input/dirs.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <velk_repl_dirs.hpp>

namespace velk_repl {

namespace {

// Filled by velk_dirs() and appended by settings() behind the caller's own directories, so the
// order within each vector is search order.
struct Velk_dirs {
  std::vector<std::string> includes;
  std::vector<std::string> libraries;
  std::string scripts;
};

// velk's directories for this program: those of the build tree when it runs
// from there, and otherwise those installed beside it.
Velk_dirs velk_dirs() {
  namespace fs = std::filesystem;
  std::error_code no_self;
  // Linux offers the running program's path through this link. If it can't be read, no_self is set
  // and the current directory stands in for the program's own below.
  const fs::path self = fs::read_symlink("/proc/self/exe", no_self);
  std::error_code no_build;
  // Compares the files themselves, not the spelling of their paths. Where the build tree is gone
  // the error goes to no_build, the result is false, and the installed layout is used instead of
  // an exception being thrown.
  if (!no_self && fs::equivalent(self, dirs::build_program, no_build)) {
    Velk_dirs d;
    d.includes.assign(std::begin(dirs::build_includes), std::end(dirs::build_includes));
    d.libraries.assign(std::begin(dirs::build_libraries), std::end(dirs::build_libraries));
    d.scripts = dirs::build_scripts;
    return d;
  }
  // Relative to the installed program, wherever the tree was installed or
  // moved to.
  const fs::path bin = no_self ? fs::path{"."} : self.parent_path();
  // Normalising is purely textual: with bin at /opt/v/bin, a relative path of ../lib gives
  // /opt/v/lib.
  const auto at = [&](const char* relative) { return (bin / relative).lexically_normal().string(); };
  return Velk_dirs{{at(dirs::install_include)},
                   {at(dirs::install_library), at(dirs::install_modules)},
                   at(dirs::install_scripts)};
}

}  // namespace

Settings settings(const std::vector<std::string>& include_dirs, const std::vector<std::string>& library_dirs,
                  bool velk_dirs) {
  Settings s;
  s.resource_dir = dirs::clang_resource;
  s.include_dirs = include_dirs;
  // The current directory goes in first, so a script there wins over one of the same name in a -I
  // directory.
  s.script_dirs.emplace_back(".");
  s.script_dirs.insert(s.script_dirs.end(), include_dirs.begin(), include_dirs.end());
  s.library_dirs = library_dirs;
  if (velk_dirs) {
    // The bool parameter hides the function of the same name, hence the qualified call.
    Velk_dirs velk = velk_repl::velk_dirs();
    s.include_dirs.insert(s.include_dirs.end(), velk.includes.begin(), velk.includes.end());
    s.script_dirs.push_back(velk.scripts);
    s.library_dirs.insert(s.library_dirs.end(), velk.libraries.begin(), velk.libraries.end());
  }
  return s;
}

namespace {

// The user's cache directory for velk-repl, or "" when there is no home.
std::string cache_dir() {
  namespace fs = std::filesystem;
  const char* const cache = std::getenv("XDG_CACHE_HOME");
  // Only an absolute path is accepted; an unset, empty or relative value falls through to HOME,
  // which is held to the same test.
  if (cache != nullptr && *cache == '/') return (fs::path{cache} / "velk-repl").string();
  const char* const home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return (fs::path{home} / ".cache" / "velk-repl").string();
  return {};
}

// A name for what is made from `header` by this velk-repl: the header's
// directory and the version decide it, so that a build tree, an
// installation and another release each have their own.
std::string cache_name(std::string_view name, const std::string& header) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Making the path absolute keeps the name the same whichever directory the header was reached
  // from. The zero byte marks where the path ends and the version begins, so the two can't run
  // together into another pair's key.
  const std::string key = fs::absolute(fs::path{header}, ec).lexically_normal().string() + '\0' + dirs::version;
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
    hash *= 1099511628211ULL;
  }
  // Sixteen hex digits, zero-padded, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string{name} + "_init-" + hex + ".pch";
}

}  // namespace

// Libraries are tried in the order given, and the first that yields at least one candidate path
// decides the result; later ones are not looked at.
std::optional<Precompiled> precompiled_header_for(const std::vector<std::string>& libraries,
                                                  const Settings& settings) {
  for (const std::string& library : libraries) {
    std::string_view name{library};
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
    // whole.
    name = name.substr(name.find_last_of('/') + 1);
    if (!name.starts_with("lib") || !name.ends_with(".so")) continue;
    // Drops "lib" and ".so", six characters together: "libvelk.so" has ten, leaving the four of
    // "velk". The two affixes can't overlap, so the subtraction doesn't go below zero.
    name = name.substr(3, name.size() - 6);
    Precompiled found;
    if (std::optional<std::string> made = find_file(std::string{name} + "_init.pch", settings.script_dirs)) {
      found.made.push_back(std::move(*made));
    }
    if (std::optional<std::string> header = find_file(std::string{name} + "_init.hpp", settings.script_dirs)) {
      found.header = std::move(*header);
      if (const std::string cache = cache_dir(); !cache.empty()) {
        found.cache = (std::filesystem::path{cache} / cache_name(name, found.header)).string();
        // The cache path is listed as a candidate too, after the one beside the script, so that a
        // header precompiled by an earlier run is tried before making another.
        found.made.push_back(found.cache);
      }
    }
    // A header alone is not enough: with no cache directory to build into, made stays empty and
    // the next library gets its turn.
    if (!found.made.empty()) return found;
  }
  return std::nullopt;
}

bool has_directory(std::string_view name) noexcept { return name.find('/') != std::string_view::npos; }

std::optional<std::string> find_file(std::string_view name, std::span<const std::string> dirs) {
  namespace fs = std::filesystem;
  // The error_code overloads turn a failed check, such as an unreadable directory, into "not
  // found" rather than an exception.
  std::error_code ec;
  if (name.empty()) return std::nullopt;
  if (has_directory(name)) {
    if (fs::is_regular_file(fs::path{name}, ec)) return std::string{name};
    return std::nullopt;
  }
  for (const std::string& dir : dirs) {
    const fs::path path = dir == "." ? fs::path{name} : fs::path{dir} / name;
    if (fs::is_regular_file(path, ec)) return path.string();
  }
  return std::nullopt;
}

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file. Keep the text in step with settings() when
// the order changes.
const std::string_view search_order =
    "Where a name is looked for, first to last (a name with a '/' is used as it\n"
    "stands):\n"
    "  a script (%use)      the current directory, the -I directories, velk's\n"
    "                       script directory\n"
    "  a header (#include)  the -I directories, velk's include directories, the\n"
    "                       compiler's own\n"
    "  a library (%lib)     the -L directories, velk's library directories, the\n"
    "                       system's\n"
    "  a precompiled header  for a library lib<NAME>.so given on the command line,\n"
    "                       <NAME>_init.pch where its set-up script would be\n"
    "velk's directories are the build tree's when velk-repl runs from there, and\n"
    "otherwise include/, lib/ and share/velk/ beside its bin/; --no-velk-dirs\n"
    "leaves them out.\n";

const char* version() noexcept { return dirs::version; }

}  // namespace velk_repl
