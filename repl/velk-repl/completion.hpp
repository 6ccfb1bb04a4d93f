// Tab completion: of a command's name, and of C++ names among those that
// the session's compiler knows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clang {
class Interpreter;
}

namespace velk_repl {

// One way to finish the word before the cursor.
struct Completion {
  std::string insert;  // what goes in at the cursor: "an" for "velk::Sp" + "an"
  std::string shown;   // the whole word, as the list of choices shows it: "Span"

  friend bool operator==(const Completion&, const Completion&) = default;
};

// The names that finish the C++ word that ends at `cursor` in `line`, in
// order and each once: after "a::b::", the members of the namespace, class
// or enumeration a::b; after "expression." or "expression->", the public
// members of what the expression is or points to; otherwise the names
// declared at the session's top level and the keywords.  Nothing for an
// empty word outside those.
//
// Worked out apart from the session: in a copy of the process (fork) that
// is thrown away afterwards, so that whatever the lookup instantiates,
// loads from a precompiled header or diagnoses never reaches the session.
// A lookup that fails, crashes or takes more than a few seconds completes
// nothing, and the session is exactly as it was.
[[nodiscard]] std::vector<Completion> complete_code(clang::Interpreter& session, std::string_view line,
                                                    std::size_t cursor);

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
