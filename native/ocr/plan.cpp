/*
 * Turns language tags and an engine choice into a ReadPlan. The engine is settled first, since it
 * decides whether absent Tesseract data is an error; the language sets follow, then the fields
 * that engine needs. Installed data is looked up by full tag, then by the part before the hyphen.
 */
#include "ocr/plan.hpp"

#include <algorithm>

#include "ocr/languages.hpp"

namespace vorn::ocr {

// One Japanese or Chinese tag among several is enough; a Korean tag does not switch splitting on.
bool splits_characters(const std::vector<std::string>& tags) {
  for (const auto& tag : tags)
    if (tag.size() >= 2 && (tag.starts_with("ja") || tag.starts_with("zh"))) return true;
  return false;
}

Result<std::string> language_set_for(const std::vector<std::string>& tags) {
  std::vector<std::string_view> chosen;
  std::vector<std::string> packages;
  for (const auto& tag : tags) {
    auto data = traineddata_for(tag);
    auto base_data = traineddata_for(std::string_view(tag).substr(0, tag.find('-')));
    std::optional<std::string_view> pick;
    // The full tag's data wins over the bare language's, but only if installed; a tag without a
    // hyphen tries the same name twice.
    for (auto candidate : {data, base_data})
      if (!pick && candidate && traineddata_installed(*candidate)) pick = candidate;
    if (pick) {
      // Tags that lead to the same data name it once in the set, at the place of the first.
      if (std::find(chosen.begin(), chosen.end(), *pick) == chosen.end()) chosen.push_back(*pick);
    } else if (auto known = data ? data : base_data) {
      // Reached when data is known for the tag but not installed; a tag with no known data adds no
      // package.
      auto package = debian_package_for(*known);
      if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
    }
  }
  // One installed language is enough to succeed: packages for the others are then not mentioned.
  if (chosen.empty()) {
    std::string install;
    for (const auto& p : packages) install += (install.empty() ? "" : " ") + p;
    return fail("No Tesseract language data for " + quoted_list(tags) + " (nothing installed in " +
                tessdata_dir().string() + ")." +
                (install.empty() ? std::string() : " Install the Debian package " + install + "."));
  }
  std::string set;
  for (auto name : chosen) set += (set.empty() ? "" : "+") + std::string(name);
  return set;
}

namespace {

// Columns of the target language: its vertical data where installed, else the horizontal set.
std::string vertical_set_for(const std::vector<std::string>& tags, const std::string& horizontal) {
  // Only the first tag counts as the target. With "jpn" as its data, "jpn_vert" is looked for, and
  // the horizontal set serves if that is not installed.
  if (!tags.empty()) {
    std::string_view tag = tags.front();
    auto data = traineddata_for(tag);
    if (!data) data = traineddata_for(tag.substr(0, tag.find('-')));
    if (data) {
      std::string vertical = std::string(*data) + "_vert";
      if (traineddata_installed(vertical)) return vertical;
    }
  }
  return horizontal;
}

}  // namespace

Result<ReadPlan> plan_read(const std::vector<std::string>& tags, EngineChoice choice) {
  ReadPlan plan;
  // If the neural engine is not available, the plan keeps its default, Tesseract, so everything
  // below must test plan.engine and not `choice`.
  if (choice != EngineChoice::Tesseract)
    if (auto neural = neural_engine()) {
      plan.engine = choice;
      plan.neural = *neural;
    }
  plan.split = splits_characters(tags);
  auto languages = language_set_for(tags);
  const bool tesseract_reads = plan.engine == EngineChoice::Tesseract || plan.engine == EngineChoice::Hybrid;
  // The purely neural engines go on without Tesseract data, leaving `horizontal` empty.
  if (!languages && tesseract_reads) return std::unexpected(languages.error());
  plan.horizontal = languages.value_or("");
  switch (plan.engine) {
    case EngineChoice::Hybrid:
      plan.vertical = vertical_set_for(tags, plan.horizontal);
      // The first name in the set: "jpn+eng" gives "jpn". A set of one has no plus sign and is
      // taken whole, so alone_first below stays false, there being no second language to leave
      // out.
      plan.alone = plan.horizontal.substr(0, plan.horizontal.find('+'));
      plan.japanese = !tags.empty() && tags.front().starts_with("ja");
      plan.alone_first = plan.japanese && plan.alone != plan.horizontal;
      break;
    case EngineChoice::NeuralEnglish:
      plan.diacritics = diacritics_data_for(tags);
      break;
    case EngineChoice::NeuralChinese:
      plan.recogniser = ocr_neural::Recogniser::Chinese;
      break;
    case EngineChoice::Tesseract:
      break;
  }
  return plan;
}

}  // namespace vorn::ocr
