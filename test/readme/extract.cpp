// Turns README.md and the guides in docs/ into one test program: every
// ```cpp block becomes a function that is compiled and run, with #line
// directives so that an error points into its page.  In a block,
//   - a line that writes to std::cout and ends in "// TEXT" must print TEXT
//     (for a line that reads the clock, a text of the same shape: "took
//     1.24ms" matches "took 213ns");
//   - a statement whose comment holds claims "A == B", separated by ", ",
//     checks each claim after the statement ("out == "1.5μs", f.column() == 5");
// and each row of the table of velk::to_string texts is checked.  A block
// fenced "```cpp program NAME" is a whole program: written as it stands to
// NAME beside OUT.cpp, for the build to compile and a test to run.
//
//   extract OUT.cpp [--without-fmt] [--without-histogram-io] README.md [docs/PAGE.md ...]
//
// --without-fmt leaves out the blocks that use {fmt}, for a build without it;
// --without-histogram-io those that use velk::histogram_io (no zlib).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The position of a "//" comment outside string and character literals, or npos.
std::size_t comment_at(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      return i;
    }
  }
  return std::string::npos;
}

// Splits a comment at ", " outside brackets and literals, dropping what
// follows a ": " in each piece.
std::vector<std::string> claims(const std::string& comment) {
  std::vector<std::string> out;
  std::string piece;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < comment.size(); ++i) {
    const char c = comment[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      --depth;
    } else if ((c == ',' || c == ':') && depth == 0 && i + 1 < comment.size() && comment[i + 1] == ' ') {
      // ", " starts the next claim; ": " starts prose that explains this one.
      if (c == ':') {
        const auto next = comment.find(", ", i);
        if (next == std::string::npos) break;
        i = next;
      }
      out.push_back(trimmed(piece));
      piece.clear();
      ++i;
      continue;
    }
    piece += c;
  }
  out.push_back(trimmed(piece));
  return out;
}

struct Block {
  std::string page;
  int first_line;  // the line after the opening fence
  std::vector<std::string> lines;
  std::string program;  // the file a whole program goes to; empty for a fragment
};

// Reads one page's C++ blocks, their includes and the rows of its
// to_string table; false when the page cannot be read or a row does not.
bool read_page(const std::string& page, std::vector<Block>& blocks, std::vector<Block>& programs,
               std::set<std::string>& includes, std::vector<std::pair<std::string, std::string>>& table) {
  std::ifstream in{page};
  if (!in) {
    std::cerr << "extract: cannot read " << page << '\n';
    return false;
  }
  bool in_fence = false;
  bool in_cpp = false;
  bool in_program = false;
  bool in_table = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (!in_fence) {
        in_fence = true;
        const std::string info = trimmed(line.substr(3));
        in_cpp = info == "cpp";
        in_program = info.rfind("cpp program ", 0) == 0;
        if (in_cpp) blocks.push_back({page, number + 1, {}, {}});
        if (in_program) programs.push_back({page, number + 1, {}, trimmed(info.substr(12))});
      } else {
        in_fence = in_cpp = in_program = false;
      }
      continue;
    }
    if (in_program) {
      programs.back().lines.push_back(line);
      continue;
    }
    if (in_cpp) {
      if (line.rfind("#include", 0) == 0) {
        includes.insert(line);
        line.clear();
      }
      blocks.back().lines.push_back(line);
      continue;
    }
    if (in_fence) continue;
    if (line.find("| span (ns) | `velk::to_string` |") == 0) {
      in_table = true;
    } else if (in_table) {
      if (line.empty() || line[0] != '|') {
        in_table = false;
      } else if (line.rfind("|---", 0) != 0) {
        // | 1050 | `1.05μs` |
        const auto bar = line.find('|', 1);
        const auto tick = line.find('`', bar);
        const auto end = line.find('`', tick + 1);
        if (bar == std::string::npos || tick == std::string::npos || end == std::string::npos) {
          std::cerr << page << ':' << number << ": a row of the to_string table that does not read\n";
          return false;
        }
        table.emplace_back(trimmed(line.substr(1, bar - 1)), line.substr(tick + 1, end - tick - 1));
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pages;
  bool without_fmt = false;
  bool without_histogram_io = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view{argv[i]} == "--without-fmt") {
      without_fmt = true;
    } else if (std::string_view{argv[i]} == "--without-histogram-io") {
      without_histogram_io = true;
    } else {
      pages.emplace_back(argv[i]);
    }
  }
  if (argc < 3 || pages.empty()) {
    std::cerr << "usage: extract OUT.cpp [--without-fmt] [--without-histogram-io] README.md [docs/PAGE.md ...]\n";
    return 2;
  }
  std::vector<Block> blocks;
  std::vector<Block> programs;
  std::set<std::string> includes;
  std::vector<std::pair<std::string, std::string>> table;  // count, text
  for (const auto& page : pages) {
    if (!read_page(page, blocks, programs, includes, table)) return 1;
  }
  for (const Block& p : programs) {
    const std::string dir = std::string{argv[1]}.substr(0, std::string{argv[1]}.rfind('/') + 1);
    std::ofstream program{dir + p.program};
    program << "#line " << p.first_line << ' ' << quoted(p.page) << '\n';
    for (const auto& text : p.lines) program << text << '\n';
    if (!program.good()) {
      std::cerr << "extract: cannot write " << dir + p.program << '\n';
      return 1;
    }
  }
  // Leaves out the blocks that name what the build lacks, and its header.
  const auto leave_out = [&](std::string_view used, std::string_view header) {
    std::erase_if(blocks, [&](const Block& b) {
      return std::any_of(b.lines.begin(), b.lines.end(), [&](const std::string& l) { return l.find(used) != std::string::npos; });
    });
    std::erase_if(includes, [&](const std::string& l) { return l.find(header) != std::string::npos; });
  };
  if (without_fmt) leave_out("fmt::", "fmt.hpp");
  if (without_histogram_io) leave_out("histogram_io::", "histogram_io.hpp");

  if (blocks.empty() || table.empty()) {
    std::cerr << "extract: " << pages.front() << " and the rest have no C++ blocks or no to_string table\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated from " << pages.front() << " and the guides: do not edit.\n";
  for (const auto& include : includes) out << include << '\n';
  out << "#include \"readme_support.hpp\"\n\n";
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out << "namespace readme_block_" << b << " {\nusing namespace velk_readme;\nvoid run() {\n";
    out << "#line " << blocks[b].first_line << ' ' << quoted(blocks[b].page) << '\n';
    int at = blocks[b].first_line;
    for (const auto& text : blocks[b].lines) {
      const auto comment = comment_at(text);
      const std::string code = comment == std::string::npos ? text : text.substr(0, comment);
      const std::string note = comment == std::string::npos ? "" : trimmed(text.substr(comment + 2));
      const bool statement = trimmed(code).ends_with(";");
      const auto cout = code.find("std::cout");
      if (statement && cout != std::string::npos && !note.empty()) {
        const bool clock = code.find("velk_clock::") != std::string::npos;
        out << "{ " << code.substr(0, cout) << "velk_readme::output()" << code.substr(cout + 9)
            << " velk_readme::expect_output(" << quoted(note) << ", " << (clock ? "true" : "false") << ", __FILE__, "
            << at << "); }\n";
      } else if (statement && note.find(" == ") != std::string::npos) {
        out << code;
        for (const auto& claim : claims(note)) {
          if (claim.find(" == ") == std::string::npos) continue;
          out << " velk_readme::expect(" << claim << ", " << quoted(claim) << ", __FILE__, " << at << ");";
        }
        out << '\n';
      } else {
        out << text << '\n';
      }
      ++at;
    }
    out << "}\n}  // namespace readme_block_" << b << "\n\n";
  }
  out << "int main() {\n";
  for (std::size_t b = 0; b < blocks.size(); ++b) out << "  readme_block_" << b << "::run();\n";
  for (const auto& [count, text] : table) {
    out << "  velk_readme::expect_text(velk::to_string(velk::Span{" << count << "U}), " << quoted(text) << ");\n";
  }
  out << "  return velk_readme::finish();\n}\n";

  std::ofstream file{argv[1]};
  file << out.str();
  return file.good() ? 0 : 1;
}
