/*
 * Sends usage errors to standard error and results to standard output, where write_out leaves a
 * failed write to stdio's error flag, which finish_output turns into the exit status.
 */
#include "subcommand.hpp"

#include "messages.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velk_cli {

void usage_error(const CLI::App& where, std::string_view message) {
  const CLI::App* root = &where;
  while (root->get_parent() != nullptr) root = root->get_parent();
  // The cast gives null for a formatter of another type; the message then goes without the usage.
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(root->get_formatter());
  std::string name = root->get_name();
  if (&where != root) name += " " + where.get_name();
  error(message);
  std::string text = formatter ? formatter->make_usage(&where, name) : std::string{};
  text += "Run '" + name + " --help' for more information.\n";
  write_err(text);
}

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int finish_output(int status) {
  // ferror catches a write that failed earlier, when the buffer filled up, even if this last flush
  // succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string{"cannot write the output: "} + std::strerror(errno));
    return status == 0 ? exit_bad_input : status;
  }
  return status;
}

}  // namespace velk_cli
