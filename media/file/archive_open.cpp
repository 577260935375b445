/*
 * Opens a packed archive from its file, whole in memory, or over a caller's image, and answers
 * name look-ups from a decoded header block. Each open takes the header, decodes that block and
 * then needs a readable root folder; when one of these steps fails, what was taken is freed and
 * the record cleared. Look-ups start at the record's current folder and copy entries out of the
 * block by bounds-checked offsets. A member's key is rebuilt from the key string and the names
 * from the file outward to the root. Key removal in an image must therefore run once after
 * loading, and a second run puts the keys back.
 */
#include "media/file/archive_open.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "media/core/thread.h"
#include "media/file/archive_codec.h"
#include "media/file/file_core.h"
#include "media/file/plain_stream.h"

namespace ZiDiv::archive_open_detail {

// True when [offset, offset + length) lies within `size` bytes, without overflowing.
bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// One LZ stream byte decodes to at most this many bytes (a back reference of 8,195 bytes in
// four stream bytes); one Huffman-coded byte to at most eight.
constexpr uint64_t kLzMaxRatio = 2049;
constexpr uint64_t kHuffmanMaxRatio = 8;

// An upper bound on a size claimed by a damaged archive, tested before memory is allocated for it.
// With ratio 8, 100 coded bytes allow at most 800 decoded bytes. The first test accepts streams so
// long that the product could overflow.
bool FitsRatio(uint64_t decoded, uint64_t stream_length, uint64_t ratio) {
  return stream_length >= kArchiveNoSize / ratio || decoded <= stream_length * ratio;
}

// A size too large for size_t is refused first, because the cast would cut it on a 32-bit build
// and yield a block smaller than the caller expects. The block is released with file_core::Free.
uint8_t* Allocate(uint64_t size) {
  if (size > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(file_core::AllocZeroed(static_cast<size_t>(size), __FILE__, __LINE__));
}

// The text is kept as well as the key made from it: the key serves the header block, while the
// text begins the key text of each member. Longer strings are cut at kArchiveKeyStringMax, which
// leaves room for the closing zero.
void StoreKeyString(ArchiveState* state, const char* key_string) {
  const char* source = key_string != nullptr ? key_string : kArchiveDefaultKeyString;
  const size_t length = strnlen(source, kArchiveKeyStringMax);
  std::memcpy(state->key_string, source, length);
  state->key_string[length] = 0;
  state->key_string_length = static_cast<int>(length);
  CreateArchiveKey(state->key_string, length, state->key);
}

// Keeps at most kArchivePathUnits - 1 units, so the terminator fits; a longer path is cut and a
// null one is stored as empty.
void StorePath(ArchiveState* state, const char16_t* path) {
  size_t units = 0;
  if (path != nullptr) {
    while (path[units] != 0 && units + 1 < kArchivePathUnits) ++units;
    std::memcpy(state->path, path, units * sizeof(char16_t));
  }
  state->path[units] = 0;
}

// Reads `length` bytes at `position` of a plain stream; false when fewer arrive.
bool ReadAt(StreamHandle stream, uint64_t position, void* destination, uint64_t length) {
  // A position outside the file is not tested here; callers bound it against the archive size
  // first.
  if (PlainStreamSeek(stream, static_cast<int64_t>(position), kSeekFromStart) != 0) return false;
  // Nothing to read counts as success once the seek has worked; the test below expects one whole
  // element and would be meaningless for an element of no bytes.
  if (length == 0) return true;
  // The range is requested as a single element, so a short read fails as a whole instead of
  // passing on a partial block.
  return PlainStreamRead(destination, static_cast<size_t>(length), 1, stream) == 1;
}

// The version must match exactly, so older and newer archives are refused alike.
bool CheckHeader(const ArchiveHeader& header) {
  return header.magic == kArchiveMagic && header.version == kArchiveVersion;
}

// Decodes the header block from its stored bytes (`available` bytes from the header-block
// offset to the end of the archive); the stored bytes are left as they were.
bool LoadHeaderBlock(ArchiveState* state, const uint8_t* stored, uint64_t available) {
  const ArchiveHeader& header = state->header;
  const uint64_t size = header.header_block_size;
  // The size is recorded before the block exists. The table readers test header_block for null as
  // well, so a failure further down leaves nothing that they would read.
  state->header_block_size = size;
  if (header.flags & kArchiveFlagPlainHeaderBlock) {
    if (size > available) return false;
    state->header_block = Allocate(size);
    if (state->header_block == nullptr) return false;
    std::memcpy(state->header_block, stored, static_cast<size_t>(size));
    // Key position 0 is the start of the block itself, not its offset in the archive.
    if (!state->no_key) ApplyArchiveKey(state->header_block, size, 0, state->key);
    return true;
  }
  // The coded length is not taken from the header: everything up to the end of the archive goes to
  // the decoder. The key is removed from a copy because the stored bytes may belong to the
  // caller's image.
  file_core::TrackedBuffer coded;
  if (available > SIZE_MAX || !coded.Allocate(static_cast<size_t>(available), __FILE__, __LINE__)) return false;
  std::memcpy(coded.data(), stored, coded.size());
  if (!state->no_key) ApplyArchiveKey(coded.data(), coded.size(), 0, state->key);
  // Without a destination the decoder reports the decoded length, which sizes the LZ buffer; the
  // second call must return the same number.
  const int64_t lz_length = DecompressArchiveHuffman(coded.data(), coded.size(), nullptr, 0);
  if (lz_length < 0 || !FitsRatio(static_cast<uint64_t>(lz_length), coded.size(), kHuffmanMaxRatio)) return false;
  // The block size comes from the header and is unproven, so it is held against the LZ length
  // before the allocation. An LZ stream of 1,000 bytes admits at most 2,049,000.
  if (!FitsRatio(size, static_cast<uint64_t>(lz_length), kLzMaxRatio)) return false;
  file_core::TrackedBuffer lz;
  if (!lz.Allocate(static_cast<size_t>(lz_length), __FILE__, __LINE__)) return false;
  if (DecompressArchiveHuffman(coded.data(), coded.size(), lz.data(), lz.size()) != lz_length) return false;
  state->header_block = Allocate(size);
  if (state->header_block == nullptr) return false;
  // Anything but exactly the declared size fails. The block then stays in the state, and the
  // caller's FreeOpened releases it.
  return DecompressArchiveLz(lz.data(), lz.size(), state->header_block, static_cast<size_t>(size)) ==
         static_cast<int64_t>(size);
}

// The header has been taken and the header block decoded: the root folder must be readable.
bool FinishOpen(ArchiveState* state) {
  // Needs header_block in place. Reading the root also proves that the entries it counts lie
  // inside the file table.
  ArchiveDirectoryEntry root;
  state->current_folder = kArchiveRootFolder;
  return ReadArchiveDirectory(state, kArchiveRootFolder, &root);
}

// Takes the header and the header block from an image of `size` bytes.
bool ParseImage(ArchiveState* state, const uint8_t* image, uint64_t size) {
  if (size < sizeof(ArchiveHeader)) return false;
  std::memcpy(&state->header, image, sizeof(ArchiveHeader));
  if (!CheckHeader(state->header)) return false;
  // Must be set before LoadHeaderBlock, which consults it to decide whether the block carries a
  // key.
  state->no_key = (state->header.flags & kArchiveFlagNoKey) ? 1 : 0;
  const uint64_t offset = state->header.header_block_offset;
  // Keeps size - offset below from wrapping to a huge length.
  if (offset > size) return false;
  return LoadHeaderBlock(state, image + offset, size - offset) && FinishOpen(state);
}

void FreeOpened(ArchiveState* state) {
  if (state->archive_stream != nullptr) PlainStreamClose(state->archive_stream);
  // Only a borrowed image is left to its owner, that is, one from the caller that was not copied.
  // An image read from a file or copied from the caller belongs to the state and is freed.
  if (state->image != nullptr && !(state->image_from_caller && !state->image_copied)) file_core::Free(state->image);
  file_core::Free(state->header_block);
  // Clears the pointers just released, so that a later close finds nothing open and the record can
  // be opened again.
  InitArchiveRecord(state);
}

bool ReadEntryAt(const ArchiveState* state, uint64_t table_offset, ArchiveFileEntry* entry) {
  const uint64_t table = state->header.file_table_offset;
  // The table start is checked alone first; otherwise the subtraction on the next line could wrap
  // and let every offset through.
  if (!Within(table, 0, state->header_block_size)) return false;
  if (!Within(table_offset, sizeof(ArchiveFileEntry), state->header_block_size - table)) return false;
  std::memcpy(entry, state->header_block + table + table_offset, sizeof(ArchiveFileEntry));
  return true;
}

bool NameMatches(const ArchiveState* state, const ArchiveFileEntry& entry, const ArchiveNameKey& key) {
  uint16_t units = 0;
  uint16_t check = 0;
  const uint8_t* upper = nullptr;
  const uint8_t* written = nullptr;
  // A key marked too long matches nothing. The count and the check value are compared before the
  // name bytes, so most differing names are settled cheaply.
  if (key.too_long || !ReadArchiveNameRecord(state, entry.name, &units, &check, &upper, &written)) return false;
  return units == key.unit_count && check == key.check && std::memcmp(upper, key.name, size_t{units} * 4) == 0;
}

// The first entry of the current folder whose folder bit is `folder` and whose name matches.
bool FindInCurrentFolder(const ArchiveState* state, const ArchiveNameKey& key, bool folder, ArchiveFileEntry* found) {
  ArchiveDirectoryEntry directory;
  if (!ReadArchiveDirectory(state, state->current_folder, &directory)) return false;
  ArchiveFileEntry entry;
  for (uint64_t i = 0; i < directory.entry_count && ReadArchiveFolderEntry(state, directory, i, &entry); ++i) {
    // A file and a folder may share a name, so entries of the other kind are passed over before
    // names are compared.
    if (((entry.attributes & kArchiveAttributeFolder) != 0) != folder) continue;
    if (NameMatches(state, entry, key)) {
      *found = entry;
      return true;
    }
  }
  return false;
}

size_t UnitSize(const ArchiveState* state) {
  // NameLength steps by this value; a step of 0 would make it take every name as empty, hence the
  // fallback of one byte.
  const int unit = GetCodeFormatUnitSize(state->name_format);
  return unit > 0 ? static_cast<size_t>(unit) : 1;
}

// Bytes of a zero-padded name copy before its first zero unit.
size_t NameLength(const uint8_t* copy, size_t bytes, size_t unit) {
  size_t length = 0;
  while (length + unit <= bytes) {
    bool zero = true;
    // A whole unit must be zero to end the name. With two-byte units, 41 00 42 00 00 00 has length
    // 4: the zero halves of the first two units do not stop it.
    for (size_t i = 0; i < unit; ++i) zero = zero && copy[length + i] == 0;
    if (zero) break;
    length += unit;
  }
  return length;
}

// Appends the upper-cased name of an entry to a key text, cut at its limit.
void AppendName(const ArchiveState* state, const ArchiveFileEntry& entry, uint8_t* text, size_t& length, size_t limit) {
  uint16_t units = 0;
  uint16_t check = 0;
  const uint8_t* upper = nullptr;
  const uint8_t* written = nullptr;
  if (!ReadArchiveNameRecord(state, entry.name, &units, &check, &upper, &written)) return;
  // The subtraction relies on length never exceeding limit, which holds because callers start
  // within it and this cut keeps it so.
  const size_t name = std::min(NameLength(upper, size_t{units} * 4, UnitSize(state)), limit - length);
  std::memcpy(text + length, upper, name);
  length += name;
}

// Walks the folders of `path` from the current folder; on failure `failed_end` receives the
// byte offset just after the segment that was not found.
int WalkFolders(ArchiveState* state, const uint8_t* path, int restore, ArchiveNameKey* missing, size_t* failed_end) {
  const uint64_t start = state->current_folder;
  const CharCodeFormat format = state->name_format;
  uint32_t c1 = 0;
  uint32_t c2 = 0;
  const int l1 = ReadArchiveNameChar(path, format, &c1);
  const int l2 = l1 > 0 ? ReadArchiveNameChar(path + l1, format, &c2) : 0;
  if (l1 > 0 && l2 == 0 && c1 == '.') return 0;
  if (l1 > 0 && l2 == 0 && IsArchiveSeparator(c1)) {
    state->current_folder = kArchiveRootFolder;
    return 0;
  }
  if (l1 > 0 && l2 > 0 && c1 == '.' && c2 == '.' && ReadArchiveNameChar(path + l1 + l2, format, &c1) == 0) {
    ArchiveDirectoryEntry directory;
    // A folder whose parent is kArchiveNoSize has none, so ".." fails there and the current folder
    // is unchanged.
    if (!ReadArchiveDirectory(state, state->current_folder, &directory) || directory.parent == kArchiveNoSize) return -1;
    state->current_folder = directory.parent;
    return 0;
  }
  size_t position = 0;
  if (l1 > 0 && IsArchiveSeparator(c1)) {
    state->current_folder = kArchiveRootFolder;
    position = static_cast<size_t>(l1);
  }
  ArchiveNameKey key;
  for (;;) {
    // The key covers one segment, and position then stands on the separator after it or on the end
    // of the path.
    position += MakeArchiveNameKey(path + position, format, key);
    // Success has already moved current_folder one level down, so the next segment is looked up
    // inside the folder just found.
    if (FindArchiveSubdirectory(state, key) != 0) {
      if (missing != nullptr) *missing = key;
      if (failed_end != nullptr) *failed_end = position;
      // Without restore the state stays in the last folder reached; FindArchiveFileEntry depends
      // on this to search there for the file.
      if (restore) state->current_folder = start;
      return -1;
    }
    uint32_t code = 0;
    const int length = ReadArchiveNameChar(path + position, format, &code);
    if (length == 0) return 0;
    position += static_cast<size_t>(length);
    // One trailing separator is accepted: "data\" ends in the same folder as "data".
    if (ReadArchiveNameChar(path + position, format, &code) == 0) return 0;
  }
}

}  // namespace ZiDiv::archive_open_detail

namespace ZiDiv {

namespace aod = archive_open_detail;

int InitArchiveRecord(ArchiveState* state) {
  // Frees nothing. Calling it on an open record would lose the stream and the blocks it owns.
  std::memset(static_cast<void*>(state), 0, sizeof(ArchiveState));
  return 0;
}

int OpenArchiveFile(ArchiveState* state, const char16_t* path, const char* key_string) {
  // Reads the record before writing it, so the record must have been cleared once before its first
  // open. An archive already open is left as it is.
  if (state->archive_stream != nullptr || state->image != nullptr) return -1;
  state->header = {};
  StreamHandle stream = PlainStreamOpen(path, 0, 1, 0);
  if (stream == nullptr) return -1;
  // Stored at once, so that FreeOpened closes the stream on any failure below. After success it
  // stays open.
  state->archive_stream = stream;
  aod::StorePath(state, path);
  aod::StoreKeyString(state, key_string);
  bool ok = PlainStreamSeek(stream, 0, kSeekFromEnd) == 0;
  const int64_t size = PlainStreamTell(stream);
  // A failed or negative tell becomes size 0, which the header test below refuses.
  state->archive_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  ok = ok && state->archive_size >= sizeof(ArchiveHeader) &&
       aod::ReadAt(stream, 0, &state->header, sizeof(ArchiveHeader)) && aod::CheckHeader(state->header);
  if (ok) {
    state->no_key = (state->header.flags & kArchiveFlagNoKey) ? 1 : 0;
    state->name_format = ArchiveNameFormatOf(state->header.name_format);
    const uint64_t offset = state->header.header_block_offset;
    uint64_t available = offset <= state->archive_size ? state->archive_size - offset : 0;
    // A plain block needs only its own bytes.
    if (state->header.flags & kArchiveFlagPlainHeaderBlock) {
      available = std::min<uint64_t>(available, state->header.header_block_size);
    }
    ok = offset <= state->archive_size;
    file_core::TrackedBuffer stored;
    if (ok) {
      ok = available <= SIZE_MAX && stored.Allocate(static_cast<size_t>(available), __FILE__, __LINE__) &&
           aod::ReadAt(stream, offset, stored.data(), available) &&
           aod::LoadHeaderBlock(state, stored.data(), available) && aod::FinishOpen(state);
    }
  }
  if (!ok) {
    aod::FreeOpened(state);
    return -1;
  }
  state->memory_mode = 0;
  return 0;
}

int OpenArchiveFileToMemory(ArchiveState* state, const char16_t* path, const char* key_string, int async) {
  if (state->archive_stream != nullptr || state->image != nullptr) return -1;
  state->header = {};
  StreamHandle stream = PlainStreamOpen(path, 0, 1, 0);
  if (stream == nullptr) return -1;
  aod::StorePath(state, path);
  aod::StoreKeyString(state, key_string);
  bool ok = PlainStreamSeek(stream, 0, kSeekFromEnd) == 0;
  const int64_t size = PlainStreamTell(stream);
  ok = ok && size >= static_cast<int64_t>(sizeof(ArchiveHeader));
  if (ok) {
    state->archive_size = static_cast<uint64_t>(size);
    // The image is owned by the state from here on, so a failed read or parse is cleaned up by
    // FreeOpened.
    state->image = aod::Allocate(state->archive_size);
    ok = state->image != nullptr && aod::ReadAt(stream, 0, state->image, state->archive_size);
  }
  // Closed on success and failure alike. It was never put in archive_stream, which stays null in
  // memory mode.
  PlainStreamClose(stream);
  if (ok) {
    ok = aod::ParseImage(state, state->image, state->archive_size);
    // Setting this after the parse is enough, as parsing reads the root folder but compares no
    // names.
    state->name_format = ArchiveNameFormatOf(state->header.name_format);
  }
  if (!ok) {
    aod::FreeOpened(state);
    return -1;
  }
  state->memory_mode = 1;
  // Set for a synchronous open too: FinishArchiveLoad then removes the keys through the same path
  // that a deferred open uses later.
  state->load_pending = 1;
  if (!async) FinishArchiveLoad(state);
  return 0;
}

int OpenArchiveMemory(ArchiveState* state, void* image, size_t size, int copy, int untouched, const char* key_string,
                      const char16_t* path) {
  if (state->archive_stream != nullptr || state->image != nullptr || image == nullptr) return -1;
  // A private copy can be changed freely, so its keys are removed in place whatever the caller
  // asked for.
  if (copy) untouched = 0;
  aod::StoreKeyString(state, key_string);
  aod::StorePath(state, path);
  state->archive_size = size;
  state->image_from_caller = 1;
  state->image_copied = copy ? 1 : 0;
  state->image_untouched = untouched ? 1 : 0;
  if (copy) {
    state->image = aod::Allocate(size);
    if (state->image == nullptr) {
      // Nothing has been allocated yet, so clearing the record is sufficient.
      InitArchiveRecord(state);
      return -1;
    }
    std::memcpy(state->image, image, size);
    state->caller_image = image;
  } else {
    state->image = static_cast<uint8_t*>(image);
  }
  if (!aod::ParseImage(state, state->image, size)) {
    aod::FreeOpened(state);
    return -1;
  }
  // Names in a caller's image are read as Shift-JIS whatever its header says, unlike in the two
  // file opens. Only the state's copy of the header is altered below, not the image.
  state->name_format = kCharCodeShiftJis;
  state->header.name_format = 0;
  state->memory_mode = 1;
  if (!state->no_key && !state->image_untouched) DecodeArchiveImageInPlace(state, kArchiveRootFolder);
  return 0;
}

int CloseArchive(ArchiveState* state) {
  if (state->archive_stream == nullptr && state->image == nullptr) return 0;
  FinishArchiveLoad(state);
  // Only a borrowed image whose keys were removed at the open needs them back. The same walk
  // derives the same keys, and it must run before FreeOpened because it reads the header block.
  if (state->image_from_caller && !state->image_copied && !state->image_untouched && !state->no_key) {
    DecodeArchiveImageInPlace(state, kArchiveRootFolder);
  }
  aod::FreeOpened(state);
  return 0;
}

int TerminateArchiveRecord(ArchiveState* state) { return CloseArchive(state); }

int CheckArchiveIdle(ArchiveState* state) {
  // The flag makes the removal happen once; running it again would put the keys back into the
  // image.
  if (!state->load_pending) return 1;
  // The image is read whole before the open returns; what waits is the removal of its keys.
  state->load_pending = 0;
  if (!state->no_key) DecodeArchiveImageInPlace(state, kArchiveRootFolder);
  return 1;
}

// The first check does the pending work on the calling thread, so look-ups that call this may take
// as long as decoding the whole image.
void FinishArchiveLoad(ArchiveState* state) {
  while (CheckArchiveIdle(state) == 0) SleepMilliseconds(0);
}

int DecodeArchiveImageInPlace(ArchiveState* state, uint64_t folder) {
  if (state->image == nullptr || state->no_key) return -1;
  // Each folder is visited once, so that a damaged table whose folders loop cannot hang.
  std::vector<uint64_t> pending = {folder};
  std::unordered_set<uint64_t> visited = {folder};
  uint8_t text[kArchiveKeyTextMax + 8];
  uint8_t key[kArchiveKeySize];
  while (!pending.empty()) {
    const uint64_t current = pending.back();
    pending.pop_back();
    ArchiveDirectoryEntry directory;
    // A damaged folder is skipped and the rest of the tree is still processed.
    if (!ReadArchiveDirectory(state, current, &directory)) continue;
    ArchiveFileEntry entry;
    for (uint64_t i = 0; i < directory.entry_count && ReadArchiveFolderEntry(state, directory, i, &entry); ++i) {
      if (entry.attributes & kArchiveAttributeFolder) {
        // For a folder, data_address is an offset in the directory table; for a file, it counts
        // from the start of the data area.
        if (visited.insert(entry.data_address).second) pending.push_back(entry.data_address);
        continue;
      }
      ArchiveStoredForm form;
      if (entry.data_size == 0 || !GetArchiveStoredForm(entry, state->header.huffman_span, form)) continue;
      if (!aod::Within(state->header.data_start, 0, state->archive_size)) continue;
      const uint64_t start = state->header.data_start;
      // The range is tested with the stored length, since that is what occupies the image and is
      // changed. A member reaching outside is skipped.
      if (!aod::Within(entry.data_address, form.stored_length, state->archive_size - start)) continue;
      const size_t length = BuildArchiveFileKeyText(state, current, entry, text, sizeof text);
      CreateArchiveKey(text, length, key);
      // The key starts at position data_size, not at 0 or at the member's offset. Code that
      // removes this key elsewhere has to start at the same position.
      ApplyArchiveKey(state->image + start + entry.data_address, form.stored_length, entry.data_size, key);
    }
  }
  return 0;
}

bool ReadArchiveDirectory(const ArchiveState* state, uint64_t offset, ArchiveDirectoryEntry* directory) {
  const uint64_t table = state->header.directory_table_offset;
  if (state->header_block == nullptr || !aod::Within(table, 0, state->header_block_size)) return false;
  if (!aod::Within(offset, sizeof(ArchiveDirectoryEntry), state->header_block_size - table)) return false;
  std::memcpy(directory, state->header_block + table + offset, sizeof(ArchiveDirectoryEntry));
  // Every entry the folder counts must lie in the file table.
  const uint64_t files = state->header.file_table_offset;
  if (!aod::Within(files, 0, state->header_block_size)) return false;
  const uint64_t room = state->header_block_size - files;
  // Dividing the remaining room avoids a product that could overflow. With a room of 1,000 bytes
  // and first_entry 200, the count may be at most 800 divided by the entry size.
  return directory->first_entry <= room &&
         directory->entry_count <= (room - directory->first_entry) / sizeof(ArchiveFileEntry);
}

bool ReadArchiveFolderEntry(const ArchiveState* state, const ArchiveDirectoryEntry& directory, uint64_t index,
                            ArchiveFileEntry* entry) {
  // The second limit keeps the multiplication below from overflowing even for a directory that
  // ReadArchiveDirectory did not check; the wrapped sum is caught separately.
  if (index >= directory.entry_count || index > state->header_block_size / sizeof(ArchiveFileEntry)) return false;
  const uint64_t offset = directory.first_entry + index * sizeof(ArchiveFileEntry);
  if (offset < directory.first_entry) return false;
  return aod::ReadEntryAt(state, offset, entry);
}

bool ReadArchiveNameRecord(const ArchiveState* state, uint64_t name_offset, uint16_t* unit_count, uint16_t* check,
                           const uint8_t** upper, const uint8_t** written) {
  // name_offset counts from the start of the header block, not from one of its tables. The four
  // bytes checked here hold the unit count and the check value, low byte first.
  if (state->header_block == nullptr || !aod::Within(name_offset, 4, state->header_block_size)) return false;
  const uint8_t* record = state->header_block + name_offset;
  const uint16_t units = static_cast<uint16_t>(record[0] | record[1] << 8);
  // Eight bytes a unit cover both copies. A name of 3 units takes 4 + 12 + 12 = 28 bytes, with the
  // written copy at byte 16. The returned pointers lead into the header block and end with it.
  if (!aod::Within(name_offset + 4, uint64_t{units} * 8, state->header_block_size)) return false;
  *unit_count = units;
  *check = static_cast<uint16_t>(record[2] | record[3] << 8);
  *upper = record + 4;
  *written = record + 4 + size_t{units} * 4;
  return true;
}

int FindArchiveSubdirectory(ArchiveState* state, const ArchiveNameKey& key) {
  ArchiveFileEntry entry;
  ArchiveDirectoryEntry directory;
  if (!aod::FindInCurrentFolder(state, key, true, &entry)) return -1;
  // The target is read before current_folder changes, so a damaged folder entry leaves the state
  // where it was.
  if (!ReadArchiveDirectory(state, entry.data_address, &directory)) return -1;
  state->current_folder = entry.data_address;
  return 0;
}

size_t MakeArchiveNameRecord(const ArchiveState* state, ArchiveNameKey& key, const void* path) {
  return MakeArchiveNameKey(path, state->name_format, key);
}

int FindArchiveEntryByPath(ArchiveState* state, const void* path, int restore, ArchiveNameKey* missing) {
  FinishArchiveLoad(state);
  return aod::WalkFolders(state, static_cast<const uint8_t*>(path), restore, missing, nullptr);
}

int FindArchiveFileEntry(ArchiveState* state, const void* path, ArchiveFileEntry* entry, uint64_t* folder) {
  FinishArchiveLoad(state);
  const auto* text = static_cast<const uint8_t*>(path);
  const uint64_t start = state->current_folder;
  ArchiveNameKey key;
  bool has_separator = false;
  uint32_t code = 0;
  // Steps by whole characters because a Shift-JIS character can have 5C, the code of "\", as its
  // second byte; a byte scan would see a separator there.
  for (size_t at = 0;;) {
    const int length = ReadArchiveNameChar(text + at, state->name_format, &code);
    if (length == 0) break;
    has_separator = has_separator || IsArchiveSeparator(code);
    at += static_cast<size_t>(length);
  }
  if (has_separator) {
    size_t failed_end = 0;
    // The walk is expected to fail on the last segment. For "data\a.txt" it enters data, finds no
    // folder a.txt, and returns that key with failed_end 10, the end of the path; the file is then
    // sought in data.
    const int walked = aod::WalkFolders(state, text, 0, &key, &failed_end);
    // A path that names a folder, or goes on below the segment that was not found as a
    // folder, names no file.
    if (walked == 0 || ReadArchiveNameChar(text + failed_end, state->name_format, &code) != 0) {
      state->current_folder = start;
      return -1;
    }
  } else {
    MakeArchiveNameKey(text, state->name_format, key);
  }
  ArchiveFileEntry found;
  const bool ok = aod::FindInCurrentFolder(state, key, false, &found);
  if (ok) {
    if (entry != nullptr) *entry = found;
    // Has to be taken before current_folder is put back. Callers need this folder to build the
    // member's key text.
    if (folder != nullptr) *folder = state->current_folder;
  }
  state->current_folder = start;
  return ok ? 0 : -1;
}

const void* GetArchiveImage(ArchiveState* state) {
  FinishArchiveLoad(state);
  // In an image opened as untouched, the members still carry their keys.
  return state->memory_mode ? state->image : nullptr;
}

int FindArchiveFileInfo(ArchiveState* state, CharCodeFormat name_format, const void* name, uint64_t* position,
                        uint64_t* size) {
  uint8_t converted[4096];
  if (name_format != state->name_format) {
    // A name cut to fit could name another file: a name that does not fit finds nothing.
    const int needed = ConvertCodeFormatString(name, -1, name_format, nullptr, 0, state->name_format);
    if (needed <= 0 || needed > static_cast<int>(sizeof converted) ||
        ConvertCodeFormatString(name, -1, name_format, converted, sizeof converted, state->name_format) <= 0) {
      return -1;
    }
    name = converted;
  }
  ArchiveFileEntry entry;
  ArchiveStoredForm form;
  if (FindArchiveFileEntry(state, name, &entry, nullptr) != 0) return -1;
  if (!GetArchiveStoredForm(entry, state->header.huffman_span, form)) return -1;
  const uint64_t start = state->header.data_start;
  if (!aod::Within(start, 0, state->archive_size) ||
      !aod::Within(entry.data_address, form.stored_length, state->archive_size - start)) {
    return -1;
  }
  // The position is that of the stored bytes, but the size is the decoded one, so for a compressed
  // member the two do not describe one range.
  if (position != nullptr) *position = start + entry.data_address;
  if (size != nullptr) *size = entry.data_size;
  return 0;
}

size_t BuildArchiveFileKeyText(const ArchiveState* state, uint64_t folder, const ArchiveFileEntry& entry,
                               uint8_t* destination, size_t destination_size) {
  const size_t limit = std::min(kArchiveKeyTextMax, destination_size);
  // With key string "K", the file data\a.txt gives "K", then "KA.TXT", then "KA.TXTDATA". No
  // separators are added, and text beyond the limit is dropped, so a change in order or cut gives
  // a different key.
  size_t length = std::min(static_cast<size_t>(state->key_string_length), limit);
  std::memcpy(destination, state->key_string, length);
  aod::AppendName(state, entry, destination, length, limit);
  // A damaged table may loop through its folders: the walk ends when the text is full or after
  // more folders than any path can hold.
  ArchiveDirectoryEntry directory;
  for (int depth = 0; depth < 4096 && length < limit && ReadArchiveDirectory(state, folder, &directory); ++depth) {
    if (directory.parent == kArchiveNoSize) break;
    ArchiveFileEntry own;
    // own_entry locates the folder's own record in the file table, which is where its name is
    // found.
    if (!aod::ReadEntryAt(state, directory.own_entry, &own)) break;
    aod::AppendName(state, own, destination, length, limit);
    folder = directory.parent;
  }
  return length;
}

}  // namespace ZiDiv
