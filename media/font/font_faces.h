#pragma once
// Face names: whether a face is installed, the list of installed faces, the tries of making a
// font of a named face, and font files a game registers for itself while it runs.
#include <cstddef>
#include <string>

#include "media/font/font_records.h"

namespace platform {
struct GdiKerningPair;
}

namespace ZiDiv {

// `face` is narrow text in the current narrow format (only its first 31 UTF-16 units count).
// 1 when a face of that name exists (in that character set when the index is 0 or more; an
// alias of a usual Windows face counts), 0 when not, -1 on failure.
int IsFontFaceInstalled(const char* face, int char_set_index);
// The number of installed faces; with a buffer, their names as narrow text in 64-byte
// entries (at most `max_count` when that is not 0). Japanese-only lists outline faces that
// cover Japanese. -1 on failure.
int EnumFontFaceNames(char* buffer, int max_count, int japanese_only);

// Makes the font of a named face: with the character set index asked for, then with the
// default set (index 0), then with the Japanese set (index 1). `make` gives the font, or null
// when the platform refuses that try. Null (after logging) when every try was refused.
using FaceFontMaker = void* (*)(const std::string& face, int char_set_index, void* context);
void* MakeNamedFaceFont(const std::string& face, int char_set_index, FaceFontMaker make, void* context);

// The kerning table of a face's pairs, given in the order the face reads them: each pair goes
// before the first entry whose unsigned key (first << 16 | second) is at least its own, so
// pairs of one key end up the last read first; amounts are divided down by the supersampling
// scale with a quarter of it added (integer division). `count` entries of tracked memory; null
// without pairs, and (after logging) when the temporary list or the table cannot be allocated.
KerningPair* BuildKerningTable(const platform::GdiKerningPair* pairs, size_t count, int scale);

// A font file (path in the current wide format) made available to fonts created after it,
// or taken away again. 0 or -1.
int AddPrivateFontFile(const char16_t* path);
int RemovePrivateFontFile(const char16_t* path);

}  // namespace ZiDiv
