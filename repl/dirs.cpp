/*
 * Works out which directories a session searches, and finds a precompiled header that matches a
 * library. settings() puts the caller's directories first and then, if asked, those that the local
 * velk_dirs() derives from the running program's own path. The order of insertion is the order of
 * search, because find_file takes the first match. precompiled_header_for() relies on the finished
 * script_dirs, so settings() has to run before it.
 */
#include "dirs.hpp"

#include <filesystem>
#include <system_error>

#include <velk_repl_dirs.hpp>

#include "input.hpp"

namespace velk_repl {

namespace {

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
  // The kernel's link names the running binary itself, however it was started, so neither PATH nor
  // the current directory matters.
  const fs::path self = fs::read_symlink("/proc/self/exe", no_self);
  std::error_code no_build;
  // equivalent() compares the files rather than the spelling of their paths. If the build program
  // no longer exists it sets no_build and yields false, which leads to the installed directories.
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
  // Normalising works on the text alone: /opt/bin joined with ../lib becomes /opt/lib, whether or
  // not that exists.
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
  // The current directory is searched for scripts but is not added to the include directories.
  // precompiled_header is left unset for the caller to fill.
  s.script_dirs.emplace_back(".");
  s.script_dirs.insert(s.script_dirs.end(), include_dirs.begin(), include_dirs.end());
  s.library_dirs = library_dirs;
  if (velk_dirs) {
    // The parameter hides the function of the same name, hence the qualified call.
    Velk_dirs velk = velk_repl::velk_dirs();
    s.include_dirs.insert(s.include_dirs.end(), velk.includes.begin(), velk.includes.end());
    s.script_dirs.push_back(velk.scripts);
    s.library_dirs.insert(s.library_dirs.end(), velk.libraries.begin(), velk.libraries.end());
  }
  return s;
}

std::optional<std::string> precompiled_header_for(const std::vector<std::string>& libraries,
                                                  const Settings& settings) {
  for (const std::string& library : libraries) {
    std::string_view name{library};
    // Without a '/', find_last_of gives npos, and adding 1 wraps it to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of('/') + 1);
    if (!name.starts_with("lib") || !name.ends_with(".so")) continue;
    // Six characters go, "lib" and ".so": libfoo.so has 9, so 3 remain, and foo_init.pch is looked
    // for. The first library with such a file decides.
    name = name.substr(3, name.size() - 6);
    if (std::optional<std::string> found = find_file(std::string{name} + "_init.pch", settings.script_dirs)) {
      return found;
    }
  }
  return std::nullopt;
}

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
