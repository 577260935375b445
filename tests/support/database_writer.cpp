/*
 * Turns descriptions of database types into bytes in three forms: the contents file, the project
 * definitions and the save section. Each writer fills its own ByteWriter and returns the bytes.
 * The contents file and the save section share the helpers for kinds and entries, so their blocks
 * differ only in how they begin. A scrambled contents file gets a second pass over the finished
 * bytes.
 */
#include "tests/support/database_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {
namespace database_writer_detail {

// Only the number of entries is stored; an entry's numbers and then its texts follow without
// counts of their own.
void WriteEntries(ByteWriter& out, const std::vector<DbEntryContent>& entries, int code_page) {
  out.I32(static_cast<int32_t>(entries.size()));
  for (const DbEntryContent& entry : entries) {
    for (int32_t number : entry.numbers) out.I32(number);
    for (const std::string& text : entry.texts) out.Text(ToCodePage(text, code_page));
  }
}

void WriteKinds(ByteWriter& out, const std::vector<int32_t>& kinds) {
  out.I32(static_cast<int32_t>(kinds.size()));
  for (int32_t kind : kinds) out.I32(kind);
}

}  // namespace database_writer_detail

std::string WriteDatabaseDat(const DbDatContent& content) {
  using namespace database_writer_detail;
  ByteWriter out;
  // Seeds at 0, 3, 9, the sum at 2; "VexaM" at 1, 4, 5, 7, 8 marks a plain file; 'U' at 6.
  char header[10] = {0, 'V', 0, 0, 'e', 'x', 0, 'a', 'M', 0};
  if (content.scrambled) {
    header[0] = static_cast<char>(content.seeds[0]);
    header[3] = static_cast<char>(content.seeds[1]);
    header[9] = static_cast<char>(content.seeds[2]);
    header[1] = 'W';
  }
  if (content.code_page == 65001) header[6] = 'U';
  // The explicit length keeps the zero bytes; a plain file's header starts with one, so a C string
  // would end up empty.
  out.Raw(std::string(header, 10));
  out.U8(content.format);
  // An override changes only the stored count; the loop still writes every block in types.
  out.I32(content.type_count.value_or(static_cast<int32_t>(content.types.size())));
  for (const DbTypeBlockContent& block : content.types) {
    if (block.form == DbBlockForm::kItemCountOnly) {
      WriteKinds(out, block.kinds);
    } else {
      out.I32(block.marker);
      // With the default form and three kinds, the block begins -2, 0, 3; under kMarker the name
      // mode is left out.
      if (block.form == DbBlockForm::kMarkerAndNameMode) out.I32(block.name_mode);
      WriteKinds(out, block.kinds);
    }
    WriteEntries(out, block.entries, content.code_page);
  }
  out.U8(content.end);
  const size_t parsed_end = out.size();
  out.Raw(content.trailing);
  std::string bytes = out.bytes();
  if (content.scrambled) {
    // The sum must be taken before scrambling, while the bytes are still plain. It stops before
    // the trailing bytes, although the scrambling covers them too. Both start at 10, so the header
    // with its seeds stays readable.
    bytes[2] = static_cast<char>(RegionSum(bytes, 10, parsed_end));
    ScrambleRegion(bytes, 10, bytes.size(), content.seeds);
  }
  return bytes;
}

std::string WriteDatabaseProject(const std::vector<DbTypeDefinition>& types, bool with_settings,
                                 int code_page) {
  ByteWriter out;
  auto text = [&](const std::string& value) { out.Text(ToCodePage(value, code_page)); };
  out.I32(static_cast<int32_t>(types.size()));
  for (const DbTypeDefinition& type : types) {
    text(type.name);
    out.I32(static_cast<int32_t>(type.item_names.size()));
    for (const std::string& name : type.item_names) text(name);
    out.I32(static_cast<int32_t>(type.data_names.size()));
    for (const std::string& name : type.data_names) text(name);
    text(type.note);
    // Without settings a type ends at its note, with no zero counts in place of the five lists.
    if (!with_settings) continue;
    out.I32(static_cast<int32_t>(type.item_settings.size()));
    for (uint8_t value : type.item_settings) out.U8(value);
    out.I32(static_cast<int32_t>(type.item_texts.size()));
    for (const std::string& value : type.item_texts) text(value);
    out.I32(static_cast<int32_t>(type.item_text_lists.size()));
    for (const auto& list : type.item_text_lists) {
      out.I32(static_cast<int32_t>(list.size()));
      for (const std::string& value : list) text(value);
    }
    out.I32(static_cast<int32_t>(type.item_number_lists.size()));
    for (const auto& list : type.item_number_lists) {
      out.I32(static_cast<int32_t>(list.size()));
      for (int32_t value : list) out.I32(value);
    }
    out.I32(static_cast<int32_t>(type.item_defaults.size()));
    for (int32_t value : type.item_defaults) out.I32(value);
  }
  return out.bytes();
}

std::string WriteDatabaseSaveSection(const std::vector<DbTypeBlockContent>& types, int code_page) {
  using namespace database_writer_detail;
  ByteWriter out;
  out.U8(0x6F);
  out.I32(static_cast<int32_t>(types.size()));
  for (const DbTypeBlockContent& block : types) {
    // The block's own form and marker are ignored here.
    out.I32(-2);
    out.I32(block.name_mode);
    WriteKinds(out, block.kinds);
    WriteEntries(out, block.entries, code_page);
  }
  return out.bytes();
}

}  // namespace testsupport
