#pragma once
// The text form of an embedded pack, as the shader-pack tools write it: six characters of the
// decoded size (its four bytes little-endian), then the data in Base64 without padding.
#include <ostream>
#include <string>

#include "tests/support/archive_encode.h"

namespace testsupport {

std::string PackTextBlock(const Bytes& data);

// Writes the text as C++ definitions: `extern const char NAME[]`, in string literals of 100
// characters a line, and `extern const size_t NAMELength`, its length.
void WritePackTextDefinition(std::ostream& out, const char* name, const std::string& text);

}  // namespace testsupport
