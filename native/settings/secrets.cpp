/*
 * Builds the provider key map once. `load_secrets` reads the stored file, gathers the `.env`
 * candidates and wraps the process environment in a lookup function, then `resolve_keys` fills the
 * gaps in that order of preference. The `.env` text goes line by line through `parse_line`, which
 * picks one of three value readers by the first character; a line that fails is dropped without
 * affecting the others. UTF-8 is checked before text is trimmed by code point, since
 * `trim_unicode` relies on `decode` succeeding.
 */
#include "settings/secrets.hpp"

#include <cstdlib>
#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"

namespace vorn::secrets {

namespace {

// Decodes the code point at `at`, advancing it; nullopt on a malformed, overlong or surrogate sequence.
std::optional<char32_t> decode(std::string_view text, size_t& at) {
  // Bytes are read as unsigned because plain `char` may be signed, which would make bytes from
  // 0x80 up negative and break the comparisons below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The high bits of the lead byte give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
  // stray continuation byte such as 0x80 matches no pattern and gives 0.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  // The shift leaves just the payload bits of the lead: for length 2 the mask is 0x1F, so 0xC3
  // 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest code point that needs that many bytes. 0xC0 0xAF decodes to
  // 0x2F, below 0x80, and is refused as overlong.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  at += length;
  return cp;
}

bool valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (!decode(text, at)) return false;
  }
  return true;
}

// The Unicode White_Space property (a closed, stable set).
bool white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string trim_unicode(std::string_view text) {
  // `begin` at the text's size means no visible character was found yet. For a no-break space (two
  // bytes), "key" and a blank, begin becomes 2 and end 5; for white space alone begin stays past
  // end and the result is empty.
  size_t begin = text.size();
  size_t end = 0;
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    auto cp = decode(text, at);
    if (!cp) return std::string(text);  // callers pass validated text; be safe regardless
    if (!white_space(*cp)) {
      if (begin == text.size()) begin = start;
      end = at;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

// After a closing quote only blanks or a comment may follow.
bool only_comment(std::string_view rest) {
  rest = trim_blanks(rest);
  return rest.empty() || rest.front() == '#';
}

std::optional<std::string> double_quoted(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"') return only_comment(body.substr(i + 1)) ? std::optional(out) : std::nullopt;
    // Taking the next character here keeps an escaped quote from closing the value: `"a\"b"` gives
    // a"b. A backslash as the last character has nothing to escape and ends in the
    // no-closing-quote case.
    if (c == '\\' && i + 1 < body.size()) {
      char next = body[++i];
      switch (next) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case '"':
        case '\\':
          out.push_back(next);
          break;
        default:  // an unknown escape stays as written
          out.push_back('\\');
          out.push_back(next);
      }
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::string> single_quoted(std::string_view body) {
  // The first quote closes the value, as there is no escape for it; `'a\nb'` keeps its backslash
  // and n.
  size_t close = body.find('\'');
  if (close == std::string_view::npos || !only_comment(body.substr(close + 1))) return std::nullopt;
  return std::string(body.substr(0, close));
}

// A `#` starts a comment only after a blank, so `KEY=abc#def` keeps its `#`.
std::string unquoted(std::string_view raw) {
  // Starts at 1 because each `#` is judged by the character before it.
  for (size_t i = 1; i < raw.size(); ++i) {
    if (raw[i] == '#' && blank(raw[i - 1])) {
      raw = raw.substr(0, i);
      break;
    }
  }
  return std::string(trim_blanks(raw));
}

std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line) {
  // The carriage return of a CRLF line goes first: `blank` does not cover it, so it would hide
  // trailing blanks and make a closing quote look followed by text.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_blanks(line);
  if (line.empty() || line.front() == '#' || !valid_utf8(line)) return std::nullopt;
  // The blank after `export` is required, so `exported=1` and `export=1` keep their full names.
  // The size check guards the index.
  if (line.starts_with("export") && line.size() > 6 && blank(line[6])) line = trim_blanks(line.substr(6));
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view name = trim_blanks(line.substr(0, equals));
  if (!valid_name(name)) return std::nullopt;
  std::string_view raw = line.substr(equals + 1);
  std::string_view value = trim_blanks(raw);
  std::optional<std::string> parsed;
  if (value.starts_with('"')) {
    parsed = double_quoted(value.substr(1));
  } else if (value.starts_with('\'')) {
    parsed = single_quoted(value.substr(1));
  } else {
    // Takes `raw`, not the trimmed `value`: in `KEY= #note` the blank before `#` marks the comment
    // and gives an empty value, while `KEY=#note` keeps `#note`.
    parsed = unquoted(raw);
  }
  if (!parsed) return std::nullopt;
  return std::pair{std::string(name), std::move(*parsed)};
}

}  // namespace

KeyMap parse_secrets_file(const std::optional<std::string>& text) {
  if (!text) return {};
  auto parsed = jsonx::parse(*text);
  if (!parsed || !parsed->is_object()) return {};
  KeyMap keys;
  for (const auto& [id, value] : parsed->items()) {
    if (!value.is_string()) return {};
    // Ids outside `kProviders` are kept too, and `resolve_keys` passes them through.
    keys[id] = value.get<std::string>();
  }
  return keys;
}

std::map<std::string, std::string> parse_dotenv(std::string_view text) {
  // A UTF-8 byte order mark left in place would become part of the first name and make
  // `valid_name` refuse it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Without a final newline `end` is npos, and the substring takes all that remains.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (auto pair = parse_line(line)) values.insert_or_assign(std::move(pair->first), std::move(pair->second));
  }
  return values;
}

std::map<std::string, std::string> read_dotenv_files(const std::vector<std::filesystem::path>& candidates) {
  std::map<std::string, std::string> merged;
  for (const auto& path : candidates) {
    auto text = files::read(path);
    if (!text) continue;
    // An empty value counts as present: `KEY=` in the first file hides a filled `KEY` in the
    // second.
    merged.merge(parse_dotenv(*text));  // keeps names already present
  }
  return merged;
}

KeyMap resolve_keys(KeyMap stored, const EnvLookup& environment, const std::map<std::string, std::string>& dotenv) {
  for (const auto& provider : kProviders) {
    std::string id(provider.id);
    // An empty stored key counts as missing, yet its entry stays in the result when no candidate
    // fills it.
    if (auto it = stored.find(id); it != stored.end() && !it->second.empty()) continue;
    std::optional<std::string> candidate;
    // A variable with invalid UTF-8 falls through to the `.env` map, whereas a blank one is taken
    // as the candidate and stops the search.
    if (auto value = environment(provider.env); value && valid_utf8(*value)) {
      candidate = std::move(value);
    } else if (auto it = dotenv.find(std::string(provider.env)); it != dotenv.end()) {
      candidate = it->second;
    }
    if (!candidate) continue;
    std::string key = trim_unicode(*candidate);
    if (!key.empty()) stored[id] = std::move(key);
  }
  return stored;
}

std::shared_ptr<Secrets> load_secrets(const std::filesystem::path& config_dir) {
  auto secrets = std::make_shared<Secrets>();
  secrets->path = config_dir / "secrets.json";
  auto text = files::read(secrets->path);
  KeyMap stored = parse_secrets_file(text ? std::optional(std::move(*text)) : std::nullopt);

  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  // Without a working directory the list stays empty, and keys still come from the stored file and
  // the environment.
  if (!error) candidates = {cwd / ".env", cwd / ".." / ".env"};

  EnvLookup environment = [](std::string_view name) -> std::optional<std::string> {
    // `getenv` needs a terminated string, which a string_view does not promise; hence the
    // temporary copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  // Set without taking the lock, since no other thread can hold this object before it is returned.
  secrets->keys = resolve_keys(std::move(stored), environment, read_dotenv_files(candidates));
  return secrets;
}

}  // namespace vorn::secrets
