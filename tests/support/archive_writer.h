#pragma once
// Writes packed archives for tests, from a folder on disk or from an in-memory tree.
//
// Written from the description of the archive layout (header, name records, file and
// directory tables, stored forms, keys), independently of the reader, so that a misreading
// shared by both cannot pass unnoticed.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_encode.h"

namespace testsupport {

// One file of an archive tree. `path` is UTF-8 with "/" between names ("Map/a.png"); folders
// are made for it. A path ending in "/" makes an empty folder.
struct ArchiveTreeFile {
  std::string path;
  Bytes data;
};

struct ArchiveWriteOptions {
  bool lz = false;
  bool huffman = false;
  uint8_t huffman_span = 255;      // KB at each end, 255 for the whole file
  bool keyed = true;
  std::optional<std::string> key_string;  // none: the default key string
  bool pack_header_block = true;   // Huffman stream of the LZ stream, else stored plain
  int name_format = 65001;         // a code page (932, 65001, ...); names are given in UTF-8
  uint16_t format_tag = 0;         // flag bits 16 to 31
  uint64_t creation_time = 0x01D0000000000000;  // FILETIME
  uint64_t write_time = 0x01D0000100000000;
};

inline constexpr char kDefaultArchiveKeyString[] = "KQZMOVTE";

// One archive of every stored form: plain, LZ, Huffman whole and partial (spans 0 and 4), LZ
// with Huffman whole and partial; keyed and unkeyed, header block packed and plain, spread
// over them.
std::vector<ArchiveWriteOptions> EveryArchiveForm();
// A short name of an archive's form ("lz_huffman_span4_keyed_packed").
std::string ArchiveFormName(const ArchiveWriteOptions& options);

// The whole archive.
Bytes WriteArchive(const std::vector<ArchiveTreeFile>& files, const ArchiveWriteOptions& options);
// Every file below a folder, names in byte order.
std::vector<ArchiveTreeFile> ReadFolderTree(const std::filesystem::path& folder);
// Writes the archive of `files` to `path`.
void WriteArchiveFile(const std::filesystem::path& path, const std::vector<ArchiveTreeFile>& files,
                      const ArchiveWriteOptions& options);

// Pieces of the layout, for checks against hand-computed bytes.
// A name (already in the archive's format) as its name record: unit count, check, the
// upper-cased copy and the copy as written, each zero-padded.
Bytes ArchiveNameRecord(const std::string& name, int name_format);
// The 7-byte key of a key text.
std::array<uint8_t, 7> ArchiveKeyOf(const std::string& key_text);

}  // namespace testsupport
