// velk::loop: what an interactive evaluation loop offers the modules that
// are loaded into it.
//
// A host program that runs such a loop defines use_file and exports it (an
// executable links with -rdynamic, for instance), so that the modules it
// loads resolve the reference at load time.  velk-repl is such a host;
// velk_top is such a module.  A module that must also load into programs
// without a loop declares the function weak and tests its address first:
//
//   namespace velk::loop {
//   [[gnu::weak]] bool use_file(Formatter& reports, std::string_view name) noexcept;
//   }
//   if (&velk::loop::use_file != nullptr) velk::loop::use_file(Formatter::standard_error(), "x.cpp");
#pragma once

#include <string_view>

#include <velk/formatter.hpp>

namespace velk::loop {

// The extension of the loop's script files: "velk_top_init" is run as
// "velk_top_init.cpp".
inline constexpr std::string_view script_extension = ".cpp";

// Runs the script file `name` in the loop, exactly as the loop's own command
// for running a file does: its definitions land in the session itself, not
// in a scope of their own.  The loop finds a name without a directory part
// by its own rules.  Everything the loop reports while it runs the script
// (its own messages, the compiler's errors and warnings) goes to `reports`,
// which the loop uses only during the call.  Answers true when the script
// was found and ran to its end without an error; the script stops at its
// first error.  It may be called while the loop is loading a module or
// running an input, from the thread that runs the loop: the script runs at
// once, inside that call.
[[gnu::visibility("default")]] bool use_file(Formatter& reports, std::string_view name) noexcept;

}  // namespace velk::loop
