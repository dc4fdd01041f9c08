/*
 * Reads a release manifest from JSON into a Release and orders two version strings by
 * semantic-version precedence. Both paths go through parse_version, so a version that
 * parse_manifest accepts is one compare_versions can rank. The first missing or unusable required
 * member ends the reading with its own message. The signature is only required to be present here;
 * its content is not decoded.
 */
#include "updater/manifest.hpp"

#include <charconv>
#include <vector>

namespace vorn::updater {

namespace {

constexpr std::string_view kInvalid = "Could not fetch a valid release JSON from the remote";

struct Version {
  unsigned long long core[3]{};
  // These are views into the parsed text, which must outlive the Version.
  std::vector<std::string_view> pre;  // empty: a release, which ranks above its pre-releases
};

// Returns at least one part, and keeps empty ones: "1..2" gives "1", "" and "2", and "" gives one
// empty part. The validity checks in parse_version rely on this to refuse stray separators.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    auto end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_number(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool valid_identifier(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata is cut off first because it may itself contain "-": in "1.0.0+a-b" there is no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!valid_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Splits at the first "-" only; later ones belong to the identifiers. "1.0.0-" yields one empty
  // identifier and is refused, so an empty `pre` means that there was no "-".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    // A leading zero is refused in numeric identifiers only: "01" fails, "0a" passes.
    for (auto id : v.pre)
      if (!valid_identifier(id) || (is_number(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    auto part = core[i];
    if (!is_number(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v.core[i]);
    // A part too large for unsigned long long ends here rather than wrapping round.
    if (error != std::errc()) return std::nullopt;
  }
  return v;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  bool na = is_number(a), nb = is_number(b);
  if (na && nb) {
    // Without leading zeros the longer number is the larger, and equal lengths compare correctly
    // as text: "9" ranks below "10". No conversion is made, so identifiers of any length work.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  }
  return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  // With equal cores, a version without a pre-release wins: 1.0.0 ranks above 1.0.0-rc.1.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int c = compare_identifiers(va->pre[i], vb->pre[i]); c != 0) return c;
  // All shared identifiers are equal, so the shorter list ranks lower: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

Result<Release> parse_manifest(std::string_view text, std::string_view target) {
  auto parsed = jsonx::parse(text);
  if (!parsed || !parsed->is_object()) return fail(std::string(kInvalid));
  const json& m = *parsed;
  // A member of another type counts as absent, so a numeric `notes` becomes "" while a numeric
  // `version` fails the manifest.
  auto text_member = [](const json& object, const char* name) -> std::optional<std::string> {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Release release;
  auto version = text_member(m, "version");
  if (!version) return fail(std::string(kInvalid) + ": no version");
  release.version = *version;
  if (!parse_version(release.version)) return fail(std::string(kInvalid) + ": the version is not a semantic version");
  release.notes = text_member(m, "notes").value_or("");
  release.pub_date = text_member(m, "pub_date").value_or("");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return fail(std::string(kInvalid) + ": no platforms");
  auto entry = platforms->find(std::string(target));
  // This message lacks the usual prefix because the manifest can be valid and simply not cover
  // this target.
  if (entry == platforms->end() || !entry->is_object())
    return fail("the release has no package for " + std::string(target));
  auto url = text_member(*entry, "url");
  auto signature = text_member(*entry, "signature");
  if (!url || url->empty()) return fail(std::string(kInvalid) + ": the " + std::string(target) + " entry has no url");
  if (!signature || signature->empty())
    return fail(std::string(kInvalid) + ": the " + std::string(target) + " entry has no signature");
  release.url = *url;
  release.signature = *signature;
  release.raw = m;
  return release;
}

}  // namespace vorn::updater
