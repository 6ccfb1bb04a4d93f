/*
 * Turns terminal bytes, taken one at a time, into edits of a UTF-8 line, and answers an Action
 * when the caller has something to do. key() routes a byte by state_: text and controls, the byte
 * after an Escape, or the inside of a sequence. Editing keys meet in run(), while characters go in
 * through put(). A byte that cuts a sequence or character short goes back to key() once that state
 * is reset. Accepting leaves line_ as it is; new_line() empties it.
 */
#include "program/line_editor.hpp"

#include <utility>

#include "program/utf8.hpp"

namespace velk_repl {

namespace {

constexpr unsigned char escape_byte = 0x1b;

constexpr bool blank(char c) noexcept { return c == ' ' || c == '\t'; }

// A word is letters, digits and '_', and every character beyond ASCII (an
// identifier's, in C++).
constexpr bool word_byte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

}  // namespace

Line_editor::Action Line_editor::key(unsigned char byte) {
  // Any byte clears the mark, so only an LF straight after the CR is swallowed: CR LF LF is two
  // Enters. new_line() leaves the mark alone, since the LF may come after it.
  const bool after_cr = std::exchange(after_cr_, false);
  switch (state_) {
    case State::escape:
      return after_escape(byte);
    case State::sequence:
      return in_sequence(byte);
    case State::text:
      break;
  }
  // Asked before the control test, so that an ASCII byte in the middle of a character reaches
  // utf8_byte(), which drops the unfinished part.
  if (character_size_ > 0 || byte >= 0x80) return utf8_byte(byte);
  // A terminal that sends CR LF for Enter, or a paste of such lines, means
  // one Enter.
  if (byte == '\n' && after_cr) return Action::none;
  if (byte < 0x20 || byte == 0x7f) return control(byte);
  const char c = static_cast<char>(byte);
  put({&c, 1});
  return Action::none;
}

Line_editor::Action Line_editor::control(unsigned char byte) {
  if (byte == escape_byte) {
    state_ = State::escape;
    return Action::none;
  }
  // pasting_ stays set here, so a paste of several lines is accepted line by line.
  if (byte == '\r' || byte == '\n') {
    after_cr_ = byte == '\r';
    killing_ = false;
    return Action::accept;
  }
  if (pasting_) {
    // A paste whose end never comes still lets the user stop or end.
    if (byte == 0x03) return Action::interrupt;
    if (byte == 0x04 && line_.empty()) return Action::end_of_input;
    if (byte == '\t') put("\t");
    return Action::none;
  }
  switch (byte) {
    case 0x01: return run(Command::home);
    case 0x02: return run(Command::left);
    case 0x03: return Action::interrupt;
    case 0x04: return line_.empty() ? Action::end_of_input : run(Command::delete_char);
    case 0x05: return run(Command::end);
    case 0x06: return run(Command::right);
    case 0x08:
    case 0x7f: return run(Command::backspace);
    case 0x09:
      killing_ = false;
      return Action::complete;
    case 0x0b: return run(Command::kill_to_end);
    case 0x0c: return Action::clear_screen;
    case 0x0e: return run(Command::newer);
    case 0x10: return run(Command::older);
    case 0x15: return run(Command::kill_to_start);
    case 0x17: return run(Command::kill_blank_word);
    case 0x19: return run(Command::yank);
    default: return Action::none;
  }
}

Line_editor::Action Line_editor::after_escape(unsigned char byte) {
  // Set first: key() below would otherwise come back here with the same byte without end.
  state_ = State::text;
  if (byte == '[' || byte == 'O') {
    state_ = State::sequence;
    ss3_ = byte == 'O';
    parameters_.clear();
    odd_sequence_ = false;
    return Action::none;
  }
  if (byte == escape_byte) {
    state_ = State::escape;
    return Action::none;
  }
  // Tested before the control keys, or 0x08 would go to key() and take one character instead of a
  // word.
  if (byte == 0x7f || byte == 0x08) return pasting_ ? Action::none : run(Command::kill_word_left);
  // A control key after a lone Escape keeps its meaning: an Escape pressed
  // by mistake does not eat the Enter after it.
  if (byte < 0x20) return key(byte);
  if (pasting_) return Action::none;
  switch (byte) {
    case 'b':
    case 'B': return run(Command::word_left);
    case 'f':
    case 'F': return run(Command::word_right);
    case 'd':
    case 'D': return run(Command::kill_word_right);
    default: return Action::none;
  }
}

Line_editor::Action Line_editor::in_sequence(unsigned char byte) {
  if (byte >= 0x40 && byte <= 0x7e) return sequence_done(byte);
  if (byte >= 0x30 && byte <= 0x3f) {
    // A private marker first ('<', '=', '>', '?'), or more parameters than
    // any key has: a reply or report, not a key.
    if ((parameters_.empty() && byte >= 0x3c) || parameters_.size() == 16) odd_sequence_ = true;
    // An odd sequence is still read to its final byte, so that its rest does not land in the line.
    if (!odd_sequence_) parameters_ += static_cast<char>(byte);
    return Action::none;
  }
  if (byte >= 0x20 && byte <= 0x2f) {
    odd_sequence_ = true;  // intermediate bytes: no key sends them
    return Action::none;
  }
  // No byte of a sequence: it was cut short, and this is a key of its own.
  state_ = State::text;
  return key(byte);
}

// ESC [ 1 ; 5 C arrives with the parameters "1;5", read as {1, 5}, and moves a word right; numbers
// not sent stay 0.
Line_editor::Action Line_editor::sequence_done(unsigned char final_byte) {
  state_ = State::text;
  if (odd_sequence_) return Action::none;
  // The first two numbers: the key's, and its modifiers' (3 Alt, 5 Ctrl).
  unsigned numbers[2] = {0, 0};
  std::size_t which = 0;
  for (const char c : parameters_) {
    if (c == ';') {
      if (++which == 2) break;
    } else if (c >= '0' && c <= '9') {
      // Digits stop counting once the number reaches 10000, so it stays at most 99999 and cannot
      // overflow.
      if (numbers[which] < 10000) numbers[which] = numbers[which] * 10 + static_cast<unsigned>(c - '0');
    } else {
      return Action::none;
    }
  }
  if (final_byte == '~' && !ss3_) {
    // The marks around a bracketed paste, read before pasting_ is tested: otherwise the closing
    // 201 would be ignored and the paste would not end.
    if (numbers[0] == 200 || numbers[0] == 201) {
      pasting_ = numbers[0] == 200;
      return Action::none;
    }
    if (pasting_) return Action::none;
    switch (numbers[0]) {
      case 1:
      case 7: return run(Command::home);
      case 4:
      case 8: return run(Command::end);
      case 3: return run(Command::delete_char);
      default: return Action::none;
    }
  }
  if (pasting_) return Action::none;
  const bool by_word = numbers[1] == 3 || numbers[1] == 5;
  switch (final_byte) {
    case 'A': return run(Command::older);
    case 'B': return run(Command::newer);
    case 'C': return run(by_word ? Command::word_right : Command::right);
    case 'D': return run(by_word ? Command::word_left : Command::left);
    case 'H': return run(Command::home);
    case 'F': return run(Command::end);
    default: return Action::none;
  }
}

Line_editor::Action Line_editor::utf8_byte(unsigned char byte) {
  if (character_size_ > 0) {
    if (utf8::continuation(static_cast<char>(byte))) {
      character_ += static_cast<char>(byte);
      if (character_.size() < character_size_) return Action::none;
      const std::string character = std::exchange(character_, {});
      character_size_ = 0;
      if (utf8::printable(character)) put(character);
      return Action::none;
    }
    // Cut short: what came of the character is dropped.
    character_.clear();
    // Must be 0 before key() is called, which would otherwise send the byte straight back here.
    character_size_ = 0;
    return key(byte);
  }
  character_size_ = utf8::size_from_lead(byte);
  if (character_size_ > 0) character_.assign(1, static_cast<char>(byte));
  return Action::none;
}

Line_editor::Action Line_editor::run(Command command) {
  // A command ends the row of kills unless it is itself a kill, which puts the flag back for
  // kill() to read.
  const bool appending = std::exchange(killing_, false);
  const std::size_t end = line_.size();
  switch (command) {
    case Command::left: cursor_ = before(cursor_); break;
    case Command::right: cursor_ = after(cursor_); break;
    case Command::home: cursor_ = 0; break;
    case Command::end: cursor_ = end; break;
    case Command::word_left: cursor_ = word_start(cursor_); break;
    case Command::word_right: cursor_ = word_end(cursor_); break;
    case Command::backspace:
      if (cursor_ > 0) {
        const std::size_t from = before(cursor_);
        line_.erase(from, cursor_ - from);
        cursor_ = from;
      }
      break;
    case Command::delete_char: line_.erase(cursor_, after(cursor_) - cursor_); break;
    case Command::kill_to_end:
    case Command::kill_to_start:
    case Command::kill_blank_word:
    case Command::kill_word_left:
    case Command::kill_word_right: {
      killing_ = appending;
      // Both ends start at the cursor and a kill moves just one; kill() tells the direction by
      // whether `to` is still the cursor.
      std::size_t from = cursor_;
      std::size_t to = cursor_;
      if (command == Command::kill_to_end) to = end;
      if (command == Command::kill_to_start) from = 0;
      if (command == Command::kill_word_left) from = word_start(cursor_);
      if (command == Command::kill_word_right) to = word_end(cursor_);
      // With the cursor after "a->b" this takes all four characters, where kill_word_left takes
      // just "b".
      if (command == Command::kill_blank_word) {
        // Blanks are ASCII: stepping back byte by byte stops at a character.
        while (from > 0 && blank(line_[from - 1])) --from;
        while (from > 0 && !blank(line_[from - 1])) --from;
      }
      kill(from, to);
      break;
    }
    case Command::yank: put(killed_); break;
    case Command::older:
      // recalled_ indexes history_, oldest first; history_.size() stands for the line being typed.
      if (recalled_ > 0) recall(recalled_ - 1);
      break;
    case Command::newer:
      if (recalled_ < history_.size()) recall(recalled_ + 1);
      break;
  }
  return Action::none;
}

void Line_editor::put(std::string_view character) {
  killing_ = false;
  // Text that does not fit is left out whole, so no character is cut. The first test keeps the
  // subtraction from wrapping, as a recalled entry is not held to line_limit.
  if (line_.size() > line_limit || character.size() > line_limit - line_.size()) return;
  line_.insert(cursor_, character);
  cursor_ += character.size();
}

// Kills in a row make one text to yank: what a backward kill takes goes
// before what the last took, a forward kill's after.  Killing nothing
// keeps what was killed before.
void Line_editor::kill(std::size_t from, std::size_t to) {
  if (from == to) {
    // This also ends the row: the next kill that takes something replaces killed_.
    killing_ = false;
    return;
  }
  std::string text = line_.substr(from, to - from);
  if (!killing_) {
    killed_ = std::move(text);
  } else if (to == cursor_) {
    // Two kill_blank_word at the end of "ab cd ef" take "ef", then "cd ", and leave "cd ef" to
    // yank.
    killed_.insert(0, text);
  } else {
    killed_ += text;
  }
  killing_ = true;
  line_.erase(from, to - from);
  cursor_ = from;
}

void Line_editor::recall(std::size_t entry) {
  // Saved only on leaving the typed line, so that coming back restores it. Edits to a recalled
  // entry change the copy in line_ and are lost on the next recall.
  if (recalled_ == history_.size()) typed_ = line_;
  recalled_ = entry;
  line_ = entry == history_.size() ? typed_ : history_[entry];
  cursor_ = line_.size();
}

// In "aé", three bytes long, before(3) steps over the continuation byte to 1, and after(1) gives
// 3.
std::size_t Line_editor::before(std::size_t at) const noexcept {
  if (at == 0) return 0;
  --at;
  while (at > 0 && utf8::continuation(line_[at])) --at;
  return at;
}

std::size_t Line_editor::after(std::size_t at) const noexcept {
  if (at >= line_.size()) return line_.size();
  ++at;
  while (at < line_.size() && utf8::continuation(line_[at])) ++at;
  return at;
}

// Skips what is no word, then the word: in "foo, bar", word_start(5) is 0 and word_end(3) is 8.
std::size_t Line_editor::word_start(std::size_t at) const noexcept {
  while (at > 0 && !word_byte(line_[before(at)])) at = before(at);
  while (at > 0 && word_byte(line_[before(at)])) at = before(at);
  return at;
}

std::size_t Line_editor::word_end(std::size_t at) const noexcept {
  while (at < line_.size() && !word_byte(line_[at])) at = after(at);
  while (at < line_.size() && word_byte(line_[at])) at = after(at);
  return at;
}

void Line_editor::insert(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t size = utf8::size_from_lead(static_cast<unsigned char>(text[i]));
    // A character cut off by the end of the text fails the length test, and its bytes are skipped
    // one by one.
    if (size > 0 && i + size <= text.size() && utf8::printable(text.substr(i, size))) {
      put(text.substr(i, size));
      i += size;
    } else {
      ++i;
    }
  }
}

// Keeps the history, the killed text and pasting_, as a paste may run on into the next line.
void Line_editor::new_line() {
  line_.clear();
  cursor_ = 0;
  state_ = State::text;
  character_.clear();
  character_size_ = 0;
  killing_ = false;
  recalled_ = history_.size();
  typed_.clear();
}

void Line_editor::cancel() {
  new_line();
  // Without this, a paste whose end never came would go on swallowing the editing keys.
  pasting_ = false;
}

void Line_editor::remember(std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (!history_.empty() && history_.back() == line) return;
  history_.emplace_back(line);
  history_size_ += line.size();
  // The newest entry stays even when it alone is over history_bytes.
  while (history_.size() > history_limit || (history_size_ > history_bytes && history_.size() > 1)) {
    history_size_ -= history_.front().size();
    history_.erase(history_.begin());
  }
  // Dropping old entries shifts the indexes, so the position goes back to the typed line.
  recalled_ = history_.size();
}

}  // namespace velk_repl
