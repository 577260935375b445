#pragma once
// The data of the system message catalogue: one row per message, in build order.
#include <span>

struct MessageCatalogEntry {
  const char* key;      // the Japanese text, UTF-8, exactly as callers pass it
  const char* english;  // its English text, UTF-8 (equal to the key where the text is the same)
};

// Every entry of the catalogue. Keys are unique.
std::span<const MessageCatalogEntry> MessageCatalogEntries();
