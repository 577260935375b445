/*
 * Writes the picture list to a save image and reads it back. The list stores a 16-bit count and
 * then one record per picture. A record is a run of untagged fields, so the order of writing and
 * the order of reading must stay the same. Writing produces the current form in full, while
 * reading skips the groups that an older version number lacks. After reading, the list drops
 * hidden records, sorts by number, removes repeated numbers and rebuilds its index.
 */
#include <algorithm>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/save_text.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/pictures/picture_save_section.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace picture_save_detail {

// The most a 16-bit length can hold with the text's zero byte.
constexpr size_t kLongestText = 32766;
// The count is written as a signed 16-bit value, whose largest positive number this is.
constexpr size_t kMostRecords = 32767;

// The text cut to the longest stored length at the start of a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text) {
  if (text.size() <= kLongestText) return text;
  // The byte at the cut is the first one left out. If it continues a character, the cut moves back
  // to that character's lead byte: for a three-byte character at 32765 to 32767, byte 32766 is a
  // continuation, so the text ends at 32765 bytes and the whole character goes.
  size_t end = kLongestText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void ReportSaveCut(const std::string& detail) {
  GetDataServices().ReportError(MessageCatalog::TextUtf8("【セーブエラー】"), detail, std::string());
}

// Values go out in the order of the braces, four bytes each, so reordering a call changes the save
// format.
void WriteInts(BinaryCursor& cursor, std::initializer_list<int32_t> values) {
  for (int32_t value : values) cursor.WriteInt32(value);
}

// Stops at the first value that cannot be read; the fields before it have already been overwritten
// by then.
bool ReadInts(BinaryCursor& cursor, std::initializer_list<int32_t*> fields) {
  for (int32_t* field : fields) {
    if (!cursor.ReadInt32(*field)) return false;
  }
  return true;
}

bool ReadByteField(BinaryCursor& cursor, uint8_t& field) { return cursor.ReadByte(field); }

// Position, zoom and corner fields are doubles in memory but whole numbers in the save: the writer
// truncates them, so 12.7 comes back as 12. The field is left as it was when the read fails.
bool ReadDoubleFromInt(BinaryCursor& cursor, double& field) {
  int32_t value = 0;
  if (!cursor.ReadInt32(value)) return false;
  field = value;
  return true;
}

}  // namespace picture_save_detail

using namespace picture_save_detail;

// Has no version checks: a group added here needs a matching read at the same place in
// ReadSaveSection, behind a check for the version that introduced it.
void Picture::WriteSaveSection(BinaryCursor& cursor) const {
  cursor.WriteInt32(number);
  cursor.WriteByte(erasing);
  cursor.WriteByte(hidden);
  cursor.WriteInt16(anchor);
  cursor.WriteByte(isTextPicture);
  cursor.WriteByte(sizeGiven);
  const std::string& text = isTextPicture != 0 ? textBox.text : fileName;
  const std::string_view stored = CutAtCharacter(text);
  // The section is written twice, first to measure and then for real; reporting only outside the
  // measuring pass gives one message per cut text.
  if (stored.size() != text.size() && !cursor.measure_only) {
    ReportSaveCut(FillMessage("%d: %d -> %d", {std::to_string(number), std::to_string(text.size()),
                                               std::to_string(stored.size())}));
  }
  WriteSaveTextInt16(cursor, stored);
  WriteInts(cursor, {TruncToInt32(targetX), TruncToInt32(targetY), divisionsX, divisionsY, pattern, targetOpacity, targetBlend,
                     moveFramesLeft, moveFrames, TruncToInt32(targetZoomX), TruncToInt32(targetZoomY), targetAngle});
  WriteInts(cursor, {targetTint[0], targetTint[1], targetTint[2], startTint[0], startTint[1], startTint[2]});
  WriteInts(cursor, {targetToneColor, startToneColor, toneFramesLeft, toneFrames, targetShiftX, targetShiftY,
                     startShiftX, startShiftY, shiftFramesLeft, shiftFrames, targetZoomCentreX, startZoomCentreX,
                     targetZoomCentreY, startZoomCentreY, zoomFramesLeft, zoomFrames, targetZoomPercent,
                     startZoomPercent});
  cursor.WriteByte(mapLinked);
  cursor.WriteByte(tileFrameEdges);
  cursor.WriteByte(cornerMode);
  for (double x : targetCornerX) cursor.WriteInt32(TruncToInt32(x));
  for (double y : targetCornerY) cursor.WriteInt32(TruncToInt32(y));
  WriteInts(cursor, {blinkColor, blinkPeriod, blinkPhase, blinkMode});
  WriteInts(cursor, {pulseZoomX, pulseZoomY, pulseCountdown, pulseHalfPeriod, pulseRest});
  WriteInts(cursor, {animFirst, animLast, animCountdown, animInterval, animMode, animCurrent});
  WriteInts(cursor, {shownByEvent, shownByCommonEvent, shownByLine, movedByEvent, movedByCommonEvent, movedByLine});
  WriteInts(cursor, {shapeKind, shapeVariant, shapeFilled});
  WriteInts(cursor, {targetPivotX, startPivotX, targetPivotY, startPivotY, pivotFrames, pivotFramesLeft});
  WriteInts(cursor, {targetExtraZoomX, startExtraZoomX, targetExtraZoomY, startExtraZoomY, extraZoomFrames,
                     extraZoomFramesLeft});
  WriteInts(cursor, {targetExtraAngle, startExtraAngle, extraAngleFrames, extraAngleFramesLeft});
  cursor.WriteInt32(pointSampling);
  WriteInts(cursor, {targetExtraOpacity, startExtraOpacity, extraOpacityFrames, extraOpacityFramesLeft});
  WriteInts(cursor, {moviePosition, movieState, movieLoop, movieVolume, movieRate});
  // The filters are stored as a count, then for each filter its own length and values, which is
  // the layout the size checks of the reader rely on.
  cursor.WriteInt32(static_cast<int32_t>(filters.size()));
  for (const std::vector<int32_t>& filter : filters) {
    cursor.WriteInt32(static_cast<int32_t>(filter.size()));
    for (int32_t value : filter) cursor.WriteInt32(value);
  }
  WriteInts(cursor, {maskedDraw, screenshotKind, cutOn, cutX, cutWidth, cutY, cutHeight});
}

// Reads one record into a picture that the list has just created, so a group missing from an older
// form leaves that picture's initial values standing. Without load_images the fields are filled
// but no image is loaded and no text is measured. A short record returns false and also marks the
// cursor, because the list goes by the mark and not by the result.
bool Picture::ReadSaveSection(BinaryCursor& cursor, bool load_images) {
  const int32_t version = SaveImageTextForm().version;
  const auto damaged = [&cursor] {
    cursor.overrun = true;
    return false;
  };
  uint8_t text_picture = 0;
  if (!cursor.ReadInt32(number) || !ReadByteField(cursor, erasing) || !ReadByteField(cursor, hidden) ||
      !cursor.ReadInt16(anchor) || !ReadByteField(cursor, text_picture) || !ReadByteField(cursor, sizeGiven)) {
    return damaged();
  }
  isTextPicture = text_picture;
  std::string text;
  // Escapes are expanded only for a text picture; a file name is kept as stored.
  if (!ReadSaveTextInt16(cursor, text, isTextPicture != 0 ? SaveEscapes::kExpand : SaveEscapes::kKeep)) {
    return damaged();
  }
  if (isTextPicture != 0) {
    textBox.text = text;
  } else {
    fileName = text;
  }
  // The divisions are kept in locals as well, because the sized load further down uses 3 by 3 and
  // the stored values have to be put back after it.
  int32_t read_divisions_x = 1;
  int32_t read_divisions_y = 1;
  if (!ReadDoubleFromInt(cursor, targetX) || !ReadDoubleFromInt(cursor, targetY) ||
      !ReadInts(cursor, {&read_divisions_x, &read_divisions_y})) {
    return damaged();
  }
  divisionsX = read_divisions_x;
  divisionsY = read_divisions_y;
  // No show command divides a picture into 10,000 cells or more; a record that does is damaged,
  // and cutting its image would make a graph per cell. It is read through and left out.
  const bool too_many_cells = isTextPicture == 0 && sizeGiven == 0 &&
                              int64_t{std::max(read_divisions_x, 1)} * std::max(read_divisions_y, 1) >= 10000;

  // Counts below 1 are taken as 1 for the limit, and the product is 64-bit so that large damaged
  // values cannot wrap. 100 by 100 gives 10000 and is refused, 100 by 99 gives 9900 and is loaded.
  // Pictures with a given size are exempt, since their division fields hold a size and not a cell
  // count.
  if (load_images && !too_many_cells) {
    if (isTextPicture != 0) {
      imageStale = 0;
      // The speed has to be set before MeasureText, and the start sizes are copied only once the
      // measuring is done.
      textBox.textSpeed = GetSystemState().text_value;
      MeasureText();
      startCellWidth = cellWidth;
      startCellHeight = cellHeight;
    } else if (fileName.empty()) {
      // nothing to load
    } else if (sizeGiven != 0 && fileName[0] == '<') {
      // A sized picture whose name begins with a bracket is a drawn shape, so there is no file to
      // load.
      imageStale = 0;
    } else if (sizeGiven != 0) {
      // Sized images are loaded as 3 by 3 cells, after which the division fields get the stored
      // size again.
      LoadPictureImage(*this, 3, 3, fileName);
      if (imageHandle != 0) imageStale = 0;
      divisionsX = read_divisions_x;
      divisionsY = read_divisions_y;
    } else {
      LoadPictureImage(*this, divisionsX, divisionsY, fileName);
      if (imageHandle != 0) {
        imageStale = 0;
        int32_t width = 0;
        int32_t height = 0;
        GetGraphFunctions().GetGraphSize(imageHandle, width, height);
        startCellWidth = width;
        startCellHeight = height;
      }
    }
  }

  if (!ReadInts(cursor, {&pattern, &targetOpacity, &targetBlend, &moveFramesLeft, &moveFrames}) ||
      !ReadDoubleFromInt(cursor, targetZoomX) || !ReadDoubleFromInt(cursor, targetZoomY) ||
      !ReadInts(cursor, {&targetAngle, &targetTint[0], &targetTint[1], &targetTint[2], &startTint[0], &startTint[1],
                         &startTint[2]})) {
    return damaged();
  }
  // From here on each group exists only from the version that its check names. The checks run in
  // the order the groups were written, so a newer group belongs after the older ones.
  if (version >= 105 &&
      !ReadInts(cursor, {&targetToneColor, &startToneColor, &toneFramesLeft, &toneFrames, &targetShiftX,
                         &targetShiftY, &startShiftX, &startShiftY, &shiftFramesLeft, &shiftFrames,
                         &targetZoomCentreX, &startZoomCentreX, &targetZoomCentreY, &startZoomCentreY,
                         &zoomFramesLeft, &zoomFrames, &targetZoomPercent, &startZoomPercent})) {
    return damaged();
  }
  if (version >= 107 && !ReadByteField(cursor, mapLinked)) return damaged();
  if (version >= 114) {
    if (!ReadByteField(cursor, tileFrameEdges) || !ReadByteField(cursor, cornerMode)) return damaged();
    for (double& x : targetCornerX) {
      if (!ReadDoubleFromInt(cursor, x)) return damaged();
    }
    for (double& y : targetCornerY) {
      if (!ReadDoubleFromInt(cursor, y)) return damaged();
    }
  }
  if (version >= 115 && !ReadInts(cursor, {&blinkColor, &blinkPeriod, &blinkPhase, &blinkMode})) return damaged();
  if (version >= 116 && !ReadInts(cursor, {&pulseZoomX, &pulseZoomY, &pulseCountdown, &pulseHalfPeriod, &pulseRest})) {
    return damaged();
  }
  if (version >= 117 &&
      !ReadInts(cursor, {&animFirst, &animLast, &animCountdown, &animInterval, &animMode, &animCurrent, &shownByEvent,
                         &shownByCommonEvent, &shownByLine, &movedByEvent, &movedByCommonEvent, &movedByLine})) {
    return damaged();
  }
  if (version >= 118 && !ReadInts(cursor, {&shapeKind, &shapeVariant, &shapeFilled})) return damaged();
  if (version >= 129 &&
      !ReadInts(cursor, {&targetPivotX, &startPivotX, &targetPivotY, &startPivotY, &pivotFrames, &pivotFramesLeft,
                         &targetExtraZoomX, &startExtraZoomX, &targetExtraZoomY, &startExtraZoomY,
                         &extraZoomFrames, &extraZoomFramesLeft, &targetExtraAngle, &startExtraAngle,
                         &extraAngleFrames, &extraAngleFramesLeft, &pointSampling, &targetExtraOpacity,
                         &startExtraOpacity, &extraOpacityFrames, &extraOpacityFramesLeft})) {
    return damaged();
  }
  if (version >= 135) {
    if (!ReadInts(cursor, {&moviePosition, &movieState, &movieLoop, &movieVolume, &movieRate})) return damaged();
    // Marks the movie settings just read as changed, so that they do not pass for settings already
    // in effect.
    movieSettingsChanged = 1;
  }
  if (version >= 137) {
    int32_t filter_count = 0;
    if (!cursor.ReadInt32(filter_count)) return damaged();
    // Every filter takes at least its 4-byte count: a count the bytes cannot hold is refused
    // before anything is sized by it.
    if (filter_count < 0 || filter_count > cursor.remaining() / 4) return damaged();
    // The count has been held against the remaining bytes, so this allocation is bounded by the
    // size of the save: with 40 bytes left, a count of 10 passes and 11 is refused.
    filters.assign(static_cast<size_t>(filter_count), {});
    for (std::vector<int32_t>& filter : filters) {
      int32_t values = 0;
      if (!cursor.ReadInt32(values)) return damaged();
      // The same bound for the values of one filter, again before the resize.
      if (values < 0 || values > cursor.remaining() / 4) return damaged();
      filter.resize(static_cast<size_t>(values));
      if (!cursor.ReadInt32Array(filter.data(), values)) return damaged();
    }
    if (!ReadInts(cursor, {&maskedDraw, &screenshotKind, &cutOn, &cutX, &cutWidth, &cutY, &cutHeight})) {
      return damaged();
    }
  }
  // The load above measures a whole cell, so the cut has to narrow it again: a 64-pixel cell with
  // a cut width of 20 becomes 20 wide. This stands after the last group because the cut fields are
  // read there.
  if (cutOn != 0) {
    cellWidth = std::min(cellWidth, cutWidth);
    cellHeight = std::min(cellHeight, cutHeight);
  }
  // The oversized record was read to its end so that the next one starts at the right byte; hidden
  // makes the list drop it.
  if (too_many_cells) {
    hidden = 1;
  } else if ((isTextPicture == 0 && fileName.empty()) || screenshotKind >= 1) {
    // A picture without a file name has nothing to show again, and a screenshot picture is not
    // restored from a save, so both are finished as erased ones.
    FinishErase();
  } else if (load_images && !filters.empty() && isTextPicture == 0 && shapeKind < 0) {
    // The loop walks a copy, so ApplyFilter may change the member list while the stored filters
    // are applied one after another in their saved order. Shapes and text pictures are skipped.
    const std::vector<std::vector<int32_t>> stored = filters;
    filteredHandle = -1;
    for (const std::vector<int32_t>& entry : stored) ApplyFilter(entry);
  }
  return true;
}

// Must write exactly the number of records that the count announces, hence the single limit used
// for both.
void PictureList::WriteSaveSection(BinaryCursor& cursor) const {
  // A 16-bit count: past 32,767 records the highest numbers are left out.
  const size_t kept = std::min(pictures.size(), kMostRecords);
  if (kept != pictures.size() && !cursor.measure_only) {
    ReportSaveCut(FillMessage("%d / %d", {std::to_string(kept), std::to_string(pictures.size())}));
  }
  cursor.WriteInt16(static_cast<int16_t>(kept));
  for (size_t i = 0; i < kept; ++i) pictures[i].WriteSaveSection(cursor);
}

// Replaces the whole list. A missing count marks the cursor as overrun and a negative one just
// returns false, in both cases before the old pictures are cleared. The result of the single
// records is not collected here: a damaged one leaves its mark on the cursor, which the caller has
// to check besides the returned value.
bool PictureList::ReadSaveSection(BinaryCursor& cursor, bool load_images) {
  int16_t records = 0;
  if (!cursor.ReadInt16(records)) {
    cursor.overrun = true;
    return false;
  }
  if (records < 0) return false;
  pictures.clear();
  pictures.resize(static_cast<size_t>(records));
  for (Picture& picture : pictures) picture.ReadSaveSection(cursor, load_images);
  // Hidden records go first, so that a hidden one cannot win over a visible one with the same
  // number.
  std::erase_if(pictures, [](const Picture& picture) { return picture.hidden != 0; });
  // The list is kept sorted with one record per number, whatever order the image holds.
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const Picture& a, const Picture& b) { return a.number < b.number; });
  // Works on neighbours and so needs the sort. As that sort is stable, the record that came first
  // in the image stays: numbers 5, 2, 5 become 2 and the first 5.
  pictures.erase(std::unique(pictures.begin(), pictures.end(),
                             [](const Picture& a, const Picture& b) { return a.number == b.number; }),
                 pictures.end());
  // Removing and sorting moved the pictures, so the index can only be built now.
  RebuildIndex();
  return true;
}

}  // namespace engine
