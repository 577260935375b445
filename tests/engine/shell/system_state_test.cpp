/*
 * Checks the system record's start values and its save section, read and written at versions 96 to
 * 138. Most tests build a section with the fixture writer, pass it through the fixture's Read,
 * then compare the record's fields and the cursor's end position with the source values. Writing
 * is checked the other way round, by turning a record into bytes and comparing them with the
 * writer's section or reading them back. The record takes its defaults and text form from
 * process-wide settings, so these must be set before a record is made or read, and the fixture
 * resets them around each test.
 */
#include "engine/shell/system_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/save_text.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/service_fakes.h"
#include "tests/support/system_state_writer.h"

namespace system_state_test {

using engine::BinaryCursor;
using engine::SystemState;
using testsupport::SystemSection;

// Copies by range rather than as a C string, so the zero bytes inside a binary section are kept.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// An empty result is reported as a failure but does not end the test: the caller still gets the
// bytes and goes on.
std::vector<uint8_t> Serialize(const SystemState& state) {
  std::vector<uint8_t> bytes = state.SaveSectionBytes();
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// Holds what a read leaves behind outside the record (the cursor, the expanded texts, the cursor
// window's calls) so that tests can examine it afterwards.
class SystemStateTest : public ::testing::Test {
 protected:
  SystemStateTest() {
    engine::GetShellGlobals() = engine::ShellGlobals();
    shell_test_support::SizeSystemDatabase(3, 100);
    // Logs each text handed over for expansion and wraps it in angle brackets, so an expanded text
    // can be told from one taken as stored: "five" becomes "<five>".
    records.expand_escapes = [this](std::string_view text) {
      expanded.emplace_back(text);
      return "<" + std::string(text) + ">";
    };
    // Reading a section can change the language for the whole process, so it is set here and put
    // back in the destructor.
    SetSystemLanguage(kSystemLanguageJapanese);
  }
  ~SystemStateTest() override {
    // Read overwrites this global form with the version under test; left in place, it would carry
    // over into tests that run later.
    engine::SaveImageTextForm() = engine::SaveTextForm();
    engine::GetShellGlobals() = engine::ShellGlobals();
    engine::GetGameIniSettings() = engine::GameIniSettings();
    SetSystemLanguage(kSystemLanguageJapanese);
  }

  // Reads a section into the given record, which need not be new: entries and settings that a read
  // keeps can be tested by filling the record first. The version and text encoding reach
  // ReadSaveSection only through the global form, so that must be set before the call. The cursor
  // stays attached, and its position and overrun flag describe this read until the next one.
  bool Read(SystemState& state, const std::string& section, int version, bool utf8 = true) {
    cursor.Attach(Bytes(section));
    engine::SaveImageTextForm() = {version, utf8};
    return state.ReadSaveSection(cursor);
  }

  BinaryCursor cursor;
  testsupport::ScriptedRecordNeighbours records;
  testsupport::RecordingCursorWindow window;
  std::vector<std::string> expanded;
  // Refers to the window's own list, so clearing it clears the window's record too. It stands
  // after window because the window must be constructed before the reference is bound.
  std::vector<int>& cursor_calls = window.cursor_calls;
};

// The expected font size and spacing go with the width before scaling: below 640 gives 12 and 5,
// 640 gives 22 and 10, 800 gives 28 and 10. The choice offset is 14 divided by the scale in the
// rows with editor version 230 or 231, and -999 in those with 0 or 229.
TEST_F(SystemStateTest, ScreenDefaults) {
  struct Case {
    int width, scale, tile, editing, skip;
    int font, spacing;
    std::array<int16_t, 4> sizes;
    int choice_offset;
    float speed;
  };
  // The four sizes are the tile size times 10, 4.3, 4.7 and 12.5, cut to whole numbers. For
  // 16-pixel tiles that is 160, 68.8, 75.2 and 200, stored as 160, 68, 75 and 200.
  const Case cases[] = {
      {640, 1, 16, 0, 0, 22, 10, {160, 68, 75, 200}, -999, 1.0f},
      {800, 1, 32, 230, 1, 28, 10, {320, 137, 150, 400}, 14, 0.5f},
      {800, 2, 16, 230, 7, 12, 5, {160, 68, 75, 200}, 7, 0.25f},
      {639, 1, 40, 229, -3, 12, 5, {400, 172, 188, 500}, -999, 1.0f},
      {800, 0, 16, 231, 2, 28, 10, {160, 68, 75, 200}, 14, 0.25f},  // scale 0 counts as 1
      // 48-pixel tiles: 48 x 4.3 = 206.4 and 48 x 4.7 = 225.6 both truncate; scale 3 gives 14 / 3.
      {960, 3, 48, 230, 0, 12, 5, {480, 206, 225, 600}, 4, 1.0f},
  };
  for (const Case& c : cases) {
    engine::GetShellGlobals().window_scale = c.scale;
    // The width in a row is the scaled one, so it is divided back: 800 at scale 2 sets a game
    // screen 400 wide. The lower bound of 1 keeps the row with scale 0 from dividing by zero.
    shell_test_support::SetGameScreen(static_cast<int16_t>(c.width / std::max(c.scale, 1)), 480);
    shell_test_support::SetTileSize(static_cast<uint8_t>(c.tile));
    shell_test_support::SetEditorVersion(static_cast<int16_t>(c.editing));
    engine::GetGameIniSettings().frame_skip = c.skip;
    // Made only after the globals and settings of the row are in place, since the record takes its
    // defaults from them when it is constructed.
    SystemState state;
    EXPECT_EQ(state.base_font_size, c.font) << c.width;
    EXPECT_EQ(state.text_spacing, c.spacing) << c.width;
    EXPECT_EQ(state.message_window_size[0], c.sizes[0]) << c.tile;
    EXPECT_EQ(state.message_window_size[1], c.sizes[1]) << c.tile;
    EXPECT_EQ(state.string_input_size[0], c.sizes[2]) << c.tile;
    EXPECT_EQ(state.string_input_size[1], c.sizes[3]) << c.tile;
    EXPECT_EQ(state.choice_offsets[0], c.choice_offset);
    // Settings outside the range are held to its ends: 7 gives 2 and -3 gives 0, and the speed
    // factor follows the held value.
    EXPECT_EQ(state.frame_skip, std::clamp(c.skip, 0, 2));
    EXPECT_EQ(state.speed_factor, c.speed);
  }
  // The settings of the last row are still in force here.
  SystemState state;
  EXPECT_EQ(state.party_ids, std::vector<int32_t>(5, -1));
  EXPECT_EQ(state.font_faces.size(), 5u);
  EXPECT_EQ(state.keys.confirm_key, 144);
  EXPECT_EQ(state.keys.sub_pad, 64);
  EXPECT_EQ(state.fog[4], 255);
  EXPECT_EQ(state.tone.remaining, -1);
}

// The screen defaults put back each value they own on a state that play has changed.
TEST_F(SystemStateTest, ScreenDefaultsPutBackEachValueTheyOwn) {
  // Each row pairs a change that play could make with a test for the default, so a failure names
  // the one value that was not put back.
  const struct {
    const char* what;
    void (*play)(SystemState& state);
    bool (*is_default)(const SystemState& state);
  } kRows[] = {
      {"frame value", [](SystemState& s) { s.frame_value = 3; }, [](const SystemState& s) { return s.frame_value == 0; }},
      {"sound volumes", [](SystemState& s) { s.sound_volumes = {1, 2, 3}; },
       [](const SystemState& s) { return s.sound_volumes == decltype(s.sound_volumes){100, 100, 100}; }},
      {"sprite value", [](SystemState& s) { s.sprite_value = 7; }, [](const SystemState& s) { return s.sprite_value == 0; }},
      {"picture value", [](SystemState& s) { s.picture_value = 7; }, [](const SystemState& s) { return s.picture_value == 0; }},
      {"text value C", [](SystemState& s) { s.text_value_c = 9; }, [](const SystemState& s) { return s.text_value_c == 5; }},
      {"map draw value", [](SystemState& s) { s.map_draw_value = 9; }, [](const SystemState& s) { return s.map_draw_value == 0; }},
      {"character values", [](SystemState& s) { s.character_values = {1, 2}; },
       [](const SystemState& s) { return s.character_values == decltype(s.character_values){100, 100}; }},
      {"effect active", [](SystemState& s) { s.effect_active = 1; }, [](const SystemState& s) { return s.effect_active == 0; }},
      {"effect modes", [](SystemState& s) { s.effect_modes = {1, 2}; },
       [](const SystemState& s) { return s.effect_modes == decltype(s.effect_modes){0, 0}; }},
      {"language override", [](SystemState& s) { s.language_override = 1; },
       [](const SystemState& s) { return s.language_override == -1; }},
      {"extra text", [](SystemState& s) { s.extra_text = "x"; }, [](const SystemState& s) { return s.extra_text.empty(); }},
      {"font faces", [](SystemState& s) { s.font_faces = {"A"}; },
       [](const SystemState& s) { return s.font_faces == std::vector<std::string>(5); }},
      {"font work values", [](SystemState& s) { s.font_work_values = {4}; },
       [](const SystemState& s) { return s.font_work_values == std::vector<int32_t>(5, 0); }},
  };
  for (const auto& row : kRows) {
    SystemState state;
    row.play(state);
    // Proves that the change took effect. Without this, a row whose change equals the default
    // would pass even if SetScreenDefaults ignored the field.
    ASSERT_FALSE(row.is_default(state)) << row.what;
    state.SetScreenDefaults();
    EXPECT_TRUE(row.is_default(state)) << row.what;
  }
}

// A save whose screen effect is on gets its effect screen when it is read (from version 137, which
// stores the switch), once: a state that has one keeps it.
TEST_F(SystemStateTest, AnActiveScreenEffectGetsItsScreenWhenRead) {
  // Must exist before the first read, because reading an active effect creates a screen through
  // the graphics service.
  shell_test_support::RecordingGraphics graphics;
  const SystemSection s = testsupport::DistinctSystemSection();
  ASSERT_EQ(s.effect_active, 1);
  for (int version : {136, 137, 138}) {
    SCOPED_TRACE(version);
    SystemState state;
    ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, version), version));
    // A negative handle means that no screen was made, which is what version 136 must leave, as it
    // does not store the switch.
    EXPECT_EQ(state.effect_screen >= 0, version >= 137);
    const int32_t screen = state.effect_screen;
    if (version < 137) continue;
    // The second read goes into the same record, so a screen made again would show as a changed
    // handle.
    ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, version), version));
    EXPECT_EQ(state.effect_screen, screen);
  }
}

TEST_F(SystemStateTest, SectionSizesMatchAHandCount) {
  // Steps 1 to 11 take 162 bytes; version 96 has four more before the 4-byte pixel shift,
  // version 98 on the text box and window values. A new record's full section: 542 bytes.
  const SystemSection s;
  // The sums are 162 + 4 + 4 = 170 for version 96, 162 + 4 = 166 for 97, and 162 + 4 + 8 = 174 for
  // 98. The section shrinks at 97 because the four extra bytes are gone, so a size does not simply
  // grow with the version.
  EXPECT_EQ(testsupport::WriteSystemSection(s, 96).size(), 170u);
  EXPECT_EQ(testsupport::WriteSystemSection(s, 97).size(), 166u);
  EXPECT_EQ(testsupport::WriteSystemSection(s, 98).size(), 174u);
  EXPECT_EQ(Serialize(SystemState()).size(), 542u);
}

// Of 40000 characters 32766 come back. The cursor ending exactly at the last byte shows that the
// stored length and the bytes written agree; otherwise the fields after the text would be read
// from the wrong place.
TEST_F(SystemStateTest, OverlongTextsAreCutToTheirLengthField) {
  SystemState state;
  state.system_text_1 = std::string(40000, 'x');
  SystemState back;
  cursor.Attach(Serialize(state));
  engine::SaveImageTextForm() = {138, true};
  ASSERT_TRUE(back.ReadSaveSection(cursor));
  EXPECT_EQ(back.system_text_1, std::string(32766, 'x'));
  EXPECT_EQ(cursor.position, cursor.size());
}

// Reads a full section, writes the record out again and compares the two. The fixture values that
// a read deliberately does not take over are changed first to what the live record holds.
TEST_F(SystemStateTest, LatestVersionRoundTripsByteForByte) {
  SystemSection s = testsupport::DistinctSystemSection();
  SystemState state;
  state.speed_factor = 0.5f;
  state.frame_skip = 1;
  ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138));
  EXPECT_EQ(cursor.position, cursor.size());
  // The live speed factor and frame-skip setting stay.
  EXPECT_EQ(state.speed_factor, 0.5f);
  EXPECT_EQ(state.frame_skip, 1);
  s.speed = 0.5f;
  s.frame_skip = 1;
  // The section stores three ids; the record has five entries, so it writes 11, 12, 13, -1, -1 and
  // the expected section must be lengthened to match.
  s.party_ids.resize(5, -1);  // the live list of five is never shrunk
  const std::vector<uint8_t> written = Serialize(state);
  const std::vector<uint8_t> expected = Bytes(testsupport::WriteSystemSection(s, 138));
  // Stops the test on unequal lengths, so the loop below cannot index past the end of the expected
  // bytes.
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "offset " << i;
  // The read sets the cursor once, and at this version it expands no text.
  EXPECT_EQ(cursor_calls, std::vector<int>{0});
  EXPECT_TRUE(expanded.empty());
}

// The copy a save makes of the live record takes the speed factor and frame-skip setting (which
// a read keeps from the running game), so that the save writes the live ones.
TEST_F(SystemStateTest, TheSavesCopyWritesTheLiveSpeedAndFrameSkip) {
  SystemState live;
  live.speed_factor = 0.25f;
  live.frame_skip = 2;
  live.play_time = 77;
  SystemState copy;
  engine::CopySystemState(live, copy);
  EXPECT_EQ(copy.speed_factor, 0.25f);
  EXPECT_EQ(copy.frame_skip, 2);
  EXPECT_EQ(copy.play_time, 77);
  // Comparing the whole sections also covers the fields that are not checked one by one above.
  EXPECT_EQ(Serialize(copy), Serialize(live));
}

TEST_F(SystemStateTest, FieldsReadBackFieldByField) {
  const SystemSection s = testsupport::DistinctSystemSection();
  SystemState state;
  ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138));
  EXPECT_EQ(state.reserved_byte_1, 7);
  EXPECT_EQ(state.play_time, s.play_time);
  EXPECT_EQ(state.current_music, 4);
  EXPECT_EQ(state.window_settings, s.windows);
  // The stored tone values are flat: 0 to 2 are the current tone, 3 to 5 the target and 6 to 8 the
  // start, so index 7 is the second part of the start.
  EXPECT_EQ(state.tone.current[0], s.tone[0]);
  EXPECT_EQ(state.tone.target[2], s.tone[5]);
  EXPECT_EQ(state.tone.start[1], s.tone[7]);
  EXPECT_EQ(state.tone.remaining, 17);
  EXPECT_EQ(state.flash.total, 12);
  EXPECT_EQ(state.choice_byte, -3);
  EXPECT_EQ(state.message_window_size[1], 123);
  EXPECT_EQ(state.string_input_size[0], 77);
  EXPECT_EQ(state.party_names, s.party_names);
  EXPECT_EQ(state.party_ids, (std::vector<int32_t>{11, 12, 13, -1, -1}));  // never shrunk
  EXPECT_EQ(state.keys.confirm_key, 130);
  EXPECT_EQ(state.keys.confirm_pad, 64);
  EXPECT_EQ(state.keys.cancel_key, 131);
  EXPECT_EQ(state.keys.sub_pad, 256);
  EXPECT_EQ(state.system_text_3, "three");
  EXPECT_EQ(state.system_text_4, "four");
  EXPECT_EQ(state.system_text_5, "five");
  // The 24 effect values lie in four groups of six: targets and remaining counts of layer 0, then
  // of layer 1, then starts and totals of layer 0, then of layer 1. Within a group the color count
  // is at 4 and the blur count at 5, so the blur total of layer 1 is 18 + 5 = 23.
  EXPECT_EQ(state.effect_layers[0].target_hue, s.effect_parameters[0]);
  EXPECT_EQ(state.effect_layers[0].target_blur, s.effect_parameters[3]);
  EXPECT_EQ(state.effect_layers[0].color_remaining, s.effect_parameters[4]);
  EXPECT_EQ(state.effect_layers[1].blur_remaining, s.effect_parameters[11]);
  EXPECT_EQ(state.effect_layers[0].start_hue, s.effect_parameters[12]);
  EXPECT_EQ(state.effect_layers[1].color_total, s.effect_parameters[22]);
  EXPECT_EQ(state.effect_layers[1].blur_total, s.effect_parameters[23]);
  EXPECT_EQ(state.choice_offsets[1], s.choice_offsets[1]);
  EXPECT_EQ(state.extra_text, "extra");
  EXPECT_EQ(state.font_faces, s.font_faces);
  EXPECT_EQ(GetSystemLanguage(), kSystemLanguageJapanese);
}

// A field that the section's version does not store must keep the default of a new record, such as
// 20 for the transition value. This is why each version is read into a fresh record.
TEST_F(SystemStateTest, VersionGates) {
  const SystemSection s = testsupport::DistinctSystemSection();
  for (int version : {96, 97, 100, 125, 137, 138}) {
    SCOPED_TRACE(version);
    expanded.clear();
    // The list lives as long as the fixture, so it is emptied for each version; the count checked
    // below must be that of this read alone.
    cursor_calls.clear();
    SystemState state;
    ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, version), version));
    EXPECT_EQ(cursor.position, cursor.size());
    EXPECT_EQ(state.choice_byte, s.choice_byte);
    EXPECT_EQ(state.pixel_shift, s.pixel_shift);
    EXPECT_EQ(state.text_box_value, version >= 98 ? s.text_box : 0);
    EXPECT_EQ(state.transition_value, version >= 100 ? s.transition_value : 20);
    EXPECT_EQ(state.party_names.size(), version >= 100 ? 3u : 0u);
    EXPECT_EQ(state.keys.cancel_pad, version >= 101 ? s.keys[3] : 32);
    EXPECT_EQ(state.player_value, version >= 102 ? s.player_value : 2);
    EXPECT_EQ(state.sound_text_2, version >= 108 ? s.sound_text2 : "");
    EXPECT_EQ(cursor_calls.size(), version >= 109 ? 1u : 0u);
    // Old saves have their file and text control codes expanded.
    EXPECT_EQ(state.panorama_file, version >= 125 ? s.panorama_file : version >= 109 ? "<" + s.panorama_file + ">" : "");
    EXPECT_EQ(state.system_text_5, version >= 125 ? s.text5 : version >= 119 ? "<" + s.text5 + ">" : "");
    EXPECT_EQ(state.text_spacing, version >= 126 ? s.text_spacing : 10);
    EXPECT_EQ(state.input_bytes[1], version >= 136 ? s.input_bytes[1] : 1);
    EXPECT_EQ(state.effect_active, version >= 137 ? 1 : 0);
    EXPECT_EQ(state.effect_modes[1], version >= 137 ? s.effect_modes[1] : 0);
    EXPECT_EQ(state.tile_draw_value, version >= 138 ? s.tile_draw : 0);
    EXPECT_EQ(state.extra_text, version >= 138 ? "extra" : "");
  }
}

// A save older than version 125 has the control codes of its panorama and fog files and of system
// texts 3 to 5 expanded on reading; the party names, system texts 1 and 2 and the sound texts are
// taken as stored, whatever the version.
TEST_F(SystemStateTest, OldSavesExpandOnlyTheMapFilesAndTheLaterSystemTexts) {
  const SystemSection s = testsupport::DistinctSystemSection();
  struct Row {
    const char* name;
    int from;            // the first version that stores it
    bool expands_before_125;
    std::string SystemSection::*stored;
    // Pointers to members let one loop compare each stored text with the field it is read into.
    std::string SystemState::*read;
  };
  const Row rows[] = {
      {"system text 1", 103, false, &SystemSection::text1, &SystemState::system_text_1},
      {"system text 2", 103, false, &SystemSection::text2, &SystemState::system_text_2},
      {"sound text 1", 108, false, &SystemSection::sound_text1, &SystemState::sound_text_1},
      {"sound text 2", 108, false, &SystemSection::sound_text2, &SystemState::sound_text_2},
      {"panorama file", 109, true, &SystemSection::panorama_file, &SystemState::panorama_file},
      {"fog file", 109, true, &SystemSection::fog_file, &SystemState::fog_file},
      {"system text 3", 119, true, &SystemSection::text3, &SystemState::system_text_3},
      {"system text 4", 119, true, &SystemSection::text4, &SystemState::system_text_4},
      {"system text 5", 119, true, &SystemSection::text5, &SystemState::system_text_5},
  };
  // At 109 the map files are stored but system texts 3 to 5 are not; at 121 all are stored and the
  // marked ones expanded; at 125 all are taken as stored.
  for (int version : {109, 121, 125}) {
    SystemState state;
    ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, version), version)) << version;
    for (const Row& row : rows) {
      const std::string& stored = s.*row.stored;
      // For system text 5, stored as "five", this gives an empty text at 109, "<five>" at 121 and
      // "five" at 125.
      const std::string want = version < row.from                            ? std::string()
                               : version < 125 && row.expands_before_125 ? "<" + stored + ">"
                                                                          : stored;
      EXPECT_EQ(state.*row.read, want) << row.name << " at version " << version;
    }
    EXPECT_EQ(state.party_names[0], s.party_names[0]) << version;
  }
}

// The last ten entries of a list count as spare. With 30 music entries, id 20 is the first spare
// one and 19 the last ordinary one; with 12 sound entries these are 2 and 1. Both sides of each
// boundary are checked.
TEST_F(SystemStateTest, MusicIdsAmongTheSpareEntriesAreStoredAsMinusThree) {
  engine::SystemDatabase().SetDataCount(1, 30);
  engine::SystemDatabase().SetDataCount(2, 12);
  SystemState state;
  state.current_music = 20;  // 30 - 10
  state.current_sound = 1;
  std::vector<uint8_t> bytes = Serialize(state);
  int32_t music = 0, sound = 0;
  // The music id starts at byte 10 of the section and the sound id at byte 14. They are copied out
  // because neither offset is a multiple of 4, so reading them through an int pointer could be
  // misaligned.
  std::memcpy(&music, bytes.data() + 10, 4);
  std::memcpy(&sound, bytes.data() + 14, 4);
  EXPECT_EQ(music, -3);
  EXPECT_EQ(sound, 1);
  state.current_music = 19;
  state.current_sound = 2;
  bytes = Serialize(state);
  std::memcpy(&music, bytes.data() + 10, 4);
  std::memcpy(&sound, bytes.data() + 14, 4);
  EXPECT_EQ(music, 19);
  EXPECT_EQ(sound, -3);
}

TEST_F(SystemStateTest, LanguageOverrideSetsTheLanguage) {
  SystemSection s = testsupport::DistinctSystemSection();
  for (auto [stored, expected] : {std::pair{5, 1}, {1, 1}, {0, 0}, {-7, 0}}) {
    // Starts from the opposite language, so the expected one can only come from the read. Stored
    // values above 0 select language 1; 0 and -7 select language 0.
    SetSystemLanguage(1 - expected);
    s.language = stored;
    SystemState state;
    ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138));
    EXPECT_EQ(GetSystemLanguage(), expected) << stored;
  }
  SetSystemLanguage(kSystemLanguageEnglish);
  // Only -1 means no override, unlike other negative values: the language in force before the read
  // stays.
  s.language = -1;
  SystemState state;
  ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138));
  EXPECT_EQ(GetSystemLanguage(), kSystemLanguageEnglish);
}

TEST_F(SystemStateTest, CodePageTextsAreConverted) {
  SystemSection s = testsupport::DistinctSystemSection();
  s.text1 = "\x82\xA0";        // Shift-JIS
  // The second byte of this character is also the ASCII letter A, so the text comes out right only
  // if both bytes are converted as a pair.
  s.party_names = {"\x83\x41"};
  SystemState state;
  ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138, false));
  EXPECT_EQ(state.system_text_1, "あ");
  EXPECT_EQ(state.party_names[0], "ア");
}

// Cuts the section at every length from 0 to one byte short of whole. Each read must both return
// false and mark the cursor as overrun, wherever in a field the cut falls.
TEST_F(SystemStateTest, TruncatedSectionsFailAtEveryLength) {
  const std::string full = testsupport::WriteSystemSection(testsupport::DistinctSystemSection(), 138);
  for (size_t length = 0; length < full.size(); ++length) {
    SystemState state;
    EXPECT_FALSE(Read(state, full.substr(0, length), 138)) << length;
    EXPECT_TRUE(cursor.overrun) << length;
  }
}

TEST_F(SystemStateTest, HugeListCountsAreRefusedBeforeSizing) {
  // Each list holds one empty entry (a count and a text of 4 + 1 bytes, or one int32), so the
  // offsets of the counts follow from the fields before them.
  SystemSection s = testsupport::DistinctSystemSection();
  s.party_names.assign(1, std::string());
  s.party_ids.assign(1, 0);
  s.font_faces.assign(1, std::string());
  const std::string section = testsupport::WriteSystemSection(s, 138);
  // A version 99 section ends where the fields new in version 100 begin; nine bytes of those come
  // before the count of party names.
  const size_t names_at = testsupport::WriteSystemSection(s, 99).size() + 4 + 4 + 1;
  // The ids follow the names' 4-byte count and one empty text of 5 bytes. The font faces end the
  // section, so their count lies 4 + 5 = 9 bytes before its end.
  const std::pair<const char*, size_t> cases[] = {
      {"party names", names_at},
      {"party ids", names_at + 4 + 5},
      {"font faces", section.size() - 9},
  };
  for (const auto& [name, at] : cases) {
    // 0x40000000 entries of 4 bytes make exactly 2 to the power of 32, which wraps to 0 in 32-bit
    // arithmetic, and 0xFFFFFFFF is -1 when taken as signed. A check that multiplies or compares
    // carelessly would let them through.
    for (uint32_t count : {0x40000000u, 0xFFFFFFFFu}) {
      std::string bytes = section;
      // Overwrites the count in place, lowest byte first, leaving the rest of the section as it
      // was.
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
      SystemState state;
      EXPECT_FALSE(Read(state, bytes, 138)) << name << " " << count;
      EXPECT_TRUE(cursor.overrun) << name;
      EXPECT_LE(state.party_names.size(), 2u) << name;
      // A new record already has five ids and five font faces, so a limit of 5 means that the
      // refused count did not enlarge the list.
      EXPECT_LE(state.party_ids.size(), 5u) << name;
      EXPECT_LE(state.font_faces.size(), 5u) << name;
    }
  }
}

// A read replaces entries from the front and leaves those beyond the stored count: one stored name
// turns a, b, c into x, b, c.
TEST_F(SystemStateTest, ShorterListsLeaveExtraLiveEntries) {
  SystemSection s = testsupport::DistinctSystemSection();
  s.party_ids = {7};
  s.party_names = {"x"};
  SystemState state;
  state.party_names = {"a", "b", "c"};
  ASSERT_TRUE(Read(state, testsupport::WriteSystemSection(s, 138), 138));
  EXPECT_EQ(state.party_ids, (std::vector<int32_t>{7, -1, -1, -1, -1}));
  EXPECT_EQ(state.party_names, (std::vector<std::string>{"x", "b", "c"}));
}

}  // namespace system_state_test
