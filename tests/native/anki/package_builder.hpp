#pragma once
// Builds Anki collections and packages the way the program meets them: SQLite files in the legacy and
// the newer layout, zstd-compressed members, zip archives written with libzip. Shared by the tests and
// the benchmark.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../support/temp_folder.hpp"
#include <vector>

namespace vorn::anki::testing {

namespace fs = std::filesystem;

using TempDir = ::vorn::testing::TempFolder;

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Anki declares name columns with this collation; the builder needs it to create such tables at all.
inline int builder_unicase(void*, int n1, const void* a, int n2, const void* b) {
  int r = std::memcmp(a, b, static_cast<size_t>(std::min(n1, n2)));
  return r != 0 ? r : n1 - n2;
}

class Database {
 public:
  explicit Database(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create " + file.string());
    sqlite3_create_collation(db_, "unicase", SQLITE_UTF8, nullptr, builder_unicase);
    exec("PRAGMA synchronous=OFF");  // scratch files: no need to wait for the disk
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Database& exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQL failed: " + text + " in " + std::string(sql));
    }
    return *this;
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The legacy layout: note types and decks as JSON documents in `col`. No NOT NULL constraints, so the
// tests can store the NULLs and wrong types that real damaged files hold.
inline constexpr std::string_view kLegacySchema = R"(
CREATE TABLE col (id integer primary key, crt integer, mod integer, ver integer, models text, decks text);
CREATE TABLE notes (id integer primary key, guid text, mid integer, mod integer, flds text, tags text);
CREATE TABLE cards (id integer primary key, nid integer, did integer, ord integer);
)";

// The newer layout adds these tables beside the legacy ones; `col` keeps its row with empty documents.
inline constexpr std::string_view kNewerTables = R"(
CREATE TABLE notetypes (id integer not null primary key, name text not null collate unicase, mtime_secs integer, usn integer, config blob);
CREATE UNIQUE INDEX idx_notetypes_name ON notetypes (name);
CREATE TABLE fields (ntid integer not null, ord integer not null, name text not null collate unicase, config blob, primary key (ntid, ord)) without rowid;
CREATE UNIQUE INDEX idx_fields_name_ntid ON fields (name, ntid);
CREATE TABLE decks (id integer primary key not null, name text not null collate unicase, mtime_secs integer, usn integer, common blob, kind blob);
CREATE UNIQUE INDEX idx_decks_name ON decks (name);
)";

inline std::string zstd_compress(std::string_view bytes, int level = 3) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

struct ZipEntry {
  std::string name;
  std::string bytes;
  zip_int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

inline void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    // libzip reads the buffer at zip_close, so the entries must outlive the archive (they do).
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
    if (entry.encrypted) zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close failed: " + text);
  }
}

// A newer-layout collection of `notes` notes over 3 note types and 5 nested decks, two cards per note,
// the way Anki stores them: the levels of a deck name joined by U+001F.
inline void build_newer_collection(const fs::path& file, int notes) {
  Database db(file);
  db.exec(kLegacySchema).exec(kNewerTables);
  db.exec("BEGIN");
  db.exec("INSERT INTO col VALUES (1, 0, 0, 18, '', '')");
  for (int t = 0; t < 3; ++t) {
    db.exec("INSERT INTO notetypes (id, name) VALUES (" + std::to_string(1000 + t) + ", 'Type " + std::to_string(t) +
            "')");
    const char* names[] = {"Word", "Meaning", "Reading", "Example"};
    for (int f = 0; f < 4; ++f)
      db.exec("INSERT INTO fields (ntid, ord, name) VALUES (" + std::to_string(1000 + t) + ", " + std::to_string(f) +
              ", '" + names[f] + "')");
  }
  for (int d = 0; d < 5; ++d)
    db.exec("INSERT INTO decks (id, name) VALUES (" + std::to_string(2000 + d) + ", 'Japanese' || char(31) || 'Level " +
            std::to_string(d) + "')");
  sqlite3_stmt* note = nullptr;
  sqlite3_stmt* card = nullptr;
  sqlite3_prepare_v2(db.get(), "INSERT INTO notes (id, guid, mid, mod, flds, tags) VALUES (?1, ?2, ?3, 0, ?4, ?5)", -1,
                     &note, nullptr);
  sqlite3_prepare_v2(db.get(), "INSERT INTO cards (id, nid, did, ord) VALUES (?1, ?2, ?3, ?4)", -1, &card, nullptr);
  for (int i = 0; i < notes; ++i) {
    const std::int64_t id = 1'700'000'000'000 + i;
    std::string flds = "単語" + std::to_string(i) + "\x1f<b>meaning</b> number " + std::to_string(i) +
                       " &amp; more\x1fたんご\x1f" + "An example sentence with [sound:w" + std::to_string(i) + ".mp3]";
    std::string tags = " jlpt::n" + std::to_string(i % 5 + 1) + " vocab ";
    std::string guid = "g" + std::to_string(i);
    sqlite3_bind_int64(note, 1, id);
    sqlite3_bind_text(note, 2, guid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(note, 3, 1000 + i % 3);
    sqlite3_bind_text(note, 4, flds.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(note, 5, tags.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(note);
    sqlite3_reset(note);
    for (int ord = 0; ord < 2; ++ord) {
      sqlite3_bind_int64(card, 1, id * 2 + ord);
      sqlite3_bind_int64(card, 2, id);
      sqlite3_bind_int64(card, 3, 2000 + (i + ord) % 5);
      sqlite3_bind_int64(card, 4, ord);
      sqlite3_step(card);
      sqlite3_reset(card);
    }
  }
  sqlite3_finalize(note);
  sqlite3_finalize(card);
  db.exec("COMMIT");
}

}  // namespace vorn::anki::testing
