// The count of units for %undo.
#include "input/unit_ledger.hpp"

#include <algorithm>

namespace velk_repl {

void Unit_ledger::taken_back() noexcept {
  if (units_ == 0) return;
  --units_;
  kept_ = std::min(kept_, units_);
  while (!typed_.empty() && typed_.back() >= units_) typed_.pop_back();
}

void Unit_ledger::end_typed(std::size_t begun, bool ran) {
  // The session's own units, compiled during this input, are not its.
  const std::size_t start = std::max(begun, kept_);
  if (ran && units_ > start) typed_.push_back(start);
}

std::size_t Unit_ledger::typed() const noexcept {
  // Those before the session's own units would take those back with them.
  return static_cast<std::size_t>(std::ranges::count_if(typed_, [&](std::size_t start) { return start >= kept_; }));
}

std::optional<std::size_t> Unit_ledger::units_to_undo(std::size_t count) const noexcept {
  if (count > typed()) return std::nullopt;
  if (count == 0) return 0;
  return units_ - typed_[typed_.size() - count];
}

void Unit_ledger::undone(std::size_t count) noexcept {
  if (count == 0 || count > typed()) return;
  units_ = typed_[typed_.size() - count];
  typed_.resize(typed_.size() - count);
}

}  // namespace velk_repl
