// Tab completion's words, and how the text before the cursor is read for
// them (no compiler here: the session's completion of C++ names is in
// session/code_completion.hpp).
#pragma once

#include <cstddef>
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

// What the line editor puts in for `completions`: the start that every
// completion's text to insert shares, in whole UTF-8 characters ("" for
// none).  A view of the first completion's text.
[[nodiscard]] std::string_view shared_insert(const std::vector<Completion>& completions) noexcept;

// True when the line editor shows `completions` as a list rather than
// inserting what they share: none of them has anything to insert that all
// the others begin with too.
[[nodiscard]] bool shown_as_list(const std::vector<Completion>& completions) noexcept;

// Tab pressed again where nothing changed since a list was shown shows
// nothing more: the list is on the screen already.
class Repeated_tab {
 public:
  // What to give the line editor for Tab at `cursor` in `line`, when the
  // completions there are `completions`.
  [[nodiscard]] std::vector<Completion> filter(std::string_view line, std::size_t cursor,
                                               std::vector<Completion> completions);

 private:
  bool listed_ = false;
  std::string line_;
  std::size_t cursor_ = 0;
};

}  // namespace velk_repl
