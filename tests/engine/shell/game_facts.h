#pragma once
// Sets the facts the shell's records read from "Game.dat" (BasicData): screen size, tile size,
// editor version and frame rate, and sizes the system database's types for the records that
// read it.
#include <cstdint>
#include <string>

#include "engine/data/basic_data.h"
#include "engine/data/database.h"
#include "tests/engine/data/database_fixture.h"

namespace shell_test_support {

inline void SetGameScreen(int16_t width, int16_t height) {
  engine::GetBasicData().numbers[16] = width;
  engine::GetBasicData().numbers[17] = height;
}
inline void SetTileSize(uint8_t size) { engine::GetBasicData().options[0] = size; }
inline void SetEditorVersion(int16_t version) { engine::GetBasicData().numbers[15] = version; }
inline void SetFrameRate(uint8_t rate) { engine::GetBasicData().options[4] = rate; }

// Types 0 to count - 1 of one text item each, with entries entries each.
inline void SizeSystemDatabase(int32_t types, int32_t entries) {
  for (int32_t t = 0; t < types; ++t) data_test_support::AddType(engine::SystemDatabase(), "S", {2000}, entries);
}

}  // namespace shell_test_support
