// velk::loop for the modules loaded into velk-repl: the program exports it
// (ENABLE_EXPORTS), and velk_top resolves it when the loop loads it.

#include <exception>
#include <string_view>

#include <velk/loop.hpp>

#include "session/session.hpp"

bool velk::loop::use_file(Formatter& reports, std::string_view name) noexcept {
  try {
    velk_repl::Session* const session = velk_repl::Session::active();
    if (session == nullptr) {
      reports.write("velk-repl: error: no session to run a script in\n");
      return false;
    }
    return session->use_file(name, reports);
  } catch (const std::exception& e) {
    reports.printf("velk-repl: error: cannot run script %s: %s\n", name, std::string_view{e.what()});
    return false;
  }
}
