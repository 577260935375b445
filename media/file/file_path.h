#pragma once
// Full paths and the parts of a path, in wide (UTF-16) text.
//
// "\" and "/" both separate names. A full path has one of three roots: a drive ("C:"), a
// network path ("\\server"), or the POSIX root "/". Names are joined with "\" below a drive or
// network root and with "/" below the POSIX root, so that a full path of this system can be
// handed to the file system as it is.
#include <cstddef>

namespace ZiDiv {

// Writes the full path of `path` into `destination` (size in bytes, cut to fit). A null
// `current_directory` takes the current directory through the stream table; a null `path`
// gives the current directory itself. Returns 0.
int ConvertFullPathW(const char16_t* path, char16_t* destination, std::size_t destination_size,
                     const char16_t* current_directory);

// The same for narrow text in the current narrow format.
int ConvertFullPathNarrow(const char* path, char* destination, std::size_t destination_size,
                          const char* current_directory);

// Name: the text after the last "\", "/" or ":"; folder: the text before it. Either destination
// may be null. Sizes are in bytes. Returns 0.
int SplitFilePathW(const char16_t* path, char16_t* name, std::size_t name_size, char16_t* folder,
                   std::size_t folder_size);

// Splits the name part of `path` (at most 255 units) at its last ".": base before, extension
// after (each at most 127 units). Without a "." the extension is empty. Returns 0.
int SplitFileExtensionW(const char16_t* path, char16_t* base, std::size_t base_size,
                        char16_t* extension, std::size_t extension_size);

}  // namespace ZiDiv
