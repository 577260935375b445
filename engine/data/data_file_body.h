#pragma once
// The steps every scrambled data-file reader takes around its parse: before it, the header's
// seeds, the unscrambling of the body when the file is not plain, the text flag and the
// position after the header; after it, the sum check of a file that carries seeds.
#include <cstdint>
#include <string>

#include "engine/data/scrambled_file.h"

namespace engine {

class BinaryCursor;

// False (nothing done) when the file in the cursor is not longer than its header.
bool OpenDataFileBody(BinaryCursor& cursor, DataFileKind kind, const std::string& path, uint8_t seeds[3]);

// Checks the sum of the body up to the cursor's position when any seed is non-zero.
void VerifyDataFileBody(BinaryCursor& cursor, DataFileKind kind, const std::string& path, const uint8_t seeds[3]);

}  // namespace engine
