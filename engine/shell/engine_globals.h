#pragma once
// The engine's global objects. They are built once, before the program's entry runs, in a
// fixed order (the replay record first, then the shell's values with the data root "Data/" and
// the archive extension ".vexa", "Game.dat", the system state, the scene record and the physics
// library's rigid body) and destroyed in the reverse order at exit. Their
// addresses never change: the restart loop rebuilds them in place by assigning new records.
//
// The character-set table names the code pages of games that do not store their texts in
// UTF-8; the game's character-set number (GameCharSet, set from "Game.dat") selects a row.
#include <cstdint>
#include "engine/data/text_encoding.h"

namespace engine {

class BasicData;
class InputReplay;
class SceneState;
class SystemState;

struct CharacterSetRow {
  const char* locale;           // the locale text the code-page converters take
  const char16_t* japanese_name;
  const char16_t* english_name;
  const char16_t* code_name;
};

inline constexpr int kCharacterSetCount = kGameLocaleCount;
// Rows 7 to 9 are empty in every column.
extern const CharacterSetRow CharacterSetTable[kCharacterSetCount];

// The records, built in this order.
InputReplay& GetInputReplay();
SystemState& GetSystemState();
SceneState& GetSceneState();

// Replaces the system state and scene record with newly built ones, in place (a restart pass).
void RebuildShellRecords();

// True while the physics library's one rigid body exists (from start-up to exit).
bool PhysicsBodyExists();

}  // namespace engine
