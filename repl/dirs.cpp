#include "dirs.hpp"

#include <filesystem>
#include <system_error>

#include <velk_repl_dirs.hpp>

namespace velk_repl {

Velk_dirs velk_dirs() {
  namespace fs = std::filesystem;
  std::error_code no_self;
  const fs::path self = fs::read_symlink("/proc/self/exe", no_self);
  std::error_code no_build;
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
  const auto at = [&](const char* relative) { return (bin / relative).lexically_normal().string(); };
  return Velk_dirs{{at(dirs::install_include)},
                   {at(dirs::install_library), at(dirs::install_modules)},
                   at(dirs::install_scripts)};
}

std::string clang_resource_dir() { return dirs::clang_resource; }

const char* version() noexcept { return dirs::version; }

}  // namespace velk_repl
