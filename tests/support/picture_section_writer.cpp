/*
 * Lays out the section record after record, each higher save version adding its groups behind the
 * earlier ones. A record carries no total length, so a reader must go by the same version to find
 * where the next one starts. The optional stored counts replace only the number written, not the
 * data behind it, so a test can make the two disagree.
 */
#include "tests/support/picture_section_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {

namespace {

// Writes no count: N comes from the array's type, so resizing a field changes the layout.
template <size_t N>
void Ints(ByteWriter& out, const std::array<int32_t, N>& values) {
  for (int32_t value : values) out.I32(value);
}

}  // namespace

std::string WritePictureSection(const PictureSectionContent& section, int32_t version) {
  ByteWriter out;
  out.I16(section.stored_count.value_or(static_cast<int16_t>(section.records.size())));
  for (const PictureRecordContent& r : section.records) {
    out.I32(r.number).U8(r.erasing).U8(r.hidden).I16(r.anchor).U8(r.text_picture).U8(r.size_given);
    const std::string stored = ToCodePage(r.text, section.code_page);
    // The length is in code-page bytes and includes the closing zero: abc is stored as 4.
    out.I16(r.stored_text_length.value_or(static_cast<int16_t>(stored.size() + 1))).Raw(stored).U8(0);
    Ints(out, r.basics);
    Ints(out, r.tints);
    if (version >= 105) Ints(out, r.tone_shift_zoom);
    if (version >= 107) out.U8(r.map_linked);
    if (version >= 114) {
      out.U8(r.tile_frame_edges).U8(r.corner_mode);
      Ints(out, r.corners);
    }
    if (version >= 115) Ints(out, r.blink);
    if (version >= 116) Ints(out, r.pulse);
    if (version >= 117) {
      Ints(out, r.animation);
      Ints(out, r.shown_moved);
    }
    if (version >= 118) Ints(out, r.shape);
    if (version >= 129) {
      Ints(out, r.pivot_zoom_angle);
      out.I32(r.point_sampling);
      Ints(out, r.extra_opacity);
    }
    if (version >= 135) Ints(out, r.movie);
    if (version >= 137) {
      out.I32(r.stored_filter_count.value_or(static_cast<int32_t>(r.filters.size())));
      for (const std::vector<int32_t>& filter : r.filters) {
        out.I32(static_cast<int32_t>(filter.size()));
        for (int32_t value : filter) out.I32(value);
      }
      Ints(out, r.last);
    }
  }
  return out.bytes();
}

}  // namespace testsupport
