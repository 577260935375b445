#pragma once
// Writers of the database files of a fixture game (".dat" contents and ".project" type
// definitions) and of the variable database's section of a save image, from the description
// of the formats.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct DbEntryContent {
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;  // UTF-8; stored in the file's code page
};

// How a type block starts: the item count alone; -1 (or another marker from -1 down) and the
// item count; -2 (or below), the name mode and the item count.
enum class DbBlockForm { kItemCountOnly, kMarker, kMarkerAndNameMode };

struct DbTypeBlockContent {
  DbBlockForm form = DbBlockForm::kMarkerAndNameMode;
  int32_t marker = -2;
  int32_t name_mode = 0;
  std::vector<int32_t> kinds;
  std::vector<DbEntryContent> entries;
};

struct DbDatContent {
  std::vector<DbTypeBlockContent> types;
  uint8_t format = 0xC2;
  uint8_t end = 0xC2;
  int code_page = 65001;  // 65001: UTF-8 ('U' at byte 6)
  bool scrambled = false;
  uint8_t seeds[3] = {0x4D, 0x1E, 0xA3};  // bytes 0, 3, 9
  std::optional<int32_t> type_count;      // stored in place of the real count
  std::string trailing;                   // bytes after the end byte
};

std::string WriteDatabaseDat(const DbDatContent& content);

struct DbTypeDefinition {
  std::string name;
  std::vector<std::string> item_names;
  std::vector<std::string> data_names;
  std::string note;
  std::vector<uint8_t> item_settings;
  std::vector<std::string> item_texts;
  std::vector<std::vector<std::string>> item_text_lists;
  std::vector<std::vector<int32_t>> item_number_lists;
  std::vector<int32_t> item_defaults;
};

// with_settings false: the form of projects beside a 0xC0 ".dat" file.
std::string WriteDatabaseProject(const std::vector<DbTypeDefinition>& types, bool with_settings = true,
                                 int code_page = 65001);

// The variable database's save section: the mark 0x6F, the type count and the blocks in the
// save form (always -2 and the name mode). Texts are written in code_page.
std::string WriteDatabaseSaveSection(const std::vector<DbTypeBlockContent>& types, int code_page = 65001);

}  // namespace testsupport
