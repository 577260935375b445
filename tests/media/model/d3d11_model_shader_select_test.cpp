// The model shader slot arithmetic: the worked cases, and a sweep over every input that checks
// each rule lands in a table of the right shader stage and that the tables are reached whole,
// apart from the slots no input selects.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "media/d3d11/d3d11_model.h"

namespace d3d11_model_shader_select_test {

using namespace ZiDiv;

// Checks MV1_D3D11_ChooseShaderSlots from two sides, without a device or loaded shader code. The
// first test compares exact rule and slot numbers for hand-built inputs. The second runs nested
// loops over the input fields, marks the returned slots in one array, and compares the marks with
// the table layout and a list of unreachable slots. Both treat -1 as no slot of that kind. Table
// starts and sizes are written out here as numbers, so a change to the slot layout must be made in
// these expectations too.
TEST(ModelShaderSelection, WorkedCases) {
  struct Case {
    const char* name;
    D3D11ModelShaderInputs in;
    // A choice carries two shader pairs. Lit cases with a light expect both, no light leaves the
    // count pair at -1, and the plain pass expects the count pair alone.
    int rule, vertex, pixel, count_vertex, count_pixel;
  };
  // The count is separate from the three kinds because it can exceed them. It moves count_pixel by
  // two per light: 314 + 2 * (3 - 1) = 318 for three lights, 320 for four.
  auto lit = [](int k0, int k1, int k2, int count) {
    D3D11ModelShaderInputs in;
    in.light_kinds[0] = k0;
    in.light_kinds[1] = k1;
    in.light_kinds[2] = k2;
    in.light_count = count;
    return in;
  };
  D3D11ModelShaderInputs processor = lit(3, 0, 0, 1);
  processor.kind = 3;
  D3D11ModelShaderInputs alpha = lit(3, 0, 0, 1);
  alpha.alpha = 1;
  D3D11ModelShaderInputs layered = lit(3, 0, 0, 1);
  layered.layer = 3;
  // The sphere value steps both pixel tables: 1956 + 2 * 20 + 8 = 2004 and 242 + 2 * 12 = 266.
  D3D11ModelShaderInputs sphere = lit(3, 0, 0, 1);
  sphere.material_type = 2;
  sphere.sphere = 2;
  D3D11ModelShaderInputs shadow_toon = lit(3, 3, 1, 3);
  shadow_toon.shadow_map_draw = 1;
  shadow_toon.material_type = 1;
  shadow_toon.diffuse_gradation = 1;
  shadow_toon.alpha = 1;
  shadow_toon.fog = 2;
  shadow_toon.shadow = 1;
  D3D11ModelShaderInputs unlit_fog;
  unlit_fog.lighting = 0;
  unlit_fog.fog = 3;
  // Kind 2 with a normal map gives 572 + 2 * 2 + 1 = 577. The copy below leaves the shadow map and
  // adds fog 1, giving 578 + 4 * (2 * 2 + 1) + 1 = 599.
  D3D11ModelShaderInputs outline_shadow;
  outline_shadow.outline = 1;
  outline_shadow.shadow_map_draw = 1;
  outline_shadow.kind = 2;
  outline_shadow.normal_map = 1;
  D3D11ModelShaderInputs outline = outline_shadow;
  outline.shadow_map_draw = 0;
  outline.fog = 1;
  outline.alpha = 1;
  // Fog 3 is set to show that it adds nothing here: the expected vertex slot is 2 + 4 * 3 = 14.
  D3D11ModelShaderInputs plain = lit(3, 3, 3, 6);
  plain.plain_pass = 1;
  plain.kind = 1;
  plain.fog = 3;
  plain.shadow = 1;
  plain.normal_map = 1;
  // The pixel slot follows type and alpha, 554 + 2 * 8 + 1 = 571, while the vertex slot stays at
  // the table's start, 608, despite fog 2.
  D3D11ModelShaderInputs own_type;
  own_type.material_type = 8;
  own_type.fog = 2;
  own_type.alpha = 1;
  const Case cases[] = {
      {"one directional light", lit(3, 0, 0, 1), 7, 642, 2084, 2, 314},
      {"two directional lights and a point light", lit(3, 3, 1, 3), 7, 649, 2092, 2, 318},
      {"four lights", lit(3, 3, 3, 4), 7, 651, 2094, 2, 320},
      {"no light enabled", lit(0, 0, 0, 0), 7, 632, 2076, -1, -1},
      {"processor-skinned as rigid", processor, 7, 642, 2084, 2, 314},
      {"alpha variant", alpha, 7, 642, 2085, 2, 315},
      {"second layer blend kind 2", layered, 7, 642, 2204, 2, 386},
      {"toon type 2 with a mode-1 sphere map", sphere, 7, 642, 2004, 2, 266},
      {"toon type 1 into a shadow map", shadow_toon, 4, 602, 1595, -1, -1},
      {"lighting off with fog mode 3", unlit_fog, 6, 611, 1626, -1, -1},
      {"outline into a shadow map", outline_shadow, 1, 577, 1616, -1, -1},
      {"outline", outline, 2, 599, 1627, -1, -1},
      {"plain pass", plain, 3, -1, -1, 2 + 4 * (1 + 2 * 1), 1},
      {"material type 8", own_type, 5, 608, 571, -1, -1},
  };
  for (const Case& c : cases) {
    const D3D11ModelShaderChoice got = MV1_D3D11_ChooseShaderSlots(c.in);
    EXPECT_EQ(got.rule, c.rule) << c.name;
    EXPECT_EQ(got.vertex, c.vertex) << c.name;
    EXPECT_EQ(got.pixel, c.pixel) << c.name;
    EXPECT_EQ(got.count_vertex, c.count_vertex) << c.name;
    EXPECT_EQ(got.count_pixel, c.count_pixel) << c.name;
  }
  // The index is the triple's position among the non-increasing triples, counted from (0,0,0):
  // sixteen start below (3,3,0), so (3,3,1) is 17.
  EXPECT_EQ(D3D11LightCombination(3, 3, 1), 17);
  EXPECT_EQ(D3D11ReducedLightCombination(2, 2, 1), 8);
  EXPECT_EQ(D3D11LightCombination(1, 3, 0), 0);  // not in non-increasing order
}

TEST(ModelShaderSelection, EveryInputLandsInATableOfItsStageAndTheTablesAreReachedWhole) {
  struct Range {
    int first, count;
  };
  // Together the two lists cover slots 0 to 2475 without gap or overlap, so resizing one table
  // shifts all those after it.
  const std::vector<Range> vertex_tables = {{2, 48}, {572, 6}, {578, 24}, {602, 6}, {608, 24}, {632, 960}};
  const std::vector<Range> pixel_tables = {{0, 2},     {50, 192},  {242, 72},   {314, 240}, {554, 18},
                                           {1592, 24}, {1616, 20}, {1636, 320}, {1956, 120}, {2076, 400}};
  auto inside = [](const std::vector<Range>& tables, int slot) {
    for (const Range& r : tables)
      if (slot >= r.first && slot < r.first + r.count) return true;
    return false;
  };
  std::vector<char> reached(kD3D11ModelShaderSlots, 0);
  int wrong_stage = 0;
  auto take = [&](const D3D11ModelShaderInputs& in) {
    const D3D11ModelShaderChoice c = MV1_D3D11_ChooseShaderSlots(in);
    for (int v : {c.vertex, c.count_vertex})
      if (v >= 0) {
        // The table check also guards the write: a slot outside the tables is counted as wrong and
        // never used as an index.
        if (!inside(vertex_tables, v)) ++wrong_stage;
        else reached[static_cast<size_t>(v)] = 1;
      }
    for (int p : {c.pixel, c.count_pixel})
      if (p >= 0) {
        if (!inside(pixel_tables, p)) ++wrong_stage;
        else reached[static_cast<size_t>(p)] = 1;
      }
    if (c.rule < 1 || c.rule > 7) ++wrong_stage;
  };
  std::vector<std::vector<int>> triples;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int d = 0; d <= b; ++d) triples.push_back({a, b, d});
  D3D11ModelShaderInputs in;
  for (in.kind = 0; in.kind < 4; ++in.kind)
    for (in.normal_map = 0; in.normal_map < 2; ++in.normal_map)
      for (in.alpha = 0; in.alpha < 2; ++in.alpha)
        for (in.shadow = 0; in.shadow < 2; ++in.shadow)
          for (in.fog = 0; in.fog < 4; ++in.fog)
            for (in.layer = 0; in.layer < 5; ++in.layer)
              for (in.material_type = 0; in.material_type < 10; ++in.material_type)
                for (in.diffuse_gradation = 0; in.diffuse_gradation < 2; ++in.diffuse_gradation)
                  for (in.specular_gradation = 0; in.specular_gradation < 2; ++in.specular_gradation)
                    for (in.sphere = 0; in.sphere < 3; ++in.sphere) {
                      for (int flags = 0; flags < 16; ++flags) {
                        in.outline = flags & 1;
                        in.shadow_map_draw = (flags >> 1) & 1;
                        in.plain_pass = (flags >> 2) & 1;
                        in.lighting = (flags >> 3) & 1;
                        // Lights are swept only where they can matter. The 20 triples times 7
                        // counts make 140 calls per combination, which would otherwise multiply
                        // all 16 flag settings.
                        if (in.lighting && !in.outline && !in.shadow_map_draw && !in.plain_pass &&
                            (in.material_type < 3 || in.material_type > 8)) {
                          for (const auto& t : triples)
                            for (in.light_count = 0; in.light_count < 7; ++in.light_count) {
                              in.light_kinds[0] = t[0];
                              in.light_kinds[1] = t[1];
                              in.light_kinds[2] = t[2];
                              take(in);
                            }
                          // The loop leaves the count at 7, and the remaining flag settings reuse
                          // the same object, so it goes back to 0.
                          in.light_count = 0;
                        } else {
                          take(in);
                        }
                      }
                    }
  EXPECT_EQ(wrong_stage, 0);
  // Slots no input selects: material types 0 to 2 in their own table, two unlit toon slots and
  // the unused part of the shadow-map toon table.
  std::set<int> never = {554, 555, 556, 557, 558, 559, 1624, 1625};
  for (int slot = 1592; slot < 1616; ++slot)
    if (!(slot < 1596 || slot == 1604 || slot == 1605 || slot == 1608 || slot == 1609 || slot == 1612 ||
          slot == 1613))
      never.insert(slot);
  std::vector<int> missed, extra;
  for (int slot = 0; slot < kD3D11ModelShaderSlots; ++slot) {
    // The list must be exact in both directions: a slot that becomes reachable fails as extra
    // until it is removed from the list.
    if (!reached[static_cast<size_t>(slot)] && never.count(slot) == 0) missed.push_back(slot);
    if (reached[static_cast<size_t>(slot)] && never.count(slot) != 0) extra.push_back(slot);
  }
  EXPECT_EQ(missed, std::vector<int>{});
  EXPECT_EQ(extra, std::vector<int>{});
}

}  // namespace d3d11_model_shader_select_test
