// The part of JSON Schema that velk time's report schema uses ($ref within
// the file, type, enum, required, properties, additionalProperties, items,
// minimum, maximum), checked against a document: every place where the
// document breaks it, as "/results/0/real: q3 is required".
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velk_test {

// Keeps its own copy of the schema and walks it side by side with the document. Recursive calls to
// check() append to one list, so a single call to errors() reports breaks in document order
// instead of stopping at the first.
class Schema_check {
 public:
  explicit Schema_check(nlohmann::json schema) : root_(std::move(schema)) {}

  [[nodiscard]] std::vector<std::string> errors(const nlohmann::json& doc) const {
    std::vector<std::string> out;
    check(root_, doc, "", out);
    return out;
  }

 private:
  static bool is_type(const nlohmann::json& v, const std::string& type) {
    if (type == "object") return v.is_object();
    if (type == "array") return v.is_array();
    if (type == "string") return v.is_string();
    // nlohmann counts unsigned values as integers too, but a number written as 2.0 is stored as a
    // float and does not pass.
    if (type == "integer") return v.is_number_integer();
    if (type == "number") return v.is_number();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    return false;
  }

  // Follows one reference: "#/a/b" loses its '#' and the rest is looked up from the root as a JSON
  // pointer. Keywords beside "$ref" are ignored, and at() throws if the target is missing.
  const nlohmann::json& resolved(const nlohmann::json& schema) const {
    if (!schema.contains("$ref")) return schema;
    const std::string ref = schema["$ref"].get<std::string>();
    return root_.at(nlohmann::json::json_pointer{ref.substr(1)});
  }

  // `at` is the path to `v` so far, empty for the whole document, and grows by "/key" or "/index"
  // with each step down.
  void check(const nlohmann::json& s0, const nlohmann::json& v, const std::string& at,
             std::vector<std::string>& out) const {
    const nlohmann::json& s = resolved(s0);
    if (s.contains("type")) {
      bool ok = false;
      if (s["type"].is_string()) {
        ok = is_type(v, s["type"].get<std::string>());
      } else {
        // A list of types is met when one of them fits.
        for (const auto& t : s["type"]) ok |= is_type(v, t.get<std::string>());
      }
      if (!ok) {
        out.push_back(at + ": " + v.dump() + " is not of type " + s["type"].dump());
        // The later checks would only add follow-on errors about a value of the wrong kind.
        return;
      }
    }
    if (s.contains("enum") && std::find(s["enum"].begin(), s["enum"].end(), v) == s["enum"].end()) {
      out.push_back(at + ": " + v.dump() + " is not one of " + s["enum"].dump());
    }
    if (v.is_number() && s.contains("minimum") && v.get<double>() < s["minimum"].get<double>()) {
      out.push_back(at + ": " + v.dump() + " is below the minimum");
    }
    if (v.is_number() && s.contains("maximum") && v.get<double>() > s["maximum"].get<double>()) {
      out.push_back(at + ": " + v.dump() + " is above the maximum");
    }
    if (v.is_object()) {
      if (s.contains("required")) {
        for (const auto& name : s["required"]) {
          if (!v.contains(name.get<std::string>())) out.push_back(at + ": " + name.get<std::string>() + " is required");
        }
      }
      // A key listed under "properties" is checked by its own schema. Any other falls to
      // "additionalProperties": false reports it, an object checks it, and true or no such keyword
      // accepts it.
      for (const auto& [key, value] : v.items()) {
        if (s.contains("properties") && s["properties"].contains(key)) {
          check(s["properties"][key], value, at + "/" + key, out);
        } else if (s.contains("additionalProperties")) {
          const auto& extra = s["additionalProperties"];
          if (extra.is_boolean() && !extra.get<bool>()) {
            out.push_back(at + ": " + key + " is not in the schema");
          } else if (extra.is_object()) {
            check(extra, value, at + "/" + key, out);
          }
        }
      }
    }
    if (v.is_array() && s.contains("items")) {
      for (std::size_t i = 0; i < v.size(); ++i) check(s["items"], v[i], at + "/" + std::to_string(i), out);
    }
  }

  nlohmann::json root_;
};

}  // namespace velk_test
