/*
 * Builds packages on the spot and checks what the package reader makes of them, whether given a
 * path or the bytes. Most tests follow one path: collection() makes a small SQLite database around
 * a marker, the builder compresses and zips it, and error_of() turns the reader's answer into
 * "<read: marker>" or the error text. The fixture points TMPDIR at an empty folder before each
 * test and checks afterwards that it is empty again. The cases cover the choice of member, files
 * that are no archive, size limits, the private temporary folder and complete packages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "anki/package_file.hpp"
#include "anki/private_temp.hpp"
#include "package_builder.hpp"

namespace vorn::anki {
namespace {

namespace fs = std::filesystem;

using testing::Database;
using ::testing::ElementsAre;
using testing::TempDir;
using testing::ZipEntry;

// Every test runs with TMPDIR pointing at a folder of its own, which must be empty again afterwards:
// whatever the outcome, a call leaves no temporary file or folder behind.
class AnkiPackageFile : public ::testing::Test {
 protected:
  // The tests' own files go into the work and packages folders and never into the TMPDIR folder,
  // so whatever is found there at the end was left by the code under test. The environment belongs
  // to the whole process, so these tests must not run side by side in threads of one process.
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(packages_);
    // Copied into a string, since the pointer may not survive the setenv below. The optional keeps
    // an unset variable apart from one set to an empty value.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // Runs after the test body's locals are gone, and also after a failed assertion or a skip, so
  // the environment is put back and the folder checked in those cases too.
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    // Gathers the names first, so that a failure lists what was left and not just that something
    // was.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp_)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::IsEmpty()) << "temporary files left behind";
  }

  // A legacy collection of one note whose first field is `marker`, so a test can tell which member was read.
  std::string collection(std::string_view marker, std::string_view extra_sql = "") {
    // The counter gives every database a new file; opening an old one again would fail at CREATE
    // TABLE. The marker is put between single quotes as it is, so it must not contain one. The
    // note's type 5 and the card's deck 1 match the keys of the JSON documents, which is how the
    // reader can name them.
    auto file = work_ / ("c" + std::to_string(++count_) + ".db");
    Database db(file);
    db.exec(testing::kLegacySchema)
        .exec(
            R"(INSERT INTO col (id, models, decks) VALUES (1, '{"5": {"name": "Basic", "flds": [{"name": "Front", "ord": 0}]}}', '{"1": {"name": "Deck"}}');)")
        .exec("INSERT INTO notes (id, mid, flds, tags) VALUES (1, 5, '" + std::string(marker) + "', '');")
        .exec("INSERT INTO cards (id, nid, did, ord) VALUES (1, 1, 1, 0);")
        .exec(extra_sql);
    // The database is still open here, but each statement ran outside a transaction and was
    // committed on its own, so the file already holds everything.
    return testing::read_bytes(file);
  }

  // The number in front keeps packages of the same name apart, such as "2-p.apkg" and "4-p.apkg",
  // while the extension stays at the end. The counter is shared with collection(), so the numbers
  // have gaps.
  fs::path make_package(const std::vector<ZipEntry>& entries, std::string_view name = "p.apkg") {
    auto file = packages_ / (std::to_string(++count_) + "-" + std::string(name));
    testing::write_zip(file, entries);
    return file;
  }

  // Gives one string for either outcome: a package whose first note starts with "two" becomes
  // "<read: two>", and a failure becomes its message. A first note without fields makes at()
  // throw, which fails the test.
  static std::string error_of(const Result<AnkiPackage>& result) {
    return result ? "<read: " + (result->notes.empty() ? std::string("no notes") : result->notes[0].fields.at(0)) + ">"
                  : result.error().message;
  }

  // Must stay first, because the two paths below are derived from it when the fixture is built.
  TempDir work_{"anki-package"};
  fs::path tmp_ = work_ / "tmp";
  fs::path packages_ = work_ / "packages";
  std::optional<std::string> old_tmpdir_;
  int count_ = 0;
};

// The text of the only note in a placeholder collection. When such a collection is the best member
// the reader can use, it answers that the package needs a newer reader instead of returning this
// note.
constexpr const char* kPlaceholder =
    "Please update to the latest Anki version, then import the .colpkg/.apkg file again.";

// --- which member is read --------------------------------------------------------------------------

enum class Content { Plain, Zstd, TwoFrames, Placeholder, Empty, NotZstd, CutZstd, NotSqlite, NotesView };

// Describes one zip member by the way its bytes are to be made, so the table stays readable and
// the databases are built only when the test runs.
struct Member {
  std::string name;
  Content content;
  // Ends up in the note's first field and so in the expected text. The placeholder, empty and
  // not-SQLite contents ignore it.
  std::string marker = "";
  zip_int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

struct MemberCase {
  const char* name;
  std::vector<Member> members;
  std::string expected;  // "<read: marker>" or the error text
};
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through the interface class, as the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class AnkiPackageMembers : public AnkiPackageFile, public ::testing::WithParamInterface<MemberCase> {};

// Turns each described member into bytes, zips them in the order listed, and compares the reader's
// flattened answer with the expected one.
TEST_P(AnkiPackageMembers, AreTriedNewestFirst) {
  std::vector<ZipEntry> entries;
  for (const auto& m : GetParam().members) {
    // The second argument asks about compressing, not decompressing. Without this check a libzip
    // built without bzip2 would fail while writing the package, before the reader is even called.
    if (m.method == ZIP_CM_BZIP2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 1))
      GTEST_SKIP() << "this libzip cannot write bzip2";
    std::string bytes;
    switch (m.content) {
      case Content::Plain:
        bytes = collection(m.marker);
        break;
      case Content::Zstd:
        bytes = testing::zstd_compress(collection(m.marker));
        break;
      case Content::TwoFrames: {
        // Zstd allows frames to follow one another in one stream. A decoder that stops at the end
        // of the first frame would write out only half of the database.
        std::string whole = collection(m.marker);
        size_t half = whole.size() / 2;
        bytes = testing::zstd_compress(whole.substr(0, half)) + testing::zstd_compress(whole.substr(half));
        break;
      }
      case Content::Placeholder:
        bytes = collection(kPlaceholder);
        break;
      case Content::Empty:
        break;
      case Content::NotZstd:
        bytes = collection(m.marker);
        break;  // an SQLite file is no zstd frame
      case Content::CutZstd: {
        bytes = testing::zstd_compress(collection(m.marker));
        // The frame now breaks off before its end. The decoder has to notice that more input was
        // due and not take what it has so far as the whole collection.
        bytes.resize(bytes.size() - 10);
        break;
      }
      case Content::NotSqlite:
        // Two pages' worth of the same letter, without the header that every SQLite file starts
        // with, so the error comes from SQLite and not from unpacking.
        bytes = std::string(8192, 'z');
        break;
      case Content::NotesView:
        // The view replaces the notes table and counts upward without end. The reader has to turn
        // it down before selecting from it, since a query over all its rows would never finish.
        bytes = testing::zstd_compress(collection(m.marker,
                                                  "DROP TABLE notes; CREATE VIEW notes AS WITH RECURSIVE "
                                                  "n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n) "
                                                  "SELECT id, 5 AS mid, 'x' AS flds, '' AS tags FROM n;"));
        break;
    }
    entries.push_back({m.name, std::move(bytes), m.method, m.encrypted});
  }
  // Also keeps the archive from being empty when a case lists no members, as libzip writes no file
  // for an archive without entries.
  entries.push_back({"media", "{}"});
  EXPECT_EQ(error_of(read_apkg_package(make_package(entries, "p.colpkg").string())), GetParam().expected);
}

const std::string kNoCollection = "no Anki collection found in package";
// Expected even where an older, readable member lies beside the damaged one: a broken newest
// member ends the read and nothing falls back.
const std::string kCannotDecompress = "cannot decompress collection.anki21b";

// The order tried is anki21b, anki21, anki2, whatever the order in the archive. A member that is
// encrypted or uses a method other than store or deflate counts as absent, so the search goes on
// to the next name. A member that is present but damaged ends the search with an error. Names must
// match exactly, including case, and sit at the top level of the archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnkiPackageMembers,
    ::testing::Values(
        MemberCase{"zstd_before_legacy",
                   {{"collection.anki2", Content::Plain, "two"}, {"collection.anki21b", Content::Zstd, "b"}},
                   "<read: b>"},
        MemberCase{"anki21_before_anki2",
                   {{"collection.anki2", Content::Plain, "two"}, {"collection.anki21", Content::Plain, "21"}},
                   "<read: 21>"},
        MemberCase{"anki2_alone", {{"collection.anki2", Content::Plain, "two"}}, "<read: two>"},
        MemberCase{
            "stored_uncompressed", {{"collection.anki21", Content::Plain, "stored", ZIP_CM_STORE}}, "<read: stored>"},
        MemberCase{"two_zstd_frames_join", {{"collection.anki21b", Content::TwoFrames, "frames"}}, "<read: frames>"},
        MemberCase{"encrypted_counts_as_absent",
                   {{"collection.anki21b", Content::Zstd, "b", ZIP_CM_DEFLATE, true},
                    {"collection.anki2", Content::Placeholder}},
                   "This package needs a newer reader (collection.anki21b missing)"},
        MemberCase{
            "other_method_counts_as_absent",
            {{"collection.anki21b", Content::Zstd, "b", ZIP_CM_BZIP2}, {"collection.anki21", Content::Plain, "21"}},
            "<read: 21>"},
        MemberCase{"empty_zstd_member",
                   {{"collection.anki21b", Content::Empty}, {"collection.anki2", Content::Plain, "two"}},
                   kCannotDecompress},
        MemberCase{"cut_zstd_member",
                   {{"collection.anki21b", Content::CutZstd, "b"}, {"collection.anki21", Content::Plain, "21"}},
                   kCannotDecompress},
        MemberCase{"not_zstd_at_all", {{"collection.anki21b", Content::NotZstd, "b"}}, kCannotDecompress},
        MemberCase{"names_differ_in_case_or_folder",
                   {{"Collection.anki21", Content::Plain, "case"}, {"sub/collection.anki2", Content::Plain, "folder"}},
                   kNoCollection},
        MemberCase{"only_media", {}, kNoCollection},
        MemberCase{"member_not_sqlite", {{"collection.anki21", Content::NotSqlite}}, "file is not a database"},
        MemberCase{"notes_is_a_view",
                   {{"collection.anki21b", Content::NotesView, "v"}},
                   "not an Anki collection: `notes` is a view, not a table"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- files that are no package ----------------------------------------------------------------------

TEST_F(AnkiPackageFile, FilesThatAreNoZipArchive) {
  auto missing = (packages_ / "missing.apkg").string();
  EXPECT_EQ(error_of(read_apkg_package(missing)), "cannot open " + missing);

  // A folder can be opened for reading like a file, so opening alone would not reveal it; the
  // reader has to check the type.
  EXPECT_EQ(error_of(read_apkg_package(packages_.string())),
            "cannot open " + packages_.string() + ": not a regular file");

  // A FIFO would block a plain open and never end a read.
  auto fifo = packages_ / "fifo.apkg";
  // Nothing ever opens the other end of this FIFO, so a blocking open for reading would wait
  // forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(read_apkg_package(fifo.string())), "cannot open " + fifo.string() + ": not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  auto valid = make_package({{"collection.anki2", collection("x")}});
  const std::string whole = testing::read_bytes(valid);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The end record of a zip takes 22 bytes, so cutting 40 removes it together with the last 18
  // bytes of the central directory. The member's own data is still complete in that case, but
  // without the directory the file does not count as an archive.
  for (const auto& c : {Case{"empty", ""}, Case{"text", "this is not a zip archive\n"},
                        Case{"truncated", whole.substr(0, whole.size() / 2)},
                        Case{"no_central_directory", whole.substr(0, whole.size() - 40)}}) {
    SCOPED_TRACE(c.name);
    auto file = packages_ / (std::string(c.name) + ".apkg");
    testing::write_bytes(file, c.bytes);
    EXPECT_EQ(error_of(read_apkg_package(file.string())), "not a valid .apkg (zip) file");
  }
}

// --- a package's bytes, as a page in a browser sends them ---------------------------------------------

// The bytes are read as the file holding them is: the same notes, the same errors under the same limits,
// and no temporary file left behind either way.
TEST_F(AnkiPackageFile, BytesAreReadAsTheFileHoldingThem) {
  // Low limits let small inputs cross them, and both ways of reading get the same ones. The
  // collection cap of 1 << 20 bytes is the 1 MiB named in the message.
  Limits limits;
  limits.max_entries = 10;
  limits.max_collection_bytes = 1 << 20;
  auto db = work_ / "newer.anki21b";
  testing::build_newer_collection(db, 7);
  const std::string newer =
      testing::read_bytes(make_package({{"collection.anki21b", testing::zstd_compress(testing::read_bytes(db))}}));
  // One collection and ten media entries make 11, one more than the limit of 10.
  std::vector<ZipEntry> many{{"collection.anki2", collection("x")}};
  for (int i = 0; i < 10; ++i) many.push_back({std::to_string(i), "media"});
  const std::string not_zip = "not a valid .apkg (zip) file";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Each expected text is used twice, once for the bytes and once for the file. The last case
  // holds 16 MiB of zeros in a zstd frame, sixteen times the cap once unpacked.
  const std::vector<Case> cases{
      {"newer", newer, "<read: 単語0>"},
      {"legacy", testing::read_bytes(make_package({{"collection.anki2", collection("legacy")}})), "<read: legacy>"},
      {"empty", "", not_zip},
      {"text", "this is not a zip archive\n", not_zip},
      {"truncated", newer.substr(0, newer.size() / 2), not_zip},
      {"no_central_directory", newer.substr(0, newer.size() - 40), not_zip},
      {"only_media", testing::read_bytes(make_package({{"media", "{}"}})), kNoCollection},
      {"not_sqlite", testing::read_bytes(make_package({{"collection.anki21", std::string(8192, 'z')}})),
       "file is not a database"},
      {"too_many_entries", testing::read_bytes(make_package(many)),
       "package has too many entries: 11 (the limit is 10)"},
      {"zip_bomb",
       testing::read_bytes(make_package({{"collection.anki21b", testing::zstd_compress(std::string(16 << 20, '\0'))}})),
       "package too large: its collection is over 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a view of the string as unsigned bytes, without a copy; the string belongs to the cases
    // above and so outlives the call.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(error_of(read_apkg_bytes(bytes, limits)), c.expected);
    auto file = packages_ / (std::string(c.name) + ".apkg");
    // The very same bytes go into a file, so a difference between the two answers can only come
    // from the way they were handed over.
    testing::write_bytes(file, c.bytes);
    EXPECT_EQ(error_of(read_apkg_package(file.string(), limits)), c.expected);
  }
}

// --- untrusted sizes --------------------------------------------------------------------------------

TEST_F(AnkiPackageFile, ZipBombsAreRefusedWithAClearError) {
  Limits limits;
  limits.max_entries = 10;
  limits.max_collection_bytes = 1 << 20;

  std::vector<ZipEntry> many{{"collection.anki2", collection("x")}};
  for (int i = 0; i < 10; ++i) many.push_back({std::to_string(i), "media"});
  EXPECT_EQ(error_of(read_apkg_package(make_package(many).string(), limits)),
            "package has too many entries: 11 (the limit is 10)");
  // Ten entries are exactly the limit and still pass, so only a count above it is refused.
  many.pop_back();
  EXPECT_EQ(error_of(read_apkg_package(make_package(many).string(), limits)), "<read: x>");

  // 16 MiB of zeros shrink to a few kilobytes in either compression.
  const std::string zeros(16 << 20, '\0');
  const std::string too_large = "package too large: its collection is over 1 MiB";
  auto deflated = make_package({{"collection.anki21", zeros}});
  // Makes sure the case is what it claims to be: a small file whose size on disk gives no hint of
  // the 16 MiB inside.
  EXPECT_LT(fs::file_size(deflated), 100'000u);
  EXPECT_EQ(error_of(read_apkg_package(deflated.string(), limits)), too_large);
  // Here the size the zip states for the member is that of the small zstd frame, so looking at it
  // would not help. The cap has to hold for what the decoder puts out.
  auto compressed = make_package({{"collection.anki21b", testing::zstd_compress(zeros)}});
  EXPECT_LT(fs::file_size(compressed), 100'000u);
  EXPECT_EQ(error_of(read_apkg_package(compressed.string(), limits)), too_large);
}

// The decoder's output buffer is 128 KiB: a collection that fills it exactly at the frame's end is whole,
// and one far larger than memory would allow passes through a file, not through memory.
TEST_F(AnkiPackageFile, CompressedCollectionsOfAnySizeAreTakenOutWhole) {
  // 1 MiB fills the buffer exactly 8 times, one byte more leaves a single byte for a ninth round,
  // and 128 KiB fills it once. The exact fits are where a decoder could take a full buffer for
  // unfinished output.
  for (size_t size : {size_t{1} << 20, (size_t{1} << 20) + 1, size_t{128} << 10}) {
    auto file = make_package({{"collection.anki21b", testing::zstd_compress(std::string(size, '\0'))}});
    // Zeros are no database: the error is SQLite's, after the whole collection was written out.
    EXPECT_THAT(error_of(read_apkg_package(file.string())), ::testing::HasSubstr("not a database")) << size;
  }
}

TEST_F(AnkiPackageFile, AHeaderThatUnderstatesTheSizeDoesNotGetPastTheCap) {
  Limits limits;
  limits.max_collection_bytes = 1 << 20;
  auto file = make_package({{"collection.anki21", std::string(16 << 20, '\0')}});
  // Claim 1000 bytes in both the local header and the central directory.
  std::string bytes = testing::read_bytes(file);
  // Overwrites four bytes at a distance from the first place the signature occurs; the archive has
  // one member, so that is its header. E8 03 00 00 is 0x3E8 in little-endian order, which is 1000.
  // The assertion inside leaves only the lambda, not the test.
  auto patch = [&](std::string_view signature, size_t offset) {
    size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    const unsigned char small[4] = {0xE8, 0x03, 0, 0};
    bytes.replace(at + offset, 4, reinterpret_cast<const char*>(small), 4);
  };
  // The uncompressed size stands 22 bytes into a local header and 24 bytes into a central
  // directory entry, which has one more two-byte field before it.
  patch(std::string_view("PK\x03\x04", 4), 22);
  patch(std::string_view("PK\x01\x02", 4), 24);
  testing::write_bytes(file, bytes);
  auto result = read_apkg_package(file.string(), limits);
  ASSERT_FALSE(result);
  // libzip inflates past the stated size, so the reader's own count is what stops it.
  EXPECT_EQ(result.error().message, "package too large: its collection is over 1 MiB");
}

TEST_F(AnkiPackageFile, TemporaryFolderIsPrivateAndItsFilesNewAndOwnerOnly) {
  // The word struct is needed here, because the function stat has the same name and would hide the
  // type.
  struct stat info;
  {
    // The inner block ends the folder's life before the test does; its removal happens there, and
    // TearDown can then check for it.
    auto folder = PrivateFolder::create();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->path().parent_path(), tmp_);
    EXPECT_THAT(folder->path().filename().string(), ::testing::StartsWith("vorn-anki-"));
    ASSERT_EQ(::stat(folder->path().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    // Only the owner may list or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto file = folder->path() / "collection.sqlite";
    ASSERT_TRUE(write_new_file(file, "bytes"));
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_bytes(file), "bytes");

    // Never over an existing file, nor through a link planted in its place.
    auto again = write_new_file(file, "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "File exists (os error 17)");
    auto outside = work_ / "outside";
    // The link points to a name that does not exist yet. A plain create would follow it and make
    // that file outside the folder, which the last check would notice.
    fs::create_symlink(outside, folder->path() / "link.sqlite");
    EXPECT_FALSE(write_new_file(folder->path() / "link.sqlite", "x"));
    EXPECT_FALSE(fs::exists(outside));
  }
  // The folder went with everything in it (TearDown checks the temporary folder is empty).
}

// --- real packages ----------------------------------------------------------------------------------

TEST_F(AnkiPackageFile, ReadsANewerPackageBuiltWithSqliteAndZstd) {
  auto db = work_ / "newer.anki21b";
  // Seven notes are enough to use all 3 note types and all 5 decks at least once, so the lists at
  // the end are complete.
  testing::build_newer_collection(db, 7);
  // The placeholder collection beside it, as newer exporters write it, is never read.
  auto file = make_package({{"collection.anki2", collection(kPlaceholder)},
                            {"collection.anki21b", testing::zstd_compress(testing::read_bytes(db))},
                            {"media", testing::zstd_compress("{}")}});
  auto package = read_apkg_package(file.string());
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(package->notes.size(), 7u);
  // Note 0 has cards in Level 0 and Level 1, and the deck reported is that of its first card.
  // Field text comes back as stored, with its HTML tags, entities and sound marks. The tags are
  // stored as " jlpt::n1 vocab ", and the spaces at both ends give no empty tags.
  const AnkiNote& first = package->notes[0];
  EXPECT_EQ(first.id, 1'700'000'000'000);
  EXPECT_EQ(first.model, "Type 0");
  EXPECT_EQ(first.deck, "Japanese::Level 0");
  EXPECT_THAT(first.field_names, ElementsAre("Word", "Meaning", "Reading", "Example"));
  EXPECT_THAT(first.fields, ElementsAre("単語0", "<b>meaning</b> number 0 &amp; more", "たんご",
                                        "An example sentence with [sound:w0.mp3]"));
  EXPECT_THAT(first.tags, ElementsAre("jlpt::n1", "vocab"));
  EXPECT_THAT(package->models, ElementsAre("Type 0", "Type 1", "Type 2"));
  EXPECT_EQ(package->decks.size(), 5u);
}

TEST_F(AnkiPackageFile, ReadsAPackageOfAnIndependentWriter) {
  const fs::path writer = fs::path(VORN_REPO_ROOT) / "tests/fixtures/anki-writer";
  // The shell returns 0 only if it finds node. The test is skipped without it, since the writer is
  // a script that needs it.
  if (std::system("command -v node >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is not installed; scripts/setup installs it";
  if (!fs::exists(writer / "node_modules/anki-apkg-export"))
    GTEST_SKIP() << "anki-apkg-export is not installed in tests/fixtures/anki-writer; run scripts/setup";
  auto file = packages_ / "writer.apkg";
  // The single quotes keep paths with spaces in one piece. The script's error output is dropped,
  // so the exit status is what tells whether it worked.
  std::string command = "node '" + (writer / "write.js").string() + "' '" + file.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  auto package = read_apkg_package(file.string());
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(package->notes.size(), 3u);
  // Looked up by first field, so the test does not depend on the order of the notes. The pointers
  // lead into the package's own list, which must stay alive and unchanged while they are used.
  std::map<std::string, const AnkiNote*> by_front;
  for (const auto& note : package->notes) by_front[note.fields.at(0)] = &note;
  const AnkiNote* dog = by_front.at("犬");
  EXPECT_EQ(dog->model, "Writer::日本語");
  EXPECT_EQ(dog->deck, "Writer::日本語");
  EXPECT_THAT(dog->field_names, ElementsAre("Front", "Back"));
  EXPECT_THAT(dog->fields, ElementsAre("犬", "<b>dog</b> [sound:inu.mp3]"));
  EXPECT_THAT(dog->tags, ElementsAre("animal", "jlpt_n5"));
  EXPECT_THAT(by_front.at("猫 \"quoted\" \\ back")->fields, ElementsAre("猫 \"quoted\" \\ back", "cat\nsecond line"));
  // The cloze marks are kept as plain text, and the empty second field still counts as a field and
  // is not dropped from the end.
  EXPECT_THAT(by_front.at("{{c1::鳥}}")->fields, ElementsAre("{{c1::鳥}}", ""));
  EXPECT_THAT(package->decks, ElementsAre("Writer::日本語"));
  EXPECT_THAT(package->models, ElementsAre("Writer::日本語"));
}

TEST_F(AnkiPackageFile, ConcurrentReadsOfOnePackageUseTheirOwnFiles) {
  auto file = make_package({{"collection.anki21", collection("shared")}});
  // All four elements exist before a thread starts, so the references the threads hold stay valid,
  // and each thread writes only its own. "not run" would show in the failure text if a thread
  // never stored its answer.
  std::vector<Result<AnkiPackage>> results(4, fail("not run"));
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result, &file] { result = read_apkg_package(file.string()); });
  // All threads must be done before the results are read below; joining also makes their writes
  // visible here.
  for (auto& t : threads) t.join();
  // Reads that shared one temporary file could overwrite or remove it under each other; each of
  // the four has to come back with the whole collection.
  for (const auto& result : results) EXPECT_EQ(error_of(result), "<read: shared>");
}

}  // namespace
}  // namespace vorn::anki
