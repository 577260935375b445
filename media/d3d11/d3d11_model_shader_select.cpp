// The slot arithmetic of the model shaders: which vertex and pixel shader of the model pack draw
// a list, from the pass, the material and the lights.
#include "media/d3d11/d3d11_model.h"

namespace ZiDiv {

namespace {

// Numbers the non-increasing triples of digits below `base` in enumeration order (first digit
// slowest).
int CombinationNumber(int base, int k0, int k1, int k2) {
  // A triple that is out of range or rises from one digit to the next gets 0, the number (0, 0, 0)
  // also has.
  if (k0 < 0 || k0 >= base || k1 < 0 || k1 > k0 || k2 < 0 || k2 > k1) return 0;
  int number = 0;
  // Base 4 has 20 such triples and base 3 has 10, which are the strides of K and L in the slot
  // sums below. In either base (1, 1, 0) is number 2 and (2, 0, 0) is number 4.
  for (int a = 0; a < base; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        if (a == k0 && b == k1 && c == k2) return number;
        ++number;
      }
  return 0;
}

// Kinds 1 and 2 share a pixel shader digit. The mapping never reverses an order, so a
// non-increasing triple stays valid for base 3.
int Reduce(int kind) { return kind == 3 ? 2 : kind == 1 || kind == 2 ? 1 : 0; }

}  // namespace

int D3D11LightCombination(int k0, int k1, int k2) { return CombinationNumber(4, k0, k1, k2); }
int D3D11ReducedLightCombination(int k0, int k1, int k2) { return CombinationNumber(3, k0, k1, k2); }

D3D11ModelShaderChoice MV1_D3D11_ChooseShaderSlots(const D3D11ModelShaderInputs& in) {
  const int k = in.kind == 3 ? 0 : in.kind;
  const int n = in.normal_map;
  const int a = in.alpha;
  const int s = in.shadow;
  const int f = in.fog;
  const int type = in.material_type >= 0 && in.material_type <= 8 ? in.material_type : 0;
  const int g1 = in.diffuse_gradation;
  const int g2 = in.specular_gradation;
  const int e = in.sphere;
  const int l = in.layer;
  D3D11ModelShaderChoice c{0, -1, -1, -1, -1};
  // The order of the tests decides where cases overlap: an outline comes before the plain pass,
  // and the plain pass before an ordinary shadow map draw.
  if (in.outline && in.shadow_map_draw) {
    c = {1, 572 + n + 2 * k, 1616 + a, -1, -1};
  } else if (in.outline) {
    c = {2, 578 + f + 4 * (n + 2 * k), 1626 + a, -1, -1};
  } else if (in.plain_pass == 1) {
    c = {3, -1, -1, 2 + 4 * (n + 2 * k), n};
  } else if (in.shadow_map_draw) {
    const int pixel = type == 1 ? 1592 + a + 2 * g1 : type == 2 ? 1604 + a + 4 * e : 1616 + a;
    c = {4, 602 + n + 2 * k, pixel, -1, -1};
  } else if (type >= 3) {
    c = {5, 608 + 4 * (n + 2 * k), 554 + a + 2 * type, -1, -1};
  } else if (!in.lighting) {
    const int pixel = type == 1 ? 1618 + a + 2 * g1 : type == 2 ? 1622 + a : 1626 + a + 2 * l;
    c = {6, 608 + f + 4 * (n + 2 * k), pixel, -1, -1};
  } else {
    const int K = D3D11LightCombination(in.light_kinds[0], in.light_kinds[1], in.light_kinds[2]);
    const int L = D3D11ReducedLightCombination(Reduce(in.light_kinds[0]), Reduce(in.light_kinds[1]),
                                               Reduce(in.light_kinds[2]));
    int pixel;
    if (type == 1) pixel = 1636 + a + 2 * (L + 10 * (n + 2 * (g2 + 2 * (g1 + 2 * s))));
    else if (type == 2) pixel = 1956 + a + 2 * (L + 10 * (e + 3 * s));
    else pixel = 2076 + a + 2 * (L + 10 * (n + 2 * (l + 5 * s)));
    // Mixed-radix sum with the light triple as the fastest digit: K = 1, f = 0, n = 1, k = 0, s =
    // 0 gives 632 + 1 + 20 * 4 = 713.
    c = {7, 632 + K + 20 * (f + 4 * (n + 2 * (k + 3 * s))), pixel, -1, -1};
    if (in.light_count >= 1) {
      // The count pair depends on how many lights are on, not on their kinds; six counts fit each
      // group, so one light is digit 0.
      const int cm = in.light_count - 1;
      c.count_vertex = 2 + f + 4 * (n + 2 * (k + 3 * s));
      if (type == 1) c.count_pixel = 50 + a + 2 * (cm + 6 * (n + 2 * (g2 + 2 * (g1 + 2 * s))));
      else if (type == 2) c.count_pixel = 242 + a + 2 * (cm + 6 * (e + 3 * s));
      else c.count_pixel = 314 + a + 2 * (cm + 6 * (n + 2 * (l + 5 * s)));
    }
  }
  return c;
}

}  // namespace ZiDiv
