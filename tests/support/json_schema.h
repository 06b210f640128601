// The program's JSON lines held to docs/zarnxu-json.schema.json: a validator of the part of
// JSON Schema that file uses. A keyword it does not know is an error, never passed over, so
// a schema that grows beyond it cannot pass by being half read.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

namespace testing_support {

// Walks a schema and a JSON value side by side and returns the first mismatch as text, or "" for
// none. The public check() starts at the root with the path "$"; the private one calls itself for
// subschemas and extends the path for members, as in "$.a.b". A mismatch is returned, whereas a
// schema construct it can't handle throws. root_ must hold the whole document, since references
// are looked up there.
class JsonSchema {
 public:
  // The schema of the program's JSON lines, from the source tree.
  static JsonSchema program() {
    std::ifstream in(ZARNXU_SOURCE_DIR "/docs/zarnxu-json.schema.json");
    return JsonSchema(nlohmann::json::parse(in));
  }
  explicit JsonSchema(nlohmann::json schema) : root_(std::move(schema)) {}

  // "" when `value` is valid, else the first reason, with where it was found.
  std::string check(const nlohmann::json& value) const { return check(root_, value, "$"); }
  // The same for one line of text, which must be JSON first.
  std::string check_line(const std::string& line) const {
    // The false turns parse exceptions off, so bad text becomes a discarded value and is reported
    // as a reason.
    const nlohmann::json v = nlohmann::json::parse(line, nullptr, false);
    if (v.is_discarded()) return "not JSON: " + line;
    return check(v);
  }

 private:
  static bool is_type(const std::string& type, const nlohmann::json& v) {
    if (type == "object") return v.is_object();
    if (type == "string") return v.is_string();
    // 5 passes as both "integer" and "number", but 5.0 is stored as floating point and passes only
    // as "number".
    if (type == "integer") return v.is_number_integer();
    if (type == "number") return v.is_number();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    if (type == "array") return v.is_array();
    return false;
  }

  const nlohmann::json& resolve(const std::string& ref) const {
    static const std::string kDefs = "#/$defs/";
    if (ref.rfind(kDefs, 0) != 0) throw std::runtime_error("unsupported $ref " + ref);
    // The rest of the reference is one key, not a path: "#/$defs/a" looks up "a". An absent name
    // makes at() throw.
    return root_.at("$defs").at(ref.substr(kDefs.size()));
  }

  std::string check(const nlohmann::json& s, const nlohmann::json& v, const std::string& at) const {
    static const std::set<std::string> kAnnotations = {"$schema", "$id", "$defs", "title",
                                                       "description"};
    // nlohmann::json iterates an object's keys in sorted order, so the reason returned first
    // follows the keywords' names, not their order in the schema file.
    for (const auto& [key, rule] : s.items()) {
      std::string why;
      if (kAnnotations.count(key) != 0) {
        continue;
      } else if (key == "$ref") {
        why = check(resolve(rule.get<std::string>()), v, at);
      } else if (key == "type") {
        bool ok = false;
        if (rule.is_string()) ok = is_type(rule.get<std::string>(), v);
        // For a single type name this loops over an empty array and leaves `ok` as set above.
        for (const auto& t : rule.is_array() ? rule : nlohmann::json::array())
          ok = ok || is_type(t.get<std::string>(), v);
        if (!ok) why = at + ": " + v.dump() + " is not of type " + rule.dump();
      } else if (key == "enum") {
        bool ok = false;
        for (const auto& e : rule) ok = ok || e == v;
        if (!ok) why = at + ": " + v.dump() + " is none of " + rule.dump();
      } else if (key == "const") {
        if (rule != v) why = at + ": " + v.dump() + " is not " + rule.dump();
      } else if (key == "minimum") {
        // A value that is not a number passes here; rejecting it is up to "type". "pattern" treats
        // non-strings the same way.
        if (v.is_number() && v.get<double>() < rule.get<double>())
          why = at + ": " + v.dump() + " is below " + rule.dump();
      } else if (key == "pattern") {
        // regex_search accepts a match anywhere, so a pattern needs its own ^ and $ to bind the
        // whole string.
        if (v.is_string() &&
            !std::regex_search(v.get<std::string>(), std::regex(rule.get<std::string>())))
          why = at + ": " + v.dump() + " does not match " + rule.dump();
      } else if (key == "required") {
        for (const auto& name : rule)
          if (v.is_object() && !v.contains(name.get<std::string>()))
            why = at + ": lacks " + name.dump();
      } else if (key == "properties") {
        if (v.is_object())
          for (const auto& [name, sub] : rule.items())
            if (v.contains(name) && why.empty()) why = check(sub, v.at(name), at + "." + name);
      } else if (key == "additionalProperties") {
        if (!rule.is_boolean() || rule.get<bool>()) throw std::runtime_error("unsupported " + key);
        // Only "properties" of this same schema object counts; members declared through a $ref or
        // an allOf branch are still refused.
        if (v.is_object())
          for (const auto& [name, member] : v.items())
            if (!s.contains("properties") || !s.at("properties").contains(name))
              why = at + ": member " + name + " is not in the schema";
      } else if (key == "oneOf") {
        int matched = 0;
        std::string reasons;
        // Goes on after a match, because a second match makes the value invalid too.
        for (const auto& sub : rule) {
          const std::string r = check(sub, v, at);
          if (r.empty()) ++matched;
          reasons += (reasons.empty() ? "" : "; ") + r;
        }
        if (matched != 1)
          why = matched == 0 ? at + ": none of oneOf: " + reasons : at + ": more than one of oneOf";
      } else if (key == "allOf") {
        for (const auto& sub : rule)
          if (why.empty()) why = check(sub, v, at);
      } else if (key == "if") {
        // A failing "if" is no mismatch: its reason is dropped and "then" is not applied.
        if (check(rule, v, at).empty() && s.contains("then")) why = check(s.at("then"), v, at);
      } else if (key == "then") {
        continue;  // with its "if"
      } else {
        // Has to throw: a returned reason would pass for an ordinary non-match inside "oneOf" or
        // "if" and be lost.
        throw std::runtime_error("the validator does not know the keyword " + key);
      }
      if (!why.empty()) return why;
    }
    return "";
  }

  nlohmann::json root_;
};

}  // namespace testing_support
