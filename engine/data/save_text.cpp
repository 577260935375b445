/*
 * Reads and writes the length-prefixed texts of save images. The readers differ only in the width
 * of the length field; each ends in ReadBody, which cuts, converts and expands by the shared form.
 * That form must match the image before its first text is read.
 */
#include "engine/data/save_text.h"

#include "engine/data/binary_cursor.h"
#include "engine/data/engine_services.h"
#include "engine/data/text_encoding.h"

namespace engine {
namespace save_text_detail {

bool ReadBody(BinaryCursor& cursor, int32_t length, std::string& out, SaveEscapes escapes) {
  out.clear();
  // Checked before the buffer is allocated, so a damaged length cannot ask for more bytes than the
  // image still holds.
  if (length < 0 || length > cursor.remaining()) {
    cursor.overrun = true;
    return false;
  }
  std::string stored(static_cast<size_t>(length), '\0');
  if (!cursor.ReadBytes(stored.data(), length)) return false;
  // The cursor has already passed all the stored bytes, so dropping what follows the zero does not
  // shift the next field.
  stored.resize(stored.find('\0') == std::string::npos ? stored.size() : stored.find('\0'));
  const SaveTextForm& form = SaveImageTextForm();
  // Conversion comes first, so ExpandEscapes is handed UTF-8 whichever form the image has.
  if (!form.utf8) stored = CodePageTextToUtf8(stored, GameLocale());
  if (escapes == SaveEscapes::kExpand && form.version < kSaveVersionThreeByteEscapes) {
    stored = Services().records->ExpandEscapes(stored);
  }
  out = std::move(stored);
  return true;
}

}  // namespace save_text_detail

SaveTextForm& SaveImageTextForm() {
  static SaveTextForm form;
  return form;
}

bool ReadSaveTextInt32(BinaryCursor& cursor, std::string& out, SaveEscapes escapes) {
  int32_t length = 0;
  if (!cursor.ReadInt32(length)) return false;
  return save_text_detail::ReadBody(cursor, length, out, escapes);
}

bool ReadSaveTextInt16(BinaryCursor& cursor, std::string& out, SaveEscapes escapes) {
  int16_t length = 0;
  if (!cursor.ReadInt16(length)) return false;
  return save_text_detail::ReadBody(cursor, length, out, escapes);
}

bool ReadSaveText(BinaryCursor& cursor, std::string& out, SaveEscapes escapes) {
  if (SaveImageTextForm().version >= kSaveVersionInt32TextLength) return ReadSaveTextInt32(cursor, out, escapes);
  return ReadSaveTextInt16(cursor, out, escapes);
}

void WriteSaveTextInt16(BinaryCursor& cursor, std::string_view text) {
  // The closing zero counts too: 32766 + 1 = 32767, the largest int16.
  const size_t stored = text.size() < 32766 ? text.size() : 32766;
  cursor.WriteInt16(static_cast<int16_t>(stored + 1));
  cursor.WriteBytes(text.data(), static_cast<int32_t>(stored));
  cursor.WriteByte(0);
}

void WriteSaveText(BinaryCursor& cursor, std::string_view text) {
  cursor.WriteInt32(static_cast<int32_t>(text.size() + 1));
  cursor.WriteBytes(text.data(), static_cast<int32_t>(text.size()));
  cursor.WriteByte(0);
}

}  // namespace engine
