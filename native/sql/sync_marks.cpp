#include "sql/sync_marks.hpp"

#include <new>

namespace vorn::sql {

namespace {

std::string text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string();
}

// Ids are the pages' own text; the separator keeps ("a", "b\x1fc") apart from ("a\x1fb", "c").
std::string key_of(sqlite3_value** args) { return text_of(args[0]) + '\x1f' + text_of(args[1]); }

SyncMarks& self_of(sqlite3_context* context) { return *static_cast<SyncMarks*>(sqlite3_user_data(context)); }

}  // namespace

Status SyncMarks::install(sqlite3* db) {
  struct Function {
    const char* name;
    int arguments;
    int flags;
    void (*body)(sqlite3_context*, int, sqlite3_value**);
  };
  // Marking changes state, so only the pages' own statements may do it, never a trigger or view; the
  // triggers' question reads only.
  const Function functions[] = {
      {"sync_mark", 2, SQLITE_DIRECTONLY, &SyncMarks::mark},
      {"sync_unmark", 0, SQLITE_DIRECTONLY, &SyncMarks::unmark},
      {"sync_marked", 2, SQLITE_INNOCUOUS, &SyncMarks::marked},
  };
  for (const auto& f : functions) {
    int rc = sqlite3_create_function_v2(db, f.name, f.arguments, SQLITE_UTF8 | f.flags, this, f.body, nullptr, nullptr,
                                        nullptr);
    if (rc != SQLITE_OK) return fail(sqlite3_errmsg(db));
  }
  return ok();
}

// No exception may cross SQLite: running out of memory is answered as SQLite's own error.
void SyncMarks::mark(sqlite3_context* context, int, sqlite3_value** args) try {
  auto& self = self_of(context);
  self.marks_[self.page_].insert(key_of(args));
  sqlite3_result_null(context);
} catch (const std::bad_alloc&) {
  sqlite3_result_error_nomem(context);
}

void SyncMarks::unmark(sqlite3_context* context, int, sqlite3_value**) {
  auto& self = self_of(context);
  self.marks_.erase(self.page_);
  sqlite3_result_null(context);
}

void SyncMarks::marked(sqlite3_context* context, int, sqlite3_value** args) try {
  auto& self = self_of(context);
  auto found = self.marks_.find(self.page_);
  sqlite3_result_int(context, found != self.marks_.end() && found->second.contains(key_of(args)) ? 1 : 0);
} catch (const std::bad_alloc&) {
  sqlite3_result_error_nomem(context);
}

}  // namespace vorn::sql
