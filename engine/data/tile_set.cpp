/*
 * Loads the tile set list from its data file and brings older records to the current slot
 * numbering. Load fills the shared data cursor, then LoadFromDataCursor opens the body, derives
 * the version from a marker byte and lets TileSet::Read take each record in turn. Records gather
 * in a separate list that replaces the current one only when all have been read. Every way out of
 * loading releases the cursor.
 */
#include "engine/data/tile_set.h"

#include <algorithm>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_file_body.h"
#include "engine/data/data_records.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/event_data.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace tile_set_detail {

// The order matters: a marker's index plus 1 is the file version, so 0xD1 at index 2 means version
// 3.
constexpr uint8_t kVersionMarkers[4] = {0xCF, 0xD0, 0xD1, 0xD2};
constexpr uint8_t kEndMarker = 0xCF;
constexpr uint8_t kRecordMarker = 0xFF;
constexpr uint16_t kOldPassFlags = 0x10 | 0x100;
constexpr int32_t kOldPassMarkFlag = 0x200;

// A record's smallest size: a name, 8 file names, the marker, a tag count, the unused byte
// and a flag count.
constexpr int32_t kMinRecordBytes = 4 + 8 * 4 + 1 + 4 + 1 + 4;

// Inserts count zero entries at index; a list shorter than index gets them at its end.
template <typename T>
void InsertZeros(std::vector<T>& list, size_t index, size_t count) {
  // The index is held to the list's size because inserting past the end is undefined. A list of 5
  // entries asked for index 8 gets its zeros from position 5.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), count, T{});
}

void ShowLoadFailure() {
  GetDataServices().MessageBox(MessageCatalog::TextUtf8("タイルセットデータの読み込みに失敗しました"),
                                MessageCatalog::TextUtf8("ファイル読み込みエラー"), kMessageBoxOkCancel);
}

}  // namespace tile_set_detail

// A new set covers just the auto-tile slots, each tagged with its own number; Read replaces these
// lists with the stored ones.
TileSet::TileSet() : file_names(kTileSetFileSlots), tags(kTileSetFileSlots), flags(kTileSetFileSlots, 0) {
  for (int i = 0; i < kTileSetFileSlots; ++i) tags[i] = static_cast<uint8_t>(i);
}

bool TileSet::Read(BinaryCursor& cursor, int file_version) {
  using namespace tile_set_detail;
  if (!cursor.ReadString(name)) return false;
  const int stored_names = file_version >= 4 ? 32 : file_version == 3 ? 16 : 8;
  for (int i = 0; i < kTileSetFileSlots; ++i) {
    if (i >= stored_names) {
      file_names[i].clear();
    } else if (!cursor.ReadString(file_names[i])) {
      return false;
    }
  }
  uint8_t marker = 0;
  if (!cursor.ReadByte(marker)) return false;
  // A wrong marker is shown but does not end the read; the checks that follow decide whether the
  // record is accepted.
  if (marker != kRecordMarker) {
    GetDataServices().MessageBox(
        MessageCatalog::TextUtf8("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), std::string(),
        kMessageBoxOk);
  }
  if (!cursor.ReadByteList(tags) || !cursor.Skip(1)) return false;
  // Version 1 stores each flag as one byte.
  const int32_t width = file_version == 1 ? 1 : 4;
  int32_t count = 0;
  // Dividing the remaining bytes avoids an overflow in count * width, and the test bounds the
  // resize below.
  if (!cursor.ReadInt32(count) || count < 0 || count > cursor.remaining() / width) return false;
  flags.resize(static_cast<size_t>(count));
  if (width == 4) {
    if (!ReadInt32Run(cursor, flags.data(), count)) return false;
  } else {
    // The count was checked against the remaining bytes above, so this loop needs no check of its
    // own.
    for (int32_t& flag : flags) flag = cursor.data()[cursor.position++];
  }

  // The two insertions build on each other and must keep this order. In a version 2 file the first
  // base tile, 8, moves to 16 here and to 32 in the next step; a version 3 file starts at 16 and
  // takes only that step.
  if (file_version <= 2) {
    InsertZeros(tags, 8, 8);
    InsertZeros(flags, 8, 8);
    for (int32_t& flag : flags) {
      if ((flag & kOldPassFlags) != 0) flag |= kOldPassMarkFlag;
    }
  }
  if (file_version <= 3) {
    InsertZeros(tags, 16, 16);
    InsertZeros(flags, 16, 16);
  }
  return true;
}

// One default set exists before any file is loaded, so index 0 is valid from the start.
TileSetList::TileSetList() : sets(1) {}

TileSetList& GetTileSetList() { return *BoundDataRecords().tile_sets; }

void TileSetList::Load() {
  const std::string path = DataFolderPath() + "BasicData/TileSetData.dat";
  const DataFileLoad loaded = LoadDataFile(path);
  if (loaded == DataFileLoad::kCannotOpen) {
    DataCursor().Release();
    return;
  }
  if (loaded == DataFileLoad::kDamaged) {
    DataCursor().Release();
    tile_set_detail::ShowLoadFailure();
    return;
  }
  LoadFromDataCursor(path);
}

void TileSetList::LoadFromDataCursor(const std::string& path) {
  using namespace tile_set_detail;
  BinaryCursor& cursor = DataCursor();
  uint8_t seeds[3];
  if (!OpenDataFileBody(cursor, DataFileKind::kTileSet, path, seeds)) {
    cursor.Release();
    ShowLoadFailure();
    return;
  }

  uint8_t marker = 0;
  cursor.ReadByte(marker);
  const uint8_t* known = std::find(std::begin(kVersionMarkers), std::end(kVersionMarkers), marker);
  int32_t count = 0;
  // The count is checked before the list is allocated. A smallest record takes 46 bytes, so 460
  // remaining bytes allow at most 10 records.
  if (known == std::end(kVersionMarkers) || !cursor.ReadInt32(count) || count < 0 ||
      count > cursor.remaining() / kMinRecordBytes) {
    cursor.Release();
    ShowLoadFailure();
    return;
  }
  const int file_version = static_cast<int>(known - std::begin(kVersionMarkers)) + 1;

  // Reading into a separate list leaves sets and version untouched when a record fails halfway.
  std::vector<TileSet> read(static_cast<size_t>(count));
  for (TileSet& set : read) {
    if (!set.Read(cursor, file_version)) {
      cursor.Release();
      ShowLoadFailure();
      return;
    }
  }
  version = file_version;
  // References to the former sets become invalid here.
  sets = std::move(read);

  uint8_t end = 0;
  // This check comes after the new list is in place, so a bad end marker reports a failure yet
  // keeps the records, and the verification below is skipped.
  if (!cursor.ReadByte(end) || end != kEndMarker) {
    cursor.Release();
    ShowLoadFailure();
    return;
  }
  // The verification takes the cursor and the seeds filled in by OpenDataFileBody, so it has to
  // run before the release.
  VerifyDataFileBody(cursor, DataFileKind::kTileSet, path, seeds);
  cursor.Release();
}

}  // namespace engine
