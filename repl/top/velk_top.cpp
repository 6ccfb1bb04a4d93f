// velk_top: loaded into an interactive loop, it has the loop run velk's
// set-up script, "velk_top_init".  It has no members, keeps nothing and
// prints nothing of its own: whatever the session gains comes from the
// script, and whatever happens to the script the loop reports.

#include <string>
#include <string_view>

#include <velk/formatter.hpp>
#include <velk/loop.hpp>

namespace velk::loop {
// Weak, so that outside a host loop the reference stays null and loading the
// module does nothing, instead of failing on an unresolved symbol.
[[gnu::weak]] bool use_file(Formatter& reports, std::string_view name) noexcept;
}  // namespace velk::loop

namespace {

// Runs once, when the loop loads the module.  The outcome is the loop's to
// report, not ours: it is dropped.
[[gnu::constructor]] void run_set_up_script() {
  if (&velk::loop::use_file == nullptr) return;
  velk::Formatter& reports = velk::Formatter::standard_error();
  const std::string name = std::string{"velk_top_init"} + std::string{velk::loop::script_extension};
  static_cast<void>(velk::loop::use_file(reports, name));
}

}  // namespace
