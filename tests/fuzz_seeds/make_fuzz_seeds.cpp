// Writes the starting corpus of every fuzz target: valid files made by the test writers, each
// led by the bytes with which the target picks its reader and modes, so that short runs reach
// past the first header checks.
//
//   make_fuzz_seeds <folder> fuzz_<name>...
// Makes <folder>/fuzz_<name>/ for each target named; a target without seeds is an error.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_encode.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/download_exchange.h"
#include "tests/support/font_file_writer.h"
#include "tests/support/game_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/map_writer.h"
#include "tests/support/picture_section_writer.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/mpeg_writer.h"
#include "tests/support/save_image_writer.h"
#include "tests/support/save_section_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/sfnt_table_writer.h"
#include "tests/support/system_state_writer.h"
#include "tests/support/tile_set_writer.h"
#include "tests/support/wave_writer.h"

namespace fuzz_seeds {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

std::string Bytes(const testsupport::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string Byte(int value) { return std::string(1, char(value)); }

// Text of noise, words and repeats, for the coders.
testsupport::Bytes Sample(size_t size, uint32_t seed) {
  testsupport::Bytes data(size);
  uint32_t state = seed;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = (i / 300) % 3 == 2 ? uint8_t(state >> 16) : uint8_t("the quiet harbour\n"[(state >> 16) % 18]);
  }
  return data;
}

// Base64 without padding, as the archive's text blocks store it.
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(bytes[i + k]) : 0u);
    for (size_t k = 0; k <= n; ++k) out += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

std::string Base64Block(const std::string& data) {
  return Base64(testsupport::Le32(uint32_t(data.size()))) + Base64(data);
}

testsupport::CommandContent Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
  testsupport::CommandContent command;
  command.arguments = std::move(arguments);
  command.strings = std::move(strings);
  return command;
}

testsupport::CommonEventContent CommonEvent(const std::string& name, int extensions) {
  testsupport::CommonEventContent event;
  event.name = name;
  event.extensions = extensions;
  event.commands = {Command({101, 1}, {"こんにちは"}), Command({0})};
  event.text_list = {"a", "b"};
  event.number_list = {1, 2, 3};
  event.extension3_text = "three";
  return event;
}

testsupport::MapContent Map(int code_page, bool scrambled) {
  testsupport::MapContent map;
  map.code_page = code_page;
  map.scrambled = scrambled;
  map.width = 4;
  map.height = 3;
  map.cells.assign(3 * 4 * 3, 7);
  testsupport::MapEventContent event;
  event.id = 0;
  event.name = "村人";
  event.pages[0].graphic_file = "CharaChip/people.png";
  event.pages[0].route.steps = {{1, {}, std::nullopt}, {44, {2, 3}, "a"}};
  event.pages[0].commands = {Command({101, 0}, {"Hello"}), Command({0})};
  map.events.push_back(event);
  testsupport::MapEventContent no_pages;  // keeps its default page
  no_pages.id = 1;
  no_pages.pages.clear();
  no_pages.stored_page_count = 0;
  map.events.push_back(no_pages);
  return map;
}

Seeds GameDat() {
  Seeds seeds;
  testsupport::GameDatContent content = testsupport::DefaultGameDat();
  seeds.push_back({"utf8.dat", testsupport::WriteGameDat(content)});
  content.scrambled = true;
  seeds.push_back({"scrambled.dat", testsupport::WriteGameDat(content)});
  content.code_page = 932;
  seeds.push_back({"scrambled_932.dat", testsupport::WriteGameDat(content)});
  return seeds;
}

Seeds CheckDataFile() {
  Seeds seeds;
  const std::string body = testsupport::WriteGameDat(testsupport::DefaultGameDat());
  const uint8_t keys[3] = {0x35, 0x9A, 0xC7};
  for (int passes = 0; passes < 4; ++passes) {
    std::string bytes = body;
    if (passes == 3) testsupport::ScrambleRegion(bytes, 10, bytes.size(), keys);
    seeds.push_back({"passes" + std::to_string(passes),
                     std::string(reinterpret_cast<const char*>(keys), 3) + Byte(passes) + Byte(10) + bytes});
  }
  return seeds;
}

Seeds MapData() {
  return {{"utf8.mps", testsupport::WriteMap(Map(65001, false))},
          {"scrambled_932.mps", testsupport::WriteMap(Map(932, true))}};
}

Seeds CommonEvents() {
  testsupport::CommonEventFileContent file;
  for (int extensions = 0; extensions <= 4; ++extensions) {
    file.events.push_back(CommonEvent("event " + std::to_string(extensions), extensions));
  }
  Seeds seeds = {{"common_event.dat", Byte(0) + testsupport::WriteCommonEventFile(file)}};
  file.scrambled = true;
  file.code_page = 932;
  seeds.push_back({"common_event_932.dat", Byte(0) + testsupport::WriteCommonEventFile(file)});
  seeds.push_back({"file.common", Byte(1) + testsupport::WriteCommonFile(file.events, 65001)});
  seeds.push_back({"file_932.common", Byte(1) + testsupport::WriteCommonFile(file.events, 932)});
  for (int version = 1; version <= 4; ++version) {
    testsupport::TileSetFileContent tiles;
    tiles.version = version;
    tiles.sets = {testsupport::NumberedTileSet(version, "基本"), testsupport::NumberedTileSet(version, "two")};
    tiles.scrambled = version % 2 == 0;
    seeds.push_back({"tile_sets_v" + std::to_string(version), Byte(2) + testsupport::WriteTileSetFile(tiles)});
  }
  return seeds;
}

Seeds Database() {
  testsupport::DbTypeBlockContent block;
  block.kinds = {1000, 1001, 2000};
  block.entries = {{{1, 2}, {"名前"}}, {{3, 4}, {"note"}}};
  testsupport::DbTypeBlockContent plain = block;
  plain.form = testsupport::DbBlockForm::kItemCountOnly;
  // The save section is the mark, the type count, then the blocks the first reader takes.
  const std::string section = testsupport::WriteDatabaseSaveSection({block, plain});
  testsupport::DbTypeDefinition type;
  type.name = "Monsters";
  type.item_names = {"HP", "MP", "Name"};
  type.data_names = {"Slime", "Bat"};
  type.note = "a note";
  type.item_settings = {0, 1, 2};
  type.item_texts = {"", "", "text"};
  type.item_text_lists = {{}, {"a", "b"}, {}};
  type.item_number_lists = {{}, {1, 2}, {}};
  type.item_defaults = {10, 0, 0};
  // A project file is the type count, then the definitions the second reader takes.
  const std::string project = testsupport::WriteDatabaseProject({type, type});
  const std::string short_project = testsupport::WriteDatabaseProject({type}, false);
  return {{"type_blocks", Byte(3) + section.substr(5)},
          {"types", Byte(1) + project.substr(4)},
          {"types_c0", Byte(13) + short_project.substr(4)},
          {"csv", Byte(2) + "1,名前,2,note\n3,\"a, b\",4,\"say \"\"hi\"\"\"\n5,x,6,y\n"}};
}

// Start states and lists in the grammar of the plain-against-prepared check: 37 bytes of
// variables, then one opcode byte and its operand bytes per command.
Seeds PreparedDifferential() {
  std::string start;
  for (int k = 0; k < 37; ++k) start += Byte(k * 7 % 21);
  const std::vector<std::pair<std::string, std::vector<int>>> lists = {
      // counted loop { V += 3; branch V > 4 { V2 = 1 } else { V2 = 2 } }, continue and break
      {"loops_branches", {5, 3, 0, 0, 7, 0, 8, 1, 0, 1, 9, 0, 2, 0, 0, 9, 1, 0, 2, 0, 3, 8, 7, 4}},
      // jump forward over a label, a comment run, debug texts
      {"labels_comments", {10, 1, 0, 8, 3, 1, 0, 9, 1, 11, 11, 11, 13, 0, 13, 1, 6, 0, 7, 4}},
      // database writes and reads of both databases, into variables and self variables
      {"database", {12, 4, 0, 0, 12, 5, 2, 3, 12, 2, 1, 8, 12, 3, 9, 11, 0, 11, 1, 1, 8}},
      // a branch of three conditions with cases and an else
      {"conditions", {1, 2, 3, 1, 0, 5, 2, 16, 7, 4, 24, 2, 1, 0, 0, 3, 0, 2, 2, 2, 0, 0, 24, 9, 1, 24, 3}},
  };
  Seeds seeds;
  for (const auto& [name, program] : lists) {
    std::string bytes = start;
    for (const int b : program) bytes += Byte(b);
    seeds.push_back({name, bytes});
  }
  return seeds;
}

// Command lists of every flow form, each run in several interpreter modes.
Seeds EventCommands() {
  using testsupport::CommandListBuilder;
  std::vector<std::pair<std::string, CommandListBuilder>> lists;
  {
    CommandListBuilder b;
    b.Loop(3).Variable(2000001, 2, 0, 0x10C).If(2000001, 1, 4).Break().EndIf().EndLoop();
    b.Jump("end").Set(2000002, 5).Label("end").Message("hi").Choices(0x23, {"a", "b"});
    b.Case(2).Set(2000003, 1).Case(3).EndIf();
    lists.push_back({"flow", b});
  }
  {
    CommandListBuilder b;
    b.EndlessLoop().Variable(2000001, 1, 0, 0x10C).Command(176).EndLoop();
    lists.push_back({"endless", b});
  }
  {
    CommandListBuilder b;
    b.Command(112, {1, 3000000}, {"abc"}).Case(1).Command(173, {-1, 0}).EndIf().Command(211, {600100}).Wait(2);
    b.Variable(3000001, 0, 3000000, 0).Command(121, {1100000000, 0, 0, 0xC, 1, 2, 3});
    lists.push_back({"strings_erase_reserve", b});
  }
  {
    CommandListBuilder b;
    b.Command(210010, {0, 1, 2}).Command(250001, {0, 5}).Command(111003, {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3});
    b.Command(121, {2, 1, 4}).Command(121, {1, 3, 2}).Command(250100, {0, 5, 0, 1}).Command(250101, {0, 2, 1, 2});
    lists.push_back({"prepared", b});
  }
  {
    CommandListBuilder b;
    b.Command(124, {2000001, 0x3100, 15, 0}).Command(124, {2000002, 0x112020, 3, 4}).Command(124, {2000003, 0x1005, -2, 11});
    b.Command(125, {0x20000019, 40, 50}).Command(126, {0x101}).Command(126, {0x10000100, -1});
    b.Command(140, {0x02000020, 6, 0, 0, 80, 120, 9}, {"SE/a.ogg"}).Command(150, {0x03011300, 10, 10, 2, 3, 1, 200,
        40, 50, 150, 45, 0, 1 << 25, 7, 5, 250, -5, 100});
    b.Command(150, {0x01000002, 6, 8, 4, 0, 5}).Command(151, {0x01FFFFFF, 10, 200, 100, 0}).Command(162);
    b.Variable(9000137, 20, 0, 0xC).Variable(9000104, 1000, 0, 0xC);
    lists.push_back({"system_input_media", b});
  }
  Seeds seeds;
  for (const auto& [name, builder] : lists) {
    testsupport::ByteWriter out;
    testsupport::WriteCommandList(out, builder.Build(), 65001);
    for (const int mode : {0, 1, 2, 9, 17, 34}) {
      seeds.push_back({name + "_" + std::to_string(mode), Byte(mode) + out.bytes()});
    }
  }
  return seeds;
}

// Texts for the string operation's text operations: every operation over line breaks of both
// kinds, UTF-8, a control sequence and search texts that occur, overlap and are absent; the
// file forms with a byte-order mark and in code page 932.
Seeds StringOperations() {
  const std::string colour = std::string("\x01\x03\x0C\x05", 4);
  const std::string sep(1, '\0');
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"lines", "first\r\nsecond\nthird" + sep + "\n" + sep + "|"},
      {"characters", "\xE3\x81\x82" + colour + "b\xE3\x81\x84" + sep + "a" + colour + sep + "x"},
      {"replace", "abababa" + sep + "aba" + sep + "aabaa"},
      {"absent", "plain text" + sep + "zzz" + sep + ""},
      {"number", "12ab" + sep + "12" + sep + "34"},
  };
  Seeds seeds;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (int operation = 0; operation < 11; ++operation) {
      seeds.push_back({texts[i].first + "_" + std::to_string(operation), Byte(operation) + Byte(static_cast<int>(i % 2) * 4) + texts[i].second});
    }
  }
  seeds.push_back({"file_mark", Byte(2) + Byte(1) + "x" + sep + "\xEF\xBB\xBFline\r\nnext" + sep + "y"});
  seeds.push_back({"file_code_page", Byte(4) + Byte(3 | 8) + "x" + sep + "\x93\xFA\x96\x7B\x0D\x0A" + sep + "y"});
  // A source that names itself 600 times, with a data name's reference that gives its expansion
  // a second pass: without a bound the two passes would make some 2.4 GB of it.
  std::string self_naming;
  for (int i = 0; i < 600; ++i) self_naming += "\\s[2]波あ";
  seeds.push_back({"self_naming", Byte(0) + Byte(0) + "x" + sep + self_naming + "\\udb[0:0]" + sep});
  return seeds;
}

Seeds VariableStoreSave() {
  testsupport::VariableStoreSection section;
  section.random_state = 12345;
  section.self_variables = {{{1, 2, 3}, {4}}, {}};
  section.sets = {{1, 2, 3}, {-4}};
  section.strings = {"文字列", "", "text"};
  section.common_values = {{7, 8}};
  section.common_texts = {{"c"}};
  Seeds seeds = {{"version138_utf8", Byte(2) + testsupport::WriteVariableStoreSection(section)}};
  section.int16_text_lengths = true;
  seeds.push_back({"version110_utf8", Byte(3) + testsupport::WriteVariableStoreSection(section)});
  section.code_page = 932;
  seeds.push_back({"version110_932", Byte(1) + testsupport::WriteVariableStoreSection(section)});
  return seeds;
}

// The first byte picks the version (bits 0-2: 99, 104, 105, 114, 115, 119, 137, 138) and, with
// bit 3, texts in the game's code page.
Seeds MapStateSave() {
  testsupport::MapSectionContent section;
  section.map_id = 3;
  section.scroll_x = 128;
  section.width = 3;
  section.height = 2;
  section.cells = {0, 1, 2, 3, 4, 5, 100000, 100000, 200001, 3199999, 3300000, 99999,
                   100000, 100000, 100000, 100000, 100000, 100000};
  section.base_tile_image = "base.png";
  section.auto_tile_images = std::vector<std::string>(31, "auto.png");
  section.flags = std::vector<int32_t>(40, 0x20F);
  testsupport::CharacterRecordContent event;
  event.id = 2;
  event.grid_x = 5;
  event.grid_y = 3;
  event.graphic = "walkerT.png";
  event.route.steps = {{1, {2, 3}, std::nullopt}, {9, {}, std::string("text")}};
  event.spare_values = {1, 2};
  event.overlays = {"a.png", "", "c.png"};
  event.shift_x = 7;
  testsupport::CharacterRecordContent far = event;
  far.id = 9;
  far.grid_x = -2147483647;
  section.events = {event, far};
  section.reserved = {4, 5};
  Seeds seeds;
  const int32_t versions[8] = {99, 104, 105, 114, 115, 119, 137, 138};
  for (int i = 0; i < 8; ++i) {
    seeds.push_back({"version" + std::to_string(versions[i]), Byte(i) + testsupport::WriteMapSection(section, versions[i])});
  }
  testsupport::MapSectionContent no_layers = section;
  no_layers.cells.clear();
  seeds.push_back({"no_layers", Byte(7) + testsupport::WriteMapSection(no_layers, 138)});
  section.code_page = 932;
  section.base_tile_image = "基本.png";
  seeds.push_back({"version138_932", Byte(15) + testsupport::WriteMapSection(section, 138)});
  // The player section (first byte with 0x10): follower counts 0, 5 and 9, at 137 and 138.
  testsupport::PlayerSectionContent party;
  party.player = event;
  party.player.id = -2;
  party.lockstep = 1;
  party.trail = std::vector<int32_t>(100, 6);
  party.pixel_trail = {{3, -2}, {0, 7}};
  for (int count : {0, 5, 9}) {
    party.followers.assign(static_cast<size_t>(count), event);
    for (int version_index : {6, 7}) {
      seeds.push_back({"player" + std::to_string(count) + "_" + std::to_string(versions[version_index]),
                       Byte(0x10 | version_index) + testsupport::WritePlayerSection(party, versions[version_index])});
    }
  }
  return seeds;
}

// Whole save images of the game the target names "Fuzz": scrambled and plain, with and without
// variables, with an old version's system section, and one with a replay record.
Seeds SaveImage() {
  testsupport::SaveImageContent image;
  image.title = "Fuzz";
  image.system = testsupport::WriteSystemSection(testsupport::DistinctSystemSection(), 138);
  testsupport::VariableStoreSection variables;
  variables.random_state = 99;
  variables.sets = {{1, 2, 3}};
  variables.strings = {"text"};
  image.variables = testsupport::WriteVariableStoreSection(variables);
  image.database = testsupport::WriteDatabaseSaveSection({});
  Seeds seeds = {{"scrambled", testsupport::WriteSaveImage(image)}};
  image.seeds[0] = image.seeds[1] = image.seeds[2] = 0;
  seeds.push_back({"plain", testsupport::WriteSaveImage(image)});
  image.replay = std::string("\x01\x02\x00\x00\x00\xFA\x01\x00\x00\x00\x05\x11", 12);
  seeds.push_back({"replay", testsupport::WriteSaveImage(image)});
  image.version = 110;
  image.system = testsupport::WriteSystemSection(testsupport::DistinctSystemSection(), 110);
  variables.int16_text_lengths = true;
  image.variables = testsupport::WriteVariableStoreSection(variables);
  seeds.push_back({"version110", testsupport::WriteSaveImage(image)});
  return seeds;
}

Seeds ArchiveCodec() {
  Seeds seeds;
  for (size_t size : {size_t(0), size_t(1), size_t(700), size_t(9000)}) {
    const testsupport::Bytes data = Sample(size, uint32_t(size));
    const std::string tag = std::to_string(size);
    seeds.push_back({"lz_" + tag, Byte(0) + Bytes(testsupport::EncodeArchiveLz(data))});
    seeds.push_back({"huffman_" + tag, Byte(1) + Bytes(testsupport::EncodeArchiveHuffman(data))});
    seeds.push_back({"base64_" + tag, Byte(2) + Base64Block(Bytes(data))});
  }
  // Codes far longer than a table look-up: Fibonacci weights over a balanced zero subtree.
  testsupport::HuffmanWeights weights{};
  for (uint32_t i = 0, a = 1, b = 1; i < 24; ++i, b += a, a = b - a) weights[100 + i] = uint16_t(a);
  seeds.push_back({"huffman_long_codes", Byte(1) + Bytes(testsupport::EncodeArchiveHuffman(Sample(3000, 5), weights))});
  return seeds;
}

Seeds ArchiveOpen() {
  const std::vector<testsupport::ArchiveTreeFile> files = {
      {"BasicData/Game.dat", Sample(2000, 1)}, {"Map/Map01.mps", Sample(9000, 2)},
      {"Map/Sub/empty.bin", {}},              {"Picture/", {}}};
  Seeds seeds;
  for (testsupport::ArchiveWriteOptions options : testsupport::EveryArchiveForm()) {
    seeds.push_back({testsupport::ArchiveFormName(options), Bytes(testsupport::WriteArchive(files, options))});
    options.name_format = 932;
    seeds.push_back({testsupport::ArchiveFormName(options) + "_932", Bytes(testsupport::WriteArchive(files, options))});
  }
  return seeds;
}

Seeds FilePath() {
  Seeds seeds;
  const std::u16string paths[] = {u"Data\\Map\\Map01.mps", u"..\\..\\etc/passwd", u"/game/x/Save/Save01.sav",
                                  u"C:\\game\\x\\Picture\\日本語.png", u"Data\\*.dat?a.da*"};
  int index = 0;
  for (const std::u16string& path : paths) {
    std::string bytes = Byte(20 + index) + Byte(index);
    bytes.append(reinterpret_cast<const char*>(path.data()), path.size() * 2);
    seeds.push_back({"path" + std::to_string(index++), bytes});
  }
  return seeds;
}

// Links laid into the game folder (name index, target index) and a name to check: the ways
// out that games have used, and names that stay inside.
Seeds ConfinedFolder() {
  struct Seed {
    const char* name;
    std::string links;  // pairs of bytes
    std::string checked;
  };
  const Seed list[] = {
      {"case_link", std::string("\x00\x02", 2), "linka/secret.txt"},       // LinkA -> ../outside
      {"root_link", std::string("\x02\x01", 2), "linkb/etc/os-release"},   // LINKB -> /
      {"parent_link", std::string("\x00\x00", 2), "LINKA/outside/secret.txt"},
      {"inside_link", std::string("\x01\x03\x03\x05", 4), "linka/file.txt"},
      {"chain", std::string("\x00\x02\x02\x07", 4), "LinkB/secret.txt"},
      {"deep", std::string("\x04\x0B", 2), "Deep/X/LinkD/X/y.txt"},
      {"plain", std::string(), "Inside/file.txt"},
      {"overlong", std::string(), "\xC0\xAE\xC0\xAE\xC0\xAFoutside\xC0\xAFsecret.txt"},
  };
  Seeds seeds;
  for (const Seed& seed : list) {
    seeds.push_back({seed.name, Byte(int(seed.links.size() / 2)) + seed.links + seed.checked});
  }
  return seeds;
}

Seeds ImageReaders() {
  using namespace testsupport;
  Seeds seeds;
  // The first byte picks a reader (twice its index; odd: the header only), or the whole load
  // chain from 18 on.
  std::string rows;
  for (int y = 0; y < 4; ++y) rows += std::string(1, '\0') + std::string(12, char(y * 40));
  const std::string png = BuildPng(4, 4, 8, 2, rows);
  std::string bmp_data;
  for (int i = 0; i < 4 * 4; ++i) bmp_data += std::string("\x10\x80\xF0", 3);
  const std::string bmp = BuildBmp(4, 4, 24, 0, {}, bmp_data);
  TgaLayout tga_layout;
  tga_layout.width = 2;
  tga_layout.height = 2;
  const std::string tga = BuildTga(tga_layout, {}, std::string(12, '\x55'));
  DdsLayout dds_layout;
  const std::string dds = BuildDds(dds_layout, std::string(8, '\x33'));
  const std::string bgra = "BGRA" + Le32(0x08080808u) + Le32(2) + Le32(2) + std::string(16, '\x7F');
  seeds.push_back({"bmp", Byte(0) + bmp});
  seeds.push_back({"png_direct", Byte(4) + png});
  seeds.push_back({"png_library", Byte(6) + png});
  seeds.push_back({"tga", Byte(8) + tga});
  seeds.push_back({"dds", Byte(10) + dds});
  seeds.push_back({"bgra", Byte(14) + bgra});
  // TIFF from our writer: grey with premultiplied alpha in PackBits strips, and a picture
  // whose 65,535 samples per pixel ask for a 172 GB strip.
  TiffLayout tiff_layout;
  tiff_layout.width = 4;
  tiff_layout.height = 4;
  tiff_layout.samples_per_pixel = 2;
  tiff_layout.extra_samples = 1;
  tiff_layout.extra_sample_kind = 1;
  tiff_layout.compression = 32773;
  tiff_layout.rows_per_strip = 3;
  std::string grey;
  for (int i = 0; i < 16; ++i) grey += {char(i * 16), char(255 - i)};
  seeds.push_back({"tiff_writer", Byte(12) + BuildTiff(tiff_layout, {EncodePackBits(grey.substr(0, 24)),
                                                                     EncodePackBits(grey.substr(24))})});
  TiffLayout many_samples;
  many_samples.width = 1620;
  many_samples.height = 1620;
  many_samples.samples_per_pixel = 65535;
  many_samples.extra_samples = 65534;
  many_samples.compression = 32773;
  seeds.push_back({"tiff_65535_samples", Byte(12) + BuildTiff(many_samples, {EncodePackBits(std::string(256, '\x40'))})});
  seeds.push_back({"chain_png", Byte(18) + png});
  seeds.push_back({"chain_bmp", Byte(18) + bmp});
  if (HasTool("convert")) {
    bool ok = false;
    const std::string jpeg = RunTool("convert -size 16x8 gradient:red-blue jpeg:- 2>/dev/null", &ok);
    if (ok && !jpeg.empty()) {
      seeds.push_back({"jpeg", Byte(2) + jpeg});
      seeds.push_back({"chain_jpeg", Byte(18) + jpeg});
    }
    const std::string tiff = RunTool("convert -size 8x8 gradient:white-black tiff:- 2>/dev/null", &ok);
    if (ok && !tiff.empty()) seeds.push_back({"tiff", Byte(12) + tiff});
  }
  return seeds;
}

// The text targets choose their formats by index into 932, 936, 949, 950, 1200, 1201, 1252,
// 32764, 32765, 32766, 32767, 65001.
constexpr int kUtf8Index = 11, kUtf16Index = 4, kShiftJisIndex = 0;

Seeds Print() {
  const char* const formats[] = {"%s: frame %d took %5.2f%% (%08x)", "%-10S|%+.3e|%#o|%c", "%*.*s %I64d %lld %hu",
                                 "%g %G %a %.0f %#.3g", "%n%5%%[x] %p"};
  Seeds seeds;
  int index = 0;
  for (const char* format : formats) {
    const int output = index % 2 ? kUtf16Index : kUtf8Index;
    seeds.push_back({"format" + std::to_string(index++),
                     Byte(output | kUtf8Index << 4) + Byte(248) + format + Byte(0) + "text"});
  }
  return seeds;
}

Seeds Scan() {
  return {{"numbers", Byte(kUtf8Index) + "%d %i %x %o %u %f %lf" + Byte(0) + "-42 0x1F ff 17 9 1.5e3 -2.25"},
          {"texts", Byte(kUtf8Index) + "%s %3c %2s %[a-z] %[^,],%*d %S" + Byte(0) + "word abc 日本 xyz rest,7 wide"},
          {"shift_jis", Byte(kShiftJisIndex) + "%s %d" + Byte(0) + testsupport::ToCodePage("日本語 12", 932)}};
}

Seeds CharCode() {
  Seeds seeds;
  const std::string text = "Aé日本語テキスト😀 end";
  const std::pair<int, int> pairs[] = {{11, 0}, {11, 1}, {11, 3}, {11, 4}, {11, 5}, {11, 10}, {0, 11}, {1, 0}};
  const int pages[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32765, 32766, 32767, 65001};
  int index = 0;
  for (auto [from, to] : pairs) {
    std::string source = text;
    if (pages[from] == 932 || pages[from] == 936) source = testsupport::ToCodePage("A日本語テキスト end", pages[from]);
    seeds.push_back({"pair" + std::to_string(index), Byte(from) + Byte(to) + Byte(index % 2) + Byte(40) + source});
    ++index;
  }
  return seeds;
}

// Graph loads: six layout bytes (the divided-graph counts and sizes, and the alpha flag), then an
// image: 8-bit RGBA, RGB, grey, palette with transparency, 16-bit and a top-down BMP.
std::string FilteredRows(int width, int height, int bytes_per_pixel) {
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(char(y % 5));  // every filter type
    for (int x = 0; x < width * bytes_per_pixel; ++x) rows.push_back(char(x * 7 + y * 13));
  }
  return rows;
}

Seeds GraphLoad() {
  using testsupport::BuildPng;
  const std::string palette("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
  std::string bmp_data;
  for (int i = 0; i < 12 * 8; ++i) bmp_data += std::string{char(i), char(i * 3), char(i * 5)};
  const std::pair<std::string, std::string> images[] = {
      {std::string("\x08\x04\x02\x08\x08\x00", 6), BuildPng(32, 16, 8, 6, FilteredRows(32, 16, 4))},
      {std::string("\x04\x02\x02\x10\x08\x01", 6), BuildPng(32, 16, 8, 2, FilteredRows(32, 16, 3))},
      {std::string("\x03\x03\x01\x05\x05\x00", 6), BuildPng(16, 5, 8, 0, FilteredRows(16, 5, 1))},
      {std::string("\x02\x02\x01\x04\x04\x01", 6),
       BuildPng(8, 4, 2, 3, FilteredRows(2, 4, 1), palette, std::string("\x00\x80", 2))},
      {std::string("\x01\x01\x01\x06\x06\x00", 6), BuildPng(6, 6, 16, 6, FilteredRows(6, 6, 8))},
      {std::string("\x06\x03\x02\x04\x04\x00", 6), testsupport::BuildBmp(12, -8, 24, 0, "", bmp_data)},
  };
  Seeds seeds;
  int index = 0;
  for (const auto& [layout, image] : images) seeds.push_back({"seed_" + std::to_string(index++), layout + image});
  return seeds;
}

// Sounds: WAVE images of every stored form the wave writer knows, and loop texts in each encoding
// the loop parser reads.
std::vector<uint8_t> SampleBytes(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i * 37 + 11);
  return out;
}

// ADPCM files of both forms: stereo and mono, standard and one-pair coefficient tables, a cut
// last block, a block larger than a conversion piece, and a "bext" chunk ahead of the format.
Seeds Adpcm() {
  using testsupport::MakeAdpcmWaveImage;
  Seeds seeds;
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 251 % 7);
  testsupport::AdpcmWaveLayout layout;
  seeds.push_back({"ima_stereo.wav", MakeAdpcmWaveImage(layout, data)});
  layout.channels = 1, layout.block_align = 256, layout.chunk_before_format = "bext";
  seeds.push_back({"ima_mono_bext.wav", MakeAdpcmWaveImage(layout, std::vector<uint8_t>(data.begin(), data.begin() + 700))});
  layout = {};
  layout.tag = 0x02;
  seeds.push_back({"ms_stereo.wav", MakeAdpcmWaveImage(layout, data)});
  layout.channels = 1, layout.block_align = 2600, layout.coefficients = {256, 0};
  seeds.push_back({"ms_mono_big_block.wav", MakeAdpcmWaveImage(layout, data)});
  return seeds;
}

// Small Ogg Theora movies made by ffmpeg: even and odd sizes, with and without sound.
Seeds Theora() {
  Seeds seeds;
  const struct {
    const char* name;
    const char* input;
  } movies[] = {
      {"even_16x16.ogv", "testsrc2=size=16x16:rate=10:duration=0.5"},
      {"odd_18x14.ogv", "testsrc2=size=18x14:rate=10:duration=0.5"},
  };
  for (const auto& m : movies) {
    bool ok = false;
    const std::string bytes = testsupport::RunTool(std::string("ffmpeg -nostdin -loglevel error -f lavfi -i ") + m.input +
                                          " -c:v libtheora -g 3 -f ogg - 2>/dev/null",
                                      &ok);
    if (ok && !bytes.empty()) seeds.push_back({m.name, bytes});
  }
  bool ok = false;
  const std::string with_sound = testsupport::RunTool(
      "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=16x16:rate=10:duration=0.4 -f lavfi -i "
      "sine=duration=0.4 -c:v libtheora -c:a libvorbis -f ogg - 2>/dev/null",
      &ok);
  if (ok && !with_sound.empty()) seeds.push_back({"with_sound.ogv", with_sound});
  return seeds;
}

// Small movies of the container and codec kinds the source reader takes, made by ffmpeg: H.264
// with AAC in MP4, MPEG-4 in AVI, and one Theora movie for the first decoder of the open order.
Seeds MovieFile() {
  Seeds seeds;
  const struct {
    const char* name;
    const char* options;
  } movies[] = {
      {"h264_aac.mp4",
       "-f lavfi -i testsrc2=size=16x16:rate=10:duration=0.4 -f lavfi -i sine=duration=0.4 -c:v libx264 "
       "-pix_fmt yuv420p -g 3 -c:a aac -f mp4 -movflags frag_keyframe+empty_moov"},
      {"mpeg4.avi", "-f lavfi -i testsrc2=size=18x14:rate=10:duration=0.4 -c:v mpeg4 -g 3 -f avi"},
      {"theora.ogv", "-f lavfi -i testsrc2=size=16x16:rate=10:duration=0.4 -c:v libtheora -g 3 -f ogg"},
  };
  for (const auto& m : movies) {
    bool ok = false;
    const std::string bytes =
        testsupport::RunTool(std::string("ffmpeg -nostdin -loglevel error ") + m.options + " - 2>/dev/null", &ok);
    if (ok && !bytes.empty()) seeds.push_back({m.name, bytes});
  }
  return seeds;
}

// Sound files for the graph decoding: an MPEG audio stream of the writer, and short FLAC, WMA,
// AAC and MPEG layer II files made by ffmpeg.
Seeds GraphDecoder() {
  Seeds seeds;
  testsupport::MpegStreamLayout layout;
  // Layer II, 128 kbit/s at 44.1 kHz, stereo; then Layer III frames.
  layout.runs = {{{0xFF, 0xFD, 0x94, 0x00}, 12}, {{0xFF, 0xFB, 0x90, 0x00}, 12}};
  layout.id3v2_body = 20;
  seeds.push_back({"writer.mp2", testsupport::MakeMpegStream(layout)});
  const struct {
    const char* name;
    const char* options;
  } sounds[] = {
      {"tone.flac", "-c:a flac -f flac"},
      {"tone.wma", "-c:a wmav2 -b:a 64k -f asf"},
      {"tone.m4a", "-c:a aac -b:a 64k -f mp4 -movflags frag_keyframe+empty_moov"},
      {"tone.mp2", "-c:a mp2 -b:a 128k -f mp2"},
  };
  for (const auto& m : sounds) {
    bool ok = false;
    const std::string bytes = testsupport::RunTool(
        std::string("ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=0.3:sample_rate=22050 ") + m.options +
            " - 2>/dev/null",
        &ok);
    if (ok && !bytes.empty()) seeds.push_back({m.name, bytes});
  }
  return seeds;
}

Seeds Sound() {
  using testsupport::MakeWaveImage;
  Seeds seeds;
  testsupport::WaveLayout layout;
  seeds.push_back({"pcm16_stereo.wav", MakeWaveImage(layout, SampleBytes(400))});
  layout.channels = 1, layout.bits = 8, layout.rate = 22050;
  seeds.push_back({"pcm8_mono.wav", MakeWaveImage(layout, SampleBytes(301))});
  layout = {};
  layout.bits = 24, layout.extensible = true, layout.rate = 48000;
  seeds.push_back({"pcm24_extensible.wav", MakeWaveImage(layout, SampleBytes(600))});
  layout = {};
  layout.is_float = true, layout.bits = 32, layout.channels = 1;
  seeds.push_back({"float_mono.wav", MakeWaveImage(layout, SampleBytes(400))});
  layout = {};
  layout.channels = 4, layout.loop_first = 10, layout.loop_last = 40, layout.chunk_before_data = true;
  seeds.push_back({"quad_loop.wav", MakeWaveImage(layout, SampleBytes(800))});
  layout = {};
  layout.claimed_data_size = 1 << 20;
  seeds.push_back({"short_data.wav", MakeWaveImage(layout, SampleBytes(64))});
  layout = {};
  layout.rf64 = true, layout.loop_first = 5, layout.loop_last = 60, layout.sampler_size = 85;
  seeds.push_back({"rf64_loop.wav", MakeWaveImage(layout, SampleBytes(400))});
  layout = {};
  layout.format_size = 18, layout.loop_first = 1, layout.loop_last = 9, layout.sampler_before_data = true;
  seeds.push_back({"sampler_first.wav", MakeWaveImage(layout, SampleBytes(200))});
  // ADPCM data of both forms; the second block of the Microsoft one is cut.
  testsupport::AdpcmWaveLayout adpcm;
  std::vector<uint8_t> adpcm_data(1024 + 300, 3);
  seeds.push_back({"ima_stereo.wav", testsupport::MakeAdpcmWaveImage(adpcm, adpcm_data)});
  adpcm.tag = 0x02, adpcm.channels = 1, adpcm.block_align = 1024;
  seeds.push_back({"ms_mono_cut.wav", testsupport::MakeAdpcmWaveImage(adpcm, adpcm_data)});
  // MPEG streams of silent frames: tags at both ends, a lower-rate frame before the music.
  testsupport::MpegStreamLayout mpeg;
  mpeg.runs = {{{0xFF, 0xFB, 0x90, 0x44}, 12}};
  mpeg.id3v2_body = 40, mpeg.id3v1 = true;
  seeds.push_back({"tagged.mp3", testsupport::MakeMpegStream(mpeg)});
  mpeg = {};
  mpeg.runs = {{{0xFF, 0xF3, 0x80, 0x44}, 1}, {{0xFF, 0xFB, 0x92, 0xC4}, 8}};
  mpeg.id3v2_body = 5, mpeg.id3v2_footer = true;
  seeds.push_back({"rates.mp3", testsupport::MakeMpegStream(mpeg)});
  const std::string text = "LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n";
  seeds.push_back({"loop_utf8.txt", "\xEF\xBB\xBF" + text});
  seeds.push_back({"loop_utf16le.txt", testsupport::Utf16WithMark(text, false)});
  seeds.push_back({"loop_utf16be.txt", testsupport::Utf16WithMark("LOOPSTART=5\nLOOPEND=9\n", true)});
  seeds.push_back({"loop_shift_jis.txt", "\x83\x4C\x83\x8B " + text});
  return seeds;
}

// Graph filters: every filter mode with typical arguments in place, into another graph and onto
// the back screen, every blend kind, and clipped rectangles (the layout is fuzz_graph_filter's:
// flags, graph sizes, mode, rectangle, ratio, then typed arguments).
struct FilterSeed {
  std::string bytes;
  void Byte(int v) { bytes.push_back(static_cast<char>(v)); }
  // A value: int16 form, or a handle of the run.
  void Value(int v) {
    Byte(1);
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Handle(int index) {
    Byte(4);
    Byte(index);
  }
  void Extreme(int index) {
    Byte(3);
    Byte(index);
  }
};

// Argument kinds: an int, a handle of the run, or a real.
struct FilterArg {
  int kind;  // 0 int, 1 handle, 2 real
  double value;
};

FilterSeed MakeFilterSeed(int flags, int sw, int sh, int dw, int dh, int mode, const int rect[6], int ratio,
          const std::vector<FilterArg>& args) {
  FilterSeed s;
  s.Byte(flags);
  s.Byte(sw - 1);
  s.Byte(sh - 1);
  s.Byte(dw - 1);
  s.Byte(dh - 1);
  s.Byte(flags * 7 + mode);
  s.Value(mode);
  for (int i = 0; i < 6; ++i) s.Value(rect[i]);
  s.Value(ratio);
  s.Byte(static_cast<int>(args.size()));
  for (const FilterArg& a : args) {
    if (a.kind == 2) {
      s.Byte(1);
      uint64_t bits;
      std::memcpy(&bits, &a.value, sizeof(bits));
      for (int i = 0; i < 8; ++i) s.Byte(static_cast<int>((bits >> (8 * i)) & 0xFF));
    } else {
      s.Byte(0);
      if (a.kind == 1) s.Handle(static_cast<int>(a.value));
      else s.Value(static_cast<int>(a.value));
    }
  }
  return s;
}

Seeds GraphFilter() {
  const std::vector<std::vector<FilterArg>> mode_args = {
      {{0, -40}, {0, 90}},                                  // 0 mono
      {{0, 8}, {0, 150}},                                   // 1 Gauss
      {{0, 3}},                                             // 2 down-scale
      {{0, 2}, {0, 100}, {0, 1}, {0, 0x00FF00}, {0, 200}},  // 3 bright clip
      {{0, 30}, {0, 220}},                                  // 4 bright scale
      {{0, 0}, {0, 90}, {0, 40}, {0, -20}},                 // 5 HSB
      {},                                                   // 6 invert
      {{0, 10}, {0, 240}, {0, 120}, {0, 0}, {0, 255}},      // 7 level
      {{0, 128}, {0, 0xFFFFFF}, {0, 255}, {0, 0}, {0, 255}},  // 8 two colour
      {{1, 3}, {0, 1}},                                     // 9 gradient map
      {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 9}, {0, 8}, {0, 7}, {0, 6}},  // 10 replacement
      {}, {},                                               // 11, 12
      {}, {{1, 3}}, {}, {{1, 3}},                           // 13 to 16 YUV
      {{0, 20}, {0, 20}}, {{0, 20}, {0, 20}},               // 17, 18 scaling
      {{1, 1}, {2, 0.5}, {2, 1.5}, {2, 2.0}, {2, 0.25}, {0, 0x808080}, {2, 1.0}},  // 19
      {{2, 1.0}, {2, 0.5}, {2, 0.5}, {2, 1.0}, {2, 0.0}, {2, 0.1}, {2, 0.0}, {2, 0.0}},  // 20
  };
  Seeds seeds;
  auto write = [&](const FilterSeed& s) { seeds.push_back({"seed_" + std::to_string(seeds.size()), s.bytes}); };
  const int whole[6] = {0, 0, 16, 12, 0, 0};
  const int clipped[6] = {-5, 3, 40, 9, -2, 4};
  for (int mode = 0; mode <= 28; ++mode) {
    const std::vector<FilterArg>& args = mode_args[mode <= 20 ? mode : mode - 18];
    write(MakeFilterSeed(0, 16, 12, 16, 12, mode, whole, 0, args));
    write(MakeFilterSeed(2, 16, 12, 20, 10, mode, clipped, 0, args));
  }
  write(MakeFilterSeed(1 | 4, 16, 12, 16, 12, 5, whole, 0, mode_args[5]));
  write(MakeFilterSeed(2 | 4, 16, 12, 16, 12, 1, clipped, 0, mode_args[1]));
  // YUV with alpha from the right half: the rectangle is the left half.
  const int left_half[6] = {0, 0, 8, 12, 0, 0};
  write(MakeFilterSeed(2, 16, 12, 16, 12, 16, left_half, 0, {{1, 3}}));
  for (int kind = 0; kind <= 33; ++kind)
    write(MakeFilterSeed(3, 16, 12, 16, 12, kind, whole, 180, {{0, 4}, {0, 1}, {0, 6}, {0, 3}}));
  return seeds;
}

// Font data files: an option byte, then files from the font file writer (every version and bit
// format, compressed and plain glyphs, kerning, supplementary codes, the built-in file).
Seeds FontLoad() {
  using testsupport::FontFileContents;
  std::vector<std::pair<uint8_t, FontFileContents>> contents_list;
  contents_list.push_back({0, testsupport::BuiltInFontFileContents()});
  int n = 0;
  for (int version : {0, 1}) {
    for (int bit_format : {0, 1, 2}) {
      FontFileContents contents = testsupport::BuiltInFontFileContents();
      contents.version = version;
      contents.bit_format = bit_format;
      contents.max_width = 12;
      contents.cell_height = 14;
      const std::vector<std::string> rows = {"..#5#..", ".#...#.", "#a...3#", "#######"};
      for (uint32_t code : {0x41u, 0x42u, 0x3042u, 0x20000u}) {
        testsupport::FontFileGlyph g = testsupport::MakeFontFileGlyph(code, bit_format, rows, 1, -2, 8);
        g.compressed = (code & 1) != 0;
        contents.glyphs.push_back(g);
      }
      contents.glyphs.push_back({0x20, false, 0, 0, 5, 0, 0, 0, {}, {}});
      if (version == 1) contents.kerning = {{0x41, 0x42, -1}, {0x42, 0x41, 2}};
      contents_list.push_back({uint8_t((n % 6) | (n % 2 == 0 ? 8 : 0)), contents});
      ++n;
    }
  }
  Seeds seeds;
  for (const auto& [option, contents] : contents_list)
    seeds.push_back({"seed_" + std::to_string(seeds.size()), Byte(option) + Bytes(testsupport::WriteFontFile(contents))});
  return seeds;
}

// The font tables: a picking byte (0 'kern', 1 'OS/2', 2 'hhea'), then the table.
Seeds SfntTables() {
  Seeds seeds;
  const std::vector<testsupport::KernPairFields> pairs = {
      {36, 57, -131}, {36, 58, -80}, {0xFFFF, 0, 32767}, {1, 0xFFFF, -32768}, {57, 36, -100}};
  seeds.push_back({"seed_kern0", Byte(0) + testsupport::WriteKernTable(0, {{1, pairs}, {0, pairs}, {1, {}}})});
  seeds.push_back({"seed_kern1", Byte(0) + testsupport::WriteKernTable(1, {{0, pairs}, {0x8000, pairs}})});
  for (uint16_t version : {0, 1, 4, 5}) {
    testsupport::Os2Fields os2;
    os2.version = version;
    os2.win_ascent = 1901;
    os2.win_descent = 483;
    seeds.push_back({"seed_os2_" + std::to_string(version), Byte(1) + testsupport::WriteOs2Table(os2)});
  }
  testsupport::HheaFields hhea;
  hhea.ascender = 1802;
  hhea.descender = -246;
  hhea.advance_width_max = 2048;
  seeds.push_back({"seed_hhea", Byte(2) + testsupport::WriteHheaTable(hhea)});
  return seeds;
}

// Editing programs for a key-input field: flags, maximum, format, then steps (see the target).
Seeds KeyInputEditing() {
  auto unit = [](char16_t u) { return std::string{char(u & 0xFF), char(u >> 8)}; };
  auto type = [&](std::u16string_view text) {
    std::string out;
    for (char16_t u : text) out += Byte(0) + unit(u);
    return out;
  };
  auto with_units = [&](uint8_t op, std::u16string_view text) {
    std::string out = Byte(op) + Byte(uint8_t(text.size()));
    for (char16_t u : text) out += unit(u);
    return out;
  };
  Seeds seeds;
  seeds.push_back({"utf8_max4", Byte(0) + Byte(4) + Byte(0) + type(u"ab\u3042\U0001F600\b\x1D\x10")});
  seeds.push_back({"numbers", Byte(2) + Byte(10) + Byte(0) + type(u"-1.2.3-x\r")});
  seeds.push_back({"lines_paste", Byte(8) + Byte(40) + Byte(0) + type(u"ab\rc\x1E\x1F\x1A\x19") +
                                      with_units(1, u"x\r\ny\x01z") + Byte(3) + Byte(5)});
  seeds.push_back({"sjis_set_select", Byte(16) + Byte(6) + Byte(1) + with_units(2, u"\u3042a\u3044b") +
                                          Byte(4) + Byte(1) + Byte(3) + type(u"\x03\x18\x16\x1B")});
  seeds.push_back({"single_double", Byte(1) + Byte(255) + Byte(0) + type(u"a\u3042") + Byte(5) + Byte(0) +
                                        type(u"\xD83D\xDE00\xD83D")});
  return seeds;
}

// Typed texts with every code form, references, cut forms and coded sequences of both forms;
// texts that name variables which name each other, codes without "]" and database texts.
Seeds TextExpansion() {
  const std::string text =
      "<C>\\c[2]\\f[20]\\font[7]\\font[-13]\\m[9]\\E\\N\\-[3]\\r[base,ruby]\\<\\>\\sp[5]\\.\\!\\^"
      "\\space[-1]<L><R>\\i[3]\\iS[4]\\img[a.png]\\imgS[b]\\mx[-4]\\my[4]\\ax[1]\\ay[2]\\A+\\A-"
      "\\cE[-1]\\cS[5]\\wE[2]\\isize[50]\\bx[8]\\f+[2]\\sh+\\sh-\\pic[1]\r\\q\\\\";
  const std::string references =
      "\\v[1]\\v3[2]\\s[0]\\self[1]\\cself[6]\\sys[0]\\sysS[1]\\udb[0]\\cdb[0:0]\\sdb[0:0:0]\\v[\\v[1]]";
  // Values after the text, each behind a byte 0xFF: string variables 0 to 3, common event 0's
  // text slots 5 and 6, system strings 20 and 26, the user database's text items of data 0
  // and 1; a value's first byte below 21 repeats the rest 2^byte times.
  const std::string next = "\xff";
  const std::string self_naming = Byte(0) + "\\s[1]" + next + "a" + next + Byte(8) + "\\s[1]\\cself[5]b" + next +
                                  next + next + Byte(20) + "c";
  std::string unclosed = Byte(0);
  for (int i = 0; i < 300; ++i) unclosed += "\\s[";
  unclosed += next + Byte(12) + "\\s[" + next + "]";
  const std::string database = Byte(0) + "\\udb[0:0]\\udb[0:0:0]\\sysS[20]" + next + next + next + next + next + next +
                               next + Byte(16) + "x" + next + next + "\\udb[0:1:1]\\v[1]" + next + Byte(4) + "\\udb[0:0:0]";
  return {{"display", Byte(0) + text},
          {"references", Byte(1) + references},
          {"message", Byte(2) + "@12\n" + text + references},
          {"cut", Byte(0) + "\\c[12\\udb[1:2" + std::string("\x01\x09\\v[1]")},
          {"coded", Byte(0) + std::string("\x01\x06\x02\x0e\x0e\x10\x01\\E\x01\x02\x01")},
          {"self_naming", self_naming},
          {"unclosed", unclosed},
          {"database", database}};
}

// Texts of the older two-byte form and of the current form.
Seeds TextEscapes() {
  return {{"stored", std::string("A\x01\x02\x0e\x0f\x10\x01" "B\x01\x1f\x0e\x0e\x11\x01\x14\x01")},
          {"current", std::string("\x01\x02\x14T\x01\x05\x16\x0e\x0e\x11\x01\x02\x01\x01\x02\x10")}};
}
// The first byte picks the version (bits 0-2: 104, 105, 114, 117, 118, 129, 135, 138) and, with
// bit 3, texts in the game's code page.
Seeds PictureListSave() {
  testsupport::PictureSectionContent section;
  testsupport::PictureRecordContent image;
  image.number = -100000;
  image.text = "Picture/a.png";
  image.basics = {10, 20, 4, 2, 3, 255, 4, 30, 60, 150, 50, 3600};
  image.corner_mode = 1;
  image.corners = {0, 10, 0, 10, 0, 0, 10, 10};
  image.animation = {1, 8, 3, 3, 2, 4};
  image.filters = {{0, 400, 10, 20, 0}, {2, 16, 0, 0, 0}, {5, 10, 200, 0, 255}, {}};
  image.last = {1, -1, 1, 2, 20, 3, 30};
  testsupport::PictureRecordContent text = image;
  text.number = 5;
  text.text_picture = 1;
  text.text = "\x01\x05\x10text";
  text.filters.clear();
  testsupport::PictureRecordContent shape = image;
  shape.number = 2147483647;
  shape.size_given = 1;
  shape.text = "<GRADX-999-000>";
  shape.shape = {4, 999000, 1};
  section.records = {image, text, shape};
  Seeds seeds;
  const int32_t versions[8] = {104, 105, 114, 117, 118, 129, 135, 138};
  for (int i = 0; i < 8; ++i) {
    seeds.push_back({"version" + std::to_string(versions[i]), Byte(i) + testsupport::WritePictureSection(section, versions[i])});
  }
  section.code_page = 932;
  section.records[0].text = "絵.png";
  seeds.push_back({"version138_932", Byte(15) + testsupport::WritePictureSection(section, 138)});
  return seeds;
}

// Coded texts for the text box: every layout code with its parameters, ruby, icons, an image
// name, line breaks; cut sequences and a font slot byte above 127.
Seeds TextBoxMeasure() {
  const std::string codes = std::string("<\x01\x02\x14>ab\x01\x06\x02\x0e\x0e\x0f\x01" "cd\n") +
                            "\x01\x05\x03\x0e\x36\x01" "\xe6\xbc\xa2\x01\x02\x09\xe6\xbc\xa2,\xe3\x81\x8b]" +
                            "\x01\x05\x16\x0e\x0e\x0f\x01\x05\x1f\x0e\x0e\x0f" "\x01\x03\x07\x7c" +
                            "\x01\x04\x11\x17\x01\x01\x04\x11\xc8\x01" "\x01\x04\x12\x1e\x2a" +
                            "\x01\x05\x18\x64\x4e\x01\x01\x05\x1e\x64\x4e\x01\x01\x05\x27\x64\x4e\x01" +
                            "\x01\x02\x20xyz\x01\x02\x0b\x01\x02\x0e\x01\x02\x0f\x01\x02\x10" +
                            "\x01\x02\x17pic.png]\x01\x02\x28 \x01\x05\x23\x0e\x10\x01 e\n\n";
  return {{"layout", Byte(0) + codes},
          {"choices", Byte(1) + "yes\nno\n\nmaybe\n"},
          {"scaled", Byte(6) + codes},
          {"cut", Byte(0) + "ab\x01\x06\x02\x0e"},
          {"ruby_without_comma", Byte(0) + std::string("\x01\x02\x09") + "abc"}};
}

// Downloads a server may answer: whole, without a length, longer or shorter than announced,
// refused, cut off, as text for a variable, posted, and with unsafe names and targets.
Seeds Downloader() {
  testsupport::DownloadExchange whole;
  whole.url = "http://127.0.0.1/data/pic.png";
  whole.target = "Data/";
  whole.content_length = "10";
  whole.chunks = {"01234", "56789"};
  testsupport::DownloadExchange no_length = whole;
  no_length.content_length.clear();
  testsupport::DownloadExchange longer = whole;
  longer.content_length = "4";
  testsupport::DownloadExchange shorter = whole;
  shorter.content_length = "2147483647";
  testsupport::DownloadExchange missing = whole;
  missing.status = 404;
  testsupport::DownloadExchange refused = whole;
  refused.ending = 2;
  testsupport::DownloadExchange cut = whole;
  cut.ending = 1;
  testsupport::DownloadExchange text = whole;
  text.switches = 1 | 2 | 8;
  text.url = "https://127.0.0.1/cgi/run.cgi?a=1";
  text.chunks = {std::string("\x82\xa0\0tail", 7)};
  text.content_length = "7";
  testsupport::DownloadExchange posted = whole;
  posted.switches = 4 | 2;
  posted.url = "http://127.0.0.1/site/";
  posted.target = "Save/sub/";
  testsupport::DownloadExchange unsafe = whole;
  unsafe.url = "http://127.0.0.1/a\\..";
  unsafe.target = "../out";
  return {{"whole", testsupport::WriteDownloadExchange(whole)},
          {"no_length", testsupport::WriteDownloadExchange(no_length)},
          {"longer", testsupport::WriteDownloadExchange(longer)},
          {"shorter", testsupport::WriteDownloadExchange(shorter)},
          {"missing", testsupport::WriteDownloadExchange(missing)},
          {"refused", testsupport::WriteDownloadExchange(refused)},
          {"cut", testsupport::WriteDownloadExchange(cut)},
          {"text", testsupport::WriteDownloadExchange(text)},
          {"posted", testsupport::WriteDownloadExchange(posted)},
          {"unsafe", testsupport::WriteDownloadExchange(unsafe)}};
}

// Standard MIDI Files: both formats, running status, tempo changes, a loop marker, sysex, SMPTE
// time and the longest number.
Seeds Smf() {
  testsupport::MidiTrackWriter conductor, melody(true);
  conductor.Tempo(0, 400000).Tempo(960, 250000).End(0);
  melody.Program(0, 0, 5).NoteOn(0, 0, 60, 90).NoteOn(480, 0, 64, 90).Controller(0, 0, 111, 0).NoteOff(480, 0, 60)
      .NoteOff(0, 0, 64).PitchBend(10, 0, 9000).Sysex(0, std::string("\x7E\x7F\x09\x01\xF7", 5)).End(0x0FFFFFFF);
  testsupport::MidiTrackWriter single;
  single.Tempo(0, 500000).NoteOn(0, 9, 36, 100).NoteOff(96, 9, 36).End(0);
  return {{"type1", testsupport::WriteMidiFile(1, 480, {conductor, melody})},
          {"type0", testsupport::WriteMidiFile(0, 96, {single})},
          {"smpte", testsupport::WriteMidiFile(0, static_cast<uint16_t>(0xE728), {single})}};
}

const std::map<std::string, std::function<Seeds()>>& Makers() {
  static const std::map<std::string, std::function<Seeds()>> makers = {
      {"fuzz_game_dat", GameDat},         {"fuzz_check_data_file", CheckDataFile},
      {"fuzz_map_data", MapData},         {"fuzz_common_events", CommonEvents},
      {"fuzz_database", Database},        {"fuzz_variable_store_save", VariableStoreSave},
      {"fuzz_archive_codec", ArchiveCodec}, {"fuzz_archive_open", ArchiveOpen},
      {"fuzz_file_path", FilePath},       {"fuzz_image_readers", ImageReaders},
      {"fuzz_confined_folder", ConfinedFolder},
      {"fuzz_print", Print},              {"fuzz_scan", Scan},
      {"fuzz_char_code", CharCode},       {"fuzz_graph_load", GraphLoad},     {"fuzz_graph_filter", GraphFilter},
      {"fuzz_sound", Sound},              {"fuzz_font_load", FontLoad},       {"fuzz_adpcm", Adpcm},
      {"fuzz_event_commands", EventCommands}, {"fuzz_string_operations", StringOperations}, {"fuzz_save_image", SaveImage},
      {"fuzz_sfnt_tables", SfntTables},   {"fuzz_key_input_editing", KeyInputEditing},
      {"fuzz_prepared_differential", PreparedDifferential},
      {"fuzz_map_state_save", MapStateSave},  {"fuzz_picture_list_save", PictureListSave},
      {"fuzz_text_expansion", TextExpansion}, {"fuzz_text_escapes", TextEscapes},
      {"fuzz_text_box_measure", TextBoxMeasure},
      {"fuzz_downloader", Downloader},    {"fuzz_smf", Smf}, {"fuzz_theora", Theora},
      {"fuzz_movie_file", MovieFile}, {"fuzz_graph_decoder", GraphDecoder},
  };
  return makers;
}

}  // namespace fuzz_seeds

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder> fuzz_<name>...\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string target = argv[i];
    const auto maker = fuzz_seeds::Makers().find(target);
    if (maker == fuzz_seeds::Makers().end()) {
      std::fprintf(stderr, "make_fuzz_seeds: no seeds for %s\n", target.c_str());
      ++failures;
      continue;
    }
    const std::filesystem::path folder = root / target;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : maker->second()) {
      std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
