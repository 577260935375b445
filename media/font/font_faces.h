#pragma once
// Face names: whether a face is installed, the list of installed faces, and font files a
// game registers for itself while it runs.
namespace ZiDiv {

// `face` is narrow text in the current narrow format (only its first 31 UTF-16 units count).
// 1 when a face of that name exists (in that character set when the index is 0 or more; an
// alias of a usual Windows face counts), 0 when not, -1 on failure.
int IsFontFaceInstalled(const char* face, int char_set_index);
// The number of installed faces; with a buffer, their names as narrow text in 64-byte
// entries (at most `max_count` when that is not 0). Japanese-only lists outline faces that
// cover Japanese. -1 on failure.
int EnumFontFaceNames(char* buffer, int max_count, int japanese_only);

// A font file (path in the current wide format) made available to fonts created after it,
// or taken away again. 0 or -1.
int AddPrivateFontFile(const char16_t* path);
int RemovePrivateFontFile(const char16_t* path);

}  // namespace ZiDiv
