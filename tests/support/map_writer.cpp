/*
 * Turns the description of a map into the bytes of a map file, with events, pages, routes and
 * commands nested in it and all appended to one ByteWriter. Counts come from the containers unless
 * the description stores another; then only the number changes and the contents are still written
 * in full, which gives a file whose counts disagree with its contents. The sum is taken once all
 * bytes stand, and scrambling comes last.
 */
#include "tests/support/map_writer.h"

namespace testsupport {

// Option 0 goes fourth: the default options 0, 3, 3, 3, 3, 2 are written as 3, 3, 3, 0, 3, 2.
void WriteRoute(ByteWriter& out, const RouteContent& route) {
  const uint8_t* o = route.options;
  out.U8(o[1]).U8(o[2]).U8(o[3]).U8(o[0]).U8(o[4]).U8(o[5]);
  out.I32(route.stored_count.value_or(static_cast<int32_t>(route.steps.size())));
  for (const MoveStepContent& step : route.steps) {
    out.U8(step.opcode).U8(static_cast<uint8_t>(step.arguments.size()));
    for (int32_t value : step.arguments) out.I32(value);
    // The size byte counts the closing zero, so a text may hold up to 254 bytes. An empty text
    // still writes size 1 and the zero, unlike an absent one. The bytes go out as given, without
    // code page conversion.
    if (step.text) {
      out.U8(static_cast<uint8_t>(step.text->size() + 1)).Raw(*step.text).U8(0);
    } else {
      out.U8(0);
    }
  }
}

void WriteCommand(ByteWriter& out, const CommandContent& command, int code_page) {
  // The detour through int8_t keeps the low byte: 200 arguments become -56 and are stored as 200
  // again.
  out.U8(static_cast<uint8_t>(command.argument_count.value_or(static_cast<int8_t>(command.arguments.size()))));
  for (int32_t value : command.arguments) out.I32(value);
  out.U8(static_cast<uint8_t>(command.indent));
  out.U8(static_cast<uint8_t>(command.string_count.value_or(static_cast<int8_t>(command.strings.size()))));
  for (const std::string& text : command.strings) out.Text(ToCodePage(text, code_page));
  // The flag does not decide whether a route follows: a stored flag of 1 without a route writes no
  // route bytes, and a flag of 0 with one still writes them.
  out.U8(static_cast<uint8_t>(command.route_flag.value_or(command.route ? 1 : 0)));
  if (command.route) WriteRoute(out, *command.route);
}

void WriteCommandList(ByteWriter& out, const std::vector<CommandContent>& commands, int code_page,
                      std::optional<int32_t> stored_count) {
  out.I32(stored_count.value_or(static_cast<int32_t>(commands.size())));
  for (const CommandContent& command : commands) WriteCommand(out, command, code_page);
}

void WritePage(ByteWriter& out, const PageContent& page, int code_page) {
  out.U8(page.marker).I32(page.graphic_tile).Text(ToCodePage(page.graphic_file, code_page));
  out.U8(page.direction).U8(page.pattern).U8(page.opacity).U8(page.blend).U8(page.trigger);
  for (uint8_t flag : page.condition_flags) out.U8(flag);
  for (int32_t value : page.condition_variables) out.I32(value);
  for (int32_t value : page.condition_values) out.I32(value);
  WriteRoute(out, page.route);
  WriteCommandList(out, page.commands, code_page, page.stored_command_count);
  out.I32(static_cast<int32_t>(page.extra_bytes.size()));
  for (uint8_t byte : page.extra_bytes) out.U8(byte);
  out.U8(page.end_marker);
}

std::string WriteMap(const MapContent& content) {
  // Header: seeds at 0, 3, 9, the sum at 2, "VexaM" at 10-14 in a plain file, 'U' at 16.
  std::string header(20, '\0');
  for (int i = 0; i < 20; ++i) header[i] = static_cast<char>(0x60 + i);  // bytes nobody reads
  const bool seeded = content.scrambled || content.seeds_when_plain;
  header[0] = static_cast<char>(seeded ? content.seeds[0] : 0);
  header[3] = static_cast<char>(seeded ? content.seeds[1] : 0);
  header[9] = static_cast<char>(seeded ? content.seeds[2] : 0);
  header.replace(10, 5, content.scrambled ? "VexaN" : "VexaM");
  header[16] = content.code_page == 65001 ? 'U' : 'u';

  ByteWriter out;
  out.Raw(header);
  out.I32(0x12345678).U8(static_cast<uint8_t>(content.format_letter));
  out.Text(ToCodePage(content.name, content.code_page));
  out.I32(content.tile_set).I32(content.width).I32(content.height);
  out.I32(content.stored_event_count.value_or(static_cast<int32_t>(content.events.size())));
  if (content.cells.empty()) {
    out.I32(-1);
  } else {
    // No count precedes the cells, so their number has to agree with the width and height written
    // above.
    for (int32_t cell : content.cells) out.I32(cell);
  }
  for (const MapEventContent& event : content.events) {
    out.U8(0x6F);
    out.I32(0x11223344).I32(event.id).Text(ToCodePage(event.name, content.code_page));
    out.I32(event.x).I32(event.y);
    out.I32(event.stored_page_count.value_or(static_cast<int32_t>(event.pages.size())));
    out.I32(static_cast<int32_t>(event.extra_bytes.size()));
    for (uint8_t byte : event.extra_bytes) out.U8(byte);
    for (const PageContent& page : event.pages) WritePage(out, page, content.code_page);
    out.U8(0x70);
  }
  out.U8(0x66);

  std::string bytes = out.bytes();
  if (seeded) {
    // Taken over the plain bytes, so it must come before the scrambling. The region starts after
    // the 20 header bytes, so storing the sum in byte 2 does not alter what was summed. A wrong
    // sum wraps: 255 is stored as 0.
    const uint8_t sum = RegionSum(bytes, 20, bytes.size());
    bytes[2] = static_cast<char>(content.wrong_sum ? sum + 1 : sum);
  } else {
    bytes[2] = 0;
  }
  if (content.scrambled) ScrambleRegion(bytes, 20, bytes.size(), content.seeds);
  return bytes;
}

}  // namespace testsupport
