/*
 * Turns a read package into the JSON text the import pages get, appended piece by piece to one
 * string. Lists go through append_strings, and each text in them, like each model and deck name,
 * through append_string, so quoting is decided in one place. Building the text directly keeps the
 * member order, which vorn::json would sort.
 */
#include "anki/package.hpp"

namespace vorn::anki {

namespace {

// Only quote, backslash and control characters are escaped; the reader has already checked the UTF-8.
// Runs of plain bytes are copied whole.
void append_string(std::string& out, const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Start of the run not yet copied. For a"b the quote at 1 copies "a" and moves this to 2; the
  // append after the loop copies "b".
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    append_string(out, list[i]);
  }
  out += ']';
}

}  // namespace

std::string package_json(const AnkiPackage& package) {
  std::string out = "{\"notes\":[";
  for (size_t i = 0; i < package.notes.size(); ++i) {
    const AnkiNote& note = package.notes[i];
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(note.id) + ",\"model\":";
    append_string(out, note.model);
    out += ",\"deck\":";
    append_string(out, note.deck);
    out += ",\"fieldNames\":";
    append_strings(out, note.field_names);
    out += ",\"fields\":";
    append_strings(out, note.fields);
    out += ",\"tags\":";
    append_strings(out, note.tags);
    out += '}';
  }
  out += "],\"decks\":";
  append_strings(out, package.decks);
  out += ",\"models\":";
  append_strings(out, package.models);
  out += '}';
  return out;
}

}  // namespace vorn::anki
