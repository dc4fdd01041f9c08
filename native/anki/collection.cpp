#include "anki/collection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/json.hpp"

namespace vorn::anki {

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

constexpr std::string_view kPlaceholder = "update to the latest Anki";
constexpr std::string_view kUnitSeparator = "\x1f";

// The first fault of a UTF-8 text, worded like the reader's conversion errors:
// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 3".
std::optional<std::string> utf8_fault(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  auto invalid = [&](size_t length) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(i);
  };
  auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char first = s[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                   : first >= 0xE0 && first <= 0xEF ? 3
                   : first >= 0xF0 && first <= 0xF4 ? 4
                                                    : 0;
    if (width == 0) return invalid(1);
    if (i + 1 >= n) return incomplete();
    const unsigned char second = s[i + 1];
    bool second_ok = false;
    switch (width) {
      case 2:
        second_ok = continuation(second);
        break;
      case 3:
        second_ok = first == 0xE0   ? second >= 0xA0 && second <= 0xBF
                    : first == 0xED ? second >= 0x80 && second <= 0x9F
                                    : continuation(second);
        break;
      default:
        second_ok = first == 0xF0   ? second >= 0x90 && second <= 0xBF
                    : first == 0xF4 ? second >= 0x80 && second <= 0x8F
                                    : continuation(second);
        break;
    }
    if (!second_ok) return invalid(1);
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if (!continuation(s[i + k])) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    default:
      return "Blob";
  }
}

// One prepared statement, read row by row with the column types checked.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      std::string message = sqlite3_errmsg(db);
      if (int offset = sqlite3_error_offset(db); offset >= 0)
        message += " in " + std::string(sql) + " at offset " + std::to_string(offset);
      return fail(std::move(message));
    }
    return Statement(db, raw);
  }

  // True for a row, false at the end.
  Result<bool> step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite3_errmsg(db_));
  }

  void bind_text(int index, std::string_view text) {
    sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

  Result<std::int64_t> integer(int index) {
    int type = sqlite3_column_type(stmt_.get(), index);
    if (type != SQLITE_INTEGER) return wrong_type(type, index);
    return sqlite3_column_int64(stmt_.get(), index);
  }

  // Valid only until the next step.
  Result<std::string_view> text(int index) {
    int type = sqlite3_column_type(stmt_.get(), index);
    if (type != SQLITE_TEXT) return wrong_type(type, index);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    std::string_view value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)));
    if (auto fault = utf8_fault(value))
      return fail("Conversion error from type Text at index: " + std::to_string(index) + ", " + *fault);
    return value;
  }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  std::unexpected<Error> wrong_type(int type, int index) {
    return fail("Invalid column type " + std::string(type_name(type)) + " at index: " + std::to_string(index) +
                ", name: " + sqlite3_column_name(stmt_.get(), index));
  }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StmtFinalize> stmt_;
};

enum class TableKind { Missing, Table, View, Virtual, Computed };

// What the schema says a name is. A failing lookup counts as missing: the statement that needs the
// table then reports the real fault.
TableKind table_kind(sqlite3* db, std::string_view name) {
  // SQLite resolves table names without regard to case, so the lookup does too.
  auto stmt = Statement::prepare(
      db, "SELECT type, rootpage FROM sqlite_master WHERE name=?1 COLLATE NOCASE AND type IN ('table','view')");
  if (!stmt) return TableKind::Missing;
  stmt->bind_text(1, name);
  auto row = stmt->step();
  if (!row || !*row) return TableKind::Missing;
  auto type = stmt->text(0);
  auto root = stmt->integer(1);
  if (!type) return TableKind::Missing;
  if (*type == "view") return TableKind::View;
  if (!root || *root <= 0) return TableKind::Virtual;
  // Generated columns (hidden 2 and 3) are computed as they are read, like a view.
  auto generated = Statement::prepare(db, "SELECT 1 FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3) LIMIT 1");
  if (!generated) return TableKind::Missing;
  generated->bind_text(1, name);
  auto found = generated->step();
  if (!found) return TableKind::Missing;
  return *found ? TableKind::Computed : TableKind::Table;
}

// Only ordinary tables count: a view, a virtual table or one with generated columns is ignored, as if absent.
bool has_table(sqlite3* db, std::string_view name) { return table_kind(db, name) == TableKind::Table; }

// The tables every collection must have are read only when they hold stored rows. A view or a
// computed column could make a small file cost unbounded time or memory, so it is refused with its own
// text rather than run.
Status require_stored_table(sqlite3* db, std::string_view name) {
  const std::string quoted = "`" + std::string(name) + "`";
  switch (table_kind(db, name)) {
    case TableKind::View:
      return fail("not an Anki collection: " + quoted + " is a view, not a table");
    case TableKind::Virtual:
      return fail("not an Anki collection: " + quoted + " is a virtual table");
    case TableKind::Computed:
      return fail("not an Anki collection: " + quoted + " has generated columns");
    default:
      return ok();
  }
}

// Newer collections declare name columns with this collation; without it their tables cannot be
// queried. None of the reader's statements compares or orders by those columns, so ASCII case folding
// with byte order beyond it is enough to give SQLite a consistent order.
int unicase_compare(void*, int left_size, const void* left, int right_size, const void* right) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  const int n = std::min(left_size, right_size);
  for (int i = 0; i < n; ++i) {
    unsigned char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
    unsigned char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return left_size == right_size ? 0 : left_size < right_size ? -1 : 1;
}

// SQLite takes the file as a URI so it can be marked immutable: no locks, no journal or WAL files
// beside it, whatever the header says.
std::string immutable_uri(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

Result<Db> open_collection(const std::string& path) {
  if (utf8_fault(path)) return fail("Invalid path: " + path);
  if (auto nul = path.find('\0'); nul != std::string::npos)
    return fail("nul byte found in provided data at position: " + std::to_string(nul));
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(immutable_uri(path).c_str(), &raw,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return fail(std::string(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)) + ": " + path);
  // The file comes from outside: its schema may not call functions with side effects, and nothing may
  // write through it, run its triggers or expand its views.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_create_collation_v2(db.get(), "unicase", SQLITE_UTF8, nullptr, unicase_compare, nullptr);
  return db;
}

struct NoteType {
  std::string name;
  std::vector<std::string> field_names;
};

using NoteTypes = std::unordered_map<std::int64_t, NoteType>;
using Decks = std::unordered_map<std::int64_t, std::string>;

std::string nested_deck_name(std::string_view stored) {
  std::string name;
  name.reserve(stored.size());
  for (char c : stored) {
    if (c == '\x1f')
      name += "::";
    else
      name += c;
  }
  return name;
}

// A legacy key: optional sign, then ASCII digits only, within range; anything else is id 0.
std::int64_t legacy_id(std::string_view key) {
  std::string_view digits = key;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

// The legacy documents: anything that is not JSON counts as an empty object.
json legacy_document(std::string_view text) {
  auto parsed = jsonx::parse(text);
  return parsed ? std::move(*parsed) : json::object();
}

std::int64_t legacy_ord(const json& field) {
  auto it = field.find("ord");
  if (it == field.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
  }
  return 0;
}

void read_legacy_models(std::string_view text, NoteTypes& note_types) {
  json models = legacy_document(text);
  if (!models.is_object()) return;
  for (const auto& [key, member] : models.items()) {  // std::map: ascending byte order of the keys
    NoteType type{"Note", {}};
    if (member.is_object()) {
      if (auto name = member.find("name"); name != member.end() && name->is_string())
        type.name = name->get<std::string>();
      if (auto flds = member.find("flds"); flds != member.end() && flds->is_array() && !flds->empty()) {
        std::vector<std::pair<std::int64_t, std::string>> fields;
        for (const auto& field : *flds) {
          std::int64_t ord = 0;
          std::string name;
          if (field.is_object()) {
            ord = legacy_ord(field);
            if (auto n = field.find("name"); n != field.end() && n->is_string()) name = n->get<std::string>();
          }
          fields.emplace_back(ord, std::move(name));
        }
        std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& field : fields) type.field_names.push_back(std::move(field.second));
      }
    }
    note_types[legacy_id(key)] = std::move(type);
  }
}

void read_legacy_decks(std::string_view text, Decks& decks) {
  json document = legacy_document(text);
  if (!document.is_object()) return;
  for (const auto& [key, member] : document.items()) {
    std::string name = "Default";
    if (member.is_object())
      if (auto n = member.find("name"); n != member.end() && n->is_string()) name = n->get<std::string>();
    decks[legacy_id(key)] = nested_deck_name(name);
  }
}

std::vector<std::string> split_fields(std::string_view flds) {
  std::vector<std::string> fields;
  for (;;) {
    auto cut = flds.find(kUnitSeparator);
    fields.emplace_back(flds.substr(0, cut));
    if (cut == std::string_view::npos) return fields;
    flds.remove_prefix(cut + 1);
  }
}

// Length in bytes of a White_Space character at the start of `s` (valid UTF-8), or 0.
size_t white_space_at(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  std::uint32_t cp = 0;
  if (c == 0xE1 || c == 0xE2 || c == 0xE3)
    cp = (std::uint32_t(c & 0x0F) << 12) | (std::uint32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
      cp == 0x3000)
    return 3;
  return 0;
}

std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> tags;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (size_t width = white_space_at(text.substr(i))) {
      if (i > start) tags.emplace_back(text.substr(start, i - start));
      i += width;
      start = i;
    } else {
      ++i;
    }
  }
  if (i > start) tags.emplace_back(text.substr(start, i - start));
  return tags;
}

std::vector<std::string> sorted_distinct(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<AnkiPackage> read_open_collection(sqlite3* db) {
  NoteTypes note_types;
  Decks decks;

  if (has_table(db, "notetypes") && has_table(db, "fields")) {
    auto types = VORN_TRY(Statement::prepare(db, "SELECT id, name FROM notetypes"));
    while (VORN_TRY(types.step())) {
      auto id = VORN_TRY(types.integer(0));
      auto name = VORN_TRY(types.text(1));
      note_types[id] = NoteType{std::string(name), {}};
    }
    auto fields = VORN_TRY(Statement::prepare(db, "SELECT ntid, name FROM fields ORDER BY ntid, ord"));
    while (VORN_TRY(fields.step())) {
      auto ntid = VORN_TRY(fields.integer(0));
      auto name = VORN_TRY(fields.text(1));
      if (auto it = note_types.find(ntid); it != note_types.end()) it->second.field_names.emplace_back(name);
    }
  }

  if (has_table(db, "decks")) {
    auto rows = VORN_TRY(Statement::prepare(db, "SELECT id, name FROM decks"));
    while (VORN_TRY(rows.step())) {
      auto id = VORN_TRY(rows.integer(0));
      auto name = VORN_TRY(rows.text(1));
      decks[id] = nested_deck_name(name);
    }
  }

  if (note_types.empty() || decks.empty()) {
    VORN_CHECK(require_stored_table(db, "col"));
    auto col = VORN_TRY(Statement::prepare(db, "SELECT models, decks FROM col LIMIT 1"));
    if (!VORN_TRY(col.step())) return fail("Query returned no rows");
    auto models_text = VORN_TRY(col.text(0));
    auto decks_text = VORN_TRY(col.text(1));
    if (note_types.empty()) read_legacy_models(models_text, note_types);
    if (decks.empty()) read_legacy_decks(decks_text, decks);
  }

  std::unordered_map<std::int64_t, std::int64_t> card_decks;
  VORN_CHECK(require_stored_table(db, "cards"));
  auto cards = VORN_TRY(Statement::prepare(db, "SELECT nid, did FROM cards ORDER BY ord"));
  while (VORN_TRY(cards.step())) {
    auto nid = VORN_TRY(cards.integer(0));
    auto did = VORN_TRY(cards.integer(1));
    card_decks.try_emplace(nid, did);
  }

  AnkiPackage package;
  std::vector<std::string> deck_names, model_names;
  VORN_CHECK(require_stored_table(db, "notes"));
  auto notes = VORN_TRY(Statement::prepare(db, "SELECT id, mid, flds, tags FROM notes ORDER BY id"));
  while (VORN_TRY(notes.step())) {
    AnkiNote note;
    note.id = VORN_TRY(notes.integer(0));
    auto mid = VORN_TRY(notes.integer(1));
    auto flds = VORN_TRY(notes.text(2));
    note.fields = split_fields(flds);
    auto tags = VORN_TRY(notes.text(3));
    note.tags = split_tags(tags);
    if (auto type = note_types.find(mid); type != note_types.end()) {
      note.model = type->second.name;
      note.field_names = type->second.field_names;
    } else {
      note.model = "Note";
    }
    note.deck = "Imported";
    if (auto card = card_decks.find(note.id); card != card_decks.end())
      if (auto deck = decks.find(card->second); deck != decks.end()) note.deck = deck->second;
    deck_names.push_back(note.deck);
    model_names.push_back(note.model);
    package.notes.push_back(std::move(note));
  }

  // A package exported for newer readers carries this one note in its legacy collection.
  if (package.notes.size() == 1) {
    const auto& fields = package.notes.front().fields;
    if (std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return contains_text(kPlaceholder, f); }))
      return fail("This package needs a newer reader (collection.anki21b missing)");
  }

  package.decks = sorted_distinct(std::move(deck_names));
  package.models = sorted_distinct(std::move(model_names));
  return package;
}

}  // namespace

bool contains_text(std::string_view pattern, std::string_view text) {
  return text.find(pattern) != std::string_view::npos;
}

Result<AnkiPackage> read_anki_collection(const std::string& path) {
  auto db = VORN_TRY(open_collection(path));
  return read_open_collection(db.get());  // the connection closes before the caller deletes the file
}

}  // namespace vorn::anki
