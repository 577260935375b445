// Font handles, the default font and its built-in bitmap fallback, and the font module.
#include "media/font/font_handle.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/file/archive_codec.h"
#include "media/font/font_file.h"
#include "media/font/font_graphics.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace font_handle_detail {

constexpr int kBuiltInGlyphs = 128;
// Indexed by character set index, 0 to 7. SetupFontHandle looks up indexes from 1 only; 0xFFFF
// stands for no format of the font's own, and GetFontTextFormat then falls back to the
// library-wide one.
constexpr int kCharSetCodeFormats[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};

// The one instance holds the wanted settings of the default font and the state of its built-in
// fallback. A *_set mark tells InitializeFontModule to keep a value that was given before the
// start instead of writing the default over it.
struct ModuleState {
  int initialised = 0;
  char16_t face[kFontFaceUnits] = {};
  int face_set = 0;
  int size = 16, size_set = 0;
  int thickness = 6, thickness_set = 0;
  int type = 0, type_set = 0;
  int char_set_index = 0, char_set_set = 0;
  int edge_size = 1, edge_set = 0;
  int italic = 0, italic_set = 0;
  int spacing = 0, spacing_set = 0;
  // Makes RefreshDefaultFont remake a system-made default font even when all other settings match.
  // It is cleared there once the new font is set up.
  int char_set_changed = 0;
  int default_handle = -1;
  // The face the default font was asked for: a face the system does not have is made as another
  // one, and the default font is still the one asked for.
  char16_t default_asked_face[kFontFaceUnits] = {};
  // The type it was asked for: an 8-bit screen or a face without outlines makes an
  // anti-aliased type as a plain one, and the default font is still the one asked for.
  int default_asked_type = -1;
  int builtin_graphs[kBuiltInGlyphs];
  int builtin = 0;
  uint8_t* builtin_bitmap = nullptr;
  size_t builtin_bitmap_size = 0;
  uint32_t ideographic_space = 0x3000;
  FontCreateParams create_defaults = {0, 0};
  // The code tests graphs with >= 0, so an array left at zero would look like 128 valid handles.
  ModuleState() {
    for (int& g : builtin_graphs) g = -1;
  }
};

ModuleState g_state;

int SizeOrDefault(int size) { return size < 0 ? 16 : size; }
int ThicknessOrDefault(int thickness) { return thickness < 0 ? 6 : thickness; }

// Reads no further than kFontFaceUnits units, so two equal names that fill their arrays without a
// terminator still compare as equal.
bool FaceEquals(const char16_t* a, const char16_t* b) {
  for (int i = 0; i < kFontFaceUnits; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

void CopyFace(char16_t* destination, const char16_t* source) {
  // Clearing the whole array first keeps the result terminated and makes a null source an empty
  // name. A name longer than kFontFaceUnits - 1 units is cut. The two arrays must not overlap,
  // since the source would be wiped before it is read.
  std::memset(destination, 0, sizeof(char16_t) * kFontFaceUnits);
  if (source == nullptr) return;
  for (int i = 0; i < kFontFaceUnits - 1 && source[i] != 0; ++i) destination[i] = source[i];
}

// Creation callback given to InitHandleType. The graph fields need -1 because 0 would pass as a
// handle, and text_format -1 means that no override is set. gdi points into the record itself, so
// a byte copy of a record would still point at the old one.
int CreateFontRecord(HandleHeader* record) {
  FontHandleData* font = reinterpret_cast<FontHandleData*>(record);
  font->texture_graph = -1;
  font->edge_graph = -1;
  font->text_format = -1;
  font->gdi = &font->gdi_area;
  return 0;
}

// Looks a font up without refreshing the default font, so RefreshDefaultFont can use it without
// calling itself. A negative handle or a handle of another type gives null.
FontHandleData* RecordOf(int handle) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType::Font) return nullptr;
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) return nullptr;
  // A pending load is completed or waited for, so the caller gets a font whose set-up has ended.
  // The record is then looked up again, because the pointer from before the wait may no longer
  // hold; the result can be null.
  if (record->async_load_count != 0) {
    if (record->async_load_index >= 0) CompleteAsyncLoadData(record->async_load_index);
    WaitHandleAsyncLoad(handle);
    record = GetHandleRecord(handle);
  }
  return reinterpret_cast<FontHandleData*>(record);
}

// Stores a character image of the code; -1 when the font holds 256 already.
int RegisterCharImageCode(FontHandleData* font, uint32_t code, int graph, int draw_x, int draw_y,
                          int advance) {
  // A code that is already present is overwritten in its place, so a full table refuses new codes
  // only and registering a known character again still works.
  int index = 0;
  while (index < font->char_image_count && font->char_images[index].code != code) ++index;
  if (index == font->char_image_count) {
    if (font->char_image_count >= kFontCharImageLimit) return -1;
    ++font->char_image_count;
  }
  FontCharImage& image = font->char_images[index];
  std::memset(&image, 0, sizeof(image));
  image.code = code;
  image.in_use = 1;
  image.image = 1;
  image.draw_x = static_cast<int16_t>(draw_x);
  image.draw_y = static_cast<int16_t>(draw_y);
  image.advance = static_cast<int16_t>(advance);
  // The drawn size is taken from the graph itself; width and height stay 0 if the call does not
  // fill them in.
  int w = 0, h = 0;
  FontGraphics().graph_size(graph, &w, &h);
  image.width = static_cast<uint16_t>(w);
  image.height = static_cast<uint16_t>(h);
  image.slot_index = graph;
  return 0;
}

// The first graph stands for all 128, since they are made by one call and released together.
bool BuiltInGraphsExist() {
  return g_state.builtin_graphs[0] >= 0 && FontGraphics().graph_valid(g_state.builtin_graphs[0]) != 0;
}

// Decodes the built-in bitmap once and cuts it into its 128 graphs.
int MakeBuiltInGraphs() {
  // The unpacked bitmap stays in g_state until the module ends, so cutting the graphs again, as
  // RecreateAllFonts does, skips the decoding.
  if (g_state.builtin_bitmap == nullptr) {
    size_t length = 0;
    const char* text = BuiltInFontBitmapText(&length);
    // A null destination asks for the size only, and the second call fills a block of exactly that
    // size. The decompression below works the same way; its second result must equal the first,
    // otherwise both blocks are freed and nothing is kept.
    const int64_t packed_size = DecodeBase64Block(text, length, nullptr, 0);
    if (packed_size <= 0) return -1;
    uint8_t* packed = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(packed_size)));
    if (packed == nullptr) return -1;
    DecodeBase64Block(text, length, packed, static_cast<size_t>(packed_size));
    const int64_t bitmap_size = DecompressArchiveLz(packed, static_cast<size_t>(packed_size), nullptr, 0);
    uint8_t* bitmap = bitmap_size > 0 ? static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(bitmap_size))) : nullptr;
    if (bitmap == nullptr || DecompressArchiveLz(packed, static_cast<size_t>(packed_size), bitmap,
                                                 static_cast<size_t>(bitmap_size)) != bitmap_size) {
      if (bitmap != nullptr) FreeTrackedMemory(bitmap);
      FreeTrackedMemory(packed);
      return -1;
    }
    FreeTrackedMemory(packed);
    g_state.builtin_bitmap = bitmap;
    g_state.builtin_bitmap_size = static_cast<size_t>(bitmap_size);
  }
  int red = 0, green = 0, blue = 0;
  // The transparent colour and the load switch are settings shared with all image loading. They
  // are saved here and put back before the result is examined, so a failed load restores them too.
  GetTransparentColor(&red, &green, &blue);
  SetTransparentColor(255, 0, 255);
  // The magenta background is keyed out even when loaded images keep their transparent colour
  // (the image-load switch on), else every character would draw as a filled box.
  const int load_switch = GetImageLoadSwitch();
  SetImageLoadSwitch(1);
  // 16 columns by 8 rows make the 128 glyphs, and cells of 8 x 16 pixels cover 128 x 128 pixels. A
  // change of kBuiltInGlyphs needs a matching change of this grid.
  const int result = FontGraphics().make_graphs_from_image(g_state.builtin_bitmap, g_state.builtin_bitmap_size,
                                                           kBuiltInGlyphs, 16, 8, 8, 16, g_state.builtin_graphs);
  // The getter and the setter have opposite senses, so the saved value is inverted: a switch read
  // as 1 is restored by setting 0.
  SetImageLoadSwitch(load_switch != 0 ? 0 : 1);
  SetTransparentColor(red, green, blue);
  if (result < 0) {
    for (int& g : g_state.builtin_graphs) g = -1;
    return -1;
  }
  // The address of each array entry is handed out as its graph's lost flag. The entries must
  // therefore stay where they are, and ReleaseBuiltInGraphs takes the flag back before it releases
  // a graph.
  for (int& g : g_state.builtin_graphs) SetHandleLostFlag(g, &g);
  return 0;
}

void ReleaseBuiltInGraphs() {
  for (int& g : g_state.builtin_graphs) {
    if (g >= 0) {
      // The handle is copied and the flag removed first, so the release cannot write to the entry
      // while it is being worked on.
      const int graph = g;
      SetHandleLostFlag(graph, nullptr);
      FontGraphics().release_graph(graph);
    }
    g = -1;
  }
}

// The array index doubles as the character code, 0 to 127, and the advance of 8 is the cell width.
// Entries without a graph are skipped. Calling it again updates the existing entries by code
// instead of adding new ones.
void RegisterBuiltInImages(FontHandleData* font) {
  for (int i = 0; i < kBuiltInGlyphs; ++i) {
    if (g_state.builtin_graphs[i] >= 0) RegisterCharImageCode(font, static_cast<uint32_t>(i), g_state.builtin_graphs[i], 0, 0, 8);
  }
}

// Carries the creation arguments to PackFontCreate. It holds bare pointers, so it is good only
// while QueueFontSetup runs; what the loader needs is packed into the load's own block.
struct FontCreateArgs {
  const FontCreateParams* params;
  int handle;
  const char16_t* face;
  int settings[6];  // size, thickness, type, character set, edge size, italic
};

// QueueFontSetup calls this twice, with a null block to add up the size and then to write. Both
// passes must pack the same items in the same order, and RunFontCreateLoad must read them back in
// that order.
void PackFontCreate(uint8_t* block, int* offset, const void* args_in) {
  const FontCreateArgs* args = static_cast<const FontCreateArgs*>(args_in);
  PackFontSetupHead(block, offset, args->params, args->handle);
  PackAsyncParamString(block, offset, args->face);
  for (int v : args->settings) PackAsyncParamInt(block, offset, v);
}

// The loader's half of an asynchronous creation: it unpacks the head, the face and the six
// settings, then sets the font up with async 1. FinishFontSetup gets the result on failure as
// well, so that the handle does not stay marked as loading.
void RunFontCreateLoad(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  FontCreateParams params{};
  const int handle = UnpackFontSetupHead(block, &offset, &params);
  const char16_t* face = UnpackAsyncParamString(block, &offset);
  int s[6];
  for (int& v : s) v = UnpackAsyncParamInt(block, &offset);
  FinishFontSetup(handle, SetupFontHandle(&params, handle, face, s[0], s[1], s[2], s[3], s[4], s[5], 1));
}

}  // namespace font_handle_detail

// ---- handles ----

FontHandleData* GetFontHandleData(int handle) {
  using namespace font_handle_detail;
  // Asking for the default font can delete it and make it anew, so a record pointer fetched
  // earlier for the default font must not be used after another such call.
  if (handle == kDefaultFontHandle) {
    RefreshDefaultFont();
    handle = g_state.default_handle;
  }
  return RecordOf(handle);
}

int IsFontHandleValid(int handle) { return GetFontHandleData(handle) != nullptr ? 1 : 0; }

void CopyFontCreateDefaults(FontCreateParams* params) { *params = font_handle_detail::g_state.create_defaults; }

int CreateFontToHandle(const char* face, int size, int thickness, int type, int char_set_index,
                       int edge_size, int italic, int requested_handle) {
  char16_t local[512];
  char16_t* wide = nullptr;
  if (face != nullptr) {
    // The size is counted in bytes: the local array holds 512 units, or 1024 bytes, and only a
    // name that needs more is put in an allocated block.
    const int needed = ConvertCodeFormatString(face, -1, GetCharCodeFormat(), nullptr, 0, GetWideCharCodeFormat());
    wide = local;
    if (needed > static_cast<int>(sizeof(local))) {
      wide = static_cast<char16_t*>(ZIDIV_ALLOC(static_cast<size_t>(needed)));
      if (wide == nullptr) return -1;
    }
    if (ConvertCodeFormatString(face, -1, GetCharCodeFormat(), wide,
                                wide == local ? static_cast<int>(sizeof(local)) : needed,
                                GetWideCharCodeFormat()) <= 0) {
      // A name that cannot be converted is treated as an empty face name; the creation still goes
      // ahead.
      wide[0] = 0;
    }
  }
  FontCreateParams params;
  CopyFontCreateDefaults(&params);
  const int result = CreateFontHandleCore(&params, wide, size, thickness, type, char_set_index,
                                          edge_size, italic, requested_handle, GetAsyncLoadFlag());
  // Even an asynchronous creation has packed the name into its load block by the time the call
  // returns, so the buffer is no longer needed.
  if (wide != nullptr && wide != local) FreeTrackedMemory(wide);
  return result;
}

int CreateFontHandleCore(const FontCreateParams* params, const char16_t* face, int size,
                         int thickness, int type, int char_set_index, int edge_size, int italic,
                         int requested_handle, int async) {
  using namespace font_handle_detail;
  WaitWhileInactive();
  const int handle = CreateHandle(HandleType::Font, 0, requested_handle);
  if (handle < 0) return -1;
  // The handle already exists at this point, so an asynchronous caller gets it at once while a
  // loader fills in the record. QueueFontSetup deletes the handle itself when it fails, which is
  // why this branch has no clean-up.
  if (async != 0) {
    const FontCreateArgs args = {params, handle, face, {size, thickness, type, char_set_index, edge_size, italic}};
    return QueueFontSetup(handle, RunFontCreateLoad, PackFontCreate, &args);
  }
  if (SetupFontHandle(params, handle, face, size, thickness, type, char_set_index, edge_size,
                      italic, 0) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// Fills the record of an existing handle and returns 0 or -1. The settings are brought into range
// first, because the edge disc, the GDI font and the glyph cache are then made from the stored
// values, in that order. On failure the handle is left to the caller, which deletes it or ends its
// load.
int SetupFontHandle(const FontCreateParams* params, int handle, const char16_t* face, int size,
                    int thickness, int type, int char_set_index, int edge_size, int italic,
                    int async) {
  using namespace font_handle_detail;
  // The plain record look-up is needed here: on a loader the handle itself is still pending, and
  // RecordOf would wait for the very load that is running.
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr || HandleTypeOf(handle) != HandleType::Font) return -1;
  FontHandleData* font = reinterpret_cast<FontHandleData*>(record);
  font->params = *params;
  if (type < 0) type = 0;
  int face_test = 0;
  uint16_t code_format = 0xFFFF;
  // An index outside 0 to 7 asks for the system's character set, and face_test records that this
  // was so. With -1 and a system index of 2 the font gets index 2, code format 949 and face_test
  // 1. If the system's index is out of range too, 0 is used.
  if (char_set_index < 0 || char_set_index > 7) {
    char_set_index = GetCharSetIndex();
    face_test = 1;
    if (char_set_index < 0 || char_set_index > 7) char_set_index = 0;
  }
  if (char_set_index >= 1) code_format = static_cast<uint16_t>(kCharSetCodeFormats[char_set_index]);
  int w = 0, h = 0, bits = 0;
  FontGraphics().screen_size(&w, &h, &bits);
  // On an 8-bit screen only the anti-aliasing is dropped: an anti-aliased type with an edge
  // becomes kFontTypeEdge, one without becomes kFontTypeNormal. This comes before edge_size is
  // worked out, which depends on the final type.
  if (bits == 8 && FontTypeIsAntialiased(type)) type = FontTypeHasEdge(type) ? kFontTypeEdge : kFontTypeNormal;
  if (size < 0) size = 16;
  if (thickness < 0) thickness = 6;
  // Sizes and edges beyond what a 16-bit cell can hold are refused.
  if (size > kMaxFontCellSize || thickness > 0xFFFF) return -1;
  font->base.size = static_cast<uint16_t>(size);
  font->base.thickness = static_cast<uint16_t>(thickness);
  font->base.italic = static_cast<uint8_t>(italic != 0);
  font->base.char_set_index = static_cast<uint16_t>(char_set_index);
  font->base.code_format = code_format;
  font->type = type;
  // A type without an edge stores 0 whatever was passed. For a type with an edge a negative size
  // means 1, while an explicit 0 stays 0.
  font->edge_size = FontTypeHasEdge(type) ? (edge_size < 0 ? 1 : edge_size) : 0;
  if (font->edge_size > kMaxFontEdgeSize) return -1;
  font->spacing = 0;
  font->line_spacing_on = 0;
  font->line_spacing = 0;
  font->text_format = -1;
  font->font_lost_flag = nullptr;
  font->from_file = 0;
  font->face_test = face_test;
  CopyFace(font->face, face);
  if (font->edge_size > 4 && CreateEdgeDiscImage(font) != 0) return -1;
  if (CreateGdiFont(params, font, face_test) != 0) return -1;
  // The narrow name is taken from font->face after CreateGdiFont, so it follows whatever face name
  // that call left in the record. The last byte is cleared so that a cut name is still terminated.
  std::memset(font->face_narrow, 0, sizeof(font->face_narrow));
  ConvertCodeFormatString(font->face, -1, GetWideCharCodeFormat(), font->face_narrow,
                          sizeof(font->face_narrow), GetCharCodeFormat());
  font->face_narrow[sizeof(font->face_narrow) - 1] = 0;
  // The GDI font made above is given back when the glyph cache cannot be set up.
  if (SetupFontGlyphCache(params, font, async) != 0) {
    ReleaseGdiFont(font);
    return -1;
  }
  return 0;
}

// Draws the disc that SetupFontHandle asks for when an edge is wider than 4. The side is odd so
// that there is one centre pixel: an edge of 5 gives an 11 x 11 image with its centre at (5, 5)
// and a radius of 5. An earlier disc is released first, so the function may be called again on the
// same record.
int CreateEdgeDiscImage(FontHandleData* font) {
  const int e = font->edge_size;
  const int side = 2 * e + 1;
  BASEIMAGE& disc = font->edge_disc;
  if (disc.pixels != nullptr) ReleaseBaseImage(&disc);
  if (CreateBaseImagePal8(side, side, &disc, 0) != 0) return -1;
  std::memset(disc.color_format.palette, 0, sizeof(disc.color_format.palette));
  disc.color_format.palette[255] = PaletteEntry{255, 255, 255, 255};
  // Index 0 outside; the image library's filled circle of the edge's radius in index 255 (the
  // only white entry, so the nearest to white) inside.
  FillBaseImage(&disc, 0, 0, 0, 0);
  if (DrawBaseImageCircle(&disc, e, e, e, 255, 255, 255, 255, 1) != 0) {
    ReleaseBaseImage(&disc);
    return -1;
  }
  return 0;
}

// Deletion callback given to InitHandleType. Kerning pairs have a block of their own only in fonts
// not made from a file; for a file font the pointer is just cleared before the image block goes.
// The user's lost flag is written last, so its variable must still exist when the font is deleted.
int DeleteFontHandleData(HandleHeader* record) {
  FontHandleData* font = reinterpret_cast<FontHandleData*>(record);
  ReleaseGdiGlyphSource(font);
  ReleaseFontGlyphCache(font);
  if (font->from_file == 0 && font->kerning != nullptr) FreeTrackedMemory(font->kerning);
  font->kerning = nullptr;
  ReleaseFontFileImage(font);
  if (font->edge_disc.pixels != nullptr) ReleaseBaseImage(&font->edge_disc);
  if (font->font_lost_flag != nullptr) *font->font_lost_flag = 1;
  return 0;
}

// ---- queries and setters ----

int GetFontSize(int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  return f != nullptr ? f->base.size : -1;
}

int GetFontSpacing(int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  return f != nullptr ? f->spacing : -1;
}

int GetFontCacheUsesTexture(int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  return f != nullptr ? f->texture_cache : -1;
}

int GetFontHandleSettings(char16_t* face, int* size, int* thickness, int handle, int* type,
                          int* char_set_index, int* edge_size, int* italic) {
  FontHandleData* f = GetFontHandleData(handle);
  if (f == nullptr) return -1;
  // The whole array is copied, not just the name, so the caller's buffer needs room for
  // kFontFaceUnits units.
  if (face != nullptr) std::memcpy(face, f->face, sizeof(f->face));
  if (size != nullptr) *size = f->base.size;
  if (thickness != nullptr) *thickness = f->base.thickness;
  if (type != nullptr) *type = f->type;
  if (char_set_index != nullptr) *char_set_index = f->base.char_set_index;
  if (edge_size != nullptr) *edge_size = f->edge_size;
  if (italic != nullptr) *italic = f->base.italic;
  return 0;
}

// Takes the first that applies: the format set with SetFontTextFormat, the format of the font's
// character set, then the library-wide one. A font with character set index 1 and no override
// gives 932. kDefaultFontHandle is not resolved here, so a caller must pass the real handle.
int GetFontTextFormat(int handle) {
  FontHandleData* f = font_handle_detail::RecordOf(handle);
  if (f == nullptr) return -1;
  if (f->text_format >= 0) return f->text_format;
  if (f->base.code_format != 0xFFFF) return f->base.code_format;
  return GetCharCodeFormat();
}

int SetFontSpacing(int spacing, int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  if (f == nullptr) return -1;
  f->spacing = spacing;
  return 0;
}

int SetFontLineSpacing(int line_spacing, int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  if (f == nullptr) return -1;
  // The switch is separate from the value because 0 and negative spacings are valid settings and
  // cannot stand for unset.
  f->line_spacing_on = 1;
  f->line_spacing = line_spacing;
  return 0;
}

int SetFontTextFormat(int format, int handle) {
  FontHandleData* f = GetFontHandleData(handle);
  if (f == nullptr) return -1;
  // A negative format takes the override away again, since GetFontTextFormat accepts only values
  // from 0 up.
  f->text_format = format;
  return 0;
}

int SetFontHandleLostFlag(int handle, int* flag) {
  FontHandleData* f = GetFontHandleData(handle);
  if (f == nullptr) return -1;
  f->font_lost_flag = flag;
  // The flag starts at 0 and DeleteFontHandleData sets it to 1. Passing null detaches the earlier
  // flag, which must be done before its variable goes away if the font lives on.
  if (flag != nullptr) *flag = 0;
  return 0;
}

int RegisterFontCharImage(int handle, const char* character, int graph, int draw_x, int draw_y,
                          int advance) {
  using namespace font_handle_detail;
  // The default handle is resolved up front because GetFontTextFormat needs the real one.
  if (handle == kDefaultFontHandle) {
    RefreshDefaultFont();
    handle = g_state.default_handle;
  }
  FontHandleData* f = RecordOf(handle);
  if (f == nullptr || character == nullptr) return -1;
  const int format = GetFontTextFormat(handle);
  const int char_bytes = CountCharBytes(character, format);
  if (char_bytes <= 0) return -1;
  char16_t wide[8] = {};
  const int unit = GetCodeFormatUnitSize(format);
  // Only the first character of the string is converted, and its length is given in code units: 4
  // bytes in a format with 2-byte units make a length of 2.
  if (unit <= 0 || ConvertCodeFormatString(character, char_bytes / unit, format, wide, sizeof(wide),
                                           GetWideCharCodeFormat()) <= 0) {
    return -1;
  }
  int bytes = 0;
  const uint32_t code = ReadWideCharCode(wide, GetWideCharCodeFormat(), &bytes);
  return RegisterCharImageCode(f, code, graph, draw_x, draw_y, advance);
}

// ---- the default font ----

int GetDefaultFontHandle() {
  RefreshDefaultFont();
  return font_handle_detail::g_state.default_handle;
}

// Brings the default font in line with the wanted settings and returns 0 when one is ready. A
// matching font is kept; otherwise it is deleted and made again from g_state, and if that fails
// the built-in font file with the bitmap characters takes its place. It runs at each look-up of
// the default font, so the unchanged case has to leave early.
int RefreshDefaultFont() {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  if (s.initialised == 0) return -1;
  if (FontHandleData* font = s.default_handle >= 0 ? reinterpret_cast<FontHandleData*>(GetHandleRecord(s.default_handle)) : nullptr) {
    const int wanted_type = s.type;
    const int wanted_size = SizeOrDefault(s.size);
    const int wanted_thickness = ThicknessOrDefault(s.thickness);
    if (s.builtin != 0) {
      // The fallback is kept while its graphs exist, whatever the settings say; otherwise each
      // look-up would try the system font again. Once the graphs are gone, everything is remade,
      // starting with the system font.
      if (BuiltInGraphsExist()) return 0;
    } else if ((s.face[0] == 0 || FaceEquals(s.face, font->face) || FaceEquals(s.face, s.default_asked_face)) &&
               (font->type == wanted_type || s.default_asked_type == wanted_type) &&
               font->base.size == wanted_size && font->base.thickness == wanted_thickness &&
               s.char_set_changed == 0 && font->base.italic == (s.italic != 0) &&
               (!FontTypeHasEdge(font->type) || font->edge_size == s.edge_size)) {
      // Face and type match either what the record holds or what was asked for. Without the second
      // test, a substituted face or type would never match and the font would be remade at each
      // use. An empty wanted face matches any face, and the edge size counts only for types that
      // have an edge.
      return 0;
    }
    DeleteHandle(s.default_handle);
    s.default_handle = -1;
  }
  WaitWhileInactive();
  const int handle = CreateHandle(HandleType::Font, 0, -1);
  if (handle >= 0 &&
      SetupFontHandle(&s.create_defaults, handle, s.face, SizeOrDefault(s.size), ThicknessOrDefault(s.thickness),
                      s.type, s.char_set_index, FontTypeHasEdge(s.type) ? s.edge_size : -1, s.italic, 0) == 0) {
    // What was asked for is noted only after a successful set-up, beside the handle it belongs to,
    // because the record may hold a substitute.
    s.default_handle = handle;
    CopyFace(s.default_asked_face, s.face);
    s.default_asked_type = s.type;
    s.char_set_changed = 0;
    s.builtin = 0;
    SetFontSpacing(s.spacing, handle);
    SetHandleLostFlag(handle, &s.default_handle);
    return 0;
  }
  if (handle >= 0) DeleteHandle(handle);
  s.builtin = 0;
  size_t size = 0;
  const uint8_t* file = BuiltInFontFile(&size);
  // Made on a loader thread while loads are asynchronous; its characters are registered once the
  // load is done (the look-up waits for it). Off the main thread it is made at once, since that
  // wait could be for the very loader it runs on.
  const int async = GetAsyncLoadFlag() != 0 && IsMainThread() != 0 ? 1 : 0;
  s.default_handle = CreateFontFromFileImage(&s.create_defaults, file, size, 0, -1, async);
  if (s.default_handle < 0) return -1;
  FontHandleData* font = RecordOf(s.default_handle);
  if (font == nullptr) {
    s.default_handle = -1;
    return -1;
  }
  // The result is not checked: entries without a graph are skipped by the registration, and the
  // font file still serves as the default font.
  if (!BuiltInGraphsExist()) MakeBuiltInGraphs();
  RegisterBuiltInImages(font);
  s.builtin = 1;
  SetHandleLostFlag(s.default_handle, &s.default_handle);
  return 0;
}

int IsDefaultFontBuiltIn() { return font_handle_detail::g_state.builtin; }

int GetBuiltInFontGraph(int index) {
  if (index < 0 || index >= font_handle_detail::kBuiltInGlyphs) return -1;
  return font_handle_detail::g_state.builtin_graphs[index];
}

uint32_t GetIdeographicSpaceCode() { return font_handle_detail::g_state.ideographic_space; }

int DeleteAllFontHandles() { return ResetFontHandles(0); }

// Deletes all fonts and, unless the module is ending, makes a new default font. The settings are
// copied out first because the records are gone after the deletion. A system-made default font
// passes on the values it really has, while the fallback gives way to the wanted settings in
// g_state, so that the system font gets another try.
int ResetFontHandles(int for_module_end) {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  LogAddUtf16Text(u"フォントの初期化を行います\n");
  IncreaseLogIndent();
  char16_t face[kFontFaceUnits];
  CopyFace(face, s.face);
  int size = SizeOrDefault(s.size), thickness = ThicknessOrDefault(s.thickness), type = s.type;
  int char_set = s.char_set_index, edge = FontTypeHasEdge(s.type) ? s.edge_size : -1, italic = s.italic;
  if (FontHandleData* font = s.default_handle >= 0 ? RecordOf(s.default_handle) : nullptr) {
    if (s.builtin == 0) {
      CopyFace(face, font->face);
      size = font->base.size;
      thickness = font->base.thickness;
      type = font->type;
      char_set = font->base.char_set_index;
      edge = font->edge_size;
      italic = font->base.italic;
    }
  }
  DeleteAllHandlesOfType(HandleType::Font, nullptr);
  s.default_handle = -1;
  s.builtin = 0;
  if (for_module_end == 0) {
    const int handle = CreateFontHandleCore(&s.create_defaults, face, size, thickness, type, char_set,
                                            edge, italic, -1, 0);
    // A failure is not reported: default_handle stays -1, and the next RefreshDefaultFont makes a
    // font, with the built-in one as its last resort.
    if (handle >= 0) {
      s.default_handle = handle;
      CopyFace(s.default_asked_face, face);
      s.default_asked_type = type;
      // The default font takes the default spacing, as one made later does.
      SetFontSpacing(s.spacing, handle);
      SetHandleLostFlag(handle, &s.default_handle);
    }
  }
  DecreaseLogIndent();
  LogAddUtf16Text(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

// Remakes each font under its old handle number, so that handles kept by callers go on working.
// What must survive is copied out of the record before DeleteHandle, and the old number is then
// requested from CreateHandle. A font that cannot be remade is dropped and the loop goes on with
// the next.
int RecreateAllFonts() {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  if (s.initialised == 0) return -1;
  HandleManager* manager = GetHandleManager(HandleType::Font);
  if (manager == nullptr || manager->initialised == 0 || manager->count == 0) return 0;
  // The upper bound and the slot are read afresh on each pass, since the body deletes and creates
  // handles in the same table.
  for (int i = manager->lowest; i <= manager->highest; ++i) {
    HandleHeader* record = manager->slots[i];
    if (record == nullptr) continue;
    const int handle = record->handle;
    FontHandleData* font = RecordOf(handle);
    if (font == nullptr) continue;
    const bool is_default = handle == s.default_handle;
    const int edge = font->edge_size, spacing = font->spacing;
    const int line_on = font->line_spacing_on, line = font->line_spacing, format = font->text_format;
    const FontCreateParams params = font->params;
    // Character images stay with the font (the default font's built-in characters among them).
    const int image_count = font->char_image_count;
    FontCharImage* images = nullptr;
    if (image_count > 0) {
      images = static_cast<FontCharImage*>(ZIDIV_ALLOC(sizeof(FontCharImage) * static_cast<size_t>(image_count)));
      // If this block cannot be allocated, the font is still remade, only without its character
      // images.
      if (images != nullptr) std::memcpy(images, font->char_images, sizeof(FontCharImage) * static_cast<size_t>(image_count));
    }
    int result;
    int made;
    if (font->from_file != 0) {
      const size_t size = font->file.image_size;
      // Deleting the handle releases the font's image block, so the set-up needs a copy. When
      // there is no memory for one, the old font is left untouched, since nothing has been deleted
      // yet.
      uint8_t* copy = static_cast<uint8_t*>(ZIDIV_ALLOC(size));
      if (copy == nullptr) {
        LogAddUtf16Text(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        if (images != nullptr) FreeTrackedMemory(images);
        continue;
      }
      std::memcpy(copy, font->file.image, size);
      DeleteHandle(handle);
      made = CreateHandle(HandleType::Font, 0, handle);
      result = made >= 0 ? SetupFontFromFileImage(&params, made, copy, size, edge, 0) : -1;
      FreeTrackedMemory(copy);
    } else {
      char16_t face[kFontFaceUnits];
      CopyFace(face, font->face);
      const int size = font->base.size, thickness = font->base.thickness, type = font->type;
      // A font that took the system's character set passes -1 again, so the index is chosen anew
      // and face_test is set again. Passing the stored index would turn it into a fixed choice.
      const int char_set = font->face_test != 0 ? -1 : font->base.char_set_index;
      const int italic = font->base.italic;
      DeleteHandle(handle);
      made = CreateHandle(HandleType::Font, 0, handle);
      result = made >= 0 ? SetupFontHandle(&params, made, face, size, thickness, type, char_set, edge, italic, 0) : -1;
    }
    if (result != 0) {
      if (made >= 0) DeleteHandle(made);
      if (images != nullptr) FreeTrackedMemory(images);
      continue;
    }
    FontHandleData* remade = RecordOf(made);
    // Set-up puts spacing, line spacing and text format back to their defaults, so the saved
    // values can only be written after it.
    remade->spacing = spacing;
    if (line_on != 0) {
      remade->line_spacing_on = 1;
      remade->line_spacing = line;
    }
    remade->text_format = format;
    if (images != nullptr) {
      std::memcpy(remade->char_images, images, sizeof(FontCharImage) * static_cast<size_t>(image_count));
      remade->char_image_count = image_count;
      FreeTrackedMemory(images);
    }
    // The lost flag was tied to the deleted handle and has to be registered again for the new one.
    if (is_default) {
      s.default_handle = made;
      SetHandleLostFlag(made, &s.default_handle);
    }
  }
  // The graph reload before this refilled the built-in characters with the magenta background
  // kept (the image-load switch on); they are cut again with it keyed out.
  if (s.builtin != 0 && BuiltInGraphsExist()) {
    // The old graphs must go first, since cutting the bitmap again writes new handles over the old
    // ones in the array.
    ReleaseBuiltInGraphs();
    FontHandleData* font = s.default_handle >= 0 ? RecordOf(s.default_handle) : nullptr;
    // Registering by code replaces the entries copied back above, which still hold the handles of
    // the released graphs.
    if (MakeBuiltInGraphs() == 0 && font != nullptr) RegisterBuiltInImages(font);
  }
  return 0;
}

// ---- module ----

int InitializeFontModule() {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  if (s.initialised != 0) return -1;
  if (InitHandleType(HandleType::Font, sizeof(FontHandleData), kFontHandleLimit, CreateFontRecord,
                     DeleteFontHandleData, u"Font") != 0) {
    return -1;
  }
  s.initialised = 1;
  char16_t space[4] = {};
  WriteCharCode(0x3000, GetWideCharCodeFormat(), space, sizeof(space));
  int bytes = 0;
  // Writing U+3000 in the wide format in use and reading it back gives the value in the form that
  // ReadWideCharCode returns for text, so that the two can be compared.
  s.ideographic_space = ReadWideCharCode(space, GetWideCharCodeFormat(), &bytes);
  if (s.face_set == 0) CopyFace(s.face, nullptr);
  if (s.type_set == 0) s.type = 0;
  if (s.size_set == 0) s.size = 16;
  if (s.thickness_set == 0) s.thickness = 6;
  // Unlike the fixed defaults around it, an unset character set is taken from the system.
  if (s.char_set_set == 0) {
    s.char_set_index = GetCharSetIndex();
    s.char_set_changed = 1;
  }
  if (s.edge_set == 0) s.edge_size = 1;
  if (s.italic_set == 0) s.italic = 0;
  if (s.spacing_set == 0) s.spacing = 0;
  // The marks are used up here. A later start goes back to the defaults unless a setter has marked
  // a value again in between.
  s.face_set = s.type_set = s.size_set = s.thickness_set = s.char_set_set = s.edge_set = 0;
  s.italic_set = s.spacing_set = 0;
  BuildGlyphLevelTables();
  ResetFontHandles(0);
  return 0;
}

// Fonts are deleted while their handle type is still registered, and the built-in graphs are
// released only after the fonts that refer to them. The wanted settings stay in g_state.
int TerminateFontModule() {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  if (s.initialised == 0) return -1;
  ResetFontHandles(1);
  TerminateHandleType(HandleType::Font);
  if (s.builtin_bitmap != nullptr) FreeTrackedMemory(s.builtin_bitmap);
  s.builtin_bitmap = nullptr;
  s.builtin_bitmap_size = 0;
  ReleaseBuiltInGraphs();
  ReleaseFontScreens();
  ReleaseLongTextBuffer();
  s.initialised = 0;
  return 0;
}

int IsFontModuleInitialised() { return font_handle_detail::g_state.initialised; }

// ---- defaults ----

namespace font_handle_detail {
// Shared ending of the default setters: with the module running the new value takes effect at once
// through a refresh, before that it is only marked for InitializeFontModule. A failed refresh does
// not change the result of 0.
int AfterDefaultSet(int* mark) {
  if (g_state.initialised != 0) RefreshDefaultFont();
  else *mark = 1;
  return 0;
}
}  // namespace font_handle_detail

int SetFontCacheUseTexture(int flag) {
  // The flag is stored inverted. It affects fonts made afterwards; RefreshDefaultFont does not
  // compare it, so changing it alone does not remake the default font.
  font_handle_detail::g_state.create_defaults.no_texture_cache = flag != 0 ? 0 : 1;
  return 0;
}

int SetFontCacheCharCount(int count) {
  font_handle_detail::g_state.create_defaults.wanted_glyph_count = count;
  return 0;
}

int SetDefaultFontSize(int size) {
  using namespace font_handle_detail;
  // Only -1 is replaced here. Any other negative size is stored as it is, and SizeOrDefault reads
  // it as 16 later on.
  g_state.size = size == -1 ? 16 : size;
  return AfterDefaultSet(&g_state.size_set);
}

int SetDefaultFontThickness(int thickness) {
  using namespace font_handle_detail;
  g_state.thickness = thickness == -1 ? 6 : thickness;
  return AfterDefaultSet(&g_state.thickness_set);
}

int SetDefaultFontType(int type) {
  using namespace font_handle_detail;
  g_state.type = type == -1 ? 0 : type;
  return AfterDefaultSet(&g_state.type_set);
}

int SetDefaultFontFace(const char* face, int char_set_index) {
  using namespace font_handle_detail;
  char16_t wide[kFontFaceUnits] = {};
  if (face != nullptr) {
    ConvertCodeFormatString(face, -1, GetCharCodeFormat(), wide, sizeof(wide), GetWideCharCodeFormat());
    wide[kFontFaceUnits - 1] = 0;
  }
  // A null face arrives here as an empty name, which matches whatever face the default font has;
  // it causes no remake by itself.
  CopyFace(g_state.face, wide);
  // The comparison must come before the new index is stored. The character set also needs its own
  // mark below, because AfterDefaultSet marks only the face.
  if (char_set_index != g_state.char_set_index) g_state.char_set_changed = 1;
  g_state.char_set_index = char_set_index;
  g_state.char_set_set = 1;
  return AfterDefaultSet(&g_state.face_set);
}

int SetDefaultFontSpacing(int spacing) {
  using namespace font_handle_detail;
  g_state.spacing = spacing;
  if (g_state.initialised != 0) {
    RefreshDefaultFont();
    // RefreshDefaultFont does not compare the spacing and may keep the font, so the value is
    // written to the font directly.
    if (g_state.default_handle >= 0) SetFontSpacing(spacing, g_state.default_handle);
    return 0;
  }
  g_state.spacing_set = 1;
  return 0;
}

// Stores all the settings and refreshes once, so a change of several values remakes the font at
// most once instead of after each value.
int SetDefaultFontSettings(const char16_t* face, int size, int thickness, int type,
                           int char_set_index, int edge_size, int italic) {
  using namespace font_handle_detail;
  ModuleState& s = g_state;
  CopyFace(s.face, face);
  s.size = size < 0 ? 16 : size;
  s.thickness = thickness < 0 ? 6 : thickness;
  if (type < 0) type = 0;
  if (edge_size < 0) edge_size = 1;
  // An edge wider than 1 switches the edge type on by itself: type 0 with an edge size of 2
  // becomes kFontTypeEdge. An edge size of 1, the default, leaves the type alone.
  if (edge_size > 1) type |= kFontTypeEdge;
  s.type = type;
  if (char_set_index != s.char_set_index) s.char_set_changed = 1;
  s.char_set_index = char_set_index;
  s.edge_size = edge_size;
  s.italic = italic;
  if (s.initialised != 0) {
    RefreshDefaultFont();
  } else {
    s.face_set = s.size_set = s.thickness_set = s.type_set = s.char_set_set = s.edge_set = s.italic_set = 1;
  }
  return 0;
}

// ---- asynchronous set-up ----

int QueueFontSetup(int handle, AsyncLoadFunction function, FontSetupPacker pack, const void* args) {
  int sized = 0;
  pack(nullptr, &sized, args);
  if (AsyncLoadData* data = AllocAsyncLoadData(sized)) {
    int offset = 0;
    pack(AsyncParamBlockOf(data), &offset, args);
    // The function has to be in place before the load is queued, since a loader may start on it
    // straight away. After a successful queueing the block is the loader's and must not be freed
    // here.
    data->function = function;
    if (QueueHandleAsyncLoad(handle, data) == 0) return handle;
    FreeTrackedMemory(data);
  }
  DeleteHandle(handle);
  return -1;
}

// The order must stay the same as in UnpackFontSetupHead, with the handle last. A new field in
// FontCreateParams has to be added to both, or the loader works without it.
void PackFontSetupHead(uint8_t* block, int* offset, const FontCreateParams* params, int handle) {
  PackAsyncParamInt(block, offset, params->no_texture_cache);
  PackAsyncParamInt(block, offset, params->wanted_glyph_count);
  PackAsyncParamInt(block, offset, handle);
}

int UnpackFontSetupHead(const uint8_t* block, int* offset, FontCreateParams* params) {
  params->no_texture_cache = UnpackAsyncParamInt(block, offset);
  params->wanted_glyph_count = UnpackAsyncParamInt(block, offset);
  return UnpackAsyncParamInt(block, offset);
}

// The third argument is 1 for a negative result, so the end of the load is told apart as a
// failure.
void FinishFontSetup(int handle, int result) { EndHandleAsyncLoad(handle, result, result < 0); }

// ---- wiring ----

namespace font_handle_detail {
void DeleteFontFromCore(int handle) {
  // The type is checked so that a handle of another kind passed to the hook is left alone.
  if (handle >= 0 && HandleTypeOf(handle) == HandleType::Font) DeleteHandle(handle);
}
}  // namespace font_handle_detail

namespace font_handle_detail {

// The default font's settings kept across a screen-mode change, which ends the module and starts
// it again.
struct KeptDefaultFont {
  int kept;
  char16_t face[kFontFaceUnits];
  int size, thickness, type, char_set_index, edge_size, italic, spacing;
};
KeptDefaultFont g_kept_default{};

// Saves what the default font really has, not what was asked for. kept is cleared first, so a
// failed save cannot bring back older settings. The handle is read directly, because
// GetDefaultFontHandle might make a font just to have it saved.
int KeepDefaultFont() {
  KeptDefaultFont& k = g_kept_default;
  k.kept = 0;
  const int handle = g_state.initialised != 0 ? g_state.default_handle : -1;
  if (handle < 0 || GetFontHandleSettings(k.face, &k.size, &k.thickness, handle, &k.type,
                                          &k.char_set_index, &k.edge_size, &k.italic) != 0)
    return -1;
  k.spacing = GetFontSpacing(handle);
  k.kept = 1;
  return 0;
}

int RestoreDefaultFont() {
  KeptDefaultFont& k = g_kept_default;
  if (k.kept == 0) return -1;
  // A saved set is used once. The setters below work whether or not the module is running: they
  // refresh the font at once or leave marks for the next start.
  k.kept = 0;
  SetDefaultFontSettings(k.face, k.size, k.thickness, k.type, k.char_set_index, k.edge_size, k.italic);
  SetDefaultFontSpacing(k.spacing);
  return 0;
}

}  // namespace font_handle_detail

// Registers callbacks only; no font is made and no module state is touched until the graphics
// system calls them.
void InstallFontModule() {
  SetGraphicsFontHooks(InitializeFontModule, TerminateFontModule, RecreateAllFonts);
  SetGraphicsFontSettingsHooks(font_handle_detail::KeepDefaultFont, font_handle_detail::RestoreDefaultFont);
  GetNeighbourHooks().delete_font_handle = font_handle_detail::DeleteFontFromCore;
}

void ResetFontModuleForTest() {
  using namespace font_handle_detail;
  // The bitmap must be freed before the state is overwritten, since its only pointer is there.
  // Font and graph handles are merely forgotten, not deleted.
  if (g_state.builtin_bitmap != nullptr) FreeTrackedMemory(g_state.builtin_bitmap);
  g_state = ModuleState{};
}

}  // namespace ZiDiv
