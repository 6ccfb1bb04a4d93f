// The line editor's keys: what each key sequence leaves of the line and
// where the cursor, what it asks of the reader, and the history.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program/line_editor.hpp"
#include "program/utf8.hpp"

namespace {

using velk_repl::Line_editor;
using Action = velk_repl::Line_editor::Action;

// The line with '|' where the cursor is.
std::string with_cursor(const Line_editor& editor) {
  // Takes a copy to put the mark into. The cursor is a byte offset, not a count of characters:
  // after é, typed alone, it is 2.
  std::string shown = editor.line();
  shown.insert(editor.cursor(), "|");
  return shown;
}

// The actions other than `none` that the keys asked, in order.
std::vector<Action> typed(Line_editor& editor, std::string_view keys) {
  std::vector<Action> asked;
  // The bytes go in one at a time, as they come from a terminal. The cast matters where char is
  // signed: a byte such as C3 would otherwise be negative and not the value from 0 to 255 that the
  // key stands for.
  for (const char c : keys) {
    if (const Action a = editor.key(static_cast<unsigned char>(c)); a != Action::none) asked.push_back(a);
  }
  return asked;
}

// The keys are a string and not a view because some cases are built by joining parts, and some
// contain NUL bytes and so need an explicit length.
struct Keys_case {
  std::string_view name;
  std::string keys;
  std::string shown;  // the line, '|' at the cursor
};

TEST(LineEditor, KeysEditTheLineAndMoveTheCursorByCharacter) {
  // Literals are split after some escapes, since \x02 followed directly by b would be read as one
  // longer hex number. Kills in a row join in the order of the text: from "one two three" the
  // first ^W takes "three", the second puts "two " in front of it, and ^Y returns "two three". In
  // the case with ~, 1 and 7 act as Home and 4 and 8 as End, so x and z go to the front and y and
  // w to the back.
  const std::vector<Keys_case> cases = {
      {"typed", "abc", "abc|"},
      {"UTF-8 typed whole", "h\xc3\xa9llo", "h\xc3\xa9llo|"},
      {"left over a two-byte character", "a\xc3\xa9\x02", "a|\xc3\xa9"},
      {"backspace takes a whole character", "a\xc3\xa9\x7f", "a|"},
      {"^H is backspace", "ab\x08", "a|"},
      {"backspace at the start", "ab\x01\x7f", "|ab"},
      {"four-byte character", "a\xf0\x9f\x98\x80\x02\x7f", "|\xf0\x9f\x98\x80"},
      {"wide characters", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x02\x02\x7f", "|\xe6\x9c\xac\xe8\xaa\x9e"},
      {"combining mark is a character of its own", "e\xcc\x81\x02", "e|\xcc\x81"},
      {"right", "abc\x01\x06", "a|bc"},
      {"right over a character", "\xc3\xa9x\x01\x06", "\xc3\xa9|x"},
      {"right at the end", "ab\x06", "ab|"},
      {"left at the start", "\x02" "a", "a|"},
      {"^A, ^E", "abc\x01", "|abc"},
      {"^E", "abc\x01\x05", "abc|"},
      {"insert in the middle", "ac\x02" "b", "ab|c"},
      {"CSI arrows", "abc\x1b[D\x1b[D", "a|bc"},
      {"CSI right", "abc\x1b[D\x1b[D\x1b[C", "ab|c"},
      {"SS3 arrows", "abc\x1bOD\x1bOD\x1bOC", "ab|c"},
      {"CSI Home", "abc\x1b[H", "|abc"},
      {"CSI End", "abc\x01\x1b[F", "abc|"},
      {"SS3 Home, End", "abc\x1bOH" "x\x1bOF" "y", "xabcy|"},
      {"Home, End with ~", "abc\x1b[1~" "x\x1b[4~" "y\x1b[7~" "z\x1b[8~" "w", "zxabcyw|"},
      {"Delete", "abc\x01\x1b[3~", "|bc"},
      {"Delete at the end", "abc\x1b[3~", "abc|"},
      {"Delete takes a whole character", "\xe6\x97\xa5x\x01\x1b[3~", "|x"},
      {"^D deletes at the cursor", "abc\x01\x04", "|bc"},
      {"^D at the end of a line", "abc\x04", "abc|"},
      {"^K", "abcd\x02\x02\x0b", "ab|"},
      {"^U", "abcd\x02\x02\x15", "|cd"},
      {"^W takes the blank-separated word", "foo bar  \x17", "foo |"},
      {"^W takes punctuation with it", "int x = probe.alpha_\x17", "int x = |"},
      {"^W at the start", "ab\x01\x17", "|ab"},
      {"^W then ^Y", "foo bar\x17\x19", "foo bar|"},
      {"kills in a row are yanked together", "one two three\x17\x17\x19", "one two three|"},
      {"^K then ^U in a row", "abcd\x02\x02\x0b\x15\x19", "abcd|"},
      {"a key between kills starts anew", "ab\x17" "c\x17\x19", "c|"},
      {"killing nothing keeps the last kill", "ab\x17" "c\x0b\x19", "cab|"},
      {"yank in the middle", "hello world\x17\x01\x19", "world|hello "},
      {"^Y twice", "ab\x15\x19\x19", "abab|"},
      {"Alt-b", "foo_bar baz\x1b" "b", "foo_bar |baz"},
      {"Alt-b twice", "foo_bar baz\x1b" "b\x1b" "b", "|foo_bar baz"},
      {"Alt-f", "foo_bar baz\x01\x1b" "f", "foo_bar| baz"},
      {"Alt-b over UTF-8 words", "x gr\xc3\xb6\xc3\x9f" "e\x1b" "b", "x |gr\xc3\xb6\xc3\x9f" "e"},
      {"Ctrl-Left, Ctrl-Right", "one two\x1b[1;5D\x1b[1;5D\x1b[1;5C", "one| two"},
      {"Alt-Left", "one two\x1b[1;3D", "one |two"},
      {"Alt-Backspace", "foo.bar\x1b\x7f", "foo.|"},
      {"Alt-d", "foo bar\x01\x1b" "d", "| bar"},
      {"unknown CSI", "a\x1b[12;34;56Xb", "ab|"},
      {"the lowest final byte", "a\x1b[2@b", "ab|"},
      {"private CSI", "a\x1b[?25hb\x1b[>0c", "ab|"},
      {"CSI with an intermediate", "a\x1b[1 qb", "ab|"},
      {"a report is no key", "a\x1b[?1;2C", "a|"},
      {"function keys", "a\x1bOP\x1b[15~\x1b[24;5~" "b", "ab|"},
      {"long parameters", "a\x1b[" + std::string(100, '9') + "Db", "ab|"},
      {"Alt and a letter", "a\x1bqb\x1bx", "ab|"},
      {"Alt and UTF-8", "a\x1b\xc3\xa9" "b", "ab|"},
      {"Escape twice", "ab\x1b\x1b[D", "a|b"},
      {"a sequence cut short by a control key", "ab\x1b[1\x01" "c", "c|ab"},
      {"a sequence cut short by UTF-8", "a\x1b[1\xc3\xa9", "a\xc3\xa9|"},
      {"an Escape then a control key", "ab\x1b\x02", "a|b"},
      {"control bytes ignored", std::string{"a\x00\x07\x1a\x1c\x1e\x1f" "b", 8}, "ab|"},
      {"broken UTF-8: lead then ASCII", "a\xc3(b", "a(b|"},
      {"broken UTF-8: no lead", "\xff\xfe\x80x", "x|"},
      {"old six-byte form", "\xfc\xb2\xb2\xb2\xb2\xb2x", "x|"},
      {"cut short by the end of a key", "\xe2\x82x", "x|"},
      {"surrogate", "\xed\xa0\x80x", "x|"},
      {"overlong", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xafx", "x|"},
      {"past U+10FFFF", "\xf4\x90\x80\x80x", "x|"},
      {"C1 control", "\xc2\x85x", "x|"},
      {"highest", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf|"},
      {"bracketed paste: Tab and keys inside", "\x1b[200~a\tb\x1b[Dc\x02\x1b[201~", "a\tbc|"},
      {"bracketed paste ends", "\x1b[200~ab\x1b[201~\x02", "a|b"},
      {"Enter then LF", "\r\n", "|"},
  };
  for (const Keys_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case, so that no kill, open paste or half-read sequence reaches the
    // next one.
    Line_editor editor;
    // Only the line matters here. What the keys ask of the reader is checked in the next test.
    static_cast<void>(typed(editor, c.keys));
    EXPECT_EQ(with_cursor(editor), c.shown);
  }
}

// Lists only what is asked beyond `none`, so an empty list means that the keys were handled, or
// ignored, within the editor.
struct Asks_case {
  std::string_view name;
  std::string keys;
  std::vector<Action> asked;
};

TEST(LineEditor, KeysAskTheReaderForTheRest) {
  // An LF right after a CR belongs to the same Enter, but once other keys have come between, it
  // counts as its own. ^D ends the input only on an empty line. That is why, in the first paste
  // case, it asks nothing: the Tab before it went into the line as text. Enter is asked for even
  // inside a paste.
  const std::vector<Asks_case> cases = {
      {"CR", "ab\r", {Action::accept}},
      {"LF", "ab\n", {Action::accept}},
      {"CR LF is one Enter", "ab\r\n", {Action::accept}},
      {"LF LF is two", "\n\n", {Action::accept, Action::accept}},
      {"CR, a line, LF", "\rab\n", {Action::accept, Action::accept}},
      {"^D on an empty line", "\x04", {Action::end_of_input}},
      {"^D on a line", "a\x04", {}},
      {"^D on a line emptied", "a\x7f\x04", {Action::end_of_input}},
      {"^C", "ab\x03", {Action::interrupt}},
      {"Tab", "ab\t", {Action::complete}},
      {"^L", "\x0c", {Action::clear_screen}},
      {"Escape does not eat Enter", "ab\x1b\r", {Action::accept}},
      {"Enter cuts a sequence short", "a\x1b[1\r", {Action::accept}},
      {"Enter cuts a character short", "a\xe6\x97\r", {Action::accept}},
      {"in a paste: Tab is text, ^D on a line nothing", "\x1b[200~\t\x04\r", {Action::accept}},
      {"in a paste never ended: ^D on an empty line", "\x1b[200~\x04", {Action::end_of_input}},
      {"in a paste never ended: ^C", "\x1b[200~a\x03", {Action::interrupt}},
      {"after a paste: Tab completes", "\x1b[200~x\x1b[201~\t", {Action::complete}},
  };
  for (const Asks_case& c : cases) {
    SCOPED_TRACE(c.name);
    Line_editor editor;
    EXPECT_EQ(typed(editor, c.keys), c.asked);
  }
}

// Keys that crashed the terminal library velk-repl read with before: each
// leaves a line, and the editor reads on.
TEST(LineEditor, KeysThatCrashedTheOldEditorLeaveALine) {
  // The NUL case gives its length, 7, because the string would otherwise end at the first NUL. In
  // the long case an Escape followed by a unit separator is dropped along with it, so the later [C
  // is plain text and not an arrow key. Escape with D vanishes four times before a y, which leaves
  // yyyy. At the end ^A moves to the front, z is typed there and the lone byte 85 is dropped.
  const std::vector<Keys_case> cases = {
      {"five- and six-byte forms", "\xfc\xb2\xb2\xb2\xb2\xb2", "|"},
      {"Meta-x and NUL bytes", std::string{"\x1bx" "a\0b\0c", 7}, "abc|"},
      {"ESC D, ESC [ y and unit separators",
       "xq[Dy\x1b" "D\x1b[y\x1b" + std::string(37, '\x1f') + std::string(68, 'c') + "\x1f\x1f\x1f\x1b" "Dy\x1b" +
           std::string(25, '\x1f') + "\x1b" "Dy\x1b" + std::string(7, '\x1f') + "\x1b" "Dy\x1b" +
           std::string(25, '\x1f') + "\x1b" "Dy\x1b" + std::string(17, '\x1f') + "[C\x01z\x85",
       "z|xq[Dy" + std::string(68, 'c') + "yyyy[C"},
  };
  for (const Keys_case& c : cases) {
    SCOPED_TRACE(c.name);
    Line_editor editor;
    static_cast<void>(typed(editor, c.keys));
    EXPECT_EQ(with_cursor(editor), c.shown);
    // Shows that the editor still works after such keys: ^E and two letters ask nothing, and Enter
    // asks exactly once.
    EXPECT_EQ(typed(editor, "\x05ok\r"), std::vector<Action>{Action::accept});
  }
}

TEST(LineEditor, InsertTakesWholePrintableCharactersOnly) {
  Line_editor editor;
  // The two ^B move the cursor back over both parentheses, so the insertion falls in the middle of
  // the line.
  static_cast<void>(typed(editor, "velk::Sp()\x02\x02"));
  editor.insert("an");
  EXPECT_EQ(with_cursor(editor), "velk::Span|()");
  // é and x stay. FF and the control byte go, and so does E6 97, the start of a three-byte
  // character that the x cuts short. The Tab is dropped as well, although a paste would keep it.
  editor.insert("\xc3\xa9\xff\x01\xe6\x97x\t");
  EXPECT_EQ(with_cursor(editor), "velk::Span\xc3\xa9x|()");
}

// A new line starts empty, at the history's end, and drops half a key.
TEST(LineEditor, NewLineDropsHalfAKeyAndCancelEndsAPaste) {
  Line_editor editor;
  // Leaves an arrow key half typed: the next byte, D, would complete it as a move to the left.
  static_cast<void>(typed(editor, "ab\x1b["));
  editor.new_line();
  // Had the new line kept the start of the sequence, D would be swallowed as an arrow and only x
  // would remain.
  static_cast<void>(typed(editor, "Dx"));
  EXPECT_EQ(with_cursor(editor), "Dx|");
  editor.new_line();
  // The first two bytes of a three-byte character. The A5 sent after the new line would complete
  // it, but by then it has no lead byte and is dropped, leaving y.
  static_cast<void>(typed(editor, "\xe6\x97"));
  editor.new_line();
  static_cast<void>(typed(editor, "\xa5y"));
  EXPECT_EQ(with_cursor(editor), "y|");
  // A paste goes on over lines until it ends, or Ctrl-C.
  static_cast<void>(typed(editor, "\x1b[200~"));
  // A new line drops half a key but not the paste: the Tab that follows is still text and asks for
  // no completion.
  editor.new_line();
  EXPECT_EQ(typed(editor, "\t"), std::vector<Action>{});
  // Ends the paste without its closing sequence, so Tab is a key again.
  editor.cancel();
  EXPECT_EQ(typed(editor, "\t"), std::vector<Action>{Action::complete});
}

// An editor with three lines entered, the oldest first, so "three" is the first that Up reaches.
class LineEditorHistory : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* line : {"one", "two", "three"}) editor_.remember(line);
    editor_.new_line();
  }
  // Starts a new line before the keys, which goes back to the end of the history. Calls can
  // therefore follow each other on the same editor without one case's position or edits showing in
  // the next.
  std::string after(std::string_view keys) {
    editor_.new_line();
    static_cast<void>(typed(editor_, keys));
    return with_cursor(editor_);
  }
  Line_editor editor_;
};

TEST_F(LineEditorHistory, UpAndDownWalkTheLinesEntered) {
  // In "and back" four ^P stop at "one", the fourth changing nothing, so one ^N leads to "two" and
  // not to "one". The line being typed is kept while walking, so "dr" returns after the newest
  // entry. Edits to an entry are lost on leaving it: the X added to "three" is gone when ^N comes
  // back.
  const std::vector<Keys_case> cases = {
      {"^P: the last", "\x10", "three|"},
      {"Up", "\x1b[A", "three|"},
      {"SS3 Up", "\x1bOA", "three|"},
      {"twice", "\x10\x10", "two|"},
      {"to the first", "\x10\x10\x10", "one|"},
      {"no further than the first", "\x10\x10\x10\x10\x10", "one|"},
      {"and back", "\x10\x10\x10\x10\x0e", "two|"},
      {"Down to the line typed", "dr\x10\x10\x0e\x0e", "dr|"},
      {"Down on the line typed", "dr\x0e", "dr|"},
      {"Down", "\x10\x10\x1b[B", "three|"},
      {"an entry edited", "\x10\x7f\x7f", "thr|"},
      {"an entry edited is not kept", "\x10X\x10\x0e", "three|"},
  };
  for (const Keys_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after(c.keys), c.shown);
  }
}

TEST_F(LineEditorHistory, KeepsNoBlanksNorRepeatsAndTheNewestThousand) {
  // Equal to the newest entry, so it is not added: two ^P still reach "two". The blank lines that
  // follow leave no entry either.
  editor_.remember("three");
  editor_.remember("  \t");
  editor_.remember("");
  EXPECT_EQ(after("\x10\x10"), "two|");
  // Fills the history to its limit with new lines, which pushes out "one", "two" and "three".
  for (std::size_t i = 0; i < Line_editor::history_limit; ++i) editor_.remember("line " + std::to_string(i));
  // Five more ^P than there are entries, to be sure of stopping at the oldest one.
  EXPECT_EQ(after(std::string(Line_editor::history_limit + 5, '\x10')), "line 0|");
  EXPECT_EQ(after("\x10"), "line 999|");
}

// Kills yanked again and again grow a line as fast as keys come (a round
// of ^W and 30 ^Y makes it 30 times as long): it stops at the limit.
TEST(LineEditor, ALineHoldsNoMoreThanItsLimit) {
  Line_editor editor;
  static_cast<void>(typed(editor, "abcdefgh"));
  // The line has no blanks, so ^W kills all of it and the 30 yanks put it back 30 times: 8 bytes
  // become 240, then 7200, until the limit stops the growth.
  for (int round = 0; round < 40; ++round) static_cast<void>(typed(editor, "\x17" + std::string(30, '\x19')));
  EXPECT_LE(editor.line().size(), Line_editor::line_limit);
  // Without this lower bound the check above would also pass for a line that had been emptied or
  // had stopped growing early.
  EXPECT_GT(editor.line().size(), Line_editor::line_limit / 2);

  editor.new_line();
  // Leaves room for exactly one byte, so b goes in and c is refused. Reaching the limit drops the
  // new character, not the old text.
  editor.insert(std::string(Line_editor::line_limit - 1, 'a'));
  static_cast<void>(typed(editor, "bc"));
  EXPECT_EQ(editor.line().size(), Line_editor::line_limit);
  EXPECT_EQ(editor.line().back(), 'b');
  // Backspace removes the b. The é is refused as a whole rather than cut in half, and d then takes
  // the free byte.
  static_cast<void>(typed(editor, "\x7f\xc3\xa9" "d"));  // é takes two bytes: one is left
  EXPECT_EQ(editor.line().size(), Line_editor::line_limit);
  EXPECT_EQ(editor.line().back(), 'd');
  EXPECT_EQ(editor.cursor(), editor.line().size());
  // A full line refuses text but not keys: Enter must still get through.
  EXPECT_EQ(typed(editor, "\r"), std::vector<Action>{Action::accept});
}

// The history keeps no more bytes than its limit, dropping the oldest.
TEST(LineEditor, TheHistoryHoldsNoMoreThanItsBytes) {
  Line_editor editor;
  const std::size_t each = Line_editor::line_limit;
  // How many lines of the greatest length fit within the byte limit. The division rounds down.
  const std::size_t kept = Line_editor::history_bytes / each;
  // Each line starts with a letter of its own, which tells the entries apart and keeps them from
  // being dropped as repeats. Four more are added than fit, so those from A to D must go.
  for (std::size_t i = 0; i < kept + 4; ++i) editor.remember(std::string(1, static_cast<char>('A' + i)) + std::string(each - 1, 'x'));
  editor.new_line();
  // Goes up more often than there are entries, so that it ends on the oldest one kept, which is
  // the line with E.
  static_cast<void>(typed(editor, std::string(kept + 10, '\x10')));
  EXPECT_EQ(editor.line().front(), static_cast<char>('A' + 4));
  // One step down gives F, so the entries after the oldest are still there and in order.
  static_cast<void>(typed(editor, "\x0e"));
  EXPECT_EQ(editor.line().front(), static_cast<char>('A' + 5));
}

// Whatever the keys, the line is printable UTF-8 (or tabs, from a paste)
// and the cursor on a character's first byte.
TEST(LineEditor, AnyKeysLeaveValidUtf8AndTheCursorOnACharacter) {
  // A fixed seed, so that a failure comes back on the next run with the same standard library.
  std::mt19937 random{20270103};
  // Pieces of keys rather than whole ones: Escape, the bytes that make up sequences, control keys,
  // and UTF-8 both whole and broken. Drawn at random they often form real keys, and often ones cut
  // short, which evenly spread bytes would seldom do.
  const std::string_view interesting = "\x1b[O~;0123ABCDHF\x7f\x08\x01\x02\x04\x05\x06\x0b\x0e\x10\x15\x17\x19\t\r"
                                       "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xcc\x81\x80\xff\xfc bD";
  std::uniform_int_distribution<std::size_t> pick{0, interesting.size() - 1};
  // The distribution is over int because the standard does not allow character types there. The
  // cast below makes a byte of the result.
  std::uniform_int_distribution<int> any{0, 255};
  // One editor for all rounds, so kills, history and an open paste carry over into later lines and
  // meet keys they were not made with.
  Line_editor editor;
  editor.remember("h\xc3\xa9llo \xe6\x97\xa5");
  for (int round = 0; round < 3000; ++round) {
    editor.new_line();
    for (int k = 0; k < 40; ++k) {
      // Every fourth round takes bytes from the whole range, the other three only from the
      // selection above.
      const auto byte = static_cast<unsigned char>(round % 4 == 0 ? any(random) : interesting[pick(random)]);
      // Does what a reader would do on Enter, so that later history keys bring back lines made
      // from random keys.
      if (editor.key(byte) == Action::accept) editor.remember(editor.line());
      const std::string& line = editor.line();
      // Must come before the next check, which reads the byte at the cursor: a failed ASSERT
      // leaves the test at once.
      ASSERT_LE(editor.cursor(), line.size());
      // At the end of the line there is no byte to look at, so that case is decided first.
      // Elsewhere a continuation byte would mean that the cursor stands inside a character.
      ASSERT_TRUE(editor.cursor() == line.size() || !velk_repl::utf8::continuation(line[editor.cursor()])) << line;
      // Walks the line character by character after every key, not just at the end of a round, so
      // a failure points to the very key that broke it.
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t size = velk_repl::utf8::size_from_lead(static_cast<unsigned char>(line[at]));
        // An ASSERT, not an EXPECT: a byte that starts no character gives a size of zero, and
        // going on would leave `at` where it is forever. Tabs are named apart because they do not
        // count as printable.
        ASSERT_TRUE(line[at] == '\t' || (size > 0 && velk_repl::utf8::printable(std::string_view{line}.substr(at, size))))
            << line;
        at += size;
      }
    }
  }
}

}  // namespace
