// How the text before the cursor is read for completion: no compiler in it,
// so that its tests build quickly.
#include <string_view>

#include "input/completion.hpp"

namespace velk_repl {

namespace {

bool is_word_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where the identifier that ends at `end` in `text` starts.
std::size_t word_start(std::string_view text, std::size_t end) noexcept {
  while (end > 0 && is_word_char(text[end - 1])) --end;
  return end;
}

// Where the bracketed group that ends with the closing bracket at end - 1
// starts; npos when its opener is not in the text.
std::size_t group_start(std::string_view text, std::size_t end) noexcept {
  std::size_t depth = 0;
  for (std::size_t i = end; i > 0; --i) {
    const char c = text[i - 1];
    if (c == ')' || c == ']' || c == '}') {
      ++depth;
    } else if (c == '(' || c == '[' || c == '{') {
      if (--depth == 0) return i - 1;
    }
  }
  return std::string_view::npos;
}

// Where the scope that ends with "::" at `end` starts: "a::b::" in
// "x + a::b::", the "::" alone of a global one.
std::size_t scope_start(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end;
  while (start >= 2 && text.substr(start - 2, 2) == "::") {
    const std::size_t name = word_start(text, start - 2);
    if (name == start - 2) return start - 2;  // a leading "::"
    start = name;
  }
  return start;
}

// Where the expression whose member is wanted, ending at `end`, starts:
// names, calls, subscripts and bracketed groups, joined by ".", "->" and
// "::" ("v.front().", "m[k]->", "(a + b)."); npos when there is none.
std::size_t expression_start(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end;
  while (start > 0) {
    const char c = text[start - 1];
    if (c == ')' || c == ']' || c == '}') {
      start = group_start(text, start);
      if (start == std::string_view::npos) return start;
      // Braces are an initialiser's, after the type: "velk::Span{1}".
      if (c == '}' && (start == 0 || !is_word_char(text[start - 1]))) return std::string_view::npos;
    } else if (is_word_char(c)) {
      start = word_start(text, start);
      // Only a name joins with what is before it.
      if (start >= 2 && text.substr(start - 2, 2) == "::") {
        start -= 2;
        continue;
      }
      if (start >= 1 && text[start - 1] == '.') {
        start -= 1;
        continue;
      }
      if (start >= 2 && text.substr(start - 2, 2) == "->") {
        start -= 2;
        continue;
      }
      break;
    } else {
      break;
    }
    // A group is a call's or a subscript's arguments when a name or another
    // group is right before it; otherwise it stands alone: "(a + b)".
    if (start == 0 || (!is_word_char(text[start - 1]) && text[start - 1] != ')' && text[start - 1] != ']')) break;
  }
  return start == end ? std::string_view::npos : start;
}

}  // namespace

Completion_context completion_context(std::string_view line, std::size_t cursor) {
  line = line.substr(0, std::min(cursor, line.size()));
  Completion_context context;
  const std::size_t word = word_start(line, line.size());
  context.prefix = line.substr(word);
  const std::string_view before = line.substr(0, word);
  if (before.ends_with("::")) {
    context.kind = Completion_context::Kind::scope;
    const std::size_t start = scope_start(before, before.size());
    std::string_view qualifier = before.substr(start, before.size() - 2 - start);
    if (qualifier.starts_with("::")) qualifier.remove_prefix(2);
    context.qualifier = qualifier;
  } else if (before.ends_with('.') || before.ends_with("->")) {
    context.kind = Completion_context::Kind::member;
    context.through_pointer = before.ends_with("->");
    const std::size_t end = before.size() - (context.through_pointer ? 2 : 1);
    const std::size_t start = expression_start(before, end);
    if (start != std::string_view::npos) context.qualifier = before.substr(start, end - start);
  }
  return context;
}

std::string_view shared_insert(const std::vector<Completion>& completions) noexcept {
  if (completions.empty()) return {};
  const std::string_view first = completions.front().insert;
  std::string_view shared = first;
  for (const Completion& c : completions) {
    std::size_t same = 0;
    while (same < shared.size() && same < c.insert.size() && shared[same] == c.insert[same]) ++same;
    shared = shared.substr(0, same);
  }
  // Not into a character: "é" and "è" share a first byte, and no text.
  while (!shared.empty() && shared.size() < first.size() &&
         (static_cast<unsigned char>(first[shared.size()]) & 0xc0) == 0x80) {
    shared.remove_suffix(1);
  }
  return shared;
}

bool shown_as_list(const std::vector<Completion>& completions) noexcept {
  return !completions.empty() && shared_insert(completions).empty();
}

std::vector<Completion> Repeated_tab::filter(std::string_view line, std::size_t cursor,
                                             std::vector<Completion> completions) {
  const bool again = listed_ && line == line_ && cursor == cursor_;
  listed_ = shown_as_list(completions);
  line_ = line;
  cursor_ = cursor;
  if (again && listed_) return {};
  return completions;
}

}  // namespace velk_repl
