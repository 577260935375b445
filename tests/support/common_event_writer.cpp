/*
 * Turns a described common event into its binary record, and a list of them into either a whole
 * "CommonEvent.dat" or a ".common" file. WriteCommonEvent appends one record to a ByteWriter: the
 * basic part, then up to four extensions, with a marker byte after each part. Both file writers
 * put a count in front of the records. Stored counts and markers can be overridden without
 * changing what is written around them, so a test can produce files that contradict themselves.
 */
#include "tests/support/common_event_writer.h"

#include "tests/support/tile_set_writer.h"

namespace testsupport {

void WriteCommonEvent(ByteWriter& out, const CommonEventContent& event, int code_page) {
  auto text = [&](const std::string& value) { out.Text(ToCodePage(value, code_page)); };
  // The marker after part k: 0x8E + k ends the record, 0x8F + k announces the next part.
  auto marker = [&](int k) {
    // With 2 extensions the markers are 0x8F, 0x90 and 0x90: the second announces extension 2
    // (0x8F + 1), the third ends the record (0x8E + 2). Only the position tells them apart.
    const int value = event.extensions > k ? 0x8F + k : 0x8E + k;
    out.U8(event.markers[k].value_or(static_cast<uint8_t>(value)));
  };
  out.U8(event.start_marker).I32(event.id).U8(event.trigger);
  out.I32(event.condition_variable).I32(event.condition_value);
  out.U8(event.setting_byte1).U8(event.setting_byte2);
  text(event.name);
  WriteCommandList(out, event.commands, code_page, event.stored_command_count);
  out.I32(static_cast<int32_t>(event.setting_bytes.size()));
  for (uint8_t byte : event.setting_bytes) out.U8(byte);
  if (!event.setting_bytes.empty()) text(event.setting_text);
  marker(0);
  // The early returns follow `extensions`, not the marker byte, so an overridden marker never adds
  // or drops a part.
  if (event.extensions < 1) return;

  out.I32(static_cast<int32_t>(event.text_list.size()));
  for (const std::string& value : event.text_list) text(value);
  out.I32(static_cast<int32_t>(event.byte_list.size()));
  for (uint8_t byte : event.byte_list) out.U8(byte);
  // Each row carries its own count: {{"a", "b"}, {}} is written as 2, 2, "a", "b", 0.
  out.I32(static_cast<int32_t>(event.text_table.size()));
  for (const auto& entry : event.text_table) {
    out.I32(static_cast<int32_t>(entry.size()));
    for (const std::string& value : entry) text(value);
  }
  out.I32(static_cast<int32_t>(event.number_table.size()));
  for (const auto& entry : event.number_table) {
    out.I32(static_cast<int32_t>(entry.size()));
    for (int32_t value : entry) out.I32(value);
  }
  out.I32(static_cast<int32_t>(event.number_list.size()));
  for (int32_t value : event.number_list) out.I32(value);
  marker(1);
  if (event.extensions < 2) return;

  out.I32(event.extension2_number);
  // No count is stored here, so a block that does not hold exactly 100 texts shifts everything
  // behind it.
  for (const std::string& value : event.text_block) text(value);
  marker(2);
  if (event.extensions < 3) return;

  text(event.extension3_text);
  marker(3);
  if (event.extensions < 4) return;

  text(event.extension4_text);
  out.I32(event.return_slot);
  out.U8(event.markers[4].value_or(0x92));
}

std::string WriteCommonEventFile(const CommonEventFileContent& content) {
  ByteWriter out;
  out.U8(content.format);
  out.I32(content.stored_count.value_or(static_cast<int32_t>(content.events.size())));
  for (const CommonEventContent& event : content.events) WriteCommonEvent(out, event, content.code_page);
  out.U8(content.end);
  return SealTenByteHeaderFile(out.bytes(), "VexaC", content.code_page == 65001, content.scrambled, content.seeds);
}

std::string WriteCommonFile(const std::vector<CommonEventContent>& events, int code_page,
                            std::optional<int32_t> stored_count) {
  ByteWriter out;
  out.I32(code_page == 65001 ? 0x030C386D : 0x030C386C);
  out.I32(stored_count.value_or(static_cast<int32_t>(events.size())));
  for (const CommonEventContent& event : events) WriteCommonEvent(out, event, code_page);
  return out.bytes();
}

}  // namespace testsupport
