// The textured row loops of the triangle kernel for 32-bit images.
#include "media/soft/triangle_rows.h"

namespace ZiDiv::triangle {

RowLoop TexturedRowLoop32(size_t position) {
  static constexpr auto table =
      MakeTexturedTable<kTexturedPerFormat>(std::make_index_sequence<kTexturedPerFormat>{});
  return table[position];
}

}  // namespace ZiDiv::triangle
