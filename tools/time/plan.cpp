// The plan of velk time's commands: the parameters' values, the commands
// expanded over them, and the command line's settings checked, each step
// apart so that plan() reads as the order they come in.
#include "plan.hpp"

#include "shown.hpp"

#include <velk/velk.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace velk_cli {
namespace {

// A decimal number with at most 9 decimals as an integer count of its last
// decimal: "-1.25" is {-125, 2}.  The one reader of the parameters'
// numbers: a scan's ends and step, and a list's values for the plots.
struct Decimal {
  std::int64_t units = 0;
  int decimals = 0;
  [[nodiscard]] double number() const {
    double x = static_cast<double>(units);
    for (int i = 0; i < decimals; ++i) x /= 10;
    return x;
  }
};

// Takes an optional minus, at least one digit, and optionally a point with one to nine digits
// after it. The digits on both sides are joined and read as one integer. "", "+5", ".5", "5." and
// "1e3" all give nullopt.
std::optional<Decimal> decimal_of(std::string_view text) {
  Decimal d;
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  std::string digits{text.substr(0, point)};
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    digits += fraction;
    d.decimals = static_cast<int>(fraction.size());
  }
  if (digits.empty() || text.starts_with('.') || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d.units);
  // Up to 2^53 a double holds every integer exactly, so the units read here convert to double
  // without rounding. Digits too many for 64 bits show in ec.
  if (ec != std::errc{} || p != digits.data() + digits.size() || d.units > (std::int64_t{1} << 53)) return std::nullopt;
  if (negative) d.units = -d.units;
  return d;
}

// Rewrites d's units for more decimals, never fewer: {5, 0} at 2 decimals is 500. The caller
// passes a count no smaller than d.decimals.
std::int64_t scaled(const Decimal& d, int decimals) {
  std::int64_t n = d.units;
  for (int i = d.decimals; i < decimals; ++i) n *= 10;
  return n;
}

std::string decimal_text(std::int64_t units, int decimals) {
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  if (decimals > 0) {
    // Zeros go in front until one digit is left before the point: 5 with 2 decimals becomes "005",
    // then "0.05".
    if (digits.size() <= static_cast<std::size_t>(decimals)) {
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

// Judges both the names a user defines and those unknown_parameter() finds, which therefore passes
// over "{}" and a shell's "{a,b}" as ordinary text. A brace in a name would blur where "{name}"
// ends.
bool good_name(std::string_view name) {
  return !name.empty() && name.find_first_of("{},") == std::string_view::npos;
}

constexpr std::size_t most_values = 100000;

// The first "{name}" in text, name being a parameter's name without
// spaces, or "".
std::string unknown_parameter(std::string_view text) {
  // The search resumes one past the brace just tried, not past its closing one, so an inner pair
  // is still found: in "{a {b}}" the first try is "a {b", which is no name, and the second is "b".
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) return "";
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (good_name(name) && name.find_first_of(" \t\n") == std::string_view::npos) return std::string{name};
  }
  return "";
}

// The groups of words between ":::", or "" and a message.
std::vector<std::vector<std::string>> groups_of(const std::vector<std::string>& command, std::string& error) {
  // Starting with one group means that a leading, trailing or doubled ":::", and a command with no
  // words at all, leaves an empty group for the check below to refuse.
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& w : command) {
    if (w == ":::") {
      groups.emplace_back();
    } else {
      groups.back().push_back(w);
    }
  }
  for (const auto& g : groups) {
    if (g.empty()) error = "an empty command: ':::' separates commands, each with at least its name";
  }
  return groups;
}

// A scan's values, FROM, FROM + step ... TO, in the most decimals any of
// the three has.
std::string scan_values(const std::string& name, const std::string& from_text, const std::string& to_text,
                        const std::optional<std::string>& step_text, Parameter_values& out) {
  if (!good_name(name)) return "not a parameter name: '" + shown(name) + "'";
  const auto from = decimal_of(from_text), to = decimal_of(to_text);
  const auto step = decimal_of(step_text.value_or("1"));
  if (!from || !to || !step) {
    // The default step "1" parses, so when the step is the one that failed, step_text holds a
    // value and can be dereferenced.
    const std::string& bad = !from ? from_text : !to ? to_text : *step_text;
    return "not a number for --parameter-scan: '" + shown(bad) + "'";
  }
  // Counting in integers of the finest decimal avoids the drift of adding fractions: 0 to 1 by
  // 0.25 runs 0, 25 ... 100 in hundredths, giving "0.00", "0.25" ... "1.00", with the end reached
  // exactly.
  const int decimals = std::max({from->decimals, to->decimals, step->decimals});
  const std::int64_t a = scaled(*from, decimals), b = scaled(*to, decimals), s = scaled(*step, decimals);
  if (s <= 0) return "--step must be more than 0";
  if (a > b) return "--parameter-scan " + shown(name) + ": " + shown(from_text) + " is past " + shown(to_text);
  out.name = name;
  // A TO that the step does not land on is left out: 1 to 10 by 4 gives 1, 5, 9. As a <= b here,
  // there is at least one value.
  for (std::int64_t v = a; v <= b; v += s) {
    // Tested before adding, so exactly most_values values pass and one more is refused.
    if (out.values.size() == most_values) {
      return "--parameter-scan " + shown(name) + " gives more than " + std::to_string(most_values) + " values";
    }
    out.values.push_back(decimal_text(v, decimals));
    out.numbers.push_back(Decimal{v, decimals}.number());
  }
  return "";
}

// Splits at each comma and keeps empty pieces: "a,,b" is three values and "" is one empty value. A
// list thus always has a value, which expanded() needs because it takes remainders by the number
// of values.
Parameter_values list_values(const std::string& name, std::string_view rest) {
  Parameter_values out{name, {}, {}};
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view value = rest.substr(0, comma);
    out.values.emplace_back(value);
    const auto d = decimal_of(value);
    out.numbers.push_back(d ? std::optional<double>{d->number()} : std::nullopt);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// What is wrong with the names (-n) and places (--output) for `groups`
// groups of words, or "".
std::string names_and_places_error(const Time_options& o, std::size_t groups) {
  if (o.command_names.size() > groups) {
    return std::to_string(o.command_names.size()) + " names (-n) for " + std::to_string(groups) +
           (groups == 1 ? " command" : " commands");
  }
  if (o.output.size() > 1 && o.output.size() != groups) {
    return std::to_string(o.output.size()) + " places (--output) for " + std::to_string(groups) +
           " commands: give one for all, or one for each";
  }
  for (const std::string& name : o.command_names) {
    if (name.empty()) return "an empty name (-n)";
  }
  for (const std::string& where : o.output) {
    if (where.empty()) return "--output needs null, pipe, inherit or a file";
  }
  return "";
}

// A "{name}" left in a command, where there are parameters, names one that
// none defines: a misspelling would otherwise be run as it stands.
std::string unknown_parameter_error(const std::vector<Planned>& commands) {
  for (const Planned& c : commands) {
    std::vector<std::string> texts = c.given;
    texts.insert(texts.end(), {c.prepare, c.setup, c.cleanup});
    for (const std::string& text : texts) {
      if (const std::string name = unknown_parameter(text); !name.empty()) {
        return "no parameter defines '{" + shown(name) + "}' in '" + shown(text) + "'";
      }
    }
  }
  return "";
}

// --timeout, --max-time, --threshold and --min-runs into p, or a message.
std::string settings_error(const Time_options& o, Plan& p) {
  for (const auto& [text, span, option] : {std::tuple{&o.timeout, &p.timeout_ns, "--timeout"},
                                           std::tuple{&o.max_time, &p.max_time_ns, "--max-time"}}) {
    if (text->empty()) continue;
    const std::optional<velk::Span> s = velk::Span::of_string(*text);
    if (!s || *s == velk::Span::zero) {
      return std::string{"not a span for "} + option + ": '" + shown(*text) + "' (such as 30s, 1.5min, 2h)";
    }
    *span = velk::Span::to_uint64_ns(*s);
  }
  std::string_view t = o.threshold;
  if (t.ends_with('%')) t.remove_suffix(1);
  const auto share = decimal_of(t);
  // -1 stands for text that is not a number, so that it fails the same range check as a negative
  // percentage. "5%" and "5" both end as a share of 0.05.
  const double percent = share ? share->number() : -1;
  if (!(percent >= 0 && percent <= 1000)) return "not a threshold: '" + shown(o.threshold) + "' (a percentage such as 5%)";
  p.threshold = percent / 100;
  if (o.min_runs && *o.min_runs > o.max_runs) {
    return "--min-runs " + std::to_string(*o.min_runs) + " is more than --max-runs " + std::to_string(o.max_runs);
  }
  p.min_runs = o.min_runs.value_or(std::min<std::uint64_t>(10, o.max_runs));
  return "";
}

Time_unit time_unit_of(const std::string& unit) {
  if (unit == "ns") return Time_unit::ns;
  if (unit == "us" || unit == "μs") return Time_unit::us;
  if (unit == "ms") return Time_unit::ms;
  if (unit == "s") return Time_unit::s;
  return Time_unit::automatic;
}

}  // namespace

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    if (!w.empty() && w.find_first_of(" \t\n'\"\\") == std::string::npos) {
      out += w;
      continue;
    }
    out += '\'';
    for (const char c : w) {
      if (c == '\'') {
        // A single quote cannot stand inside single quotes, so the quoting is closed, the quote
        // escaped and the quoting reopened: it's becomes 'it'\''s'.
        out += "'\\''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

// Goes through text once, left to right. A value put in is not searched again, so one that itself
// holds "{b}" keeps it, and a brace that opens no known name is copied like other characters.
std::string substituted(std::string_view text, const std::vector<Parameter>& parameters) {
  if (parameters.empty()) return std::string{text};
  std::string out;
  while (!text.empty()) {
    bool replaced = false;
    if (text.front() == '{') {
      for (const Parameter& p : parameters) {
        // The length is tested first because the closing brace is read by index: for the name "n",
        // at least three characters must be left.
        if (text.size() >= p.name.size() + 2 && text.substr(1, p.name.size()) == p.name &&
            text[p.name.size() + 1] == '}') {
          out += p.value;
          text.remove_prefix(p.name.size() + 2);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

Parameters parameters_of(const Time_options& o) {
  Parameters out;
  if (o.step && o.scans.empty()) {
    out.error = "--step is the step of --parameter-scan, which is not given";
    return out;
  }
  // Scans go in before lists, so their parameters vary more slowly in expanded(). The one --step
  // serves every scan.
  for (const auto& [name, from, to] : o.scans) {
    Parameter_values values;
    out.error = scan_values(name, from, to, o.step, values);
    if (!out.error.empty()) return out;
    out.parameters.push_back(std::move(values));
  }
  for (const auto& [name, list] : o.lists) {
    if (!good_name(name)) {
      out.error = "not a parameter name: '" + shown(name) + "'";
      return out;
    }
    out.parameters.push_back(list_values(name, list));
  }
  const auto& ps = out.parameters;
  // Scans and lists are checked together: with a name given twice, substituted() would use the
  // first one's value alone, while the second still multiplied the commands.
  for (std::size_t i = 0; i < ps.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (ps[i].name == ps[j].name) {
        out.error = "the parameter '" + shown(ps[i].name) + "' is given twice";
        return out;
      }
    }
  }
  return out;
}

std::vector<Planned> expanded(const Time_options& o, const std::vector<std::vector<std::string>>& groups,
                              const std::vector<Parameter_values>& parameters) {
  // Starts at 1 so that without parameters each group still gives one command. plan() has bounded
  // the product before it calls this.
  std::size_t combinations = 1;
  for (const Parameter_values& p : parameters) combinations *= p.values.size();
  std::vector<Planned> out;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (std::size_t c = 0; c < combinations; ++c) {
      Planned one;
      one.group = group;
      // The combination's index as digits, the last parameter varying fastest.
      std::size_t rest = c;
      std::vector<Parameter> values(parameters.size());
      // With 2 and 3 values, c = 4 gives the last parameter 4 % 3 = 1 and leaves 4 / 3 = 1, then
      // the first 1 % 2 = 1: the second value of both.
      for (std::size_t i = parameters.size(); i-- > 0;) {
        const Parameter_values& p = parameters[i];
        const std::size_t k = rest % p.values.size();
        values[i] = {p.name, p.values[k], p.numbers[k]};
        rest /= p.values.size();
      }
      for (const std::string& w : groups[group]) one.given.push_back(substituted(w, values));
      one.name = joined(one.given);
      if (o.shell) {
        // The words as a shell reads them: joined by spaces, as they are.
        std::string script;
        for (const std::string& w : one.given) script += (script.empty() ? "" : " ") + w;
        one.words = {shell_path, "-c", script};
        one.name = script;
      } else {
        one.words = one.given;
      }
      // Set last, so that a name from -n replaces the joined words and the shell script alike.
      if (group < o.command_names.size()) one.name = substituted(o.command_names[group], values);
      one.prepare = substituted(o.prepare, values);
      one.conclude = substituted(o.conclude, values);
      one.setup = substituted(o.setup, values);
      one.cleanup = substituted(o.cleanup, values);
      one.parameters = std::move(values);
      out.push_back(std::move(one));
    }
  }
  return out;
}

// Stops at the first error, and the order matters: the groups and parameters must be sound before
// they are multiplied, and the places counted before they are indexed. Callers test error first,
// as settings_error() runs last and can set it with the commands already filled in.
Plan plan(const Time_options& o) {
  Plan p;
  const auto groups = groups_of(o.command, p.error);
  if (!p.error.empty()) return p;
  Parameters parameters = parameters_of(o);
  if (!parameters.error.empty()) {
    p.error = std::move(parameters.error);
    return p;
  }
  std::size_t combinations = 1;
  for (const Parameter_values& v : parameters.parameters) {
    combinations *= v.values.size();
    // Tested after each factor, so the product is stopped before it can grow far: 300 and 200
    // values make 60000 combinations, which pass for one group but not for two.
    if (combinations * groups.size() > most_values) {
      p.error = "the parameters give more than " + std::to_string(most_values) + " commands";
      return p;
    }
  }
  if (p.error = names_and_places_error(o, groups.size()); !p.error.empty()) return p;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // --show-output's flag wins over any --output. A single place serves all groups; otherwise
    // there is one for each group, as names_and_places_error() has just made sure, so g is in
    // range.
    p.output.push_back(o.show_output      ? Output_policy{Output_policy::Where::inherit, {}}
                       : o.output.empty() ? Output_policy{}
                                          : *output_policy_of(o.output[o.output.size() == 1 ? 0 : g]));
  }
  p.time_unit = time_unit_of(o.time_unit);
  p.commands = expanded(o, groups, parameters.parameters);
  // Without parameters, braces are the command's own: the "{print}" of an awk program would
  // otherwise be refused as an unknown parameter.
  if (!parameters.parameters.empty()) {
    if (p.error = unknown_parameter_error(p.commands); !p.error.empty()) {
      p.commands.clear();
      return p;
    }
  }
  p.error = settings_error(o, p);
  return p;
}

}  // namespace velk_cli
