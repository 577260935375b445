#pragma once
// The character-set table: the code pages of games that do not store their texts in UTF-8.
// The game's character-set number (GameCharSet, set from "Game.dat") selects a row.
//
// The engine's records themselves have one owner, engine/game's EngineRecords.
#include "engine/data/text_encoding.h"

namespace engine {

struct CharacterSetRow {
  const char* locale;           // the locale text the code-page converters take
  const char16_t* japanese_name;
  const char16_t* english_name;
  const char16_t* code_name;
};

inline constexpr int kCharacterSetCount = kGameLocaleCount;
// Rows 7 to 9 are empty in every column.
extern const CharacterSetRow CharacterSetTable[kCharacterSetCount];

}  // namespace engine
