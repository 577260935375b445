// The textured row loops of the triangle kernel for 16-bit images.
#include "media/soft/triangle_rows.h"

namespace ZiDiv::triangle {

RowLoop TexturedRowLoop16(size_t position) {
  static constexpr auto table =
      MakeTexturedTable<0>(std::make_index_sequence<kTexturedPerFormat>{});
  return table[position];
}

}  // namespace ZiDiv::triangle
