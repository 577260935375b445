/*
 * Checks the translation of SDL scancodes into DirectInput key codes on the US and Japanese
 * layouts, and the table that pairs Windows virtual keys with those same codes. Chosen keys are
 * compared with literal codes first, then the whole SDL range is swept for US keys that collide.
 * The last two tests tie the pair table to the translation, by requiring its codes to be reachable
 * from some scancode, and fix its contents and order. A change to either table therefore usually
 * has to be matched here.
 */
#include "platform/input/scancode_table.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace scancode_table_test {

using platform_input::DirectInputKeyFromSdlScancode;
using platform_input::KeyboardLayout;

TEST(ScancodeTable, KeysTheEngineNames) {
  struct Case {
    SDL_Scancode sdl;
    int us;
    int japanese;
  };
  // Codes are decimal. A key that doubles another often has the other's code plus 128: Return is
  // 28 and keypad Enter 156. The layouts differ by position: where a US keyboard has ], code 27, a
  // Japanese one has [, so RIGHTBRACKET gives 26 there and NONUSHASH takes over 27.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 1, 1},          {SDL_SCANCODE_1, 2, 2},
      {SDL_SCANCODE_0, 11, 11},             {SDL_SCANCODE_A, 30, 30},
      {SDL_SCANCODE_RETURN, 28, 28},        {SDL_SCANCODE_SPACE, 57, 57},
      {SDL_SCANCODE_F1, 59, 59},            {SDL_SCANCODE_F12, 88, 88},
      {SDL_SCANCODE_KP_ENTER, 156, 156},    {SDL_SCANCODE_RCTRL, 157, 157},
      {SDL_SCANCODE_RALT, 184, 184},        {SDL_SCANCODE_UP, 200, 200},
      {SDL_SCANCODE_LEFT, 203, 203},        {SDL_SCANCODE_RIGHT, 205, 205},
      {SDL_SCANCODE_DOWN, 208, 208},        {SDL_SCANCODE_DELETE, 211, 211},
      {SDL_SCANCODE_INSERT, 210, 210},      {SDL_SCANCODE_PRINTSCREEN, 183, 183},
      {SDL_SCANCODE_LGUI, 219, 219},        {SDL_SCANCODE_RGUI, 220, 220},
      {SDL_SCANCODE_KP_0, 82, 82},          {SDL_SCANCODE_PAUSE, 197, 197},
      // Places where a Japanese keyboard has its own keys: ^ @ [ : half/full-width ].
      {SDL_SCANCODE_EQUALS, 13, 144},       {SDL_SCANCODE_LEFTBRACKET, 26, 145},
      {SDL_SCANCODE_RIGHTBRACKET, 27, 26},  {SDL_SCANCODE_APOSTROPHE, 40, 146},
      {SDL_SCANCODE_GRAVE, 41, 148},        {SDL_SCANCODE_NONUSHASH, 43, 27},
      {SDL_SCANCODE_SEMICOLON, 39, 39},
      // Keys only Japanese keyboards have: yen, ro, kana, convert, no-convert.
      {SDL_SCANCODE_INTERNATIONAL3, 125, 125}, {SDL_SCANCODE_INTERNATIONAL1, 115, 115},
      {SDL_SCANCODE_INTERNATIONAL2, 112, 112}, {SDL_SCANCODE_LANG3, 112, 112},
      {SDL_SCANCODE_INTERNATIONAL4, 121, 121}, {SDL_SCANCODE_INTERNATIONAL5, 123, 123},
      {SDL_SCANCODE_LANG5, 148, 148},
      {SDL_SCANCODE_UNKNOWN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectInputKeyFromSdlScancode(c.sdl, KeyboardLayout::kUs), c.us) << c.sdl;
    EXPECT_EQ(DirectInputKeyFromSdlScancode(c.sdl, KeyboardLayout::kJapanese), c.japanese) << c.sdl;
  }
  // The values just outside SDL's range on either side must give 0, the answer for no key, rather
  // than index outside a table.
  EXPECT_EQ(DirectInputKeyFromSdlScancode(-1, KeyboardLayout::kUs), 0);
  EXPECT_EQ(DirectInputKeyFromSdlScancode(SDL_NUM_SCANCODES, KeyboardLayout::kUs), 0);
}

TEST(ScancodeTable, NoTwoUsKeysShareACodeExceptTheKanaAliases) {
  // A multiset keeps repeats, so a code given by two scancodes counts 2 below. The rule is for the
  // US layout only: on the Japanese one GRAVE and LANG5 both give 148.
  std::multiset<int> codes;
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
    if (sdl == SDL_SCANCODE_NONUSHASH || sdl == SDL_SCANCODE_LANG3 || sdl == SDL_SCANCODE_LANG4) {
      continue;  // the same key under another name
    }
    int code = DirectInputKeyFromSdlScancode(sdl, KeyboardLayout::kUs);
    // 0 stands for no key and comes back for many scancodes, so it must not count as a repeat.
    if (code != 0) codes.insert(code);
  }
  for (int code : codes) EXPECT_EQ(codes.count(code), 1u) << code;
}

}  // namespace scancode_table_test

namespace scancode_table_test {

// Every keyboard code of the system's key-state table is some key's scan code, on one layout
// or the other, so the key-state path can report all of them.
TEST(ScancodeTable, EveryKeyOfTheKeyStateTableHasAScanCode) {
  std::set<int> reachable;
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
    reachable.insert(DirectInputKeyFromSdlScancode(sdl, KeyboardLayout::kUs));
    // Both layouts are needed: code 0x90, for one, comes from EQUALS on the Japanese layout, where
    // the US layout gives 13.
    reachable.insert(DirectInputKeyFromSdlScancode(sdl, KeyboardLayout::kJapanese));
  }
  std::set<int> keys, enter_keys;
  for (const platform_input::VirtualKeyPair& pair : platform_input::kVirtualKeyToKeyCode) {
    EXPECT_TRUE(reachable.count(pair.key)) << std::hex << int{pair.virtual_key} << ">" << int{pair.key};
    // A keyboard code may appear once only, while a virtual key may have several codes: 0x0D has
    // both the main Enter, 0x1C, and the keypad's, 0x9C.
    EXPECT_TRUE(keys.insert(pair.key).second) << "code " << std::hex << int{pair.key} << " twice";
    if (pair.virtual_key == 0x0D) enter_keys.insert(pair.key);
  }
  EXPECT_EQ(enter_keys, (std::set<int>{0x1C, 0x9C}));
  EXPECT_EQ(platform_input::kVirtualKeyToKeyCode[0].virtual_key, 0x41);
  // Fails if the pair count and the table's real end drift apart, or if a pair is added after F12.
  EXPECT_EQ(platform_input::kVirtualKeyToKeyCode[platform_input::kVirtualKeyPairCount - 1].key, 0x58);
}

}  // namespace scancode_table_test

namespace scancode_table_test {

// The key-state table pair by pair, in its order, as (virtual key)>(keyboard code) in hexadecimal.
TEST(ScancodeTable, TheKeyStateTableHoldsItsPairsInOrder) {
  // 41>1E is virtual key 0x41 with code 30, the one the A key has above. The pieces join into one
  // string, so each line but the last needs its closing space.
  const std::string pairs =
      "41>1E 42>30 43>2E 44>20 45>12 46>21 47>22 48>23 49>17 4A>24 4B>25 4C>26 "
      "4D>32 4E>31 4F>18 50>19 51>10 52>13 53>1F 54>14 55>16 56>2F 57>11 58>2D "
      "59>15 5A>2C 30>0B 31>02 32>03 33>04 34>05 35>06 36>07 37>08 38>09 39>0A "
      "25>CB 26>C8 27>CD 28>D0 BB>27 BA>92 DB>1A DD>1B C0>91 E2>2B BC>33 DE>90 "
      "DF>29 BD>0C DC>7D BE>34 BF>35 2E>D3 1B>01 20>39 08>0E 09>0F 0D>1C 90>45 "
      "60>52 61>4F 62>50 63>51 64>4B 65>4C 66>4D 67>47 68>48 69>49 6A>37 6B>4E "
      "6D>4A 6E>53 6F>B5 0D>9C A0>2A A1>36 A2>1D A3>9D 21>C9 22>D1 23>CF 24>C7 "
      "2D>D2 A4>38 A5>B8 91>46 5D>DD 14>3A 2C>B7 13>C5 5B>DB 5C>DC F4>94 1C>79 "
      "1D>7B F2>70 70>3B 71>3C 72>3D 73>3E 74>3F 75>40 76>41 77>42 78>43 79>44 "
      "7A>57 7B>58";
  std::string listed;
  char pair[8];
  for (const platform_input::VirtualKeyPair& p : platform_input::kVirtualKeyToKeyCode) {
    // Two padded digits on each side make five characters and the terminator, which fit the buffer
    // while both values stay within a byte.
    std::snprintf(pair, sizeof pair, "%02X>%02X", p.virtual_key, p.key);
    listed += listed.empty() ? pair : std::string(" ") + pair;
  }
  // One comparison of the joined text catches a missing, added, changed or moved pair alike.
  EXPECT_EQ(listed, pairs);
}

}  // namespace scancode_table_test
