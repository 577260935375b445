#pragma once
// The text form of an embedded pack, as the shader-pack tools write it: six characters of the
// decoded size (its four bytes little-endian), then the data in Base64 without padding.
#include <string>

#include "tests/support/archive_encode.h"

namespace testsupport {

std::string PackTextBlock(const Bytes& data);

}  // namespace testsupport
