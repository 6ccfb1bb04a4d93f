// velk-repl: an interactive C++ session on clang's incremental compiler.
//
//   velk-repl [-I DIR]... [-L DIR]... [--no-velk-dirs] [--no-pch] [LIBRARY]...
//
// Loads the libraries named on the command line, then reads lines from
// standard input and runs them until %quit or the end of the input.  Exits
// with 0 when every input ran, 1 when any failed (the session goes on to
// its end all the same), 2 on a wrong command line.
//
// --help and %help say where it looks for scripts, headers and libraries.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velk/formatter.hpp>

#include "input/commands.hpp"
#include "input/dirs.hpp"
#include "input/input.hpp"
#include "program/reader.hpp"
#include "program/terminal.hpp"
#include "session/session.hpp"
#include "session/signals.hpp"

namespace {

std::string usage() {
  return "usage: velk-repl [-I DIR]... [-L DIR]... [--no-velk-dirs] [--no-pch] [LIBRARY]...\n"
         "An interactive C++20 session.  Loads each LIBRARY, then runs what it reads:\n"
         "C++ code, and the commands " +
         velk_repl::command_synopsis() +
         ".\n"
         "  -I DIR           look for headers and for scripts in DIR\n"
         "  -L DIR           look for libraries in DIR\n"
         "  --no-velk-dirs   do not look in velk's own include, library and script\n"
         "                   directories\n"
         "  --no-pch         parse headers rather than start from a precompiled one\n"
         "  --make-pch OUTPUT HEADER\n"
         "                   precompile HEADER into OUTPUT for sessions with these\n"
         "                   directories, then exit (velk's build makes one for its\n"
         "                   set-up script)\n"
         "  -h, --help       show this help\n"
         "  --version        show the version\n"
         "Exit status: 0 when every input ran, 1 when one failed (an input that\n"
         "crashed or was stopped among them: the session goes on), 2 for a wrong\n"
         "command line, 130 when a second Ctrl-C ended the session, 128+N when\n"
         "velk-repl itself crashed with signal N, and what an input gave exit().\n\n" +
         std::string{velk_repl::search_order};
}

struct Arguments {
  std::vector<std::string> include_dirs;
  std::vector<std::string> library_dirs;
  std::vector<std::string> libraries;
  bool velk_dirs = true;
  bool precompiled = true;
  std::optional<std::pair<std::string, std::string>> make_pch;  // output, header
};

// The arguments, or nullopt after printing why the program must stop (and
// setting status).
std::optional<Arguments> parse_arguments(int argc, char** argv, int& status) {
  Arguments args;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg{argv[i]};
    if (!options || !arg.starts_with('-') || arg == "-") {
      args.libraries.emplace_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << usage();
      status = EXIT_SUCCESS;
      return std::nullopt;
    } else if (arg == "--version") {
      std::cout << "velk-repl " << velk_repl::version() << '\n';
      status = EXIT_SUCCESS;
      return std::nullopt;
    } else if (arg == "--no-velk-dirs") {
      args.velk_dirs = false;
    } else if (arg == "--no-pch") {
      args.precompiled = false;
    } else if (arg == "--make-pch") {
      if (i + 2 >= argc) {
        std::cerr << "velk-repl: --make-pch needs an output and a header\n" << usage();
        status = 2;
        return std::nullopt;
      }
      args.make_pch.emplace(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (arg.starts_with("-I") || arg.starts_with("-L")) {
      std::vector<std::string>& dirs = arg[1] == 'I' ? args.include_dirs : args.library_dirs;
      if (arg.size() > 2) {
        dirs.emplace_back(arg.substr(2));
      } else if (i + 1 < argc) {
        dirs.emplace_back(argv[++i]);
      } else {
        std::cerr << "velk-repl: " << arg << " needs a directory\n" << usage();
        status = 2;
        return std::nullopt;
      }
    } else {
      std::cerr << "velk-repl: unknown option " << arg << '\n' << usage();
      status = 2;
      return std::nullopt;
    }
  }
  return args;
}

}  // namespace

// For LeakSanitizer builds.  An exception that the user's code throws
// unwinds through LLVM's frames on its way to the loop; LLVM is built
// without exceptions, so those frames free nothing as it passes.  What they
// held is LLVM's loss, not this program's, and no reason to fail a session.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
  return "leak:libLLVM.so\n";
}
// Nor is their tally: a session's standard error holds what the session
// said, and nothing on the leaks left to LLVM.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace {

int run(int argc, char** argv) {
  int status = EXIT_SUCCESS;
  const std::optional<Arguments> args = parse_arguments(argc, argv, status);
  if (!args) return status;

  velk::Formatter& errors = velk::Formatter::standard_error();
  velk_repl::Settings settings = velk_repl::settings(args->include_dirs, args->library_dirs, args->velk_dirs);
  if (args->make_pch) {
    const auto& [output, header] = *args->make_pch;
    return velk_repl::Session::make_precompiled_header(settings, header, output, errors) ? EXIT_SUCCESS
                                                                                          : EXIT_FAILURE;
  }
  if (args->precompiled) settings.precompiled = velk_repl::precompiled_header_for(args->libraries, settings);
  const std::unique_ptr<velk_repl::Session> session = velk_repl::Session::start(settings, errors);
  if (!session) return EXIT_FAILURE;

  // 0 when every input ran, 1 when any failed.
  const auto exit_status = [&](bool failed) { return failed || session->failed() ? EXIT_FAILURE : EXIT_SUCCESS; };
  for (const std::string& library : args->libraries) {
    const velk_repl::Running running;
    session->load_library(library, errors);
    if (session->quitting()) return exit_status(false);
  }
  // Tab completes a command's name, and C++ names the session knows.
  velk_repl::Reader reader{[&](std::string_view line, std::size_t cursor) {
    if (velk_repl::is_command(line)) {
      const std::size_t start = line.find('%');
      if (line.find_first_of(" \t", start) < cursor) return std::vector<velk_repl::Completion>{};
      return velk_repl::complete_command(line.substr(start, cursor - start));
    }
    return session->complete(line, cursor);
  }};
  while (!session->quitting()) {
    const velk_repl::Reader::Input input = reader.read();
    if (input.kind == velk_repl::Reader::Input::Kind::end) break;
    if (input.kind == velk_repl::Reader::Input::Kind::unfinished) {
      errors.write("velk-repl: error: unfinished input at end of file\n");
      return exit_status(true);
    }
    const velk_repl::Running running;
    session->run_typed(input.pieces, errors);
  }
  return exit_status(false);
}

}  // namespace

int main(int argc, char** argv) {
  return velk_repl::run_with_large_stack([&] {
    velk_repl::report_crashes();
    velk_repl::catch_interrupts();
    // A crash while a line is edited leaves the user's terminal as it was.
    velk_repl::before_fatal_exit(velk_repl::terminal::restore);
    return run(argc, argv);
  });
}
