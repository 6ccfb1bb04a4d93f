// How velk-repl cuts input into steps, reads it for completion and finds
// files.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "input/completion.hpp"
#include "input/dirs.hpp"
#include "input/input.hpp"
#include "input/type_names.hpp"
#include "temp_dir.hpp"

namespace {

using velk_repl::Piece;
using Kind = velk_repl::Piece::Kind;

}  // namespace

namespace velk_repl {
void PrintTo(const Piece& p, std::ostream* os) {
  *os << "{kind " << static_cast<int>(p.kind) << ", \"" << p.text << "\", line " << p.line << ", deepest " << p.deepest
      << (p.open ? ", open}" : "}");
}
}  // namespace velk_repl

namespace {

struct Split_case {
  std::string_view name;
  std::string_view text;
  std::vector<Piece> pieces;
  friend void PrintTo(const Split_case& c, std::ostream* os) { *os << c.name; }
};

class Split : public testing::TestWithParam<Split_case> {};

TEST_P(Split, CutsIntoCommandsIncludesAndCode) {
  EXPECT_EQ(velk_repl::split(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(
        Split_case{"Empty", "", {}},
        Split_case{"CodeWithoutLineBreak", "int x", {{Kind::code, "int x\n", 1}}},
        Split_case{"Command", "%lib a.so\n", {{Kind::command, "%lib a.so", 1}}},
        Split_case{"CommandTrimmed", " \t%use  f.cpp \r\n", {{Kind::command, "%use  f.cpp", 1}}},
        Split_case{"IncludesAlone",
                   "#include <a>\nint x;\n  #  include \"b\"\n#include_next <c>\n",
                   {{Kind::include, "#include <a>", 1},
                    {Kind::code, "int x;\n", 2},
                    {Kind::include, "  #  include \"b\"", 3},
                    {Kind::include, "#include_next <c>", 4}}},
        Split_case{"OtherDirectivesAreCode", "#define X 1\n#include <a>\n",
                   {{Kind::code, "#define X 1\n", 1}, {Kind::include, "#include <a>", 2}}},
        Split_case{"CodeBetweenCommandsIsOnePiece",
                   "%lib a.so\n\nint f() {\n  return 1;\n}\n\n%quit\n",
                   {{Kind::command, "%lib a.so", 1},
                    {Kind::code, "\nint f() {\n  return 1;\n}\n\n", 2, 1},
                    {Kind::command, "%quit", 7}}},
        Split_case{"BlanksAndCommentsMakeNoPiece", "// a\n\n  /* b\n c */ \n%quit\n// d",
                   {{Kind::command, "%quit", 5}}},
        Split_case{"CommentsBesideCodeStay", "// a\nint x; // b\n", {{Kind::code, "// a\nint x; // b\n", 1}}},
        Split_case{"UnterminatedCommentIsForTheCompiler", "/* a\n", {{Kind::code, "/* a\n", 1, 0, true}}},
        Split_case{"UnclosedBracketsEndTheInputOpen", "%quit\nf(g(\n  [1\n",
                   {{Kind::command, "%quit", 1}, {Kind::code, "f(g(\n  [1\n", 2, 3, true}}},
        Split_case{"DeepestIsEachPiecesOwn", "f(((1)));\n#include <a>\ng(2);\n",
                   {{Kind::code, "f(((1)));\n", 1, 3}, {Kind::include, "#include <a>", 2}, {Kind::code, "g(2);\n", 3, 1}}},
        Split_case{"ContinuedCommentIsForTheCompiler", "// a \\\nint x;\n",
                   {{Kind::code, "// a \\\nint x;\n", 1}}},
        Split_case{"ContinuedLineIsOneLine", "int x = \\\n%5;\n#include <a> \\\nint y;\n",
                   {{Kind::code, "int x = \\\n%5;\n", 1}, {Kind::include, "#include <a> \\\nint y;", 3}}},
        Split_case{"ContinuedCommandIsJoined", "%lib a\\\nb.so\nint x;\n",
                   {{Kind::command, "%lib ab.so", 1}, {Kind::code, "int x;\n", 3}}},
        Split_case{"BackslashOnTheLastLineContinuesNothing", "%quit\\", {{Kind::command, "%quit\\", 1}}},
        Split_case{"CarriageReturns", "%quit\r\nint x;\r\n",
                   {{Kind::command, "%quit", 1}, {Kind::code, "int x;\r\n", 2}}},
        Split_case{"InsideBracketsAllIsCode", "int f() {\n  return 7\n%3;\n#include <a>\n}\n%quit\n",
                   {{Kind::code, "int f() {\n  return 7\n%3;\n#include <a>\n}\n", 1, 1}, {Kind::command, "%quit", 6}}},
        Split_case{"InsideACommentAllIsCode", "/* note\n%quit\n*/ int x;\n%quit\n",
                   {{Kind::code, "/* note\n%quit\n*/ int x;\n", 1}, {Kind::command, "%quit", 4}}}),
    [](const testing::TestParamInfo<Split_case>& param) { return std::string{param.param.name}; });

// The prompt's question, line by line: is the input complete?
TEST(Cutter, NeedsMoreLinesOnlyInsideAPiece) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> lines;
    std::vector<bool> more;  // after each line
    std::size_t pieces;
  };
  const Case cases[] = {
      {"OneLine", {"int x = 1;"}, {false}, 1},
      {"OpenBrace", {"int f() {", "  return 1;", "}"}, {true, true, false}, 1},
      {"BraceInAString", {"auto s = \"{\";"}, {false}, 1},
      {"BraceInACharacter", {"char c = '{';"}, {false}, 1},
      {"BraceInARawString", {"auto s = R\"x({)x\";"}, {false}, 1},
      {"RawStringOverLines", {"auto s = R\"(a", "}{", ")\";"}, {true, true, false}, 1},
      {"BraceInAComment", {"int x; // {", "/* { */ int y;"}, {false, false}, 1},
      {"OpenBlockComment", {"/* a", "b */ int x;"}, {true, false}, 1},
      {"ContinuedLine", {"int x = \\", "1;"}, {true, false}, 1},
      {"CommandAfterBlanks", {" \t %quit"}, {false}, 1},
      {"CommandInsideBracesIsCode", {"int f() {", "%quit", "}"}, {true, true, false}, 1},
      {"BraceInACommand", {"%use {a}.cpp"}, {false}, 1},
      {"IncludeWithABrace", {"#include \"{\""}, {false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velk_repl::Cutter cutter;
    std::vector<bool> more;
    for (const std::string_view line : c.lines) {
      cutter.take(line);
      more.push_back(cutter.needs_more());
    }
    EXPECT_EQ(more, c.more);
    const std::vector<Piece> pieces = cutter.finish();
    EXPECT_EQ(pieces.size(), c.pieces);
    // Line by line, the same pieces as the whole text at once.
    std::string whole;
    for (const std::string_view line : c.lines) (whole += line) += '\n';
    EXPECT_EQ(pieces, velk_repl::split(whole));
  }
}

TEST(IsCommand, FirstNonBlankIsPercent) {
  for (const std::string_view line : {"%quit", "  %quit", "\t%lib a.so", " \r\f\v%x", "%"}) {
    EXPECT_TRUE(velk_repl::is_command(line)) << line;
  }
  for (const std::string_view line : {"", "  ", "x %quit", "5 % 3", "//%quit", "\"%\""}) {
    EXPECT_FALSE(velk_repl::is_command(line)) << line;
  }
}

TEST(Continues, OnlyATrailingBackslash) {
  EXPECT_TRUE(velk_repl::continues("int x = \\"));
  EXPECT_TRUE(velk_repl::continues("\\"));
  EXPECT_TRUE(velk_repl::continues("a\\\r"));
  EXPECT_FALSE(velk_repl::continues(""));
  EXPECT_FALSE(velk_repl::continues("a\\ "));
  EXPECT_FALSE(velk_repl::continues("\\a"));
}

// Whether text ends open (inside brackets, a block comment or a raw string)
// and whether a command could start after it.
TEST(Scanner, TellsWhetherTheTextIsFinished) {
  struct Case {
    std::string_view text;
    bool open;
    bool at_top;
  };
  for (const Case& c : {
           Case{"int x = 1;\n", false, true},
           Case{"int f() {\n", true, false},
           Case{"f(1,\n", true, false},
           Case{"int a[\n", true, false},
           Case{"int f() {\n  return g(1, [] { return 2; });\n}\n", false, true},
           Case{"}\n", false, true},                                 // no opener: the compiler's to report
           Case{"}\nint f() {\n", true, false},                    // a lone closer does not hide a later opener
           Case{"auto s = \"{(\";\n", false, true},                 // in a string
           Case{"auto s = \"a\\\"{\";\n", false, true},            // escaped quote
           Case{"char c = '{';\n", false, true},                    // in a character literal
           Case{"char c = '\\'';\n", false, true},
           Case{"int x = 1'000'000; {\n", true, false},              // digit separators are no quotes
           Case{"std::max(1'000, 2)\n", false, true},                // an odd number of them
           Case{"std::max(1'000'000, 2)\n", false, true},
           Case{"auto h = 0x1'F + 0b1'0; {\n", true, false},
           Case{"auto c = u8'{';\n", false, true},
           Case{"int x; // {\n", false, true},                       // in a line comment
           Case{"int x; /* {\n", true, false},                       // a block comment still open
           Case{"/* { */ int x;\n", false, true},
           Case{"// a \\\n{\n", false, true},                       // the comment goes on past the splice
           Case{"auto r = R\"x(\n", true, false},                    // a raw string still open
           Case{"auto r = R\"x( )\" { )x\";\n", false, true},
           Case{"auto r = u8R\"(\n{\n)\";\n", false, true},
           Case{"auto s = R\"(f(x))\";\n", false, true},            // the delimiter holds no ')'
           Case{"auto s = R\"d(a)b)d\"; {\n", true, false},
           Case{"auto s = R\"d(a))d\";\n", false, true},
           Case{"auto s = \"unterminated {\nint y;\n", false, true}, // a string ends with its line
           Case{"#define OPEN {\n", false, true},                     // directives' brackets do not count
           Case{"#define OPEN { \\\n  (\nf(\n", true, false},
           Case{"{[(\n", true, false},
           Case{"{[()]}\n", false, true},
       }) {
    SCOPED_TRACE(c.text);
    velk_repl::Scanner scanner;
    scanner.read(c.text);
    EXPECT_EQ(scanner.open(), c.open);
    EXPECT_EQ(scanner.at_top(), c.at_top);
  }
}

TEST(ParseCommand, NameAndTrimmedArgument) {
  struct Case {
    std::string_view text, name, argument;
  };
  for (const Case& c : {Case{"%lib a.so", "lib", "a.so"}, Case{"%use  a b.cpp ", "use", "a b.cpp"},
                        Case{"%quit", "quit", ""}, Case{"%", "", ""}, Case{"%help\t", "help", ""}}) {
    SCOPED_TRACE(c.text);
    const velk_repl::Command command = velk_repl::parse_command(c.text);
    EXPECT_EQ(command.name, c.name);
    EXPECT_EQ(command.argument, c.argument);
  }
}

class FindFile : public testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    for (const char* dir : {"a", "b", "c/s.cpp"}) std::filesystem::create_directories(root_ / dir);
    std::ofstream{root_ / "b" / "s.cpp"} << "int x;\n";
    std::ofstream{root_ / "a" / "t.cpp"} << "int y;\n";
    std::ofstream{root_ / "b" / "t.cpp"} << "int z;\n";
  }
  std::string dir(const char* name) const { return (root_ / name).string(); }

  const velk_test::Temp_dir tmp_;
  std::filesystem::path root_;
};

TEST_F(FindFile, FirstDirectoryThatHoldsTheFile) {
  const std::vector<std::string> dirs{dir("c"), dir("a"), dir("b")};
  EXPECT_EQ(velk_repl::find_file("s.cpp", dirs), (root_ / "b" / "s.cpp").string());  // c/s.cpp is a directory
  EXPECT_EQ(velk_repl::find_file("t.cpp", dirs), (root_ / "a" / "t.cpp").string());
  EXPECT_EQ(velk_repl::find_file("u.cpp", dirs), std::nullopt);
  EXPECT_EQ(velk_repl::find_file("", dirs), std::nullopt);
  EXPECT_EQ(velk_repl::find_file("t.cpp", {}), std::nullopt);
}

TEST_F(FindFile, NameWithDirectoryStandsAsItIs) {
  const std::vector<std::string> dirs{dir("a")};
  const std::string path = (root_ / "b" / "s.cpp").string();
  EXPECT_EQ(velk_repl::find_file(path, dirs), path);
  EXPECT_EQ(velk_repl::find_file((root_ / "b" / "t.cpp").string(), dirs), (root_ / "b" / "t.cpp").string());
  EXPECT_EQ(velk_repl::find_file((root_ / "b" / "u.cpp").string(), dirs), std::nullopt);
  EXPECT_EQ(velk_repl::find_file((root_ / "c" / "s.cpp").string(), dirs), std::nullopt);
  EXPECT_TRUE(velk_repl::has_directory("./a.so"));
  EXPECT_FALSE(velk_repl::has_directory("a.so"));
}

// What the word before the cursor completes: the prefix, and what it is
// looked up in.
TEST(CompletionContext, ReadsTheWordAndWhatItFollows) {
  using K = velk_repl::Completion_context::Kind;
  struct Case {
    std::string_view line;
    std::size_t cursor;  // npos: at the end
    K kind;
    std::string_view prefix;
    std::string_view qualifier;
    bool through_pointer = false;
  };
  constexpr std::size_t end = std::string_view::npos;
  const Case cases[] = {
      {"Sp", end, K::top_level, "Sp", ""},
      {"", end, K::top_level, "", ""},
      {"auto x = fo", end, K::top_level, "fo", ""},
      {"velk::Sp", end, K::scope, "Sp", "velk"},
      {"velk::", end, K::scope, "", "velk"},
      {"std::chrono::dur", end, K::scope, "dur", "std::chrono"},
      {"x + ::std::cou", end, K::scope, "cou", "std"},
      {"::ma", end, K::scope, "ma", ""},
      {"f(velk::Span::sec", end, K::scope, "sec", "velk::Span"},
      {"probe.mem", end, K::member, "mem", "probe"},
      {"probe.", end, K::member, "", "probe"},
      {"p->fi", end, K::member, "fi", "p", true},
      {"a.b->c.d", end, K::member, "d", "a.b->c"},
      {"v.front().si", end, K::member, "si", "v.front()"},
      {"m[k]->x", end, K::member, "x", "m[k]", true},
      {"(a + b).co", end, K::member, "co", "(a + b)"},
      {"show(s.co", end, K::member, "co", "s"},
      {"x = std::vector<int>{}.si", end, K::member, "si", ""},  // a template's arguments are not read
      {"1 + f(g(x), y).z", end, K::member, "z", "f(g(x), y)"},
      {"ns::obj.mem", end, K::member, "mem", "ns::obj"},
      {".x", end, K::member, "x", ""},
      {"velk::Span{1}.co", end, K::member, "co", "velk::Span{1}"},
      {"probe.member_f + 1", 14, K::member, "member_f", "probe"},  // the cursor inside the line
      {"velk::Sp", 6, K::scope, "", "velk"},
      {"velk::Sp", 5, K::top_level, "", ""},
      {"abc", 100, K::top_level, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const velk_repl::Completion_context got = velk_repl::completion_context(c.line, c.cursor == end ? c.line.size() : c.cursor);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.prefix, c.prefix);
    EXPECT_EQ(got.qualifier, c.qualifier);
    EXPECT_EQ(got.through_pointer, c.through_pointer);
  }
}

}  // namespace

// Standard aliases in the type names values are shown with.
TEST(TypeNames, StandardInstancesAreWrittenAsTheirAliases) {
  struct Case {
    std::string_view spelt;
    std::string_view shown;
  };
  const std::string_view string = "std::basic_string<char, std::char_traits<char>, std::allocator<char>>";
  const std::string with_size = std::string{string} + "::size_type";
  const std::string in_vector = "std::vector<" + std::string{string} + ">";
  const std::string two = "std::pair<" + std::string{string} + ", " + std::string{string} + ">";
  const std::string not_std = "my" + std::string{string};
  const std::string cut = std::string{string.substr(0, string.size() - 1)};
  for (const Case& c : {
           Case{string, "std::string"},
           Case{with_size, "std::string::size_type"},
           Case{in_vector, "std::vector<std::string>"},
           Case{two, "std::pair<std::string, std::string>"},
           Case{"std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t>>", "std::wstring"},
           Case{"std::basic_string_view<char, std::char_traits<char>>", "std::string_view"},
           Case{"const std::basic_string_view<char8_t, std::char_traits<char8_t>> &", "const std::u8string_view &"},
           Case{not_std, not_std},  // another namespace's
           Case{cut, cut},          // not the whole instance
           Case{"std::basic_string<char, my_traits, std::allocator<char>>", "std::basic_string<char, my_traits, std::allocator<char>>"},
           Case{"", ""},
           Case{"int", "int"},
       }) {
    SCOPED_TRACE(c.spelt);
    EXPECT_EQ(velk_repl::with_standard_aliases(c.spelt), c.shown);
  }
}

// A second Tab where a list was just shown, nothing changed, shows nothing.
TEST(RepeatedTab, ListsOnceWhereNothingChanged) {
  using velk_repl::Completion;
  const std::vector<Completion> two{{"one", "alpha_one"}, {"two", "alpha_two"}};
  const std::vector<Completion> shared{{"one", "alpha_one"}, {"only", "alpha_only"}};  // "on" goes in
  EXPECT_TRUE(velk_repl::shown_as_list(two));
  EXPECT_FALSE(velk_repl::shown_as_list(shared));
  EXPECT_FALSE(velk_repl::shown_as_list({}));
  EXPECT_FALSE(velk_repl::shown_as_list({{"e", "one"}}));
  EXPECT_TRUE(velk_repl::shown_as_list({{"", "one"}}));  // typed already: shown
  // What goes in is whole characters: "é" and "è" share a byte, no text.
  const std::vector<Completion> accents{{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, {"\xc3\xa8re", "\xc3\xa8re"}};
  EXPECT_EQ(velk_repl::shared_insert(accents), "");
  EXPECT_TRUE(velk_repl::shown_as_list(accents));
  EXPECT_EQ(velk_repl::shared_insert({{"gr\xc3\xb6\xc3\x9f" "e", ""}, {"gr\xc3\xb6\xc3\x9f" "er", ""}}),
            "gr\xc3\xb6\xc3\x9f" "e");
  EXPECT_EQ(velk_repl::shared_insert({{"gr\xc3\xb6", ""}, {"gr\xc3\xb5", ""}}), "gr");
  EXPECT_EQ(velk_repl::shared_insert(shared), "on");
  EXPECT_EQ(velk_repl::shared_insert({}), "");

  velk_repl::Repeated_tab tab;
  EXPECT_EQ(tab.filter("p.alpha_", 8, two), two);
  EXPECT_TRUE(tab.filter("p.alpha_", 8, two).empty());
  EXPECT_TRUE(tab.filter("p.alpha_", 8, two).empty());
  EXPECT_EQ(tab.filter("p.alpha_", 7, two), two);      // the cursor moved
  EXPECT_EQ(tab.filter("q.alpha_", 7, two), two);      // the line changed
  EXPECT_EQ(tab.filter("p.al", 4, shared), shared);    // inserts: no list
  EXPECT_EQ(tab.filter("p.al", 4, shared), shared);    // and again
  EXPECT_EQ(tab.filter("p.al", 4, two), two);          // a list after an insert
  EXPECT_TRUE(tab.filter("p.al", 4, two).empty());
}
