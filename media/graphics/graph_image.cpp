// Creation settings, the texture layout of an image, image set-up and the restore source.
#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/file/file_path.h"
#include "media/graphics/bitmap_image.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/dib.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace graph_image_detail {

// The global settings; managed texture and depth buffer are held negated, so zero reads 1.
GraphCreateSettings g_settings{};
// Zero reads as managed in InitGraphCreateSettings, so zeroed globals already give managed
// textures and, through the next flag, a depth buffer.
int g_not_managed = 0;
int g_no_depth_buffer = 0;
int g_image_load_switch = 0;

// Both sides halve, rounding down and stopping at 1, until both are 1; the count includes the
// full-size level. 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so 4.
int FullMipCount(int width, int height) {
  int count = 1;
  while (width != 1 || height != 1) {
    ++count;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return count;
}

// These codes get a smallest texture side of 4 and sizes rounded to whole 4-pixel blocks in
// ListTextureSizes.
bool IsBlockCompressed(int code) { return code >= 1 && code <= 7; }

// Square-only devices: each non-square piece becomes a square of its smaller side, and the
// squares cut off it follow at the end of the list.
int CutToSquares(GraphTexturePiece* pieces, int count, int capacity) {
  // Only the pieces present at the start are visited: the ones appended below are square already.
  const int original = count;
  for (int i = 0; i < original; ++i) {
    GraphTexturePiece& p = pieces[i];
    if (p.texture_width == p.texture_height) continue;
    const int side = p.texture_width < p.texture_height ? p.texture_width : p.texture_height;
    const bool wide = p.texture_width > p.texture_height;
    // The number of squares besides the first. A 256 x 64 piece has side 64 and extra 3: it stays
    // as the square at its own x, and three more follow at x + 64, x + 128 and x + 192.
    const int extra = (wide ? p.texture_width : p.texture_height) / side - 1;
    // The piece is shrunk before the copies are taken from it, so each copy inherits the square
    // size and needs only its position moved. `wide` and `extra` have to be worked out before
    // this, from the uncut sides.
    p.texture_width = side;
    p.texture_height = side;
    for (int k = 1; k <= extra; ++k) {
      // On a full table the list is left partly cut, so a caller has to drop it on -1, as
      // SetupGraphImages does.
      if (count >= capacity) return -1;
      GraphTexturePiece q = p;
      if (wide) q.x += k * side; else q.y += k * side;
      pieces[count++] = q;
    }
  }
  return count;
}

// Indexed by the result of GetTextureFormatIndex; the numbers there and the slots filled below
// must change together.
ColorFormat g_texture_formats[49];
bool g_texture_formats_built = false;

void BuildTextureFormats() {
  ColorFormat* f = g_texture_formats;
  // Slots 0 to 5 (the 4-bit and 8-bit colour depths) and 23 are not filled below. They stay zero,
  // which GetTextureColorFormat reports as null.
  std::memset(f, 0, sizeof(g_texture_formats));
  InitColorFormatFromMasks(&f[6], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
  InitColorFormatFromMasks(&f[7], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
  InitColorFormatFromMasks(&f[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
  InitColorFormatFromMasks(&f[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0);
  InitColorFormatFromMasks(&f[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0);
  // The 32-bit alpha-test format has the same layout as the 32-bit alpha-channel one, so slot 9
  // has to be filled first; the loop below copies it too.
  f[11] = f[9];
  // Base format codes 1 to 11 land in slots 12 to 22. They borrow the 32-bit masks with alpha,
  // then get their own code and depth: 4 bits for code 1, 8 for the others.
  for (int code = 1; code <= 11; ++code) {
    f[11 + code] = f[9];
    f[11 + code].format_code = static_cast<uint8_t>(code);
    f[11 + code].color_bits = static_cast<uint8_t>(code == 1 ? 4 : 8);
  }
  // Channel forms: (channels, bits, float) of 24 to 34; the drawable forms 38 to 48 repeat them.
  const int channel_forms[11][3] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}, {1, 8, 0},
                                    {1, 16, 0}, {1, 16, 1}, {1, 32, 1}, {2, 8, 0},
                                    {2, 16, 0}, {2, 16, 1}, {2, 32, 1}};
  // The row order fixes the slots: row 3, one 8-bit integer channel, becomes 27 and its drawable
  // twin 41. Moving a row would break the first indices passed to `pick` in GetTextureFormatIndex.
  for (int i = 0; i < 11; ++i) {
    const int* c = channel_forms[i];
    InitColorFormatFromMasks(&f[24 + i], 0, 0, 0, 0, 0, c[0], c[1], c[2]);
    f[38 + i] = f[24 + i];
  }
  // The drawable twins of slots 6, 7 and 9: 16-bit, 32-bit, and 32-bit with alpha.
  f[35] = f[6];
  f[36] = f[7];
  f[37] = f[9];
  g_texture_formats_built = true;
}

}  // namespace graph_image_detail

// Takes a snapshot of the globals, so a later change of a switch or of the colour key does not
// reach settings already filled. The two negated flags replace whatever the copied fields held.
int InitGraphCreateSettings(GraphCreateSettings* settings) {
  using namespace graph_image_detail;
  *settings = g_settings;
  settings->managed = g_not_managed != 0 ? 0 : 1;
  settings->depth_buffer = g_no_depth_buffer != 0 ? 0 : 1;
  return 0;
}

namespace graph_image_detail {
// What the fixed settings of every kind share.
void InitFixedBase(GraphCreateSettings* settings, int color_bits, int alpha_channel) {
  *settings = GraphCreateSettings{};
  // Magenta, with red in bits 16 to 23 and blue in the low byte, the order in which
  // SetupGraphImages takes the key apart.
  settings->color_key = 0xFF00FF;
  settings->color_bits = color_bits;
  settings->alpha_channel = alpha_channel;
  settings->mip_levels = 1;
  settings->spare_switch = 1;
  settings->no_alpha_image = 1;
}
}  // namespace graph_image_detail

// Starts from fresh settings instead of the globals, so the user's switches and colour key have no
// influence on the result.
int InitGraphCreateSettingsFixed(GraphCreateSettings* settings, int color_bits, int alpha_channel,
                                 int alpha_test) {
  graph_image_detail::InitFixedBase(settings, color_bits, alpha_channel);
  settings->alpha_test = alpha_test;
  settings->managed = 1;
  return 0;
}

// The alpha flag goes into both alpha fields because SetupGraphImageFormat reads just the drawable
// one when `drawable` is set. The texture also ends up unmanaged there, whatever `managed` says.
int InitGraphCreateSettingsForFilter(GraphCreateSettings* settings, int color_bits,
                                     int alpha_channel) {
  graph_image_detail::InitFixedBase(settings, color_bits, alpha_channel);
  settings->drawable_alpha_channel = alpha_channel;
  settings->drawable = 1;
  return 0;
}

// Reaches settings that InitGraphCreateSettings fills afterwards; the fixed settings set their own
// value.
int SetCreateGraphSwitchA(int flag) {
  graph_image_detail::g_settings.no_alpha_image = flag != 0 ? 0 : 1;
  return 0;
}

int SetCreateGraphSwitchB(int flag) {
  graph_image_detail::g_settings.no_palette_texture = flag != 0 ? 0 : 1;
  return 0;
}

int SetImageLoadSwitch(int flag) {
  graph_image_detail::g_image_load_switch = flag != 0 ? 0 : 1;
  return 0;
}

int GetImageLoadSwitch() { return graph_image_detail::g_image_load_switch; }

// The colour is read as 0xRRGGBB when an image is set up, and it is stored in each image, so
// graphs that exist already keep their key.
void SetGraphCreateColorKey(uint32_t color) { graph_image_detail::g_settings.color_key = color; }

// A depth of 0 leaves the choice to SetupGraphImageFormat: on a device 32 bits with an alpha
// channel and the screen's depth without, in software the screen's depth. Other global settings
// stay as they are.
void ResetGraphCreateDefaults() {
  graph_image_detail::g_settings.color_bits = 0;
  graph_image_detail::g_settings.alpha_test = 1;
}

void ResetGraphCreateSettingsForTest() {
  using namespace graph_image_detail;
  g_settings = GraphCreateSettings{};
  g_not_managed = 0;
  g_no_depth_buffer = 0;
  g_image_load_switch = 0;
}

// Works in layers, and later ones overrule earlier ones: the common fields, then drawable or plain
// image, then the rules of the device or of software. Moving a step across another changes the
// result. A field that no layer sets stays 0 from the memset.
int SetupGraphImageFormat(GraphImageFormat* format, const GraphCreateSettings* settings,
                          int width, int height, int alpha_channel, int palette,
                          int palette_bits, int base_format, int mip_levels) {
  std::memset(format, 0, sizeof(*format));
  const int on_device = IsHardwareImageMode();
  int bits_of_screen = 0;
  GetScreenSize(nullptr, nullptr, &bits_of_screen);
  format->on_device = static_cast<uint8_t>(on_device);
  format->managed = static_cast<uint8_t>(settings->managed != 0);
  format->cube_map = static_cast<uint8_t>(settings->cube_map != 0);
  format->platform_layout = static_cast<uint8_t>(settings->platform_layout);
  format->platform_format = static_cast<uint8_t>(settings->platform_format);
  // An argument of -1 defers to the settings, where -1 in turn means the full chain and 0 means
  // one level. A 256 x 64 image with the full chain has 9 levels.
  int mips = mip_levels;
  if (mips == -1) {
    mips = settings->mip_levels == -1 ? graph_image_detail::FullMipCount(width, height)
           : settings->mip_levels == 0 ? 1
                                       : settings->mip_levels;
  }
  // No texture has a level past its 1 x 1 one: a count beyond the full chain (a file's header
  // may claim any) is the full chain, on every device alike.
  const int full = graph_image_detail::FullMipCount(width, height);
  // A 4 x 4 image whose header claims 10 levels gets 3. The cap also comes before the narrowing to
  // 8 bits, which would otherwise wrap a large claim.
  format->mip_count = static_cast<uint8_t>(mips > full ? full : mips);
  // A drawable image takes its alpha from its own setting and ignores the `alpha_channel`
  // argument. Its alpha-test and blend flags stay 0, and the single level set here can still be
  // raised in the device branch.
  if (settings->drawable != 0) {
    format->drawable = 1;
    format->alpha_channel = static_cast<uint8_t>(settings->drawable_alpha_channel != 0);
    format->mip_count = 1;
    format->managed = 0;
  } else {
    format->alpha_channel = static_cast<uint8_t>(alpha_channel != 0);
    format->alpha_test = static_cast<uint8_t>(settings->alpha_test != 0);
    format->blend_graph = static_cast<uint8_t>(settings->blend_graph != 0);
  }
  if (on_device != 0) {
    // An explicit depth wins, then 32 bits for an alpha channel, then the depth of the screen.
    format->color_bits = static_cast<uint8_t>(settings->color_bits != 0 ? settings->color_bits
                                              : format->alpha_channel != 0 ? 32
                                                                           : bits_of_screen);
    format->channel_count = static_cast<uint8_t>(settings->channel_count);
    // Without a channel count the bits stay 0, which makes GetTextureFormatIndex judge by
    // `color_bits` instead.
    if (settings->channel_count >= 1) format->channel_bits = static_cast<uint8_t>(settings->channel_bits);
    format->float_channels = static_cast<uint8_t>(settings->float_channels != 0);
    format->base_format = static_cast<uint8_t>(base_format);
    format->system_memory = 0;
    // An alpha channel excludes alpha test, so the two flags are not both set on a device image.
    if (format->alpha_channel != 0) format->alpha_test = 0;
    if (format->blend_graph != 0) {
      format->color_bits = 32;
      format->alpha_channel = 1;
      format->drawable = 0;
      format->alpha_test = 0;
    }
    if (format->drawable != 0) {
      format->mip_count = static_cast<uint8_t>(settings->drawable_mip_levels >= 1 ? settings->drawable_mip_levels : 1);
      format->channel_count = static_cast<uint8_t>(settings->drawable_channel_count);
      format->float_channels = static_cast<uint8_t>(settings->drawable_float != 0);
      format->multisample_count = static_cast<uint8_t>(settings->multisample_count);
      format->multisample_quality = static_cast<uint8_t>(settings->multisample_quality);
    }
    // Placed last so that the palette depth overrules the depths chosen above. A `palette_bits` of
    // 4 gives 4, and any other value gives 8.
    if (palette != 0) {
      format->palette = 1;
      format->color_bits = static_cast<uint8_t>(palette_bits == 4 ? 4 : 8);
    }
  } else {
    // Software images live in system memory and have no levels, channel forms or multisampling. An
    // image that is not a blend graph counts as drawable here, even when the settings did not ask
    // for it.
    format->base_format = 0;
    format->color_bits = static_cast<uint8_t>(settings->color_bits != 0 ? settings->color_bits : bits_of_screen);
    format->palette = static_cast<uint8_t>(palette != 0);
    format->channel_count = 0;
    format->channel_bits = 0;
    format->alpha_test = 0;
    format->float_channels = 0;
    format->system_memory = 1;
    format->managed = 0;
    format->cube_map = 0;
    format->drawable = static_cast<uint8_t>(format->blend_graph == 0);
    format->mip_count = 0;
    format->multisample_count = 0;
  }
  return 0;
}

// Three outcomes: the size itself where free sizes are allowed, one texture large enough for it,
// or a cut into several. Callers ask twice with the same arguments, first with a null list for the
// count, so both calls must take the same path.
int ListTextureSizes(int size, int* list, int one_texture, int force_power_of_two, int max_size,
                     int block_compressed) {
  const GraphicsSystemState& s = GetGraphicsSystemState();
  const int minimum = block_compressed != 0 ? 4 : 1;
  // A positive `max_size` replaces the device limit, and the limit is never below the smallest
  // size, so the halving below has somewhere to stop.
  int maximum = max_size > 0 ? max_size : s.max_texture_size;
  if (maximum < minimum) maximum = minimum;
  auto put = [&](int count, int value) {
    if (list != nullptr) list[count] = value;
  };
  if (force_power_of_two == 0 && (s.power_of_two_required == 0 || s.non_power_of_two_conditional != 0) &&
      size <= maximum) {
    // Block-compressed sizes are rounded up to a multiple of 4: 30 becomes (30 + 3) & ~3 = 32.
    put(0, block_compressed != 0 ? (size + 3) & ~3 : size);
    return 1;
  }
  if (size <= minimum) {
    put(0, minimum);
    return 1;
  }
  // Finds the largest halving of the maximum that is not above the size: for 600 with a maximum of
  // 1024, 512.
  int e = maximum;
  while (e > minimum && e > size) e /= 2;
  int screen_width = 0;
  GetScreenSize(&screen_width, nullptr, nullptr);
  // One texture will do if twice `e` is still allowed: 600 with a maximum of 1024 gives e = 512
  // and so 1024, while a size of exactly 512 keeps 512. The 64-bit product keeps a very large
  // maximum from overflowing. A size equal to the maximum fails this test, and the loop below then
  // returns it as a single entry.
  if ((one_texture != 0 || (max_size <= 0 && size <= screen_width)) && int64_t{e} * 2 <= maximum) {
    put(0, e < size ? e * 2 : e);
    return 1;
  }
  // Cut: whole textures of e while they fit, then smaller ones for the rest; the sizes are
  // written as they are found, so that any count is counted right.
  int count = 0;
  int rest = size;
  int last = 0, before_last = 0;
  for (;;) {
    // With a maximum of 256, a size of 600 becomes 256, 256, 64, 16 and 8: after each texture `e`
    // is halved until it fits into the rest.
    put(count++, e);
    before_last = last;
    last = e;
    rest -= e;
    if (rest <= 0) break;
    // A rest above three quarters of `e` is covered by doubling the texture just written instead
    // of adding smaller ones. For 500 with a maximum of 256: 256 leaves 244, 128 leaves 116, and
    // 116 * 4 > 128 * 3, so the 128 becomes 256 and the list is 256, 256.
    if (int64_t{rest} * 4 > int64_t{e} * 3 && e < maximum) {
      put(count - 1, e * 2);
      last = e * 2;
      break;
    }
    while (e > rest && e > minimum) e /= 2;
  }
  // Two equal sizes at the end merge into one of twice the size if the maximum allows it; the
  // entry before the last is overwritten and the count drops by one.
  if (count >= 2 && last == before_last && int64_t{last} * 2 <= maximum) {
    put(count - 2, last * 2);
    --count;
  }
  return count;
}

// The tests run from the most specific to the most general: a base format code, one or two
// channels, a palette depth, float channels, a drawable, then the plain formats. An earlier match
// hides the later fields, so the order is part of the result.
int GetTextureFormatIndex(const GraphImageFormat* f) {
  if (f->base_format >= 1 && f->base_format <= 11) return 11 + f->base_format;
  const int bits = f->channel_bits;
  // Chooses between a format and its deeper neighbour at `first` + 1. The bits per channel decide
  // when given, otherwise the whole depth does: one integer channel of 16 bits gives 27 + 1 = 28.
  auto pick = [&](int first, int float_threshold_bits, int int_threshold_bits, int depth_float,
                  int depth_int) {
    const bool second = f->float_channels != 0
                            ? (bits != 0 ? bits >= float_threshold_bits : f->color_bits >= depth_float)
                            : (bits != 0 ? bits >= int_threshold_bits : f->color_bits >= depth_int);
    return first + (second ? 1 : 0);
  };
  if (f->channel_count == 1) {
    if (f->drawable != 0) return f->float_channels != 0 ? pick(43, 32, 16, 32, 16) : pick(41, 32, 16, 32, 16);
    return f->float_channels != 0 ? pick(29, 32, 16, 32, 16) : pick(27, 32, 16, 32, 16);
  }
  if (f->channel_count == 2) {
    if (f->drawable != 0) return f->float_channels != 0 ? pick(47, 32, 16, 64, 32) : pick(45, 32, 16, 64, 32);
    return f->float_channels != 0 ? pick(33, 32, 16, 64, 32) : pick(31, 32, 16, 64, 32);
  }
  // The six palette slots have no ColorFormat, so a look-up of these indices yields null.
  if (f->color_bits == 4) return f->alpha_channel != 0 ? 2 : f->alpha_test != 0 ? 4 : 0;
  if (f->color_bits == 8) return f->alpha_channel != 0 ? 3 : f->alpha_test != 0 ? 5 : 1;
  // The four-channel float formats with 16-bit channels, drawable and plain; 32-bit channels, or a
  // depth of 128 when no channel bits are given, take the next slot.
  const int float_base = f->drawable != 0 ? 39 : 25;
  if (f->float_channels != 0) {
    if (bits == 0) return float_base + (f->color_bits >= 128 ? 1 : 0);
    return float_base + (bits >= 32 ? 1 : 0);
  }
  if (f->drawable != 0) {
    if (bits > 8) return 38;
    if (f->alpha_channel != 0 || f->alpha_test != 0) return 37;
    return f->color_bits == 16 ? 35 : 36;
  }
  if (bits > 8) return 24;
  // An alpha channel is tested before alpha test, so it wins when a caller sets both: 16 bits with
  // both flags gives 8, not 10.
  if (f->color_bits == 16) return f->alpha_channel != 0 ? 8 : f->alpha_test != 0 ? 10 : 6;
  return f->alpha_channel != 0 ? 9 : f->alpha_test != 0 ? 11 : 7;
}

// The table is built on the first valid look-up. Null means an index outside 0 to 48 or a slot
// without a pixel layout, so callers have to check the result.
const ColorFormat* GetTextureColorFormat(int index) {
  using namespace graph_image_detail;
  if (index < 0 || index > 48) return nullptr;
  if (!g_texture_formats_built) BuildTextureFormats();
  const ColorFormat* f = &g_texture_formats[index];
  return f->bytes_per_pixel == 0 ? nullptr : f;
}

const ColorFormat* GetStandardColorData(int index) {
  // A function-local static: the formats are built once, on the first call, and the pointers
  // handed out stay valid until the program ends.
  static const struct Standard {
    ColorFormat formats[5];
    Standard() {
      InitColorFormatFromMasks(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
      InitColorFormatFromMasks(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0, 0, 0, 0);
      InitColorFormatFromMasks(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0);
      InitColorFormatFromMasks(&formats[3], 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
      InitColorFormatFromMasks(&formats[4], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    }
  } standard;
  return index >= 0 && index < 5 ? &standard.formats[index] : nullptr;
}

// Fills just the fields that matter and leaves the choice to GetTextureFormatIndex, so both agree
// on the format. Alpha channel, 32 bits and not drawable gives slot 9.
const ColorFormat* GetTextureColorData(int alpha_channel, int alpha_test, int is_32bit,
                                       int drawable) {
  GraphImageFormat f{};
  f.alpha_channel = static_cast<uint8_t>(alpha_channel != 0);
  f.alpha_test = static_cast<uint8_t>(alpha_test != 0);
  f.color_bits = static_cast<uint8_t>(is_32bit != 0 ? 32 : 16);
  f.drawable = static_cast<uint8_t>(drawable != 0);
  return GetTextureColorFormat(GetTextureFormatIndex(&f));
}

// Clamping once at the end is enough, because a side that reached 0 stays 0: 5 x 3 at level 2 goes
// 2 x 1, then 1 x 0, and comes out as 1 x 1.
int HalveSizeByMipLevel(int width, int height, int level, int* out_width, int* out_height) {
  for (int i = 0; i < level; ++i) {
    width /= 2;
    height /= 2;
  }
  if (out_width != nullptr) *out_width = width == 0 ? 1 : width;
  if (out_height != nullptr) *out_height = height == 0 ? 1 : height;
  return 0;
}

// Settles the format, lays out the texture pieces (device only), allocates the image in one block,
// creates the textures or the MEMIMG, and finally builds the draw tiles. A failure before the
// tiles leaves the graph without an image; deleting the handle is up to the caller.
int SetupGraphImages(const GraphCreateSettings* settings, int graph, int width, int height,
                     int alpha_channel, int palette, int palette_bits, int base_format,
                     int mip_levels, int inside_load) {
  using namespace graph_image_detail;
  // Does not wait for pending loads: this may be running as the graph's own load, which would then
  // wait for itself.
  GraphHandleData* g = GetGraphData(graph, 1);
  if (g == nullptr || g->image != nullptr || width <= 0 || height <= 0) return -1;
  GraphImageFormat format;
  SetupGraphImageFormat(&format, settings, width, height, alpha_channel, palette, palette_bits,
                        base_format, mip_levels);
  const GraphicsSystemState& state = GetGraphicsSystemState();
  const bool hardware = format.on_device != 0;
  GraphTexturePiece layout[kMaxTexturePieces];
  int piece_count = 0;
  if (hardware) {
    if (settings->single_texture != 0) {
      layout[0] = GraphTexturePiece{nullptr, 0, 0, width, height, width, height};
      piece_count = 1;
    } else {
      const int block = IsBlockCompressed(format.base_format) ? 1 : 0;
      // These calls only count. The product is checked before the fixed arrays below are filled;
      // since both counts are at least 1, a product within the limit also bounds each of them.
      const int columns = ListTextureSizes(width, nullptr, 1, 0, settings->max_texture_size, block);
      const int rows = ListTextureSizes(height, nullptr, 1, 0, settings->max_texture_size, block);
      // Each square cut can add pieces; an image of more pieces than the mark table of the
      // tile builder holds is refused here, before anything is allocated.
      if (int64_t{columns} * rows > kMaxTexturePieces) {
        LogAddUtf16Text(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
      }
      int widths[kMaxTexturePieces], heights[kMaxTexturePieces];
      ListTextureSizes(width, widths, 1, 0, settings->max_texture_size, block);
      ListTextureSizes(height, heights, 1, 0, settings->max_texture_size, block);
      int py = 0;
      for (int r = 0; r < rows; ++r) {
        int px = 0;
        for (int c = 0; c < columns; ++c) {
          // The used sizes stay 0 for now, since cutting to squares may still change the pieces;
          // they are worked out once the image is allocated.
          layout[piece_count++] = GraphTexturePiece{nullptr, px, py, 0, 0, widths[c], heights[r]};
          px += widths[c];
        }
        py += heights[r];
      }
      // A drawable image has to fit into a single texture of the size list, so one larger than the
      // limit is refused.
      if (format.drawable != 0 && piece_count > 1) return -1;
      if (state.square_textures_only != 0) {
        piece_count = CutToSquares(layout, piece_count, kMaxTexturePieces);
        if (piece_count < 0) return -1;
      }
    }
  }
  const GraphicsBackend* backend = GetActiveGraphicsBackend();
  // One block holds the image, its pieces and the back end's texture objects, each part rounded up
  // to 16 bytes, so that a single free releases it all. An object size of 20 takes 32 bytes. In
  // software there are no pieces and no objects.
  const size_t object_size =
      hardware && backend != nullptr ? (static_cast<size_t>(backend->texture_object_size) + 15) & ~size_t{15} : 0;
  const size_t head = (sizeof(GraphOrigImage) + 15) & ~size_t{15};
  const size_t pieces_bytes = (sizeof(GraphTexturePiece) * piece_count + 15) & ~size_t{15};
  auto* image = static_cast<GraphOrigImage*>(
      ZIDIV_ALLOC_ZEROED(head + pieces_bytes + object_size * piece_count));
  if (image == nullptr) {
    LogAddUtf16Text(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(image);
  // Points into the same block, as do the `objects` pointers below; neither may be freed
  // separately.
  image->pieces = reinterpret_cast<GraphTexturePiece*>(bytes + head);
  for (int i = 0; i < piece_count; ++i) {
    image->pieces[i] = layout[i];
    image->pieces[i].objects = object_size != 0 ? bytes + head + pieces_bytes + object_size * i : nullptr;
  }
  image->movie = -1;
  image->format = format;
  image->color_key = settings->color_key;
  image->single_texture = settings->single_texture;
  image->width = width;
  image->height = height;
  // The first hold belongs to the graph being set up.
  image->ref_count = 1;
  g->keep = settings->keep;
  g->conditional_keep = settings->conditional_keep;
  g->x = g->y = 0;
  g->xf = g->yf = 0.0f;
  g->width = width;
  g->height = height;
  g->widthf = static_cast<float>(width);
  g->heightf = static_cast<float>(height);
  if (hardware) {
    image->texture_format = GetTextureFormatIndex(&format);
    image->mip_count = format.mip_count;
    image->piece_count = piece_count;
    for (int i = 0; i < piece_count; ++i) {
      GraphTexturePiece& p = image->pieces[i];
      const int right = width - p.x, below = height - p.y;
      // The part of the texture that the image covers. A width of 500 in textures of 256 and 256
      // leaves 500 - 256 = 244 used in the second.
      p.used_width = right < p.texture_width ? right : p.texture_width;
      p.used_height = below < p.texture_height ? below : p.texture_height;
    }
    if (format.drawable != 0 && settings->depth_buffer != 0) {
      image->depth_buffer = 1;
      // Depths other than 24 and 32 fall back to format 0.
      image->depth_format = settings->depth_bits == 24 ? 1 : settings->depth_bits == 32 ? 2 : 0;
    }
    g->image = image;
    // Inside a load the back end hands its device calls to the main thread.
    if (Graphics_Platform_CreateOrigImageTextures(image, inside_load) != 0) {
      // A failed creation keeps what it made: released with the image.
      Graphics_Platform_ReleaseOrigImageTextures(image);
      // Cleared before the free, so the graph does not keep a pointer to released memory and
      // counts as empty again.
      g->image = nullptr;
      ZIDIV_FREE(image);
      return -1;
    }
  } else {
    int made;
    if (format.blend_graph != 0) {
      made = CreateMemImg(&image->mem_img, width, height, -1, 0, kMemImgFormatChannel8, 0, 0);
      if (made != 0) LogAddUtf16Text(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
    } else {
      const int is16 = format.color_bits == 16 ? 1 : 0;
      image->texture_format = (is16 != 0 ? kSoftTextureFormat16 : kSoftTextureFormat32) +
                              (format.alpha_channel != 0 ? 1 : 0);
      const MemImgPixelFormat pixel = is16 != 0 ? kMemImgFormatRgb565 : kMemImgFormatXrgb8888;
      // An image with a palette keeps 0xFFFF as its key. Otherwise the 0xRRGGBB key is packed into
      // the image's own pixel format, since the stored pixels are in that form.
      uint32_t key = 0xFFFF;
      if (format.palette == 0) {
        const ColorFormat* cf = GetMemImgColorData(pixel, format.alpha_channel, 0);
        key = PackColorInFormat(cf, (settings->color_key >> 16) & 0xFF,
                                (settings->color_key >> 8) & 0xFF, settings->color_key & 0xFF, 0);
      }
      made = CreateMemImg(&image->mem_img, width, height, -1, key, pixel, format.palette,
                          format.alpha_channel);
      if (made != 0) LogAddUtf16Text(u"メモリイメージの作成に失敗しました\n");
    }
    // The graph has not been given the image yet, so freeing the block is all the clean-up needed.
    if (made != 0) {
      ZIDIV_FREE(image);
      return -1;
    }
    g->image = image;
  }
  // The graph now owns the image: a failing tile build leaves it to the graph's deletion.
  return BuildGraphDrawTiles(graph, 0);
}

namespace graph_image_detail {

// A graph's image set up in the background: the settings and the arguments of the set-up.
struct QueuedImageSetup {
  // Held by value: the caller's settings are often a local that is gone when the loader thread
  // runs. The struct is copied as raw bytes, so it must stay trivially copyable and must not own
  // memory.
  GraphCreateSettings settings;
  int32_t graph, width, height, palette, palette_bits;
};

void PackImageSetup(uint8_t* block, int* offset, const void* arguments) {
  PackAsyncParamBlock(block, offset, arguments, static_cast<int>(sizeof(QueuedImageSetup)));
}

// On a loader thread: the image set up; the result stored in the handle and its pending load
// ended, the handle deleted when the set-up failed.
void RunImageSetupAsync(AsyncLoadData* data) {
  int offset = 0;
  QueuedImageSetup setup;
  // Copied into a local of its own, so the fields are not read through a pointer into the packed
  // byte block.
  std::memcpy(&setup, UnpackAsyncParamBlock(AsyncParamBlockOf(data), &offset), sizeof(setup));
  // Base format 0, and a level count of -1 so that the settings decide. The final 1 marks the call
  // as inside a load, so device calls go through the main thread.
  const int result = SetupGraphImages(&setup.settings, setup.graph, setup.width, setup.height,
                                      setup.settings.alpha_channel, setup.palette, setup.palette_bits,
                                      0, -1, 1);
  EndHandleAsyncLoad(setup.graph, result, result != 0);
}

}  // namespace graph_image_detail

// The immediate path reports a bad size or a failed texture with -1. The queued path can return a
// handle whose set-up fails later; the loader thread then deletes it, so a valid return is no
// proof of an image.
int MakeGraphFromSettings(const GraphCreateSettings* settings, int width, int height,
                          int /*ignored*/, int palette, int palette_bits, int async, int inside_load) {
  using namespace graph_image_detail;
  if (inside_load == 0) WaitWhileInactive();
  const int graph = CreateHandle(HandleType::Graph, 0, -1);
  if (graph < 0) return -1;
  // Inside a load the set-up runs directly, even when `async` is set.
  if (async != 0 && inside_load == 0) {
    const QueuedImageSetup setup{*settings, graph, width, height, palette, palette_bits};
    if (QueuePackedHandleLoad(graph, RunImageSetupAsync, PackImageSetup, &setup) == 0) return graph;
    // Nothing was queued, so no loader thread will end this handle; it has to be deleted here.
    DeleteHandle(graph);
    return -1;
  }
  if (SetupGraphImages(settings, graph, width, height, settings->alpha_channel, palette,
                       palette_bits, 0, -1, inside_load) != 0) {
    DeleteHandle(graph);
    return -1;
  }
  return graph;
}

int MakeEmptyGraph(int width, int height, int ignored) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  return MakeGraphFromSettings(&settings, width, height, ignored, 0, 0, GetAsyncLoadFlag(), 0);
}

int MakeScreenGraph(int width, int height, int alpha_channel) {
  // A screen graph with an alpha channel needs a device; in software it is refused before a handle
  // is made.
  if (alpha_channel != 0 && IsHardwareImageMode() == 0) return -1;
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  // The drawable field is the one that counts: the format set-up ignores the plain `alpha_channel`
  // for drawable images.
  settings.drawable_alpha_channel = alpha_channel;
  return MakeGraphFromSettings(&settings, width, height, 0, 0, 0, GetAsyncLoadFlag(), 0);
}

// ---- restore source ----

namespace graph_image_detail {

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32. The size sum and the copying in
// SetGraphRestoreSource both use it and must add the same steps, or the copies would run past the
// block.
size_t Align(size_t n) { return (n + 15) & ~size_t{15}; }

// The whole buffer, every face and level as the image lays them out: a copy of less would leave
// the restore reading past it.
size_t BaseImageBytes(const BASEIMAGE* image) {
  if (image == nullptr || image->pixels == nullptr) return 0;
  const int64_t size = GetBaseImageBufferSize(image);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// Writes the header and then the pixels at the cursor and moves it past both, by the same amounts
// that SetGraphRestoreSource reserved for a base image.
BASEIMAGE* CopyBaseImageInto(uint8_t** cursor, const BASEIMAGE* image) {
  auto* copy = reinterpret_cast<BASEIMAGE*>(*cursor);
  *copy = *image;
  *cursor += Align(sizeof(BASEIMAGE));
  const size_t bytes = BaseImageBytes(image);
  // Redirects the copied header to the pixels inside the record, so the record does not depend on
  // the caller's image staying alive.
  copy->pixels = *cursor;
  if (bytes != 0) std::memcpy(*cursor, image->pixels, bytes);
  *cursor += Align(bytes);
  return copy;
}

}  // namespace graph_image_detail

void ReleaseGraphRestoreSource(GraphRestoreSource* source) {
  // Null is accepted. Names, images and pixels lie in the record's own block, so one free covers
  // them.
  if (source != nullptr && --source->ref_count <= 0) ZIDIV_FREE(source);
}

int SetGraphRestoreSource(int graph, const GraphSourceDescription* d, int source_graph,
                          int inside_load) {
  using namespace graph_image_detail;
  GraphHandleData* g = GetGraphData(graph, inside_load);
  if (g == nullptr) return -1;
  // The old source goes first, so every failure from here on leaves the graph with no restore
  // source instead of the old one.
  ReleaseGraphRestoreSource(g->restore_source);
  g->restore_source = nullptr;
  if (source_graph >= 0) {
    GraphHandleData* s = GetGraphData(source_graph, inside_load);
    if (s == nullptr) return -1;
    g->restore_source = s->restore_source;
    // Both graphs now hold the same record, and the count keeps it until the last lets go. A
    // source graph without a record gives this one none either, and the call still succeeds.
    if (g->restore_source != nullptr) ++g->restore_source->ref_count;
    return 0;
  }
  // A bitmap is kept as a base image of its own pixels.
  BitmapImage bitmap, alpha_bitmap;
  const BASEIMAGE* base = d->base_image;
  const BASEIMAGE* alpha_base = d->alpha_base_image;
  // A bitmap replaces any base image in the description. If it cannot be converted the call fails,
  // but an alpha bitmap that cannot be converted is just left out. `base` then points into the
  // local BitmapImage, which has to live until the copy is made below.
  if (d->bitmap_info != nullptr && d->bitmap_bits != nullptr) {
    if (bitmap.Convert(d->bitmap_info, d->bitmap_bits) != 0) return -1;
    base = bitmap.get();
    alpha_base = nullptr;
    if (d->alpha_bitmap_info != nullptr && d->alpha_bitmap_bits != nullptr &&
        alpha_bitmap.Convert(d->alpha_bitmap_info, d->alpha_bitmap_bits) == 0)
      alpha_base = alpha_bitmap.get();
  }
  size_t size = Align(sizeof(GraphRestoreSource));
  const char16_t* message = nullptr;
  char16_t full_path[2048];
  size_t name_units = 0;
  // When several sources are given, the file name wins over the memory image, and that over the
  // base image.
  enum { kNone, kFile, kMemory, kBase } kind = kNone;
  if (d->file_name != nullptr) {
    kind = kFile;
    // Stores the full path, so that restoring does not depend on the current directory at that
    // time.
    ConvertFullPathW(d->file_name, full_path, sizeof(full_path), nullptr);
    while (full_path[name_units] != 0) ++name_units;
    // One more unit for the terminating zero, which is copied along with the name.
    size += Align((name_units + 1) * sizeof(char16_t));
    message = u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n";
  } else if (d->memory_image != nullptr) {
    kind = kMemory;
    size += Align(d->memory_size);
    if (d->alpha_memory_image != nullptr) size += Align(d->alpha_memory_size);
    message = u"転送する画像データを保存するメモリ領域の確保に失敗しました\n";
  } else if (base != nullptr) {
    kind = kBase;
    size += Align(sizeof(BASEIMAGE)) + Align(BaseImageBytes(base));
    if (alpha_base != nullptr) size += Align(sizeof(BASEIMAGE)) + Align(BaseImageBytes(alpha_base));
    message = u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n";
  }
  // No source at all is a success, and the graph keeps no record.
  if (kind == kNone) return 0;
  auto* record = static_cast<GraphRestoreSource*>(ZIDIV_ALLOC_ZEROED(size));
  if (record == nullptr) {
    LogAddUtf16Text(message);
    return -1;
  }
  // The first data follows the rounded record. From here the parts are written in the order in
  // which their sizes were added above.
  uint8_t* cursor = reinterpret_cast<uint8_t*>(record) + Align(sizeof(GraphRestoreSource));
  if (kind == kFile) {
    record->file_name = reinterpret_cast<char16_t*>(cursor);
    std::memcpy(cursor, full_path, (name_units + 1) * sizeof(char16_t));
  } else if (kind == kMemory) {
    std::memcpy(cursor, d->memory_image, d->memory_size);
    record->memory_image = cursor;
    record->memory_size = d->memory_size;
    cursor += Align(d->memory_size);
    if (d->alpha_memory_image != nullptr) {
      std::memcpy(cursor, d->alpha_memory_image, d->alpha_memory_size);
      record->alpha_memory_image = cursor;
      record->alpha_memory_size = d->alpha_memory_size;
    }
  } else {
    record->base_image = CopyBaseImageInto(&cursor, base);
    if (alpha_base != nullptr) record->alpha_base_image = CopyBaseImageInto(&cursor, alpha_base);
  }
  // These options are kept with the data, so that a later restore can read the source in the same
  // way as the first load.
  record->reverse = d->reverse;
  record->loader_flags = d->loader_flags;
  record->image_load_switch = d->image_load_switch;
  record->no_alpha_image = d->no_alpha_image;
  record->ref_count = 1;
  // Attached only once it is complete; the count of 1 above is this graph's own hold.
  g->restore_source = record;
  return 0;
}

}  // namespace ZiDiv
