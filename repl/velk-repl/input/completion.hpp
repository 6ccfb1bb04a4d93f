// Tab completion's words, and how the text before the cursor is read for
// them (no compiler here: the session's completion of C++ names is in
// session/code_completion.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

// One way to finish the word before the cursor.
struct Completion {
  std::string insert;  // what goes in at the cursor: "an" for "velk::Sp" + "an"
  std::string shown;   // the whole word, as the list of choices shows it: "Span"

  friend bool operator==(const Completion&, const Completion&) = default;
};

// How complete_code reads the text before the cursor; in the open for its
// tests.
struct Completion_context {
  enum class Kind {
    top_level,  // a word on its own: "Sp"
    scope,      // after a scope: "velk::Sp", "::ma"
    member,     // after "." or "->": "v.si", "p->fi"
  };
  Kind kind = Kind::top_level;
  std::string prefix;     // the word's start, before the cursor: "Sp"
  std::string qualifier;  // "velk" for "velk::Sp", "" for "::ma", the expression for a member
  bool through_pointer = false;  // a member after "->"
};

// What the word before `cursor` completes in `line`.
[[nodiscard]] Completion_context completion_context(std::string_view line, std::size_t cursor);

}  // namespace velk_repl
