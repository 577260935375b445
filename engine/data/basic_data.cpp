/*
 * Turns a "Game.dat" image into the basic settings, written straight over the defaults or over an
 * earlier load. Load brings the file into the shared data cursor and LoadFromDataCursor parses it
 * in stored order: header, options, texts, numbers, then a marker test and the limits on the
 * screen size. Each count is checked against the bytes left before its list grows. A refused file
 * can leave the settings partly replaced, so callers must go by the return value or `unreadable`.
 * The cursor is released on every way out.
 */
#include "engine/data/basic_data.h"

#include <algorithm>
#include <cstdio>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_records.h"
#include "engine/data/data_services.h"
#include "engine/data/scrambled_file.h"
#include "engine/data/text_encoding.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"

namespace engine {
namespace basic_data_detail {

// The tables must reach past the highest index named below (21 here, 18 in the numbers): those
// entries are read even when a file stores fewer.
constexpr uint8_t kDefaultOptions[] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                       0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
constexpr int16_t kDefaultNumbers[] = {0,  1,  1,  2,     2,   4,   4,   8, 8, 16, 16,
                                       32, 32, 64, 64, 10000, 640, 480, 300, 0, 0,  0};

constexpr int kOptionTileSize = 0;
constexpr int kOptionCharSet = 17;
constexpr int kOptionLanguage = 20;
constexpr int kOptionCustomScreen = 21;
constexpr int kNumberEditorVersion = 15;
constexpr int kNumberScreenWidth = 16;
constexpr int kNumberScreenHeight = 17;
constexpr int kNumberDataVersion = 18;
// The least screen, in pixels, that "Game.dat" may give.
constexpr int16_t kLeastScreenWidth = 100;
constexpr int16_t kLeastScreenHeight = 100;

// Hundredths to text: 300 gives "3.00" and 229 gives "2.29".
std::string VersionText(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
  return text;
}

// Never shrinks, so the fixed indexes stay valid after a short file. The caller must have bounded
// the count, since it is allocated as given.
template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (static_cast<int64_t>(list.size()) < count) list.resize(static_cast<size_t>(count));
}

// A damaged or foreign file: reported whatever the show-messages flag says, and remembered.
int RefuseDamaged(BasicData& data) {
  data.unreadable = true;
  GetDataServices().ReportError(
      MessageCatalog::TextUtf8("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
      std::string(), std::string());
  DataCursor().Release();
  // The failure value of both loaders, so that a caller can return this call directly.
  return 0;
}

}  // namespace basic_data_detail

BasicData::BasicData()
    : options(std::begin(basic_data_detail::kDefaultOptions), std::end(basic_data_detail::kDefaultOptions)),
      texts(13),
      numbers(std::begin(basic_data_detail::kDefaultNumbers), std::end(basic_data_detail::kDefaultNumbers)) {
  texts[0] = MessageCatalog::TextUtf8("新規ゲーム名");
  texts[1] = "0000-0000";
}

// The bound pointer is followed without a test, so the data records must be bound before the first
// call.
BasicData& GetBasicData() { return *BoundDataRecords().basic_data; }

int BasicData::Load(const std::string& path, int show_messages) {
  DataFileLoad loaded = LoadDataFile(path);
  // A missing file leaves options, texts and numbers as they were; only `unreadable` changes.
  if (loaded == DataFileLoad::kCannotOpen) {
    DataCursor().Release();
    unreadable = true;
    if (show_messages != 0) {
      GetDataServices().MessageBox(
          FillMessage(MessageCatalog::TextUtf8(
                          "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                          "\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとOstel.exeのバージョンが異なる。"),
                      {path}),
          MessageCatalog::TextUtf8("読み込みエラー"), kMessageBoxOkCancel);
    }
    return 0;
  }
  if (loaded == DataFileLoad::kDamaged) return basic_data_detail::RefuseDamaged(*this);
  return LoadFromDataCursor(path, show_messages);
}

int BasicData::LoadFromDataCursor(const std::string& path, int show_messages) {
  using namespace basic_data_detail;
  BinaryCursor& cursor = DataCursor();
  const ScrambledHeader& header = HeaderLayout(DataFileKind::kGameDat);
  // The header is read by raw offsets, past the cursor's own checks, so a file shorter than it has
  // to be refused first.
  if (cursor.size() < header.length) return RefuseDamaged(*this);

  uint8_t seeds[3];
  ReadHeaderSeeds(cursor.data(), cursor.size(), DataFileKind::kGameDat, seeds);
  utf8 = cursor.data()[header.utf8_offset] == 'U' ? 1 : 0;
  // ReadString goes by the cursor's flag, which Attach does not reset, so it must be set before
  // the first text.
  cursor.utf8 = utf8;
  cursor.position = header.length;
  if (!IsPlainDataFile(cursor.data(), cursor.size(), DataFileKind::kGameDat)) {
    CheckDataFile(cursor.data(), header.length, cursor.size(), 3, seeds, 0, nullptr, path);
  }

  int32_t option_count = 0;
  // An option takes one byte, so a count above the bytes left is false and is refused before it
  // can ask for memory.
  if (!cursor.ReadInt32(option_count) || option_count < 0 || option_count > cursor.remaining()) {
    return RefuseDamaged(*this);
  }
  GrowTo(options, option_count);
  cursor.ReadBytes(options.data(), option_count);

  // Taken as signed: a stored 255 becomes -1, which selects set 1 and still leaves the language to
  // its option. This comes before the texts because those not in UTF-8 are converted by the game's
  // locale.
  const int8_t char_set = static_cast<int8_t>(options[kOptionCharSet]);
  // A character set outside the locale table would select no code page: its texts are read as
  // those of set 1. It is still a set other than 1, so the game speaks English.
  GameCharSet = char_set > 0 && char_set < kGameLocaleCount ? char_set : 1;
  int language = 1;
  if (char_set <= 1) {
    const int8_t chosen = static_cast<int8_t>(options[kOptionLanguage]);
    // The catalogue knows Japanese (0) and English (1) only.
    language = chosen == 1 ? 1 : 0;
  }
  // Stays in force even if the file is refused further down.
  SetSystemLanguage(language);

  int32_t text_count = 0;
  // Each text takes at least the 4 bytes of its length: with 40 bytes left, a count of 11 is
  // refused.
  if (!cursor.ReadInt32(text_count) || text_count < 0 || text_count > cursor.remaining() / 4) {
    return RefuseDamaged(*this);
  }
  GrowTo(texts, text_count);
  for (int32_t i = 0; i < text_count; ++i) {
    if (!cursor.ReadString(texts[i])) return RefuseDamaged(*this);
  }

  int32_t marker_offset = 0;
  int32_t array_length = 0;
  int32_t number_count = 0;
  // These two results need no test: an overrun sticks, so the read of number_count fails too.
  cursor.ReadInt32(marker_offset);
  cursor.ReadInt32(array_length);
  if (!cursor.ReadInt32(number_count) || number_count < 0 || number_count > cursor.remaining() / 2) {
    return RefuseDamaged(*this);
  }
  GrowTo(numbers, number_count);
  for (int32_t i = 0; i < number_count; ++i) cursor.ReadInt16(numbers[i]);

  // Only a warning; loading goes on. Data of 310 is shown as "3.10" against "3.00", while 300
  // shows nothing.
  if (show_messages != 0 && numbers[kNumberDataVersion] > kPlayerDataVersion) {
    GetDataServices().MessageBox(
        FillMessage(MessageCatalog::TextUtf8(
                        "編集されたゲームデータのバージョンよりOstel.exeのバージョンの方が\r\n古いため、"
                        "クラッシュする可能性があります。\r\nその場合は新しいOstel.exeを使用してください。\r\n\r\n"
                        "ゲームデータのバージョン:%s\r\nOstel.exeのバージョン:%s"),
                    {VersionText(numbers[kNumberDataVersion]), VersionText(kPlayerDataVersion)}),
        MessageCatalog::TextUtf8("エラー"), kMessageBoxOk);
  }

  int32_t first_array = 0;
  int32_t second_array = 0;
  cursor.ReadInt32(first_array);
  cursor.ReadInt32(second_array);
  // One test covers both reads above, as the overrun sticks.
  if (cursor.overrun) return RefuseDamaged(*this);

  // A marker offset outside the file is a bad marker.
  if (marker_offset < 0 || marker_offset >= cursor.size() ||
      (cursor.data()[marker_offset] != 0xC2 && cursor.data()[marker_offset] != 0xC3)) {
    return RefuseDamaged(*this);
  }
  // Not earlier, because the marker test still reads the image.
  cursor.Release();

  // A 0 or negative entry becomes 1; entry 0 is left as stored.
  for (int i = 1; i <= 14; ++i) numbers[i] = std::max<int16_t>(numbers[i], 1);
  // These limits last only for a custom screen; otherwise the tile size replaces both values
  // below.
  numbers[kNumberScreenWidth] = std::clamp<int16_t>(numbers[kNumberScreenWidth], kLeastScreenWidth, 1920);
  numbers[kNumberScreenHeight] = std::clamp<int16_t>(numbers[kNumberScreenHeight], kLeastScreenHeight, 1440);
  if (options[kOptionCustomScreen] == 0) {
    // 20 x 15 tiles, not held to the largest size; a damaged tile size of 0 would leave a screen
    // with no pixels to show (and one below 7 a screen smaller than any the editor makes), so
    // the size is held to the least a custom screen may have.
    const int tile = options[kOptionTileSize];
    // A tile of 32 gives 640 x 480; one of 6 gives 120 x 90, raised to 120 x 100. The largest
    // byte, 255, gives 5100 x 3825, which int16_t still holds.
    numbers[kNumberScreenWidth] = static_cast<int16_t>(std::max(tile * 20, int{kLeastScreenWidth}));
    numbers[kNumberScreenHeight] = static_cast<int16_t>(std::max(tile * 15, int{kLeastScreenHeight}));
  }
  // The default of 10000 also meets this test, so on a first load a file not in UTF-8 with fewer
  // than 16 numbers ends with 229.
  if (utf8 == 0 && numbers[kNumberEditorVersion] > 9999) numbers[kNumberEditorVersion] = 229;
  unreadable = false;
  return 1;
}

}  // namespace engine
