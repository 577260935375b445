// Fonts from font data file images. Every table, offset and compressed size of the file is
// checked against the image, the decoded header and the decode buffer before the font is
// used; a file failing any check is refused.
#include "media/font/font_file.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/file/archive_codec.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace font_file_detail {

// Decoded headers of version 0 lack 44 bytes at offset 300. Setup inserts them, so one set of
// offsets serves both versions.
constexpr size_t kVersion0Gap = 44;
constexpr size_t kFaceOffset = 24;
constexpr size_t kBaseInfoOffset = 280;
constexpr size_t kBitFormatOffset = 344;

uint32_t U32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint16_t U16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }

// Rounds up to a multiple of 8 (13 gives 16), so that the pointer tables behind the image and
// header copies start aligned.
size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Checks one glyph record against the glyph data and the decode buffer.
bool GlyphRecordFits(const uint8_t* record, size_t data_size, size_t decode_size, int bit_format) {
  const uint16_t width = U16(record + 12), height = U16(record + 14);
  const uint64_t offset = U32(record + 16), pitch = U32(record + 20);
  // An empty glyph has no pixels to read, so its offset is not checked; CompressedGlyphFits and
  // the buffer sizing skip it too.
  if (width == 0 || height == 0) return true;
  const uint64_t bits_per_pixel = bit_format == 0 ? 1 : bit_format == 1 ? 4 : 8;
  // A row must hold its pixels: 5 pixels of 4 bits need 20 bits, so a pitch of 3 bytes passes and
  // 2 fails.
  if (pitch * 8 < bits_per_pixel * width) return false;
  const uint64_t needed = pitch * height;
  if (offset > data_size) return false;
  if (record[4] == 0) return needed <= data_size - offset;
  return data_size - offset >= kArchiveLzHeaderSize && needed <= decode_size;
}

// Reads the stream's own header, so it may run only after GlyphRecordFits has accepted the record
// and shown that header to lie inside the data.
bool CompressedGlyphFits(const uint8_t* data, const uint8_t* record, size_t data_size,
                         size_t decode_size) {
  if (record[4] == 0 || U16(record + 12) == 0 || U16(record + 14) == 0) return true;
  const uint8_t* stream = data + U32(record + 16);
  const size_t left = data_size - U32(record + 16);
  const uint32_t decoded = U32(stream), stored = U32(stream + 4);
  const uint64_t needed = uint64_t{U32(record + 20)} * U16(record + 14);
  // The stored size counts the stream header. Ten bytes behind that header may claim at most 40980
  // decoded bytes, so a small file cannot ask for a huge buffer.
  return stored >= kArchiveLzHeaderSize && stored <= left && decoded <= decode_size &&
         decoded >= needed && decoded <= uint64_t{stored - kArchiveLzHeaderSize} * 4098;
}

struct FontFileArgs {
  const FontCreateParams* params;
  int handle;
  const void* image;
  size_t size;
  int edge;
};

// Unpacks in the order PackFontFileLoad packs. The final 1 (async) keeps setup from waiting for
// loads pending on the very handle this load belongs to.
void RunFontFileLoad(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  FontCreateParams params{};
  const int handle = UnpackFontSetupHead(block, &offset, &params);
  const void* image = reinterpret_cast<const void*>(static_cast<uintptr_t>(UnpackAsyncParamLong(block, &offset)));
  const size_t size = static_cast<size_t>(UnpackAsyncParamLong(block, &offset));
  const int edge = UnpackAsyncParamInt(block, &offset);
  FinishFontSetup(handle, SetupFontFromFileImage(&params, handle, image, size, edge, 1));
}

// Only the address of the image is packed, not its bytes, so the caller's image must stay alive
// until setup has made its copy.
void PackFontFileLoad(uint8_t* block, int* offset, const void* args_in) {
  const FontFileArgs* args = static_cast<const FontFileArgs*>(args_in);
  PackFontSetupHead(block, offset, args->params, args->handle);
  PackAsyncParamLong(block, offset, static_cast<int64_t>(reinterpret_cast<uintptr_t>(args->image)));
  PackAsyncParamLong(block, offset, static_cast<int64_t>(args->size));
  PackAsyncParamInt(block, offset, args->edge);
}

}  // namespace font_file_detail

// The header, tables and kerning pairs of a file font lie inside the one block, so they go with it
// and their pointers are cleared; a second call finds null and frees nothing.
void ReleaseFontFileImage(FontHandleData* font) {
  if (font->file.block != nullptr) FreeTrackedMemory(font->file.block);
  if (font->file.decode_buffer != nullptr) FreeTrackedMemory(font->file.decode_buffer);
  std::memset(&font->file, 0, sizeof(font->file));
  font->kerning = nullptr;
}

// Returns the handle, or -1. The handle exists before setup runs, so a failed direct setup has to
// delete it again, while a queued one hands its result to FinishFontSetup.
int CreateFontFromFileImage(const FontCreateParams* params, const void* image, size_t size,
                            int edge_size, int requested_handle, int async) {
  using namespace font_file_detail;
  WaitWhileInactive();
  const int handle = CreateHandle(HandleType::Font, 0, requested_handle);
  if (handle < 0) return -1;
  if (async != 0) {
    const FontFileArgs args = {params, handle, image, size, edge_size};
    return QueueFontSetup(handle, RunFontFileLoad, PackFontFileLoad, &args);
  }
  if (SetupFontFromFileImage(params, handle, image, size, edge_size, 0) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// Returns 0 or -1. Sizes are checked first, then one block is filled, the glyphs are indexed and
// the GDI font and cache are made. Up to the allocation a failure just returns; once the block is
// in place, failures go through `fail`.
int SetupFontFromFileImage(const FontCreateParams* params, int handle, const void* image_in,
                           size_t size, int edge_size, int async) {
  using namespace font_file_detail;
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr || HandleTypeOf(handle) != HandleType::Font) return -1;
  // A direct call first finishes loads still queued for the handle. The record is fetched again
  // because the handle may be gone after the wait.
  if (async == 0 && record->async_load_count != 0) {
    if (record->async_load_index >= 0) CompleteAsyncLoadData(record->async_load_index);
    WaitHandleAsyncLoad(handle);
    record = GetHandleRecord(handle);
    if (record == nullptr) return -1;
  }
  FontHandleData* font = reinterpret_cast<FontHandleData*>(record);
  if (edge_size < 0) edge_size = 0;
  if (edge_size > kMaxFontEdgeSize) return -1;
  const uint8_t* image = static_cast<const uint8_t*>(image_in);
  // The size test must precede the field reads below, which reach into both headers.
  if (image == nullptr || size < kFontFileHeaderSize + kArchiveLzHeaderSize) return -1;
  if (std::memcmp(image, "FNTF", 4) != 0) return -1;
  const uint16_t version = U16(image + 4);
  if (version > 1) return -1;
  const uint64_t data_offset = U32(image + 8);
  const uint64_t decode_size = U32(image + 12);
  const uint64_t record_count = U32(image + 16);
  const uint64_t long_count = U32(image + 20);
  const int64_t info_size = DecompressArchiveLz(image + kFontFileHeaderSize, size - kFontFileHeaderSize, nullptr, 0);
  const uint64_t info_stored = U32(image + kFontFileHeaderSize + 4);
  const uint64_t gap = version == 0 ? kVersion0Gap : 0;
  if (info_size < 0 || data_offset > size || long_count > record_count) return -1;
  // The info block's sizes must fit the image and what its stored bytes can decode to.
  if (info_stored < kArchiveLzHeaderSize || info_stored > size - kFontFileHeaderSize ||
      static_cast<uint64_t>(info_size) > (info_stored - kArchiveLzHeaderSize) * 4098) {
    return -1;
  }
  // The decoded header must hold the fixed fields and every record.
  const uint64_t header_size = kFontFileHeaderSize + static_cast<uint64_t>(info_size) + gap;
  // The first test must come first: for a short header the subtraction in the second would wrap
  // and let huge record counts pass.
  if (header_size < kFontFileRecordsOffset || record_count > (header_size - kFontFileRecordsOffset) / kFontFileRecordSize) return -1;

  font->from_file = 1;
  const size_t image_part = Align8(size);
  const size_t header_part = Align8(static_cast<size_t>(header_size));
  const size_t table_part = sizeof(const uint8_t*) * kCodeTableSize;
  const size_t long_part = sizeof(const uint8_t*) * static_cast<size_t>(long_count);
  // One allocation, in this order: image copy, decoded header, table by character code, list of
  // long records.
  const size_t total = image_part + header_part + table_part + long_part;
  uint8_t* block = static_cast<uint8_t*>(ZIDIV_ALLOC(total));
  if (block == nullptr) return -1;
  FontFileImage& f = font->file;
  f.block = block;
  std::memcpy(block, image, size);
  f.image = block;
  f.image_size = size;
  f.header = block + image_part;
  f.header_size = static_cast<size_t>(header_size);
  std::memset(f.header, 0, header_part);
  std::memcpy(f.header, image, kFontFileHeaderSize);
  auto fail = [&]() {
    ReleaseGdiFont(font);
    ReleaseFontGlyphCache(font);
    ReleaseFontFileImage(font);
    return -1;
  };
  if (DecompressArchiveLz(f.image + kFontFileHeaderSize, size - kFontFileHeaderSize,
                          f.header + kFontFileHeaderSize, static_cast<size_t>(info_size)) != info_size) {
    return fail();
  }
  if (version == 0) {
    // Moves the bytes from 300 on up by 44, over an overlapping range: the bit format byte decoded
    // at 300 lands at 344, where kBitFormatOffset expects it. The inserted bytes read as zero.
    std::memmove(f.header + 300 + kVersion0Gap, f.header + 300, static_cast<size_t>(header_size - 300 - kVersion0Gap));
    std::memset(f.header + 300, 0, kVersion0Gap);
  }
  f.code_table = reinterpret_cast<const uint8_t**>(block + image_part + header_part);
  f.long_records = f.code_table + kCodeTableSize;
  f.decode_buffer = nullptr;
  // For now this is the limit the file states, which the glyph checks use; the real need replaces
  // it below.
  f.decode_buffer_size = static_cast<size_t>(decode_size);
  f.glyph_data = f.image + data_offset;
  f.glyph_data_size = size - static_cast<size_t>(data_offset);

  FontBaseInfo base;
  std::memcpy(&base, f.header + kBaseInfoOffset, sizeof(base));
  const int bit_format = f.header[kBitFormatOffset];
  if (bit_format > 2) return fail();
  const uint64_t records_end = kFontFileRecordsOffset + record_count * kFontFileRecordSize;
  const uint64_t kerning_count = base.kerning_pair_count;
  // Kerning pairs follow the glyph records. The record count check above already keeps records_end
  // within the header, so the subtraction cannot wrap.
  if (kerning_count > (header_size - records_end) / sizeof(KerningPair)) return fail();
  font->kerning = kerning_count != 0 ? reinterpret_cast<KerningPair*>(f.header + records_end) : nullptr;
  // The pairs are used in place, not copied, so a misaligned table has to be refused.
  if (font->kerning != nullptr && reinterpret_cast<uintptr_t>(font->kerning) % alignof(KerningPair) != 0) {
    return fail();
  }

  const bool edge = edge_size > 0;
  f.source_kind = bit_format == 0 ? kGlyphBits1 : bit_format == 1 ? kGlyphNibbles : kGlyphGray256;
  font->type = bit_format == 0 ? (edge ? kFontTypeEdge : kFontTypeNormal)
               : bit_format == 1 ? (edge ? kFontTypeAntialiasing4x4Edge : kFontTypeAntialiasing4x4)
                                 : (edge ? kFontTypeAntialiasing8x8Edge : kFontTypeAntialiasing8x8);

  std::memset(f.code_table, 0, table_part);
  int long_seen = 0;
  for (uint64_t i = 0; i < record_count; ++i) {
    const uint8_t* r = f.header + kFontFileRecordsOffset + i * kFontFileRecordSize;
    if (!GlyphRecordFits(r, f.glyph_data_size, f.decode_buffer_size, bit_format) ||
        !CompressedGlyphFits(f.glyph_data, r, f.glyph_data_size, f.decode_buffer_size)) {
      return fail();
    }
    const uint32_t code = U32(r);
    // Code 0x3042 goes straight to its table entry, where a repeated code leaves the last record;
    // 0x20000 is appended to the long list in file order, repeats included.
    if (code < 0x10000) {
      f.code_table[code] = r;
    } else {
      if (static_cast<uint64_t>(long_seen) >= long_count) return fail();
      f.long_records[long_seen++] = r;
    }
  }
  f.long_record_count = long_seen;
  // The decode buffer holds the largest decoded glyph (never more than the header allows).
  size_t largest = 0;
  // This needs a second pass, because a stream's size may be read only once its record has passed.
  // A file of uncompressed glyphs alone gets no buffer.
  for (uint64_t i = 0; i < record_count; ++i) {
    const uint8_t* r = f.header + kFontFileRecordsOffset + i * kFontFileRecordSize;
    if (r[4] == 0 || U16(r + 12) == 0 || U16(r + 14) == 0) continue;
    const size_t decoded = U32(f.glyph_data + U32(r + 16));
    if (decoded > largest) largest = decoded;
  }
  f.decode_buffer_size = largest;
  if (largest > 0) {
    f.decode_buffer = static_cast<uint8_t*>(ZIDIV_ALLOC(largest));
    if (f.decode_buffer == nullptr) return fail();
  }

  font->base = base;
  font->edge_size = edge_size;
  font->spacing = 0;
  font->line_spacing_on = 0;
  font->line_spacing = 0;
  font->text_format = -1;
  font->font_lost_flag = nullptr;

  char16_t face16[129];
  // 128 units fill the 256 bytes from 24 up to the base info at 280; the added zero ends a name
  // that uses them all.
  for (int i = 0; i < 128; ++i) face16[i] = static_cast<char16_t>(U16(f.header + kFaceOffset + 2 * i));
  face16[128] = 0;
  std::memset(font->face, 0, sizeof(font->face));
  ConvertCodeFormatString(face16, -1, kCharCodeUtf16Le, font->face, sizeof(font->face), GetWideCharCodeFormat());
  font->face[kFontFaceUnits - 1] = 0;
  std::memset(font->face_narrow, 0, sizeof(font->face_narrow));
  ConvertCodeFormatString(font->face, -1, GetWideCharCodeFormat(), font->face_narrow,
                          sizeof(font->face_narrow), GetCharCodeFormat());
  font->face_narrow[sizeof(font->face_narrow) - 1] = 0;

  // Failures from here on may leave a GDI font or cache behind, which is why `fail` releases those
  // as well as the file image.
  if (edge_size > 4 && CreateEdgeDiscImage(font) != 0) return fail();
  if (CreateGdiFont(params, font, 0) != 0 || SetupFontGlyphCache(params, font, async) != 0) {
    return fail();
  }
  return 0;
}

}  // namespace ZiDiv
