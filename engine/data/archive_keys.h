#pragma once
// The keys of the two packed-archive kinds whose key is built into the player rather than
// given by the data descriptor: kind 10 (a printable key of 30 characters) and kind 11 (a key
// of 40 bytes of any value but zero). They are this project's own; archives packed with other
// keys cannot be read. The archive writer of the tests packs with the same constants.
#include <string_view>

namespace engine {

inline constexpr std::string_view kArchiveKeyKind10 = "q7Rv2Lm9TzK4wX8pNc3HsB6yDf1JgE";

inline constexpr char kArchiveKeyKind11Bytes[40] = {
    '\x9c', '\x3e', '\xd1', '\x57', '\x0b', '\xe8', '\x72', '\xa4', '\x19', '\xc6',
    '\x5d', '\x88', '\xf3', '\x2a', '\x61', '\xbe', '\x04', '\x97', '\xdc', '\x43',
    '\x7f', '\xa9', '\x36', '\xe1', '\x58', '\x8d', '\x12', '\xcf', '\x6b', '\xf0',
    '\x25', '\x9a', '\x47', '\xbb', '\x0e', '\xd6', '\x63', '\x81', '\xfa', '\x3c'};
inline constexpr std::string_view kArchiveKeyKind11(kArchiveKeyKind11Bytes, 40);

}  // namespace engine
