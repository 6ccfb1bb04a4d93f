#include "input/commands.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <iostream>
#include <span>
#include <variant>

#include "input/dirs.hpp"
#include "input/input.hpp"

namespace velk_repl {

namespace {

struct Command_spec {
  std::string_view name;      // "lib" for %lib
  std::string_view argument;  // its argument's name in the help ("[N]" when optional), "" when it takes none
  std::string_view needs;     // what a missing argument should have been
  std::string_view summary;   // one line of %help
  bool (*run)(Command_target& target, std::string_view argument, Origin where, velk::Formatter& reports);
};

bool help(Command_target&, std::string_view, Origin, velk::Formatter&);

constexpr Command_spec commands[] = {
    {"lib", "LIBRARY", "the name or path of a shared library", "load a shared library",
     [](Command_target& target, std::string_view name, Origin where, velk::Formatter& reports) {
       return target.load_library(name, where, reports);
     }},
    {"use", "FILE", "the name or path of a script file", "run a script file",
     [](Command_target& target, std::string_view name, Origin where, velk::Formatter& reports) {
       return target.use_file(name, where, reports);
     }},
    {"undo", "[N]", "", "take back the last N inputs (1 without N)",
     [](Command_target& target, std::string_view argument, Origin where, velk::Formatter& reports) {
       std::size_t count = 1;
       if (!argument.empty()) {
         const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), count);
         if (error != std::errc{} || end != argument.data() + argument.size()) {
           report(reports, where, "%undo takes a count of inputs, not " + std::string{argument});
           return false;
         }
       }
       return target.undo(count, where, reports);
     }},
    {"timeit", "[-n N] [-r R] [-O0|-O1|-O2] EXPR [%% EXPR]", "",
     "time an expression compiled at -O2: R runs (7) of N loops (chosen by time); with %%, two, compared",
     [](Command_target& target, std::string_view argument, Origin where, velk::Formatter& reports) {
       const std::variant<Timeit_request, std::string> request = parse_timeit(argument);
       if (const std::string* why = std::get_if<std::string>(&request)) {
         report(reports, where, *why);
         return false;
       }
       return target.time_loops(std::get<Timeit_request>(request), where, reports);
     }},
    {"time", "CODE", "the code to run and time", "run code once and show its wall and CPU time",
     [](Command_target& target, std::string_view code, Origin where, velk::Formatter& reports) {
       return target.time_once(code, where, reports);
     }},
    {"help", "", "", "list the commands", help},
    {"quit", "", "", "end the session",
     [](Command_target& target, std::string_view, Origin, velk::Formatter&) {
       target.quit();
       return true;
     }},
};

std::string synopsis(const Command_spec& command) {
  std::string text = "%" + std::string{command.name};
  if (!command.argument.empty()) text += " " + std::string{command.argument};
  return text;
}

bool help(Command_target&, std::string_view, Origin, velk::Formatter&) {
  std::size_t width = 0;
  for (const Command_spec& command : commands) width = std::max(width, synopsis(command).size());
  for (const Command_spec& command : commands) {
    const std::string name = synopsis(command);
    std::cout << name << std::string(width + 2 - name.size(), ' ') << command.summary << '\n';
  }
  std::cout << "Other lines are C++, run as they are read; a line that ends with a backslash\n"
               "continues on the next.\n\n"
            << search_order;
  std::cout.flush();
  return true;
}

}  // namespace

bool run_command(std::string_view text, Command_target& target, Origin where, velk::Formatter& reports) {
  const Command command = parse_command(text);
  const auto spec = std::ranges::find(commands, command.name, &Command_spec::name);
  if (spec == std::end(commands)) {
    report(reports, where, "unknown command %" + std::string{command.name} + " (%help lists the commands)");
    return false;
  }
  if (spec->argument.empty() && !command.argument.empty()) {
    report(reports, where, "%" + std::string{spec->name} + " takes no argument");
    return false;
  }
  if (!spec->argument.empty() && !spec->argument.starts_with('[') && command.argument.empty()) {
    report(reports, where, "%" + std::string{spec->name} + " needs " + std::string{spec->needs});
    return false;
  }
  return spec->run(target, command.argument, where, reports);
}

std::vector<Completion> complete_command(std::string_view typed) {
  std::vector<Completion> completions;
  if (!typed.starts_with('%')) return completions;
  typed.remove_prefix(1);
  for (const Command_spec& command : commands) {
    if (command.name.starts_with(typed)) {
      completions.push_back(Completion{std::string{command.name.substr(typed.size())} + (command.argument.empty() ? "" : " "),
                                       "%" + std::string{command.name}});
    }
  }
  return completions;
}

std::string command_synopsis() {
  std::string text;
  const std::span<const Command_spec> all{commands};
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) text += i + 1 == all.size() ? " and " : ", ";
    text += synopsis(all[i]);
  }
  return text;
}

}  // namespace velk_repl
