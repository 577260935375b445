// System values and system strings.
#include "engine/events/system_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/text_helpers.h"
#include "engine/events/error_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"
#include "media/graphics/graphics_state.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/graphics/draw_settings.h"
#include "media/input/input.h"
#include "platform/win32/window_system.h"

namespace engine {

namespace {

// One record for the program: reached without the guard of a function-local static, since the
// system values read it on every access.
SystemValueSources live_sources;

}  // namespace

// Hands out the one record itself, not a copy, so a change made through the reference shows at the
// next read. The two computed switches below use live_sources directly and see the same data.
SystemValueSources& GetSystemValueSources() { return live_sources; }

namespace system_values_detail {

// Null until PlainFieldOf has built its table. From then on it points at one entry per system
// value number, so a reader must test for null before indexing.
const SystemValueField* plain_fields = nullptr;

}  // namespace system_values_detail

namespace {

constexpr int32_t kLastSystemValue = 143;
// The table of plain fields is indexed with numbers up to kLastSystemValue after just a range
// check, so its size has to grow together with that constant.
static_assert(kSystemValueCount == kLastSystemValue + 1);
// Stores above this number are dropped, while reads go on to 143: there 139 to 142 give -1 and 143
// gives 0.
constexpr int32_t kLastStorableValue = 138;

// Whole-number factor between the window's pixels and the game's own coordinates. It divides the
// screen size in values 84, 116 and 117, so it must not be 0, and it multiplies the mouse position
// on a store.
int32_t ResolutionFactor() { return WindowScaleAtLeastOne(); }

// The mouse cursor follows the live record's switch while the window is active and the mouse
// is not above the client area; elsewhere it shows.
void ApplyCursorVisibility() {
  const bool follows = ZiDiv::GetWindowActiveFlag() != 0 && GetInputState().raw_mouse_y >= 0;
  // The switch comes from the live record even when the caller has just stored value 74 into
  // another one, so such a store leaves the visible cursor as the running game wants it.
  ZiDiv::SetMouseCursorVisible(follows ? GetSystemState().mouse_cursor_shown : 1);
}

// The date and time of the clock plus the offset, as universal or local time.
std::tm ClockTime() {
  const SystemValueSources& sources = GetSystemValueSources();
  // The offset counts seconds: with 3600 stored in value 83, the hour in value 80 reads one later,
  // and the date rolls over by itself near midnight. Each call reads the clock again, so two
  // values fetched one after the other may belong to different seconds.
  const std::time_t now = Services().clock->WallTime() + sources.clock_offset;
  std::tm broken{};
  // Exactly 1 selects universal time. Any other number stored in value 75 reads back unchanged but
  // means local time.
  if (sources.clock_universal == 1) {
    gmtime_r(&now, &broken);
  } else {
    localtime_r(&now, &broken);
  }
  return broken;
}

// The keyboard codes of the cancel (1) and sub (2) actions: codes outside 100..355 are refused;
// an accepted one is taken from the action that holds it, which receives this action's old one.
void AssignCancelOrSubKey(int32_t action, int32_t value, SystemState& s) {
  if (value == 0 || value < 100 || value > 355) {
    // A refused code leaves all three keys as they were; the message about it appears in test
    // play, and otherwise the store is silently ignored.
    if (TestPlayRunning()) {
      GetDataServices().ReportError(
          MessageCatalog::TextUtf8("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), std::string(),
          std::string());
    }
    return;
  }
  KeyAssignments& keys = s.keys;
  // The order must match the action numbers: 0 confirm, 1 cancel, 2 sub.
  int32_t* codes[3] = {&keys.confirm_key, &keys.cancel_key, &keys.sub_key};
  // The old code is taken before anything is overwritten, because the swap needs it. With confirm
  // 100, cancel 101 and sub 102, storing 102 for cancel gives sub 101 and then cancel 102, so
  // three distinct codes stay distinct. Storing the code an action already has changes nothing.
  const int32_t old = *codes[action];
  for (int32_t other = 0; other < 3; ++other) {
    if (other != action && *codes[other] == value) *codes[other] = old;
  }
  *codes[action] = value;
}

// The map scroll as the system values show it: pixels, wrapped into the map.
int32_t ScrollValue(int64_t quarter_pixels, int64_t tiles, double bound_tiles) {
  // Positions arrive in quarter pixels, and bound_tiles is half the visible map: 10 tiles across,
  // 7.5 down. A position beyond the map size less that half is shown as a negative one. With 30
  // tiles of 16 pixels the size is 480 and the limit 320, so 1600 quarter pixels become 400 and
  // then -80.
  const int64_t t = TileSize();
  const int64_t size = tiles * t;
  // Without a map the size is 0 and the remainder below would divide by zero, so the position is
  // returned unwrapped.
  if (size <= 0) return static_cast<int32_t>(quarter_pixels / 4);
  int64_t value = (quarter_pixels / 4) % size;
  while (value > static_cast<int64_t>((static_cast<double>(tiles) - bound_tiles) * static_cast<double>(t))) value -= size;
  return static_cast<int32_t>(value);
}

void StoreWindowScale(int32_t value) {
  // Both sizes are divisors below, so each is kept at 1 or more.
  const int32_t width = std::max(ScreenWidth(), 1);
  const int32_t height = std::max(ScreenHeight(), 1);
  // The largest scale whose window fits, title bar and all, the client area of a window that
  // fills the display.
  int full_width = -1, full_height = -1;
  // The sizes start at -1 so that a platform which fills in nothing can be told apart; the scale
  // then has no upper limit but INT32_MAX.
  GetShellPlatform().FullScreenClientSize(&full_width, &full_height);
  int64_t largest = INT32_MAX;
  if (full_width >= 0 && full_height >= 0) {
    // Whole percents, the tighter direction deciding. A 640 by 480 screen in a client area of 1920
    // by 1040 allows 300 across and 216 down, so 216 is the largest.
    largest = std::min(int64_t{full_width} * 100 / width, int64_t{full_height} * 100 / height);
  }
  // The lower limit of 25 also applies to the upper one, so it wins on a display too small even
  // for that. With a largest scale of 216, storing 10 gives 25 and storing 300 gives 216.
  const int64_t scale = std::min<int64_t>(std::max(value, 25), std::max<int64_t>(largest, 25));
  GetShellPlatform().SendWindowSizeCommand(false);
  ZiDiv::SelectWindowStyle(7);
  const double rate = static_cast<double>(scale) / 100.0 + 0.01;
  ZiDiv::SetWindowScaleRate(rate, rate);
}

// 0 is an ordinary window, 1 a window that fills the display, 2 real full screen. The mode flag is
// asked first, so virtual_full_screen has no say while the program is in real full screen.
// StoreWindowMode takes the same numbers.
int32_t WindowModeValue() {
  if (ZiDiv::GetWindowModeFlag() == 0) return 2;
  return GetSystemValueSources().virtual_full_screen ? 1 : 0;
}

void StoreWindowMode(int32_t value) {
  // Other numbers leave before any state is touched, so the mode, the record and the settings stay
  // in step.
  if (value < 0 || value > 2) return;
  SystemValueSources& sources = GetSystemValueSources();
  // The old mode has to be noted before the lines below overwrite it: it decides whether graphics
  // are loaded again and whether the old window scale still means anything.
  const bool was_full = ZiDiv::GetWindowModeFlag() == 0;
  const bool was_virtual = sources.virtual_full_screen;
  sources.virtual_full_screen = value == 1;
  // "Game.ini"'s flag follows, which the hot keys read and the file is written back from.
  GetGameIniSettings().window_mode = value == 2 ? 0 : 1;
  // Read before the mode change, since the ordinary window may have to get this scale back
  // afterwards.
  double previous = ZiDiv::GetWindowScaleRate(nullptr, nullptr);
  ZiDiv::ChangeWindowMode(value == 2 ? 0 : 1);
  ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenBack);
  switch (value) {
    case 0:
      GetShellPlatform().SendWindowSizeCommand(false);
      ApplyCursorVisibility();
      // Both windowed cases reload the graphics just when they come out of real full screen. Going
      // to real full screen reloads them in every case, even if that mode was already on.
      if (was_full) ReloadAllGraphics();
      // The old scale is kept from one ordinary window to the next, so 1.5 stays 1.5. Coming from
      // either kind of full screen, or with a scale near zero, the window starts again at 1.0.
      if (previous <= 0.01 || was_full || was_virtual) previous = 1.0;
      ZiDiv::SelectWindowStyle(7);
      ZiDiv::SetWindowScaleRate(previous, previous);
      return;
    case 1:
      ZiDiv::SelectWindowStyle(2);
      GetShellPlatform().SendWindowSizeCommand(true);
      ApplyCursorVisibility();
      if (was_full) ReloadAllGraphics();
      return;
    default:
      ReloadAllGraphics();
      ApplyCursorVisibility();
      return;
  }
}

// The int32 fields of the system state that a system value reads and stores as they are or
// limited to a range. Indices that do more are left to the switches below.
struct PlainFields {
  // Indexed by system value number. An entry with a negative offset marks a number that has no
  // plain field and must go through ComputedSystemValue.
  std::array<SystemValueField, kSystemValueCount> fields;
};

PlainFields MakePlainFields(SystemState& s) {
  PlainFields table;
  // Places are kept as byte distances from the start of the record, not as pointers, which is what
  // lets a table made from one SystemState serve any other.
  const auto base = reinterpret_cast<const char*>(&s);
  // With stores false a read still takes the short way, but a store goes on to
  // StoreComputedSystemValue. The default limits span the whole int32 range, so the clamp in
  // SetSystemValue then changes nothing. A limit given here should match the one in the store
  // switch, which handles the same number.
  const auto add = [&](int32_t n, const int32_t& field, bool stores, int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
    table.fields[static_cast<size_t>(n)] =
        SystemValueField{static_cast<int32_t>(reinterpret_cast<const char*>(&field) - base), stores, low, high};
  };
  add(0, s.system_value_0, true);
  for (int32_t k = 0; k < 4; ++k) add(1 + k, s.window_settings[static_cast<size_t>(k)], false);  // -1 stores defaults
  add(7, s.choice_cursor, true);
  add(8, s.base_font_size, true);
  add(9, s.message_value_a, true);
  add(10, s.message_value_b, true);
  add(11, s.text_value, true);
  // A delay or interval below 1 is raised to 1, so storing 0 in value 15 reads back as 1.
  add(15, s.key_repeat_delay, true, 1);
  add(16, s.key_repeat_interval, true, 1);
  for (int32_t k = 0; k < 3; ++k) add(17 + k, s.window_settings[static_cast<size_t>(4 + k)], true);
  // No case in the store switch takes this number, so a store is dropped. The same holds for 31,
  // 32, 39, 49, 50 and 121, which are also added with stores false.
  add(24, s.saved_image, false);
  add(25, s.last_slot, true);
  add(28, s.frame_value, true);
  add(29, s.play_time, true);
  add(31, s.measured_frames, false);
  add(32, s.debug_frame_value, false);
  add(39, s.interpreter_value, false);
  add(42, s.string_input_value, true, 0, 3);
  add(49, s.sprite_value, false);
  add(50, s.move_route_value, false);
  add(59, s.key_wait[0], true);
  add(60, s.key_wait[1], true);
  for (int32_t k = 0; k < 5; ++k) add(61 + k, s.fog[static_cast<size_t>(k)], true);
  for (int32_t k = 0; k < 3; ++k) add(66 + k, s.panorama[static_cast<size_t>(k)], true);
  add(73, s.window_value, true);
  add(100, s.sound_volumes[0], false);  // the playing music follows a store
  add(101, s.sound_volumes[1], false);
  add(102, s.sound_volumes[2], true);
  add(121, s.tile_value, false);
  add(122, s.map_draw_value, true, 0, 1);
  add(123, s.picture_value, true, 0, 1);
  add(127, s.map_save_value, true, 0, 1);
  add(129, s.character_values[0], true, 0, 10000);
  add(130, s.character_values[1], true, 0, 10000);
  add(131, s.scroll_values[0], true, -99999, 99999);
  add(132, s.scroll_values[1], true, -99999, 99999);
  return table;
}

// Made at the first access: the places are the same in every record.
inline const SystemValueField& PlainFieldOf(SystemState& s, int32_t n) {
  if (system_values_detail::plain_fields == nullptr) [[unlikely]] {
    // The static keeps the table alive for the pointer that is set next. Later calls find the
    // pointer set and skip the initialization guard of the static as well.
    static const PlainFields table = MakePlainFields(s);
    system_values_detail::plain_fields = table.fields.data();
  }
  return system_values_detail::plain_fields[static_cast<size_t>(n)];
}

// The offset must be a non-negative one from the table, which holds int32 members alone. Nothing
// is checked here.
int32_t& FieldAt(SystemState& s, int32_t offset) {
  return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + offset);
}

// The character-image name cleaning: the escaped backslash becomes "/", then every "//" one "/"
// until none is left, which leaves one "/" of each run. The runs are collapsed in one pass, so
// that a name of any length is cleaned in time proportional to it.
std::string CleanImageName(std::string_view text) {
  // The replacement comes before the collapsing because it can itself put a "/" next to another
  // one.
  const std::string name = ReplaceAll(text, std::string_view("\x01\x02\x01", 3), "/");
  std::string cleaned;
  cleaned.reserve(name.size());
  for (const char c : name) {
    // Compares with the last character kept, not the last one read, so "a///b" gives "a/b" however
    // long the run is. A leading "/" is kept as well.
    if (c == '/' && !cleaned.empty() && cleaned.back() == '/') continue;
    cleaned.push_back(c);
  }
  return cleaned;
}

}  // namespace

// Covers the plain fields too, so it gives the right answer even when called without the table.
// Numbers without a case give -1.
int32_t ComputedSystemValue(int32_t n, SystemState& s) {
  SystemValueSources& sources = live_sources;
  switch (n) {
    case 0: return s.system_value_0;
    case 1: case 2: case 3: case 4: return s.window_settings[static_cast<size_t>(n - 1)];
    case 5: case 6: return s.message_window_size[static_cast<size_t>(n - 5)];
    case 7: return s.choice_cursor;
    case 8: return s.base_font_size;
    case 9: return s.message_value_a;
    case 10: return s.message_value_b;
    case 11: return s.text_value;
    case 12: return GetSceneState().message_shown;
    case 13: return s.main_interpreter != nullptr && s.main_interpreter->Running() ? 1 : 0;
    case 14: return s.choice_byte;
    case 15: return s.key_repeat_delay;
    case 16: return s.key_repeat_interval;
    case 17: case 18: case 19: return s.window_settings[static_cast<size_t>(n - 13)];
    case 20: return GetEventNeighbours().messages->ChoiceCursor();
    case 21: return sources.text_shadow;
    case 22: return sources.choice_cursor_mode;
    case 23: return sources.ruby_font_size;
    case 24: return s.saved_image;
    case 25: return s.last_slot;
    case 26: case 27: return s.choice_offsets[static_cast<size_t>(n - 26)];
    case 28: return s.frame_value;
    case 29: return s.play_time;
    case 30: {
      // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
      // it gives 512. The result is capped at 1999, so a long pause does not show as many seconds.
      const uint32_t elapsed = GetTickCount() - sources.second_added_tick;
      return static_cast<int32_t>(std::min<uint32_t>(elapsed, 1999));
    }
    case 31: return s.measured_frames;
    case 32: return s.debug_frame_value;
    case 33: return s.frame_skip;
    case 35: return GetEventNeighbours().world->CharacterMoving(-2) ? 1 : 0;
    case 36: return s.party_value;
    case 37: return s.player_value;
    case 39: return s.interpreter_value;
    case 40: case 41: return s.string_input_size[static_cast<size_t>(n - 40)];
    case 42: return s.string_input_value;
    // The six download numbers can be read here, but a store acts on 48 alone, where -1 aborts the
    // download.
    case 43: case 44: case 45: case 46: case 47: case 48: return sources.download[static_cast<size_t>(n - 43)];
    case 49: return s.sprite_value;
    case 50: return s.move_route_value;
    case 51: return sources.engine_values[0];
    case 52: return s.keys.confirm_key;
    case 53: return s.keys.cancel_key;
    case 54: return s.keys.sub_key;
    case 55: return SystemState::GetKeyAssignment(0, false, &s);
    case 56: return SystemState::GetKeyAssignment(1, false, &s);
    case 57: return SystemState::GetKeyAssignment(2, false, &s);
    case 59: case 60: return s.key_wait[static_cast<size_t>(n - 59)];
    case 61: case 62: case 63: case 64: case 65: return s.fog[static_cast<size_t>(n - 61)];
    case 66: case 67: case 68: return s.panorama[static_cast<size_t>(n - 66)];
    case 69: case 70: return sources.engine_values[static_cast<size_t>(n - 68)];
    case 71: return GetInputState().mouse_x;
    case 72: return GetInputState().mouse_y;
    case 73: return s.window_value;
    case 74: return s.mouse_cursor_shown != 0 ? 1 : 0;
    case 75: return sources.clock_universal;
    case 76: {
      // Daylight saving is asked of the plain local time, without the offset and the universal
      // switch that ClockTime applies. A negative tm_isdst means unknown and counts as no.
      const std::time_t now = Services().clock->WallTime();
      std::tm local{};
      localtime_r(&now, &local);
      return local.tm_isdst > 0 ? 1 : 0;
    }
    // The tm structure counts years from 1900 and months from 0, hence the additions here and in
    // the next case.
    case 77: return ClockTime().tm_year + 1900;
    case 78: return ClockTime().tm_mon + 1;
    case 79: return ClockTime().tm_mday;
    case 80: return ClockTime().tm_hour;
    case 81: return ClockTime().tm_min;
    case 82: return ClockTime().tm_sec;
    case 83: return sources.clock_offset;
    case 84: {
      // The sizes are compared without the window factor, so a 1280 by 960 screen at factor 2
      // counts as 640 by 480 and gives 1. A size outside the three gives -1.
      const int32_t width = ScreenWidth() / ResolutionFactor();
      const int32_t height = ScreenHeight() / ResolutionFactor();
      if (width == 320 && height == 240) return 0;
      if (width == 640 && height == 480) return 1;
      if (width == 800 && height == 600) return 2;
      return -1;
    }
    case 85: return ZiDiv::IsHardwareDrawing() != 0 ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91: {
      const size_t k = static_cast<size_t>(n - 87);
      // A place beyond the party reads as -1, and a store to it is ignored, so neither one makes
      // the list longer.
      return k < s.party_ids.size() ? s.party_ids[k] : -1;
    }
    // The playing music's and background sound's volumes are the running game's, whichever
    // record is asked.
    case 95: return GetSystemState().sound_values_1[0];
    case 96: return GetEventNeighbours().sound->Tempo(kSoundMusic);
    case 97: return GetSystemState().sound_values_2[0];
    case 98: return GetEventNeighbours().sound->Tempo(kSoundBackground);
    case 100: case 101: case 102: return s.sound_volumes[static_cast<size_t>(n - 100)];
    case 104: case 105: {
      const MapScroll scroll = GetEventNeighbours().world->Scroll();
      return n == 104 ? ScrollValue(scroll.x, scroll.width, 10.0) : ScrollValue(scroll.y, scroll.height, 7.5);
    }
    case 108: return GetEventRunState().step_counter;
    // The unsigned state is passed through bit for bit, so it may read as negative. Storing that
    // same number gives back the same bits.
    case 110: return static_cast<int32_t>(GameRandom(kGameRandomGet));
    case 111: return ZiDiv::GetWindowActiveFlag() != 0 ? 1 : 0;
    case 112: return TestPlayRunning() ? 1 : 0;
    case 115: return 300;
    case 116: return ScreenWidth() / ResolutionFactor();
    case 117: return ScreenHeight() / ResolutionFactor();
    case 118: return TileSize();
    case 119: return ResolutionFactor();
    case 120: return sources.restart_cause;
    case 121: return s.tile_value;
    case 122: return s.map_draw_value;
    case 123: return s.picture_value;
    case 125: return s.text_value_c;
    case 127: return s.map_save_value;
    case 129: case 130: return s.character_values[static_cast<size_t>(n - 129)];
    case 131: case 132: return s.scroll_values[static_cast<size_t>(n - 131)];
    case 134: case 135: return s.input_bytes[static_cast<size_t>(n - 134)];
    // The small addition guards against a product just under a whole number: 1.15 times 100 comes
    // out slightly below 115 and would be cut to 114.
    case 137: return static_cast<int32_t>((ZiDiv::GetWindowScaleRate(nullptr, nullptr) + 0.001) * 100);
    case 138: return WindowModeValue();
    case 113: case 114: case 143: return 0;
    default: return -1;
  }
}

int32_t GetSystemValue(int32_t n) { return GetSystemValue(n, GetSystemState()); }

int32_t GetSystemValue(int32_t n, SystemState& s) {
  // Checked before the table is indexed. A result of -1 does not prove a wrong number, since many
  // fields can hold -1 themselves.
  if (n < 0 || n > kLastSystemValue) return -1;
  const SystemValueField& plain = PlainFieldOf(s, n);
  if (plain.offset >= 0) return FieldAt(s, plain.offset);
  return ComputedSystemValue(n, s);
}

// SetSystemValue sends here the numbers whose store does more than limit and keep a value. The
// cases for plain fields repeat the table's limits, so a direct call has the same result.
void StoreComputedSystemValue(int32_t n, int32_t value, SystemState& s) {
  if (n < 0 || n > kLastStorableValue) return;
  // The running game's sound, scroll and window follow a store into the live record only.
  const bool live = &s == &GetSystemState();
  SystemValueSources& sources = live_sources;
  switch (n) {
    case 0: s.system_value_0 = value; return;
    // In values 1 to 4 a store of -1 asks for a default worked out from the current sizes, and the
    // result is kept rather than the -1. With 16-pixel tiles the first three become 8, 152 and
    // 160; the fourth is 85 at a window factor of 2.
    case 1: s.window_settings[0] = value == -1 ? TileSize() / 2 : value; return;
    case 2: s.window_settings[1] = value == -1 ? static_cast<int32_t>(TileSize() * 9.5) : value; return;
    case 3: s.window_settings[2] = value == -1 ? TileSize() * 10 : value; return;
    case 4: s.window_settings[3] = value == -1 ? 170 / ResolutionFactor() : value; return;
    // The field has 16 bits and nothing limits the value first: 40000 reads back as -25536.
    case 5: case 6: s.message_window_size[static_cast<size_t>(n - 5)] = static_cast<int16_t>(value); return;
    case 7: s.choice_cursor = value; return;
    case 8: s.base_font_size = value; return;
    case 9: s.message_value_a = value; return;
    case 10: s.message_value_b = value; return;
    case 11: s.text_value = value; return;
    case 14: s.choice_byte = static_cast<int8_t>(value); return;
    case 15: s.key_repeat_delay = std::max(value, 1); return;
    case 16: s.key_repeat_interval = std::max(value, 1); return;
    case 17: case 18: case 19: s.window_settings[static_cast<size_t>(n - 13)] = value; return;
    case 21: sources.text_shadow = value; return;
    case 22: sources.choice_cursor_mode = std::clamp(value, 0, 3); return;
    case 23: sources.ruby_font_size = std::max(value, 0); return;
    case 25: s.last_slot = value; return;
    case 26: case 27:
      // Under an editor version below 230 the store does nothing, and the offsets keep what they
      // had.
      if (EditorVersion() >= 230) s.choice_offsets[static_cast<size_t>(n - 26)] = value;
      return;
    case 28: s.frame_value = value; return;
    case 29: s.play_time = value; return;
    // Kept apart from what a read of value 30 gives: the read is worked out from the tick counter
    // and does not return this number.
    case 30: sources.stored_play_milliseconds = value; return;
    case 33: {
      // The field keeps the value as given; the level and the speed follow it limited to 0..2.
      s.frame_skip = value;
      // A store of 5 reads back as 5 but acts as level 2, giving a speed factor of 0.25.
      const int32_t level = std::clamp(value, 0, 2);
      s.speed_factor = level == 0 ? 1.0f : level == 1 ? 0.5f : 0.25f;
      return;
    }
    case 36: {
      s.party_value = static_cast<int16_t>(value);
      return;
    }
    case 37: s.player_value = static_cast<int16_t>(value); return;
    case 40: case 41: s.string_input_size[static_cast<size_t>(n - 40)] = static_cast<int16_t>(value); return;
    case 42: s.string_input_value = std::clamp(value, 0, 3); return;
    case 48:
      if (value == -1) GetDownloader().Abort();
      return;
    case 52: SystemState::SetKeyAssignment(value, 0, true, &s); return;
    // Cancel and sub take the path that swaps codes between the actions, while confirm and values
    // 55 to 57 go through SetKeyAssignment.
    case 53: AssignCancelOrSubKey(1, value, s); return;
    case 54: AssignCancelOrSubKey(2, value, s); return;
    case 55: case 56: case 57: SystemState::SetKeyAssignment(value, n - 55, false, &s); return;
    case 59: case 60: s.key_wait[static_cast<size_t>(n - 59)] = value; return;
    case 61: case 62: case 63: case 64: case 65: s.fog[static_cast<size_t>(n - 61)] = value; return;
    case 66: case 67: case 68: s.panorama[static_cast<size_t>(n - 66)] = value; return;
    case 71: case 72: {
      // The last position is set along with the current one, so the two agree after the store. The
      // input state is shared, so the pointer moves whichever record was named.
      InputState& input = GetInputState();
      if (n == 71) {
        input.mouse_x = input.last_mouse_x = value;
      } else {
        input.mouse_y = input.last_mouse_y = value;
      }
      // The stored position is in game coordinates and the window wants its own pixels: 100
      // becomes 200 at factor 2. The factor is 64 bits wide so that the product cannot overflow
      // before the cast.
      const int64_t factor = ResolutionFactor();
      ZiDiv::SetMousePosition(static_cast<int>(input.mouse_x * factor), static_cast<int>(input.mouse_y * factor));
      return;
    }
    case 73: s.window_value = value; return;
    case 74:
      s.mouse_cursor_shown = value != 0 ? 1 : 0;
      ApplyCursorVisibility();
      return;
    case 75: sources.clock_universal = value; return;
    case 83: sources.clock_offset = value; return;
    case 87: case 88: case 89: case 90: case 91: {
      const size_t k = static_cast<size_t>(n - 87);
      if (k < s.party_ids.size()) s.party_ids[k] = value;
      return;
    }
    case 95: case 97: {
      const int32_t kind = n == 95 ? kSoundMusic : kSoundBackground;
      // These two numbers write the live record and change what is playing even when another
      // record was passed, in keeping with the reads of 95 and 97.
      SystemState& playing = GetSystemState();
      (n == 95 ? playing.sound_values_1 : playing.sound_values_2)[0] = value;
      GetEventNeighbours().sound->SetVolume(kind, value);
      return;
    }
    // The tempo lives with the sound player, not in the record, so a store meant for another
    // record has nowhere to go and is dropped.
    case 96: if (live) GetEventNeighbours().sound->SetTempo(kSoundMusic, value); return;
    case 98: if (live) GetEventNeighbours().sound->SetTempo(kSoundBackground, value); return;
    case 100: case 101:
      // The field is set first because ApplyMasterVolume is told the kind of sound but not the new
      // volume. Negative volumes become 0 here, whereas value 102 keeps them.
      s.sound_volumes[static_cast<size_t>(n - 100)] = std::max(value, 0);
      if (live) GetEventNeighbours().sound->ApplyMasterVolume(n == 100 ? kSoundMusic : kSoundBackground);
      return;
    case 102: s.sound_volumes[2] = value; return;
    case 104: case 105: {
      if (!live) return;
      const MapScroll scroll = GetEventNeighbours().world->Scroll();
      const double t = TileSize();
      double low = 0, high = 0;
      if (n == 104) {
        // A looping map may scroll half a view past its edges; any other stops with the view
        // inside. With 30 tiles of 16 pixels that is -159 to 320 looping, and 0 to 160 otherwise.
        low = scroll.loop_x ? 1 - 10 * t : 0;
        high = scroll.loop_x ? (scroll.width - 10) * t : (scroll.width - 20) * t;
      } else {
        // Seven and a half tiles are half the view's height. Here the upper limits, and the lower
        // one of a looping map, reach one pixel past the exact distance.
        low = scroll.loop_y ? -(t * 7.5) - 1 : 0;
        high = scroll.loop_y ? (scroll.height - 7.5) * t + 1 : (scroll.height - 15) * t + 1;
      }
      // The lower limit is applied last and so wins when the map is smaller than the view: 15
      // tiles across give an upper limit of -80, and the scroll becomes 0. SetScroll takes quarter
      // pixels, hence the factor of 4.
      const auto limited = static_cast<int64_t>(std::max(low, std::min<double>(value, high)));
      GetEventNeighbours().world->SetScroll(n == 104, limited * 4);
      return;
    }
    case 110: GameRandom(kGameRandomSet, static_cast<uint32_t>(value)); return;
    case 120: sources.restart_cause = std::clamp(value, 0, 2); return;
    case 122: s.map_draw_value = std::clamp(value, 0, 1); return;
    case 123: s.picture_value = std::clamp(value, 0, 1); return;
    case 125: {
      const int32_t weight = std::clamp(value, 1, 10);
      const int32_t old = s.text_value_c;
      s.text_value_c = weight;
      if (old != value) GetEventNeighbours().text->ClearFontCache();
      return;
    }
    case 127: s.map_save_value = std::clamp(value, 0, 1); return;
    case 129: case 130: s.character_values[static_cast<size_t>(n - 129)] = std::clamp(value, 0, 10000); return;
    case 131: case 132: s.scroll_values[static_cast<size_t>(n - 131)] = std::clamp(value, -99999, 99999); return;
    // Limited before it is narrowed to a byte; otherwise 256 would turn into 0 instead of 1.
    case 134: case 135: s.input_bytes[static_cast<size_t>(n - 134)] = static_cast<uint8_t>(std::clamp(value, 0, 1)); return;
    case 137: if (live) StoreWindowScale(value); return;
    case 138: if (live) StoreWindowMode(value); return;
    default: return;  // read-only and unnamed values keep nothing
  }
}

void SetSystemValue(int32_t n, int32_t value) { SetSystemValue(n, value, GetSystemState()); }

void SetSystemValue(int32_t n, int32_t value, SystemState& s) {
  if (n < 0 || n > kLastStorableValue) return;
  const SystemValueField& plain = PlainFieldOf(s, n);
  if (plain.stores) {
    // Out-of-range values are moved to the nearest limit, not refused: 7 stored in value 42
    // becomes 3.
    FieldAt(s, plain.offset) = std::clamp(value, plain.low, plain.high);
    return;
  }
  StoreComputedSystemValue(n, value, s);
}

const std::string* StoredSystemString(int32_t n) { return StoredSystemString(n, GetSystemState()); }

// Gives a pointer to the string itself, which spares a copy, but it shows later stores and must
// not outlive the record it points into. Null means that the string is not kept as such and
// GetSystemString has to build it.
const std::string* StoredSystemString(int32_t n, SystemState& s) {
  SystemValueSources& sources = GetSystemValueSources();
  switch (n) {
    case 20: return &GetGameIniSettings().proxy;
    case 21: return &GetGameIniSettings().proxy_port;
    case 25: return &sources.last_message;
    case 26: return &s.system_text_1;
    case 27: return &s.system_text_2;
    case 30: return &s.panorama_file;
    case 31: return &s.fog_file;
    default:
      // The ten choices take 40 to 49 in order, so 43 is the element at index 3. They and the last
      // message can be read but have no case in SetSystemString.
      if (n >= 40 && n <= 49) return &sources.last_choices[static_cast<size_t>(n - 40)];
      return nullptr;
  }
}

std::string GetSystemString(int32_t n) { return GetSystemString(n, GetSystemState()); }

std::string GetSystemString(int32_t n, SystemState& s) {
  // Kept strings are copied out first; the switch handles those that are worked out for each
  // request.
  if (const std::string* stored = StoredSystemString(n, s)) return *stored;
  switch (n) {
    case 1: case 2: case 3: return InputCodeName(n - 1, true);
    case 4: case 5: case 6: return InputCodeName(n - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15: {
      VariableCharacter* character = GetVariableWorld().PartyMember(n - 10);
      return character != nullptr ? character->GraphicFile() : std::string();
    }
    case 33: return GetEventNeighbours().sound->PlayingFile(kSoundMusic);
    case 34: return GetEventNeighbours().sound->PlayingFile(kSoundBackground);
    case 52: return DataRoot();
    case 54: {
      const std::string& text = GetSceneState().error_text;
      // Gives the first line of the error text. Without a line break find returns npos, and substr
      // then takes the whole text.
      return text.substr(0, text.find('\n'));
    }
    case 55: {
      std::string chain;
      // The resolved handle is held while the chain is described. If no interpreter is running any
      // more, the result is empty.
      if (auto running = GetSceneState().running_interpreter.Resolve()) DescribeCallChain(chain, running.get(), false);
      return chain;
    }
    default: return std::string();
  }
}

void SetSystemString(int32_t n, std::string_view text) { SetSystemString(n, text, GetSystemState()); }

void SetSystemString(int32_t n, std::string_view text, SystemState& s) {
  // The map layers read the live record's files again only after a store into it.
  const bool live = &s == &GetSystemState();
  switch (n) {
    case 10: case 11: case 12: case 13: case 14: case 15:
      // An empty party place is skipped. The character belongs to the shared world, so the record
      // passed in makes no difference here.
      if (VariableCharacter* character = GetVariableWorld().PartyMember(n - 10)) {
        character->SetGraphicFile(CleanImageName(text));
      }
      return;
    // The text is copied into a new string before the old one is replaced, so it may safely be a
    // view into the very string being set.
    case 20: GetGameIniSettings().proxy = std::string(text); return;
    case 21: GetGameIniSettings().proxy_port = std::string(text); return;
    case 26: s.system_text_1 = std::string(text); return;
    case 27: s.system_text_2 = std::string(text); return;
    case 30:
      s.panorama_file = std::string(text);
      // The new name alone does not change the picture; this flag is what makes the map layer look
      // at the file again. Index 0 stands for the panorama and 1 for the fog.
      if (live) GetSceneState().map_image_flags[0] = 1;
      return;
    case 31:
      s.fog_file = std::string(text);
      if (live) GetSceneState().map_image_flags[1] = 1;
      return;
    default: return;
  }
}

}  // namespace engine
