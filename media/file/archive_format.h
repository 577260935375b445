#pragma once
// The packed-archive format: the 64-byte header, the records of the header block (name
// records, file entries, directory entries), the stored forms of a file, and the keys.
//
// All integers are little-endian. An archive is: the header (never keyed), the stored data of
// the files from the data start on, and the header block (name table, file table, directory
// table), stored plain or as the Huffman stream of its LZ stream, keyed with the archive key
// unless the no-key flag is set.
#include <cstddef>
#include <cstdint>

#include "media/core/char_code.h"

namespace ZiDiv {

inline constexpr uint16_t kArchiveMagic = 0x5844;  // "DX"
inline constexpr uint16_t kArchiveVersion = 8;
inline constexpr uint32_t kArchiveFlagNoKey = 0x1;
inline constexpr uint32_t kArchiveFlagPlainHeaderBlock = 0x2;
inline constexpr uint8_t kArchiveHuffmanSpanWhole = 255;
inline constexpr uint64_t kArchiveNoSize = ~uint64_t{0};  // "not compressed this way"
inline constexpr uint64_t kArchiveAttributeFolder = 0x10;

inline constexpr char kArchiveDefaultKeyString[] = "KQZMOVTE";
inline constexpr size_t kArchiveKeyStringMax = 63;
inline constexpr size_t kArchiveKeyTextMax = 2040;
inline constexpr int kArchiveKeySize = 7;
inline constexpr size_t kArchiveNameMax = 1024;  // bytes of one upper-cased name in a look-up

struct ArchiveHeader {
  uint16_t magic;
  uint16_t version;
  uint32_t header_block_size;
  uint64_t data_start;
  uint64_t header_block_offset;
  uint64_t file_table_offset;       // from the start of the header block
  uint64_t directory_table_offset;  // from the start of the header block
  uint32_t name_format;
  uint32_t flags;
  uint8_t huffman_span;  // KB at each end of a partially coded file, 255 for "whole"
  uint8_t reserved[15];
};
static_assert(sizeof(ArchiveHeader) == 64);

struct ArchiveFileEntry {
  uint64_t name;  // offset of its name record in the name table
  uint64_t attributes;
  uint64_t creation_time;  // FILETIME, UTC
  uint64_t last_access_time;
  uint64_t last_write_time;
  uint64_t data_address;  // file: from the data start; folder: its directory entry's offset
  uint64_t data_size;
  uint64_t lz_size;       // kArchiveNoSize when not LZ-compressed
  uint64_t huffman_size;  // kArchiveNoSize when not Huffman-coded
};
static_assert(sizeof(ArchiveFileEntry) == 72);

struct ArchiveDirectoryEntry {
  uint64_t own_entry;    // file-table offset of the folder's own entry
  uint64_t parent;       // directory-table offset of the parent, kArchiveNoSize for the root
  uint64_t entry_count;
  uint64_t first_entry;  // file-table offset of the first entry
};
static_assert(sizeof(ArchiveDirectoryEntry) == 32);

// The look-up form of one name: upper-cased, zero-padded to whole 4-byte units (at least one
// zero byte), with its unit count and 16-bit byte sum.
struct ArchiveNameKey {
  uint16_t unit_count;
  uint16_t check;
  bool too_long;  // longer than kArchiveNameMax: matches nothing
  uint8_t name[kArchiveNameMax + 4];
};

// The name format an archive file's header field stands for: the field when it is one of the
// accepted formats, else Shift-JIS.
CharCodeFormat ArchiveNameFormatOf(uint32_t field);

// Reads the character at `text`; its code goes to `code` and its length in bytes is returned
// (0 at the terminator or at a character that cannot be read, which ends the text).
int ReadArchiveNameChar(const uint8_t* text, CharCodeFormat format, uint32_t* code);

// True for "\" and "/".
inline bool IsArchiveSeparator(uint32_t code) { return code == '\\' || code == '/'; }

// Builds the look-up key of the first segment of `path` (up to "\", "/" or the end) and
// returns the segment's length in bytes.
size_t MakeArchiveNameKey(const void* path, CharCodeFormat format, ArchiveNameKey& key);

// Upper-cases a to z of a terminated text in place, whole characters at a time.
void UpperCaseArchiveText(void* text, CharCodeFormat format);

// The 7-byte key of a key text: a text shorter than 4 bytes is first extended by the default
// key string; bytes 0-3 are the CRC-32 of the bytes at even positions, bytes 4-6 the low
// three bytes of the CRC-32 of the bytes at odd positions. `length` 0 takes the text up to its
// terminator.
void CreateArchiveKey(const void* text, size_t length, uint8_t key[kArchiveKeySize]);

// XORs byte i of the range with key byte (position + i) mod 7; applying it twice restores.
void ApplyArchiveKey(void* bytes, uint64_t length, uint64_t position, const uint8_t key[kArchiveKeySize]);

// How a file's bytes are stored.
struct ArchiveStoredForm {
  bool lz;
  bool huffman;
  bool partial;          // Huffman-coded only at its two ends
  uint64_t coded_length;  // bytes the Huffman coding covers: the LZ size, else the data size
  uint64_t huffman_length;  // bytes of the Huffman stream
  uint64_t half_span;       // partial: bytes at each end (span KB)
  uint64_t stored_length;   // bytes the file occupies in the data area
};

// The stored form of an entry under the header's Huffman span; false when its sizes are
// impossible (a partial stream longer than what it stands for, sums that overflow).
bool GetArchiveStoredForm(const ArchiveFileEntry& entry, uint8_t huffman_span, ArchiveStoredForm& form);

}  // namespace ZiDiv
