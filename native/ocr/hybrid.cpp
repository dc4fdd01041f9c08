#include "ocr/hybrid.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <span>

#include "ocr/char_boxes.hpp"
#include "ocr/colour_apart.hpp"
#include "ocr/diacritics.hpp"
#include "ocr/engine.hpp"
#include "ocr/glyph_pitch.hpp"
#include "ocr/line_scripts.hpp"
#include "ocr/look_bound.hpp"
#include "ocr/outline_fill.hpp"
#include "ocr/reads_ahead.hpp"
#include "ocr/ruby_columns.hpp"
#include "ocr/tesseract_lines.hpp"
#include "ocr/tesseract_pool.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ocr {

namespace {

using ocr_neural::TextBox;

std::atomic<std::uint64_t> crops_read{0};

struct Reading {
  std::vector<OcrLine> lines;
  int confidence = 0;  // Tesseract's mean word confidence, 0-100
};

Result<Reading> read_crop(EngineLease& engine, const LineCrop& crop, bool vertical, bool split,
                          const capture::Capture& picture, const std::atomic<bool>* ended = nullptr) {
  engine->SetPageSegMode(vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT : tesseract::PSM_SINGLE_LINE);
  engine->SetImage(crop.grey.data(), int(crop.width), int(crop.height), 1, int(crop.width));
  engine->SetSourceResolution(96);
  if (recognise_unless_ended(*engine, ended) != 0) return fail("OCR failed");
  Reading reading;
  PixelFrame frame{float(picture.width), float(picture.height), crop.origin_x, crop.origin_y, crop.scale};
  reading.lines = read_lines(*engine, frame, split);
  reading.confidence = engine->MeanTextConf();
  engine->Clear();
  return reading;
}

// One line out of what Tesseract read in a crop (a column may come back as several lines).
OcrLine join_lines(std::vector<OcrLine> lines, bool split) {
  OcrLine joined;
  float left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (auto& line : lines) {
    if (!first && !split) {
      joined.text += ' ';
      joined.chars.push_back({0, 0, 0, 0});
    }
    joined.text += line.text;
    joined.chars.insert(joined.chars.end(), line.chars.begin(), line.chars.end());
    const auto& b = line.bbox;
    if (first) {
      left = b[0], top = b[1], right = b[0] + b[2], bottom = b[1] + b[3];
    } else {
      left = std::min(left, b[0]), top = std::min(top, b[1]);
      right = std::max(right, b[0] + b[2]), bottom = std::max(bottom, b[1] + b[3]);
    }
    first = false;
  }
  joined.bbox = {left, top, right - left, bottom - top};
  return joined;
}

// Confidence below which a reading is read a second time. Tesseract gives 90+ to clean lines; garbage
// from outlines or a busy ground scores lower, though not reliably, hence the second look rather than a
// verdict.
constexpr int kSecondLookBelow = 80;

// How much less confident the reading of an outlined line's fill may be than the other looks and win,
// as long as it lost no more than one glyph: where the fill comes apart (a thin stroke broken at a gap
// in the rim), its glyphs drop out rather than change.
constexpr int kFillLeeway = 5;

// CJK glyphs are about as wide as the line is high, and the detector's box has a margin around them: a
// whole line's fill holds more glyphs than the box is heights long (1.1 to 1.5 of them), one that lost a
// glyph or two often fewer.
constexpr float kFillGlyphsPerHeight = 1.1f;

// Code points read, spaces left out.
size_t glyphs(const Reading& reading) {
  size_t n = 0;
  for (const auto& line : reading.lines)
    for (char32_t c : unicode::decode_utf8(line.text)) n += c != ' ';
  return n;
}

// A confident reading of Japanese without a Latin letter, by the target language's data alone: with
// English beside it the line reads the same. Latin letters (a label, a word amid the Japanese, or a line
// of English read as if Japanese) are left to the set with English.
bool plain_japanese(const Reading& reading) {
  return !reading.lines.empty() && reading.confidence >= kSecondLookBelow && has_cjk(reading.lines) &&
         !has_latin_letter(reading.lines);
}

// How much less confident a CJK reading of a CJK-language line may be than a Latin one and still win.
constexpr int kCjkLeeway = 15;

// A CJK reading this confident that three looks in turn do not beat stands: on a line mixing scripts its
// Latin words keep every reading in doubt, and the looks left only traded it for another alike. A look
// that reads a mixed line this confidently, its signs in order, stands at once.
constexpr int kStandsUnbeaten = 88;
constexpr int kUnbeatenLooks = 3;

// A mixed line's best look that this many looks after it did not beat is read by the data alone too,
// without waiting for the looks to run out. After one, a name plate's extremes ("リリアLV55" at 86) were
// read alike by both sets and ended the looks just before the next read it right at 91.
constexpr int kUnbeatenBeforeAlone = 2;

// Latin letters run about twice as many to a line's length as CJK glyphs, which are about as wide as the
// line is high: this many characters per line height and more is Latin text.
constexpr float kLatinPerGlyph = 1.5f;

// The text read, spaces aside.
std::string spaceless(const Reading& r) {
  std::string out;
  for (const auto& line : r.lines)
    for (char c : line.text)
      if (c != ' ') out += c;
  return out;
}

bool same_text(const Reading& a, const Reading& b) { return spaceless(a) == spaceless(b); }

// The pictures of a line Tesseract may read: its crop, and the looks made from it.
enum class Picture {
  Crop,
  Flipped,  // the other polarity
  Extremes,
  FlippedExtremes,
  NarrowExtremes,
  FlippedNarrowExtremes,
  Softened,
  FlippedSoftened,
  ByColour,
};
constexpr size_t kPictures = size_t(Picture::ByColour) + 1;
constexpr std::string_view kPictureNames[kPictures] = {
    "crop",     "flipped",          "extremes", "flipped extremes", "narrow extremes", "flipped narrow extremes",
    "softened", "flipped softened", "by colour"};

// One more look at a doubtful line: a picture, read by the target language's data alone or else by the
// line's set (and by the data alone too where that gives doubtful Latin).
struct Look {
  Picture picture;
  bool by_alone = false;
};

// A doubtful reading gets these looks in turn until one is no longer doubtful: the other polarity (a
// light line with a dark shadow or outline can fool the light-on-dark test), then only the extreme pixels
// of either, in a wide band and in a narrow one (for a light, grainy ground); for a CJK line read as
// Latin, also by the target language's data alone (with English beside it Tesseract sometimes takes a
// whole CJK line for Latin: "おい、待てよ！" came back "BW.HTK!"); then either polarity softened, for pixel
// fonts; last, the line parted from its ground by colour, made only then, as few lines need it. A mixed
// line takes the first two the other way round (`looks_in_turn`).
constexpr Look kOtherLooks[] = {
    {Picture::Flipped},
    {Picture::Extremes},
    {Picture::FlippedExtremes},
    {Picture::NarrowExtremes},
    {Picture::FlippedNarrowExtremes},
    {Picture::Crop, true},
    {Picture::Flipped, true},
    {Picture::Softened},
    {Picture::FlippedSoftened},
    {Picture::ByColour},
};

// Engines of a set that may exist at once: the sets every line reads with are held to kLineSetEngines,
// others, which few lines read, to kRareSetEngines.
size_t engines_at_most(const ReadPlan& plan, const std::string& set) {
  return set == plan.common_set() || set == plan.horizontal ? kLineSetEngines : kRareSetEngines;
}

// One line's read: its crop, and the other looks a doubtful reading takes. The line holds an engine for
// one reading at a time, taken from the pool and given back after it: a menu line reads by the set with
// English and by the data alone in turn, and an engine it is not reading with serves other lines meanwhile.
class LineRead {
 public:
  LineRead(const ReadPlan& plan, const capture::Capture& picture, const RubyFree& detected, size_t index,
           std::vector<LookCost>* costs, ReadThreads* threads, FirstRead first,
           const std::function<void(bool)>& crop_read)
      : plan_(plan),
        picture_(picture),
        box_(detected.lines[index]),
        readings_(detected.readings[index]),
        costs_(costs),
        threads_(threads),
        first_(first),
        crop_read_(crop_read),
        set_(plan.set_for(box_)),
        cjk_target_(plan.split && !box_.vertical),
        by_alone_too_(cjk_target_ && plan.alone != plan.horizontal) {}

  Result<std::optional<OcrLine>> run() {
    auto& crop = pictures_[size_t(Picture::Crop)].emplace(prepare_line_crop(picture_, box_));
    if (crop.width == 0 || crop.height == 0) return std::optional<OcrLine>{};
    erase_readings(crop, box_, readings_);
    if (crop.busy_ground && !readings_.empty()) crop.busy_ground = busy_ground_at_ends(crop);
    if (plan_.alone_first && !box_.vertical && !crop.busy_ground) {
      if (first_ == FirstRead::BySet) {
        reading_ = VORN_TRY(read(set_, Picture::Crop));
        if (mixed_at_once(reading_)) return finished(VORN_TRY(fitted(std::move(reading_), set_)));
      }
      crop_by_alone_ = VORN_TRY(read(plan_.alone, Picture::Crop));
      if (plain_japanese(*crop_by_alone_)) return finished(VORN_TRY(fitted(std::move(*crop_by_alone_), plan_.alone)));
    }
    VORN_CHECK(first_reading());
    tell_crop_read();
    bool settled = false, crop_read_alone = false;
    if (confident_latin(reading_)) {
      settled = VORN_TRY(latin_stands(Picture::Crop));
      crop_read_alone = true;
    }
    // A short Latin line ("> Not now") has too few letters to count as clearly Latin; but when the target
    // language's data alone, read first, gave the same text, no CJK reading hides there either.
    if (!settled && cjk_target_ && crop_by_alone_ && !reading_.lines.empty() &&
        reading_.confidence >= kSecondLookBelow && !has_cjk(reading_.lines) && same_text(reading_, *crop_by_alone_))
      settled = true;
    if (!settled && mixed_line_read()) settled = true;
    // On a busy ground the first reading is already the better of the crop and its extremes.
    if (!settled && crop.busy_ground && stands_at_once(reading_) && !from_fill()) settled = true;
    if (!settled && still_doubtful()) VORN_CHECK(other_looks(crop_read_alone));
    return finished(VORN_TRY(fitted(std::move(reading_), set_)));
  }

  // Whether the set read the line's crop as a mixed line that stands at once, first or not.
  bool crop_read_mixed_at_once() const {
    const Reading* by_set = crop_by_set();
    return by_set && mixed_at_once(*by_set);
  }

  // Tells the caller so once, when asked to.
  void tell_crop_read() {
    if (crop_read_ && !told_) crop_read_(crop_read_mixed_at_once());
    told_ = true;
  }

 private:
  // Tesseract reads a glyph twice at some crop geometries (「遺跡がかある」): a line of full-width glyphs
  // read with more than its ink holds keeps its extremes' or else its crop at another scale's reading,
  // where that only leaves glyphs out, down to as many as the ink holds.
  Result<Reading> fitted(Reading reading, const std::string& set) {
    auto cells = plan_.japanese && !box_.vertical && reading.lines.size() == 1
                     ? cells_for_too_many(reading.lines[0].text, *picture(Picture::Crop))
                     : std::nullopt;
    for (int look = 0; cells && look < 2; ++look) {
      auto next =
          VORN_TRY(look ? read(set, crop_at_other_scale(picture_, box_), "other scale") : read(set, Picture::Extremes));
      if (plain_japanese(next) && next.lines.size() == 1 &&
          left_out_to_fit(next.lines[0].text, reading.lines[0].text, *cells))
        return next;
    }
    return reading;
  }

  size_t engines_at_most(const std::string& set) const { return ocr::engines_at_most(plan_, set); }
  bool rare(const std::string& set) const { return engines_at_most(set) == kRareSetEngines; }

  // A picture read by a set reads the same again: a look asked for a second time (the extremes a busy
  // line's first reading took, the crop by the data alone) is the reading kept from the first time.
  Result<Reading> read(const std::string& set, Picture look) {
    if (const Reading* done = done_reading(set, look)) return *done;
    if (auto made = made_ahead(set, look)) {
      crops_read.fetch_add(1, std::memory_order_relaxed);
      return kept(set, look, std::move(*made));
    }
    return read(set, *picture(look), kPictureNames[size_t(look)], look);
  }

  // Every reading made is kept, under its picture where it has one of the list (the fill has not). The
  // engine is the reading's alone: a line that waits for one holds none another line may wait for.
  Result<Reading> read(const std::string& set, const LineCrop& look, std::string_view name,
                       std::optional<Picture> which = std::nullopt) {
    auto engine = VORN_TRY(take_engine(set, engines_at_most(set)));
    return kept(set, which, VORN_TRY(read_crop_timed(engine, look, name)));
  }

  Reading kept(const std::string& set, std::optional<Picture> which, Reading reading) {
    agreed_ = agreed_ || std::any_of(done_.begin(), done_.end(), [&](const Done& done) {
                return plausible_mixed(done.reading) && plausible_mixed(reading) && same_text(done.reading, reading);
              });
    done_.push_back({set, which, reading});
    return reading;
  }

  Result<Reading> read_crop_timed(EngineLease& engine, const LineCrop& look, std::string_view name) {
    crops_read.fetch_add(1, std::memory_order_relaxed);
    auto started = std::chrono::steady_clock::now();
    auto reading = read_crop(engine, look, box_.vertical, plan_.split, picture_);
    if (costs_ && reading) {
      std::string text;
      for (const auto& line : reading->lines) text += line.text;
      costs_->push_back({name, engine.languages(),
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
                         std::move(text), reading->confidence});
    }
    return reading;
  }

  // A picture of the line, made the first time it is asked for; null where it cannot be made.
  const LineCrop* picture(Picture which) {
    auto& slot = pictures_[size_t(which)];
    if (slot || made_[size_t(which)]) return slot ? &*slot : nullptr;
    made_[size_t(which)] = true;
    const LineCrop& crop = *pictures_[size_t(Picture::Crop)];
    auto flipped = [&]() -> const LineCrop& { return *picture(Picture::Flipped); };
    switch (which) {
      case Picture::Crop:
        break;
      case Picture::Flipped:
        slot = with_other_polarity(crop);
        break;
      case Picture::Extremes:
        slot = extreme_pixels_only(crop);
        break;
      case Picture::FlippedExtremes:
        slot = extreme_pixels_only(flipped());
        break;
      case Picture::NarrowExtremes:
        slot = extreme_pixels_only(crop, kNarrowBand);
        break;
      case Picture::FlippedNarrowExtremes:
        slot = extreme_pixels_only(flipped(), kNarrowBand);
        break;
      case Picture::Softened:
        slot = softened(crop);
        break;
      case Picture::FlippedSoftened:
        slot = softened(flipped());
        break;
      case Picture::ByColour:
        slot = colour_apart(picture_, crop, box_);
        break;
    }
    return slot ? &*slot : nullptr;
  }

  // The crop read by the line's set; straight on a scene, also its other renderings, confidence deciding.
  Status first_reading() {
    const LineCrop& crop = *picture(Picture::Crop);
    if (!crop.busy_ground) {
      reading_ = VORN_TRY(read(set_, Picture::Crop));
      return ok();
    }
    // An outlined Japanese line reads best as its fill alone: the rim then makes no voicing marks, the
    // scene no strokes. Read first, a fill that settles the line spares the crop and its extremes, which
    // it would beat anyway. Where it does not, those two are read next: a thread of the read with no line
    // left reads them while the fill is read.
    if (threads_) offer_crop_and_extremes();
    std::optional<Reading> filled;
    if (auto fill = plan_.japanese ? outline_fill(crop) : std::nullopt) {
      erase_readings(*fill, box_, readings_);
      filled = VORN_TRY(read(set_, *fill, "fill"));
      if (fill_settles(*filled)) {
        forgo(set_, Picture::Crop);
        forgo(set_, Picture::Extremes);
        reading_ = std::move(*filled);
        return ok();
      }
    }
    if (ahead_) ahead_->start();  // threads other lines have given back since
    reading_ = VORN_TRY(read(set_, Picture::Crop));
    // Straight on a scene, the text's own pixels without the outline and clutter around them often read
    // better than the crop; confidence decides.
    auto core = VORN_TRY(read(set_, Picture::Extremes));
    if (!core.lines.empty() && (reading_.lines.empty() || core.confidence >= reading_.confidence))
      reading_ = std::move(core);
    // Tesseract is less sure of the bare fill than it is of a misread with the rim in it.
    if (filled && !filled->lines.empty() &&
        (reading_.lines.empty() ||
         (filled->confidence + kFillLeeway >= reading_.confidence && glyphs(*filled) + 1 >= glyphs(reading_))))
      reading_ = std::move(*filled);
    return ok();
  }

  // A fill read confidently, with as many glyphs as the line's box holds, needs no other reading: where
  // the fill comes apart its glyphs drop out, so one that lost some must still meet the crop's reading.
  bool fill_settles(const Reading& fill) const {
    const float along = box_.vertical ? box_.h : box_.w, across = box_.vertical ? box_.w : box_.h;
    return !doubtful(fill) && float(glyphs(fill)) >= kFillGlyphsPerHeight * along / std::max(1.0f, across);
  }

  Status other_looks(bool crop_read_alone) {
    std::optional<Picture> best_look;  // a look other than the crop and its flip, read with both sets
    int unbeaten = 0;                  // looks since the reading last changed
    const auto looks = looks_in_turn();
    const bool crop_taken = crop_taken_for_latin();
    if (threads_) offer_looks(looks, crop_read_alone, crop_taken);
    for (const Look& look : looks) {
      if (skipped(look, crop_read_alone) || !picture(look.picture)) continue;
      if (ahead_) ahead_->start();  // threads other lines have given back since
      bool read_alone_too = false;
      Reading next;
      // Where the set has shown it misreads the line, the data alone reads the line's looks in its stead.
      read_alone_too = !look.by_alone && by_alone_too_ && set_misreads_line(crop_taken, taken_for_latin_);
      if (read_alone_too) {  // nor are the set's reads of it offered ahead, but the data alone's are
        for (const Look& later : kOtherLooks) forgo(set_, later.picture);
        if (threads_) offer_alone_from(looks, look);
      }
      if (look.by_alone || read_alone_too)
        next = VORN_TRY(read_alone(look.picture));
      else
        next = VORN_TRY(or_by_alone(look.picture, VORN_TRY(read(set_, look.picture)), read_alone_too));
      if (better(next, reading_)) {
        reading_ = std::move(next);
        best_look = look.by_alone || read_alone_too || look.picture == Picture::Flipped
                        ? std::nullopt
                        : std::optional<Picture>(look.picture);
        if (!look.by_alone && confident_latin(reading_) && VORN_TRY(latin_stands(look.picture))) break;
        if (!look.by_alone && !read_alone_too && stands_at_once(reading_)) return ok();
        unbeaten = 0;
      } else if (++unbeaten >= kUnbeatenLooks && stands_unbeaten()) {
        break;
      } else if (unbeaten == kUnbeatenBeforeAlone && by_alone_too_ && best_look && plausible_mixed(reading_) &&
                 has_latin_or_digit(reading_.lines)) {
        // Read now rather than once the looks run out: where both sets read the best look the same they
        // agree, and the looks end (a key hint "Enter:決定 Esc:キャンセル" its extremes read at 86 took ten
        // more looks, none better). A reading that differs is weighed as before, once the looks run out.
        VORN_CHECK(read_alone(*best_look));
      }
      if (!still_doubtful()) break;
    }
    // The look that fared best, if still doubtful, once more by the target language's data alone: the
    // cleanest picture of a CJK line can still be taken for Latin ("第三章" as "B==").
    if (by_alone_too_ && best_look && still_doubtful()) {
      auto next = VORN_TRY(read_alone(*best_look));
      if (better(next, reading_)) reading_ = std::move(next);
    }
    return ok();
  }

  // A confident CJK reading, unless the fill's.
  bool stands_unbeaten() const {
    return cjk_target_ && reading_.confidence >= kStandsUnbeaten && has_cjk(reading_.lines) && !from_fill();
  }

  // The reading is the fill's: where the fill comes apart its glyphs drop out at full confidence.
  bool from_fill() const {
    return std::any_of(done_.begin(), done_.end(), [&](const Done& done) {
      return !done.picture && done.reading.confidence == reading_.confidence && same_text(done.reading, reading_);
    });
  }

  // A mixed line read by the set with English ("命中率 (HIT) 2,376") confidently, Latin words, digits
  // and signs as a menu has them: the looks left, which keep it in doubt for its Latin words, read it the
  // same or worse (every look of a menu line was read, three and more after it).
  bool stands_at_once(const Reading& r) const {
    return cjk_target_ && r.confidence >= kStandsUnbeaten && has_cjk(r.lines) && has_latin_or_digit(r.lines) &&
           std::all_of(r.lines.begin(), r.lines.end(), [](const OcrLine& l) { return signs_in_order(l.text); });
  }

  // The crop read by the set as a mixed line that stands at once, before the data alone has read it: but
  // for a CJK glyph that begins the line, which the data alone would read and the set took for Latin.
  bool mixed_at_once(const Reading& r) const {
    return stands_at_once(r) &&
           std::none_of(r.lines.begin(), r.lines.end(), [](const OcrLine& l) { return short_latin_lead(l.text); });
  }

  // The looks in turn. A line across read with Latin letters or digits, as a menu's mixed lines are,
  // takes its extremes before the other polarity: read first, the reversed picture of a light line with a
  // dark shadow took a CJK name for a confident Latin word ("団長 MP" as "wide MP"), which then stood; and
  // it costs Tesseract a second, inverted pass wherever it reads poorly.
  std::array<Look, std::size(kOtherLooks)> looks_in_turn() const {
    static_assert(kOtherLooks[0].picture == Picture::Flipped && kOtherLooks[1].picture == Picture::Extremes);
    std::array<Look, std::size(kOtherLooks)> looks;
    std::copy(std::begin(kOtherLooks), std::end(kOtherLooks), looks.begin());
    if (!box_.vertical && has_latin_or_digit(reading_.lines)) std::swap(looks[0], looks[1]);
    return looks;
  }

  bool skipped(const Look& look, bool crop_read_alone) const {
    return look.by_alone && (!by_alone_too_ || (look.picture == Picture::Crop && crop_read_alone));
  }

  // The reads the other looks may make, in their order, offered to the read's idle threads: each look's
  // picture by the line's set or, for the looks by it, the target language's data alone, and by that
  // data too where a Latin reading would send it there. Only the sets every line reads with are read so,
  // on an engine idle or within the set's cap at once (a read ahead never waits for one; a rare set's one
  // engine is for the lines that read with it); and the look by colour, made only when reached, is not.
  // A line the set is known to misread offers the data alone's reads only.
  void offer_looks(std::span<const Look> looks, bool crop_read_alone, bool by_alone_only) {
    for (const Look& look : looks) {
      if (look.picture == Picture::ByColour) break;
      if (skipped(look, crop_read_alone)) continue;
      const LineCrop* made = picture(look.picture);
      if (!made) continue;
      if (!look.by_alone && !by_alone_only) offer(set_, look.picture, *made);
      if (by_alone_too_ && (look.by_alone || by_alone_only || !blurred(look.picture)))
        offer(plan_.alone, look.picture, *made);
    }
    ahead().start();
  }

  // An outlined line's crop and extremes by the set, which are read unless its fill settles it.
  void offer_crop_and_extremes() {
    for (Picture look : {Picture::Crop, Picture::Extremes})
      if (const LineCrop* made = picture(look)) offer(set_, look, *made);
    ahead().start();
  }

  // Once the data alone reads the line's looks in the set's stead, its reads of the looks from `from` on,
  // the softened ones too, which were not offered for a line the set still read (those offered already
  // are not offered again).
  void offer_alone_from(std::span<const Look> looks, const Look& from) {
    for (auto look = looks.begin() + (&from - looks.data()); look != looks.end(); ++look) {
      if (look->picture == Picture::ByColour) break;
      if (const LineCrop* made = picture(look->picture)) offer(plan_.alone, look->picture, *made);
    }
    ahead().start();
  }

  // The line's reads ahead, begun with its first offer.
  ReadsAhead<Reading>& ahead() {
    if (!ahead_) ahead_.emplace(*threads_);
    return *ahead_;
  }

  void offer(const std::string& set, Picture look, const LineCrop& made) {
    auto same = [&](const auto& other) { return other.picture == look && other.set == set; };
    if (rare(set) || std::any_of(done_.begin(), done_.end(), same) ||
        std::any_of(offered_.begin(), offered_.end(), same))
      return;
    offered_.push_back(
        {set, look, ahead().add([this, set, &made](const std::atomic<bool>& ended, const std::function<bool()>& begin) {
           std::optional<Reading> reading;
           auto engine = take_engine_at_once(set, engines_at_most(set));
           if (engine && *engine && begin())
             if (auto read = read_crop(**engine, made, box_.vertical, plan_.split, picture_, &ended))
               reading = std::move(*read);
           return reading;
         })});
  }

  // A read offered ahead that the line no longer wants: not begun if no thread has.
  void forgo(const std::string& set, Picture look) {
    if (!ahead_) return;
    for (const auto& offered : offered_)
      if (offered.picture == look && offered.set == set) ahead_->drop(offered.number);
  }

  // The look's reading by the set when it was offered to be read ahead and read so; else nothing, and
  // the caller reads it.
  std::optional<Reading> made_ahead(const std::string& set, Picture look) {
    if (!ahead_) return std::nullopt;
    for (const auto& offered : offered_)
      if (offered.picture == look && offered.set == set) return ahead_->take(offered.number);
    return std::nullopt;
  }

  // A line mixing CJK with Latin words, digits and signs ("攻撃力 (ATK) 214", "Save セーブする (F5)") read
  // by the set with English, where the target language's data alone, read first, found no CJK letter
  // more: the Latin words are not CJK glyphs taken for letters. Read confidently, or to the same CJK
  // letters by both sets and a little less confidently, it stands, and the other looks, which trade one
  // such reading for another, are spared (they were ten more reads for every line of a menu). Where the
  // data alone found more CJK letters, the set with English took some for Latin ("腕Arms" as "Ba Arms"):
  // the data alone's reading is taken when it is about as sure, and stands the same way.
  bool mixed_line_read() {
    if (!cjk_target_ || !crop_by_alone_ || crop_by_alone_->lines.empty() || reading_.lines.empty()) return false;
    const Reading& alone = *crop_by_alone_;
    auto by_alone = cjk_letters(alone.lines), read_mixed = cjk_letters(reading_.lines);
    // All Latin by the set with English ("攻撃力 (ATK)" as "WE(ATK)"): the data alone must be sure.
    if (by_alone.size() > read_mixed.size() && alone.confidence + kCjkLeeway >= reading_.confidence &&
        (!read_mixed.empty() || alone.confidence >= kSecondLookBelow))
      reading_ = alone;
    auto letters = cjk_letters(reading_.lines);
    if (letters.empty() || by_alone.size() > letters.size() || !has_latin_or_digit(reading_.lines)) return false;
    return reading_.confidence >= kSecondLookBelow ||
           (letters == by_alone && reading_.confidence + kCjkLeeway >= kSecondLookBelow);
  }

  // The set read the crop with fewer CJK letters than the data alone did, read first, and the data
  // alone's reading is the better: the set took some of the line's CJK for Latin.
  bool crop_taken_for_latin() const {
    const Reading* by_set = crop_by_set();
    return by_alone_too_ && crop_by_alone_ && by_set &&
           cjk_letters(crop_by_alone_->lines).size() > cjk_letters(by_set->lines).size() &&
           better(*crop_by_alone_, *by_set);
  }

  // The crop as the line's set read it; null before it has.
  const Reading* crop_by_set() const { return done_reading(set_, Picture::Crop); }

  // The picture's reading by the set, where the line has read it so; else null.
  const Reading* done_reading(const std::string& set, Picture look) const {
    auto done =
        std::find_if(done_.begin(), done_.end(), [&](const Done& d) { return d.picture == look && d.set == set; });
    return done != done_.end() ? &done->reading : nullptr;
  }

  // A confident reading holding CJK: doubtful at most for Latin words amid it, which a mixed line has.
  bool plausible_mixed(const Reading& r) const {
    return cjk_target_ && r.confidence >= kSecondLookBelow && has_cjk(r.lines);
  }

  // The line's reading so far, unless two looks already agreed on it.
  bool still_doubtful() const { return !agreed_ && doubtful(reading_); }

  bool doubtful(const Reading& r) const {
    return r.lines.empty() || r.confidence < kSecondLookBelow ||
           (cjk_target_ && (!has_cjk(r.lines) || latin_word_amid_cjk(r.lines)));
  }

  // Confidence decides, except that a CJK reading of a CJK-language line may be a little less sure than
  // a Latin one, and so may one without Latin words amid its CJK than one with.
  bool better(const Reading& a, const Reading& b) const {
    if (a.lines.empty()) return false;
    if (b.lines.empty()) return true;
    auto cjk_score = [](const Reading& r) {
      return (has_cjk(r.lines) ? kCjkLeeway : 0) - (latin_word_amid_cjk(r.lines) ? kCjkLeeway : 0);
    };
    int bonus = cjk_target_ ? cjk_score(a) - cjk_score(b) : 0;
    return a.confidence + bonus > b.confidence;
  }

  // A confident Latin reading of a line on a CJK-language screen is doubted for one reason alone: with
  // English beside it, Tesseract may have taken a CJK line for Latin. The same picture read by the target
  // language's data alone settles that in one read: when it finds no better CJK reading, the line is
  // Latin (a label, a menu entry), and the other looks, which only trade one Latin reading for another,
  // are spared (on a screen of English menus they cost every line ten reads).
  // Only a reading with clearly more characters than the box holds CJK glyphs counts: a CJK line taken
  // for Latin comes back about one letter a glyph ("長老" as "RE"), and its other looks still run.
  bool confident_latin(const Reading& r) const {
    if (!by_alone_too_ || r.lines.empty() || r.confidence < kSecondLookBelow || has_cjk(r.lines)) return false;
    return float(glyphs(r)) >= kLatinPerGlyph * box_.w / std::max(1.0f, box_.h);
  }

  // A look read by the target language's data alone (a look read so before is not read again).
  Result<Reading> read_alone(Picture look) { return read(plan_.alone, look); }

  // True when the Latin reading stands; else the reading is the better CJK one read from `look`.
  Result<bool> latin_stands(Picture look) {
    auto next = VORN_TRY(read_alone(look));
    if (!has_cjk(next.lines) || !better(next, reading_)) return true;
    reading_ = std::move(next);
    return false;
  }

  // A look of a CJK line that English beside the target language took for doubtful Latin is read by the
  // target language's data alone as well (`read_too` says so): with English there, the cleanest look of
  // a Japanese serif line on a scene ("扉の向こうから声が聞こえる") still comes back as letters ("MOMS FDS
  // PWR", confidence 26), by Japanese alone as Japanese.
  Result<Reading> or_by_alone(Picture look, Reading latin, bool& read_too) {
    read_too = by_alone_too_ && !has_cjk(latin.lines) && doubtful(latin);
    if (!read_too) return latin;
    if (!alone_may_change(spaceless(latin), blurred(look), read_alone_by_set(look))) {
      forgo(plan_.alone, look);
      return latin;
    }
    auto next = VORN_TRY(read_alone(look));
    if (!better(next, latin)) return latin;
    taken_for_latin_ += has_cjk(next.lines);
    return next;
  }

  static bool blurred(Picture look) { return look == Picture::Softened || look == Picture::FlippedSoftened; }

  // The set's readings of the line's other pictures the data alone has read too.
  std::vector<std::string> read_alone_by_set(Picture look) const {
    std::vector<std::string> out;
    for (const auto& done : done_)
      if (done.set == set_ && done.picture && *done.picture != look && done_reading(plan_.alone, *done.picture))
        out.push_back(spaceless(done.reading));
    return out;
  }

  std::optional<OcrLine> finished(Reading reading) const {
    if (box_.vertical) drop_ruby_columns(reading.lines);
    if (reading.lines.empty()) return std::nullopt;
    auto line = join_lines(std::move(reading.lines), plan_.split);
    if (cjk_target_) line.text = with_mixed_line_signs(line.text);
    if (plan_.split || box_.vertical)
      mend_char_boxes(line, box_.vertical, float(picture_.width), float(picture_.height));
    return line;
  }

  const ReadPlan& plan_;
  const capture::Capture& picture_;
  const TextBox& box_;
  const std::vector<TextBox>& readings_;
  std::vector<LookCost>* costs_;
  ReadThreads* threads_;  // the read's threads, where its idle ones may read this line's looks ahead
  const FirstRead first_;
  const std::function<void(bool)> crop_read_;
  const std::string set_;  // the line's set, for its direction
  bool told_ = false;
  const bool cjk_target_;
  // With English beside the target language a CJK line may be taken for Latin: such readings are read
  // by the target language's data alone too.
  const bool by_alone_too_;
  std::array<std::optional<LineCrop>, kPictures> pictures_;
  std::array<bool, kPictures> made_{};
  std::optional<Reading> crop_by_alone_;  // the crop as the data alone reads it, when read so first
  Reading reading_;
  struct Done {
    std::string set;
    std::optional<Picture> picture;
    Reading reading;
  };
  std::vector<Done> done_;   // every picture read, by each set it was read with
  int taken_for_latin_ = 0;  // looks the set read as Latin and the data alone as better CJK
  // Two readings, of two pictures or by two sets, gave the same confident CJK text: the looks left would
  // only trade it for another like it (a mixed line stays doubtful for its Latin words whatever look
  // reads it, and took every look in turn).
  bool agreed_ = false;
  struct Offered {
    std::string set;
    Picture picture;
    size_t number;
  };
  std::vector<Offered> offered_;
  std::optional<ReadsAhead<Reading>> ahead_;  // last: its reads use the pictures above
};

}  // namespace

Result<RubyFree> detect_lines(const ReadPlan& plan, const capture::Capture& picture) {
  auto boxes = plan.neural->detect(picture);
  if (!boxes) return fail("OCR failed: " + boxes.error().message);
  if (plan.japanese) return without_readings(std::move(*boxes));
  RubyFree lines{std::move(*boxes), {}};
  lines.readings.resize(lines.lines.size());
  return lines;
}

Result<std::optional<OcrLine>> read_line_by_tesseract(const ReadPlan& plan, const capture::Capture& picture,
                                                      const RubyFree& detected, size_t index,
                                                      std::vector<LookCost>* costs, ReadThreads* threads,
                                                      FirstRead first, const std::function<void(bool)>& crop_read) {
  LineRead read(plan, picture, detected, index, costs, threads, first, crop_read);
  auto line = read.run();
  read.tell_crop_read();  // a line that ended before its set read it, or failed
  return line;
}

// Two of six: the first lines of a menu hold a header and lines the set reads doubtfully, and those of
// a dialogue or a status screen none at all.
FirstRead first_read_after(size_t first_lines_mixed_at_once) {
  return first_lines_mixed_at_once >= 2 ? FirstRead::BySet : FirstRead::Alone;
}

std::uint64_t line_crops_read() { return crops_read.load(std::memory_order_relaxed); }

Status warm_line_engines(const ReadPlan& plan, unsigned workers) {
  std::vector<EngineLease> held;
  const size_t common = std::min<size_t>(workers, engines_at_most(plan, plan.common_set()));
  for (size_t i = 0; i < common; ++i) held.push_back(VORN_TRY(take_engine(plan.common_set())));
  for (const auto* set : {&plan.horizontal, &plan.vertical})
    if (std::none_of(held.begin(), held.end(), [&](const EngineLease& e) { return e.languages() == *set; }))
      held.push_back(VORN_TRY(take_engine(*set)));
  return ok();
}

namespace {

TextBox picture_box(const OcrLine& line, const capture::Capture& picture) {
  const auto& b = line.bbox;
  return {b[0] * float(picture.width),
          b[1] * float(picture.height),
          b[2] * float(picture.width),
          b[3] * float(picture.height),
          1,
          false};
}

}  // namespace

Status restore_diacritics(const capture::Capture& picture, OcrLine& line, LineEngines& engines,
                          const std::string& languages) {
  EngineLease* lease = VORN_TRY(engines.get(languages, kLineSetEngines));  // a fourth worker loads none
  auto crop = prepare_line_crop(picture, picture_box(line, picture));
  if (crop.width == 0 || crop.height == 0) return ok();
  crops_read.fetch_add(1, std::memory_order_relaxed);
  auto reading = VORN_TRY(read_crop(*lease, crop, false, false, picture));
  if (!reading.lines.empty()) line.text = with_diacritics(line.text, join_lines(std::move(reading.lines), false).text);
  return ok();
}

}  // namespace vorn::ocr
