// The count of units %undo takes back, without the compiler: a script of
// what the session tells the ledger, as clang's interpreter counts.

#include <cstddef>
#include <optional>

#include <gtest/gtest.h>

#include "input/unit_ledger.hpp"

namespace {

using velk_repl::Unit_ledger;

// A typed input that compiled `units` units, and whether it ran.
void typed(Unit_ledger& ledger, std::size_t units, bool ran = true) {
  const std::size_t begun = ledger.begin_typed();
  for (std::size_t i = 0; i < units; ++i) ledger.parsed();
  ledger.end_typed(begun, ran);
}

TEST(UnitLedger, UndoTakesBackTheUnitsOfTheLastInputs) {
  Unit_ledger ledger;
  typed(ledger, 1);
  typed(ledger, 3);  // an input of several pieces
  typed(ledger, 2);
  EXPECT_EQ(ledger.typed(), 3U);
  EXPECT_EQ(ledger.units_to_undo(0), std::optional<std::size_t>{0});
  EXPECT_EQ(ledger.units_to_undo(1), std::optional<std::size_t>{2});
  EXPECT_EQ(ledger.units_to_undo(2), std::optional<std::size_t>{5});
  EXPECT_EQ(ledger.units_to_undo(3), std::optional<std::size_t>{6});
  EXPECT_EQ(ledger.units_to_undo(4), std::nullopt);
  ledger.undone(2);
  EXPECT_EQ(ledger.units(), 1U);
  EXPECT_EQ(ledger.typed(), 1U);
  EXPECT_EQ(ledger.units_to_undo(1), std::optional<std::size_t>{1});
  typed(ledger, 1);
  EXPECT_EQ(ledger.units_to_undo(2), std::optional<std::size_t>{2});
}

TEST(UnitLedger, AFailedInputGoesWithTheNextThatRan) {
  Unit_ledger ledger;
  typed(ledger, 1);
  typed(ledger, 2, false);  // failed: parsed, kept by clang, no input of its own
  typed(ledger, 0);         // a command: nothing compiled, nothing to take back
  EXPECT_EQ(ledger.typed(), 1U);
  typed(ledger, 1);
  EXPECT_EQ(ledger.typed(), 2U);
  EXPECT_EQ(ledger.units_to_undo(1), std::optional<std::size_t>{1});
  EXPECT_EQ(ledger.units_to_undo(2), std::optional<std::size_t>{4});
}

TEST(UnitLedger, TheSessionsOwnUnitsAreNeverTakenBack) {
  Unit_ledger ledger;
  for (int i = 0; i < 3; ++i) ledger.parsed();  // the session's start
  ledger.keep_so_far();
  typed(ledger, 1);
  // The value printer, compiled with the first input that prints a value,
  // before its own unit.
  const std::size_t begun = ledger.begin_typed();
  for (int i = 0; i < 4; ++i) ledger.parsed();
  ledger.keep_so_far();
  ledger.parsed();
  ledger.end_typed(begun, true);
  // The input before the printer cannot be taken back without it.
  EXPECT_EQ(ledger.typed(), 1U);
  EXPECT_EQ(ledger.units_to_undo(1), std::optional<std::size_t>{1});  // not the printer's 4
  EXPECT_EQ(ledger.units_to_undo(2), std::nullopt);
  ledger.undone(1);
  EXPECT_EQ(ledger.units(), 8U);
  EXPECT_EQ(ledger.typed(), 0U);
}

TEST(UnitLedger, AUnitTakenBackIsCountedOff) {
  Unit_ledger ledger;
  typed(ledger, 1);
  // An input stopped while it compiled, or that failed to link: its unit
  // is taken back at once.
  const std::size_t begun = ledger.begin_typed();
  ledger.parsed();
  ledger.taken_back();
  ledger.end_typed(begun, false);
  EXPECT_EQ(ledger.units(), 1U);
  EXPECT_EQ(ledger.units_to_undo(1), std::optional<std::size_t>{1});
  // Taking back the only unit of a typed input leaves it nothing to undo.
  ledger.taken_back();
  EXPECT_EQ(ledger.typed(), 0U);
  EXPECT_EQ(ledger.units(), 0U);
  ledger.taken_back();  // none left: stays at zero
  EXPECT_EQ(ledger.units(), 0U);
}

}  // namespace
