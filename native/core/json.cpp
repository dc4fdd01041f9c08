/*
 * Turns nlohmann JSON's parse exceptions into Result errors and adds duplicate-member detection,
 * tolerant output, float and error wording, and pointer lookup. Both duplicate checks drive the
 * same stack-based finder: parse_strict feeds it from the callback of a parse that builds a value,
 * first_duplicate from SAX events that build nothing. No state outlives a call.
 */
#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace vorn::jsonx {

Result<json> parse(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

namespace {

// Follows the parse one object at a time and remembers where the first repeated member was.
struct DuplicateFinder {
  // Arrays get a frame as well as objects, so that each closing event pops the frame its own
  // opening pushed.
  struct Frame {
    bool object;
    std::set<std::string> seen;
    // Stays set while the member's value is parsed, so an outer frame still names the step that
    // leads to the inner one.
    std::string key;  // the member being parsed
  };
  std::vector<Frame> frames;
  std::optional<std::vector<std::string>> found;

  void open(bool object) { frames.push_back({object, {}, {}}); }
  void close() {
    if (!frames.empty()) frames.pop_back();
  }
  void member(std::string key) {
    if (frames.empty()) return;
    // Later repeats leave `found` alone. In {"a":{"b":1,"b":2}} the second b finds the outer frame
    // holding a, which gives the path a, b.
    if (!frames.back().seen.insert(key).second && !found) {
      found.emplace();
      // Stops before the innermost frame, whose key still names the previous member; the repeated
      // name is appended after the loop.
      for (size_t i = 0; i + 1 < frames.size(); ++i)
        if (frames[i].object) found->push_back(frames[i].key);
      found->push_back(key);
    }
    frames.back().key = std::move(key);
  }

  // As the callback of a parse that builds the value.
  bool on_event(json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open(true);
        break;
      case json::parse_event_t::array_start:
        open(false);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        close();
        break;
      case json::parse_event_t::key:
        member(parsed.get<std::string>());
        break;
      default:
        break;
    }
    // False would tell the parser to discard the value just reported, so every event keeps it.
    return true;
  }
};

// As the events of a parse that builds nothing, for a caller that only wants the finder's answer.
struct DuplicateEvents {
  // Borrowed: the finder must outlive the parse. Each handler returns true to let the parse go on.
  DuplicateFinder& finder;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    finder.open(true);
    return true;
  }
  bool end_object() {
    finder.close();
    return true;
  }
  bool start_array(std::size_t) {
    finder.open(false);
    return true;
  }
  bool end_array() {
    finder.close();
    return true;
  }
  bool key(json::string_t& name) {
    finder.member(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::optional<std::vector<std::string>> first_duplicate(std::string_view text) {
  DuplicateFinder finder;
  DuplicateEvents events{finder};
  // A syntax error wins over a repeat already seen: {"a":1,"a":2 without its closing brace gives
  // nullopt.
  if (!json::sax_parse(text.begin(), text.end(), &events)) return std::nullopt;
  return finder.found;
}

Result<json> parse_strict(std::string_view text) {
  DuplicateFinder finder;
  try {
    json value = json::parse(text.begin(), text.end(), [&](int, json::parse_event_t event, json& parsed) {
      return finder.on_event(event, parsed);
    });
    // Checked once the whole text has parsed, so a syntax error anywhere is reported in preference
    // to a duplicate. Only the last path element, the repeated name, goes into the message.
    if (finder.found) return fail("duplicate field `" + finder.found->back() + "`");
    return value;
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string pretty(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

namespace {

// A template so that a float is shortened as a float: 0.1f gives 0.1, whereas widening it to
// double first would print 0.10000000149011612.
template <class F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Ample for the shortest form: a double needs at most 24 characters, as in
  // -2.2250738585072014e-308.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // Keeps whole values recognisable as floats: 1 becomes 1.0, while 1e+30 already has an exponent
  // and stays.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace

void append_float(std::string& out, double value) { append_shortest(out, value); }
void append_float(std::string& out, float value) { append_shortest(out, value); }

static std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Unsigned is handled apart from signed because values above the int64 maximum would not
    // survive the signed conversion.
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      // Goes through the replacing dump, so a string with invalid UTF-8 cannot make the error
      // message itself throw.
      return "string " + dump(v);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string mismatch(const json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

// One left-to-right pass, so decoded output is not decoded again: ~01 becomes ~1, not a slash. A
// tilde before any other character is copied as it is.
static std::string unescape(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out.push_back(token[i + 1] == '0' ? '~' : '/');
      ++i;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

// The result points into `document` and is valid only as long as that value lives and is not
// restructured. For {"a":[5,6]}, /a/1 steps to the array and then to 6.
const json* find(const json& document, std::string_view pointer) {
  if (pointer.empty()) return &document;
  if (pointer.front() != '/') return nullptr;
  const json* at = &document;
  size_t pos = 1;
  while (true) {
    size_t next = pointer.find('/', pos);
    std::string_view raw = pointer.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    // Unescaped only after splitting at slashes, so a ~1 inside a member name does not start a new
    // step.
    std::string token = unescape(raw);
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // An index has one spelling: 0 is accepted, 01 is not.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      size_t index = 0;
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // The end check refuses trailing characters such as 1x, and the error check refuses signs,
      // non-digits and numbers too large for size_t.
      if (ec != std::errc() || end != token.data() + token.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (next == std::string_view::npos) return at;
    pos = next + 1;
  }
}

}  // namespace vorn::jsonx
