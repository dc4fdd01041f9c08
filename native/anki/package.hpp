#pragma once
// What an Anki package holds for the import pages: its notes, and the decks and note types they use.
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::anki {

struct AnkiNote {
  std::int64_t id = 0;
  std::string model;
  std::string deck;
  std::vector<std::string> field_names;
  std::vector<std::string> fields;
  std::vector<std::string> tags;
};

struct AnkiPackage {
  std::vector<AnkiNote> notes;
  std::vector<std::string> decks;   // sorted byte-wise, each once
  std::vector<std::string> models;  // sorted byte-wise, each once
};

// Compact JSON with the members in their fixed order: {notes, decks, models}, each note
// {id, model, deck, fieldNames, fields, tags}.
std::string package_json(const AnkiPackage& package);

}  // namespace vorn::anki
