#include "engine/shell/key_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/messages/system_language.h"
#include "engine/shell/input_state.h"

namespace key_codes_test {

using engine::InputState;
using engine::KeyName;

TEST(KeyName, NamesFromTheTable) {
  SetSystemLanguage(kSystemLanguageJapanese);
  const std::pair<int, const char*> cases[] = {
      {0, "???"},      {-5, "???"},         {212, "???"},   {255, "???"},  {13, "???"},
      {1, "ESC"},      {2, "1"},            {10, "9"},      {11, "0"},     {12, "-"},
      {16, "Q"},       {25, "P"},           {28, "Enter"},  {29, "左Ctrl"}, {38, "L"},
      {39, ";"},       {43, "\\"},          {125, "\\"},    {50, "M"},     {51, ","},
      {55, "Num *"},   {57, "SPACE"},       {59, "F1"},     {68, "F10"},   {71, "Num 7"},
      {83, "Num ."},   {87, "F11"},         {88, "F12"},    {144, "^"},    {145, "@"},
      {146, ":"},      {156, "Num Enter"},  {181, "Num /"}, {197, "Pause"}, {199, "HOME"},
      {200, "↑"},      {201, "PageUp"},     {207, "END"},   {209, "PageDown"}, {211, "DEL"},
      {184, "右Alt"},  {42, "左Shift"},      {54, "右Shift"}, {56, "左Alt"}, {157, "右Ctrl"},
      {203, "←"},      {205, "→"},          {208, "↓"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyName(code), name) << code;
}

// Every scan code against the name table's rows as they stand (ranges spelled out), in both
// languages: the catalogue's names differ in English only for the six modifiers; any code
// without a row, and every code outside 0 to 255, is "???".
TEST(KeyName, EveryScanCodeHasItsRowsNameOrNone) {
  struct Row {
    int first;
    std::vector<const char*> names;
  };
  const Row rows[] = {
      {1, {"ESC"}},
      {2, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {11, {"0", "-"}},
      {14, {"BS", "TAB"}},
      {16, {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"}},
      {26, {"[", "]", "Enter", "左Ctrl"}},
      {30, {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";"}},
      {42, {"左Shift", "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "右Shift", "Num *", "左Alt",
            "SPACE", "Caps", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "NumLock", "Scroll",
            "Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6", "Num +", "Num 1", "Num 2", "Num 3",
            "Num 0", "Num ."}},
      {87, {"F11", "F12"}},
      {125, {"\\"}},
      {144, {"^", "@", ":"}},
      {156, {"Num Enter", "右Ctrl"}},
      {181, {"Num /"}},
      {184, {"右Alt"}},
      {197, {"Pause"}},
      {199, {"HOME", "↑", "PageUp"}},
      {203, {"←"}},
      {205, {"→"}},
      {207, {"END", "↓", "PageDown"}},
      {211, {"DEL"}},
  };
  const std::map<std::string, std::string> english = {
      {"左Ctrl", "Left Ctrl"},   {"右Ctrl", "Right Ctrl"}, {"左Shift", "Left Shift"},
      {"右Shift", "Right Shift"}, {"左Alt", "Left Alt"},    {"右Alt", "Right Alt"}};
  std::map<int, std::string> table;
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.names.size(); ++i) table[row.first + static_cast<int>(i)] = row.names[i];
  }
  ASSERT_EQ(table.size(), 100u);
  for (const int language : {kSystemLanguageJapanese, kSystemLanguageEnglish}) {
    SetSystemLanguage(language);
    for (int code = -2; code <= 257; ++code) {
      const auto found = table.find(code);
      std::string want = found == table.end() ? "???" : found->second;
      if (language == kSystemLanguageEnglish && english.count(want) != 0) want = english.at(want);
      EXPECT_EQ(KeyName(code), want) << code << " in language " << language;
    }
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST(KeyName, EnglishModifierNames) {
  SetSystemLanguage(kSystemLanguageEnglish);
  const std::pair<int, const char*> cases[] = {
      {42, "Left Shift"}, {54, "Right Shift"}, {29, "Left Ctrl"}, {157, "Right Ctrl"}, {56, "Left Alt"},
      {184, "Right Alt"}, {200, "↑"},          {203, "←"},        {205, "→"},          {208, "↓"},
      {146, ":"},         {39, ";"},           {51, ","},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyName(code), name) << code;
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST(PollKeyboardKeyCode, SingleKeyAndScan) {
  InputState input;
  int32_t slot = 0;
  input.key_states[28] = 1;  // Enter
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, 128, input), 128);
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, 130, input), 0);
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, -1, input), 0);  // Enter is skipped
  input.key_states[28] = 0;
  input.key_states[200] = 1;  // Up arrow: beyond the scan
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, -1, input), 0);
  input.key_states[2] = 2;   // not exactly 1
  input.key_states[30] = 1;  // A
  input.key_states[31] = 1;  // S
  slot = 77;
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, -1, input), 130);
  EXPECT_EQ(slot, 77);  // untouched with both flags clear
}

// The scan (any code outside 100..355) reports the first held key from scan code 2 to 146, passing
// over BS, Enter, both Shifts, Space, Caps and the kana key; a key held alone outside that list or
// above 146 gives 0. Each case holds one key, then that key with A (30) held too.
TEST(PollKeyboardKeyCode, TheScanPassesOverItsSevenKeysAndStopsAt146) {
  struct Case {
    int scan;
    int alone;
  };
  const Case cases[] = {{1, 0},   {2, 102},  {14, 0},  {28, 0},   {29, 129}, {42, 0},  {54, 0},
                        {57, 0},  {58, 0},   {111, 211}, {112, 0}, {113, 213}, {146, 246}, {147, 0},
                        {156, 0}, {200, 0}};
  for (const Case& c : cases) {
    InputState input;
    int32_t slot = 0;
    input.key_states[c.scan] = 1;
    EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, -1, input), c.alone) << c.scan;
    input.key_states[30] = 1;
    const int with_a = c.alone != 0 && c.scan < 30 ? c.alone : 130;
    EXPECT_EQ(engine::PollKeyboardKeyCode(0, 0, slot, -1, input), with_a) << c.scan;
  }
}

TEST(PollKeyboardKeyCode, NewOnlyAndRemember) {
  InputState input;
  int32_t slot = 0;
  input.key_states[30] = 1;
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 1, slot, -1, input), 130);
  EXPECT_EQ(slot, 0);
  input.previous_key_states = input.key_states;  // held for a second frame
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 1, slot, -1, input), 0);
  // A held key is passed over and the scan goes on to a newly pressed one.
  input.key_states[31] = 1;
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 1, slot, -1, input), 131);
}

TEST(PollKeyboardKeyCode, SlotHoldsTheScanCode) {
  InputState input;
  input.key_states[45] = 1;
  int32_t slot = 9;
  EXPECT_EQ(engine::PollKeyboardKeyCode(1, 0, slot, -1, input), 145);
  EXPECT_EQ(slot, 45);
  input.key_states[45] = 0;
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 1, slot, -1, input), 0);
  EXPECT_EQ(slot, 0);  // nothing found clears it
  // With the remember flag the slot is cleared first, so a key it still names (pressed again since)
  // is reported all the same; without it the slot's key is passed over.
  input.key_states[45] = 1;
  slot = 45;
  EXPECT_EQ(engine::PollKeyboardKeyCode(0, 1, slot, -1, input), 0);
  slot = 45;
  EXPECT_EQ(engine::PollKeyboardKeyCode(1, 0, slot, -1, input), 145);
  EXPECT_EQ(slot, 45);
}

TEST(PollPadButtonCode, Buttons) {
  InputState input;
  int32_t slot = 0;
  input.pad_bits = (0x10u << 1) | (0x10u << 4);  // buttons 2 and 5
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, -1, input), 302);
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, 316, input), 0);
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, 300, input), 0);
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, 305, input), 305);
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, 303, input), 0);
  // Remembered: the held button is reported once; the scan stops at the first held button.
  slot = 0;
  EXPECT_EQ(engine::PollPadButtonCode(1, 0, slot, -1, input), 302);
  EXPECT_EQ(slot, 302);
  EXPECT_EQ(engine::PollPadButtonCode(1, 0, slot, -1, input), 0);
  EXPECT_EQ(slot, 302);
  // With both flags clear the slot is cleared first: the button it names is reported again.
  slot = 302;
  EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, -1, input), 302);
  EXPECT_EQ(slot, 0);
  // New-only without remember: reported again on every call.
  slot = 0;
  EXPECT_EQ(engine::PollPadButtonCode(0, 1, slot, 302, input), 302);
  EXPECT_EQ(engine::PollPadButtonCode(0, 1, slot, 302, input), 302);
  // Nothing held clears the slot.
  input.pad_bits = 0;
  slot = 302;
  EXPECT_EQ(engine::PollPadButtonCode(1, 1, slot, -1, input), 0);
  EXPECT_EQ(slot, 0);
}

}  // namespace key_codes_test
