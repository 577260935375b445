#pragma once
// The scrambled header of the engine's data and save files, and the routine that scrambles,
// unscrambles and checks them.
//
// A scrambled file carries up to three seed bytes; each drives one pass of an XOR keystream
// (the top three bits of a RuntimeRandom draw) over the bytes after the header, touching every
// byte, every second byte and every fifth byte. A sum byte holds the sum of the plain bytes.
// A file whose magic letters stand at their places is plain.
#include <cstdint>
#include <string>

namespace engine {

enum class DataFileKind { kMap, kTileSet, kCommonEvent, kDatabase, kGameDat, kSave };

struct ScrambledHeader {
  int32_t length;           // header bytes; scrambling starts here
  int seed_offsets[3];      // the seed bytes of passes 1, 2 and 3
  int magic_offsets[5];     // where the magic letters stand; -1: the kind has none
  const char* magic;        // five letters, or null
  int utf8_offset;          // the byte that holds 'U' for UTF-8 texts
  int sum_offset;           // -1: no sum
};

const ScrambledHeader& HeaderLayout(DataFileKind kind);

// The seed bytes of passes 1, 2 and 3 from a header of the kind (size: the bytes there are).
void ReadHeaderSeeds(const uint8_t* bytes, int32_t size, DataFileKind kind, uint8_t seeds[3]);

// True when every magic letter of the kind stands at its place (never for save images).
bool IsPlainDataFile(const uint8_t* bytes, int32_t size, DataFileKind kind);

// mode below 0: store the sum of the plain bytes [start, end) at *sum, then scramble;
// mode 0: apply the passes only; mode above 0: apply the passes, then check the sum against
// *sum. A mismatch renames the file with ".broken" added (".brokenx", ... while those names
// exist; it gives up after a few names or when the file cannot be renamed at all), reports
// the damaged file and ends the process with exit code 1.
//
// With pass_count 1 to 3, seeds whose first pass_count bytes are all 0 do nothing at all.
void CheckDataFile(uint8_t* buffer, int32_t start, int32_t end, int pass_count,
                   const uint8_t seeds[3], int mode, uint8_t* sum, const std::string& file_name);

// The byte sum of [start, end), modulo 256.
uint8_t DataByteSum(const uint8_t* buffer, int32_t start, int32_t end);

// Renames a damaged file to name + ".broken" (+ "x" while that name exists). Returns the new
// name, or an empty text when the file could not be renamed.
std::string RenameBrokenFile(const std::string& file_name);
// The same with another suffix (a save of another game gets ".anotherGame").
std::string RenameWithSuffix(const std::string& file_name, const std::string& suffix);
// The same for a file that a game names (a save): found and renamed only inside the game
// folder, through no link (file_helpers.h); a name that leads out is not renamed.
std::string RenameGameFileWithSuffix(const std::string& file_name, const std::string& suffix);

}  // namespace engine
