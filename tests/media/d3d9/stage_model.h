/*
 * Works out the colour of one pixel in two independent ways so that tests can compare them.
 * PlaceTextures puts the draw and blend colours into the texel slots a program's stages sample;
 * RunStages then walks the program, with Operate and Argument evaluating one channel at a time.
 * Expected reaches the same colour straight from the setting digits, taking the two textures as T
 * and B and never reading the texel slots. A caller must therefore place the textures before
 * RunStages. Colours are floats in 0..1 and are not rounded to bytes.
 */
#pragma once
// A model of the device's texture-stage cascade and a plain formula of what each stage
// program's setting means, shared by the table test and the drawing test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "media/d3d9/d3d9_stage_programs.h"

namespace d3d9_test {

using ZiDiv::D3D9StageEntry;
using ZiDiv::D3D9StageProgram;
using namespace ZiDiv;

// Expected walks the channels from r as an array, so the order r, g, b, a and the absence of other
// members matter.
struct Colour {
  float r, g, b, a;
};

inline float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Inputs of one pixel: the vertex colours, the texture factor and the texel each stage reads.
struct Inputs {
  // The texel array is indexed by stage, not by texture: one texture read by two stages fills two
  // slots.
  Colour diffuse, specular, factor;
  std::array<Colour, 8> texel;
};

// One argument as a stage reads it (colour channel i, or alpha for i == 3).
inline float Argument(int16_t arg, int i, int stage, const Colour& current, const Inputs& in) {
  const Colour* source = nullptr;
  switch (arg & 0xF) {
    case kTaDiffuse: source = &in.diffuse; break;
    case kTaCurrent: source = &current; break;
    case kTaTexture: source = &in.texel[stage]; break;
    case kTaFactor: source = &in.factor; break;
    case kTaSpecular: source = &in.specular; break;
    default: ADD_FAILURE() << "argument " << arg; return 0.0f;
  }
  const float channels[4] = {source->r, source->g, source->b, source->a};
  // Replication comes before the complement, so an argument with both flags gives 1 - alpha in
  // every channel: alpha 0.6 reads as 0.4.
  float v = (arg & kTaAlphaReplicate) != 0 ? source->a : channels[i];
  if ((arg & kTaComplement) != 0) v = 1.0f - v;
  return v;
}

inline float Operate(int16_t op, int16_t a1, int16_t a2, int i, int stage, const Colour& current, const Inputs& in) {
  // Arguments are fetched only when an operation uses them, so a select leaves its unused argument
  // unchecked. The blend operations weigh by an alpha even when i is a colour channel.
  auto arg = [&](int16_t a) { return Argument(a, i, stage, current, in); };
  switch (op) {
    case kTopSelectArg1: return arg(a1);
    case kTopSelectArg2: return arg(a2);
    case kTopModulate: return arg(a1) * arg(a2);
    case kTopModulate2x: return Sat(2.0f * arg(a1) * arg(a2));
    case kTopModulate4x: return Sat(4.0f * arg(a1) * arg(a2));
    case kTopAdd: return Sat(arg(a1) + arg(a2));
    case kTopSubtract: return Sat(arg(a1) - arg(a2));
    case kTopBlendDiffuseAlpha: return arg(a1) * in.diffuse.a + arg(a2) * (1.0f - in.diffuse.a);
    case kTopBlendFactorAlpha: return arg(a1) * in.factor.a + arg(a2) * (1.0f - in.factor.a);
    case kTopBlendCurrentAlpha: return arg(a1) * current.a + arg(a2) * (1.0f - current.a);
    default: ADD_FAILURE() << "operation " << op; return 0.0f;
  }
}

// The device's stage cascade: current starts as the diffuse colour; the first stage whose
// colour operation is DISABLE ends it; an alpha DISABLE keeps the current alpha.
inline Colour RunStages(const D3D9StageProgram& program, const Inputs& in) {
  Colour current = in.diffuse;
  for (int s = 0; s < kD3D9ProgramStages; ++s) {
    const D3D9StageEntry& e = program.stages[s];
    if (e.color_op == kTopDisable) break;
    // Built apart from current, because all four channels of a stage must read the previous
    // stage's output.
    Colour next;
    next.r = Operate(e.color_op, e.color_arg1, e.color_arg2, 0, s, current, in);
    next.g = Operate(e.color_op, e.color_arg1, e.color_arg2, 1, s, current, in);
    next.b = Operate(e.color_op, e.color_arg1, e.color_arg2, 2, s, current, in);
    next.a = e.alpha_op == kTopDisable ? current.a : Operate(e.alpha_op, e.alpha_arg1, e.alpha_arg2, 3, s, current, in);
    current = next;
  }
  return current;
}

// What the draw means, written channel by channel.
inline Colour Expected(int v, int kind, int m, int a, int h, const Colour& T, const Colour& B, const Inputs& in) {
  // Each kind returns by itself: 0 has no blend texture, 1 mixes the two textures by the factor's
  // alpha, 2 takes alpha from the blend texture and factor, 3 masks by the blend texture's alpha.
  const Colour& D = in.diffuse;
  const Colour& F = in.factor;
  auto each = [](const Colour& x, auto f) { return Colour{f(x.r, 0), f(x.g, 1), f(x.b, 2), x.a}; };
  const float d[3] = {D.r, D.g, D.b};
  const bool flip = v == 2 || v == 5;
  // The order of the tests decides: variants 3 and 6 ignore m, and m == 1 wins over the vertex
  // alpha. Variant 5 with m 0 and a 1 turns 0.7 under a vertex alpha of 0.6 into 0.3 * 0.6 = 0.18.
  auto treat = [&](const Colour& x) {
    return each(x, [&](float c, int i) {
      const float t = flip ? 1.0f - c : c;
      if (v == 3 || v == 6) return Sat(4.0f * c * d[i]);
      if (m == 1) return t * d[i];
      if ((v == 4 || v == 5) && a == 1) return t * D.a;
      return t;
    });
  };
  // Settings whose colour still needs the vertex alpha after treat; variants 4 and 5 with m == 0
  // are left out because treat has already multiplied it in.
  const bool scaled = v == 6 || ((v == 4 || v == 5) && m == 1);
  auto times_alpha = [&](Colour x) { return each(x, [&](float c, int) { return c * D.a; }); };
  Colour out = D;
  if (kind == 0) {
    out = treat(T);
    out.a = h == 0 ? D.a : (a == 1 ? T.a * D.a : T.a);
    // Needs the alpha set just above: colour 0.8 at alpha 0.25 over a factor of 0.4 gives 0.2 +
    // 0.3 = 0.5.
    if (v == 1) out = each(out, [&](float c, int i) { return c * out.a + (&F.r)[i] * (1.0f - out.a); });
    if (scaled && a == 1) out = times_alpha(out);
    return out;
  }
  if (v == 1) return D;  // no stages: the vertex colour
  if (kind == 1) {
    if (v == 3 || v == 6) {
      auto step = [&](auto f) {
        out = Colour{f(out.r, 0), f(out.g, 1), f(out.b, 2), f(out.a, 3)};
      };
      const float t[4] = {T.r, T.g, T.b, T.a};
      const float fa[4] = {F.r, F.g, F.b, F.a};
      const float dd[4] = {D.r, D.g, D.b, D.a};
      out = B;
      // Subtract, scale, add back moves from T towards B by F, but only upwards. B 0.9, T 0.35, F
      // 0.5 gives 0.55, 0.275, 0.625; with B 0.2 and T 0.7 the clamp at 0 leaves T.
      step([&](float c, int i) { return Sat(c - t[i]); });
      step([&](float c, int i) { return c * fa[i]; });
      step([&](float c, int i) { return Sat(c + t[i]); });
      step([&](float c, int i) { return i == 3 ? c * dd[3] : Sat(4.0f * c * dd[i]); });
      if (v == 6 && a == 1) out = times_alpha(out);
      return out;
    }
    const float t[4] = {T.r, T.g, T.b, T.a};
    Colour c{};
    for (int i = 0; i < 4; ++i) (&c.r)[i] = (&B.r)[i] * F.a + t[i] * (1.0f - F.a);
    out = c;
    // False only for variants 0 and 4 with m and a both 0, which show the mix without the vertex
    // colour.
    const bool stage = v != 0 && !(v == 4 && m == 0 && a == 0) ? true : (v == 0 && (m == 1 || a == 1));
    if (stage) {
      out = each(c, [&](float x, int i) {
        const float y = v == 2 || v == 5 ? 1.0f - x : x;
        return (v == 4 || v == 5) && m == 0 && a == 1 ? y * D.a : y * d[i];
      });
      out.a = c.a * D.a;
    }
    if ((v == 4 || v == 5) && m == 1 && a == 1) out = times_alpha(out);
    return out;
  }
  if (kind == 2) {
    // The product applies only to the plain setting; otherwise the alphas add up and clamp. B.a
    // 0.75 and F.a 0.25 give 0.1875 or 1.
    float alpha = (v == 0 || v == 4) && m == 0 && a == 0 && h == 0 ? B.a * F.a : Sat(B.a + F.a);
    if (h == 1) alpha *= in.specular.a;
    out = treat(T);
    out.a = h == 0 ? alpha * D.a : T.a * alpha;
    if (a == 1 && h != 0) {
      if (scaled) out = times_alpha(out);
      out.a *= D.a;
    }
    if (a == 1 && h == 0 && scaled) out = times_alpha(out);
    return out;
  }
  // Kind 3: the draw texture masked by the blend texture's alpha.
  if (v == 0 || v == 4) {
    out = v == 4 && a == 1 ? times_alpha(T) : T;
    out.a = T.a * B.a;
    if (m == 1 || a == 1) {
      out = each(out, [&](float x, int i) { return x * d[i]; });
      out.a *= D.a;
    }
  } else if (v == 2 || v == 5) {
    out = each(T, [&](float x, int i) { return (1.0f - x) * d[i]; });
    out.a = T.a * B.a * D.a;
    if (v == 5 && a == 1) out = times_alpha(out);
  } else {
    out = each(T, [&](float x, int i) { return Sat(4.0f * x * d[i]); });
    out.a = T.a * B.a * (m == 0 && a == 0 ? 1.0f : D.a);
    if (v == 6 && a == 1) out = times_alpha(out);
  }
  return out;
}


// Where each program's stages find the draw and blend textures.
inline void PlaceTextures(int kind, int alpha_mode, const Colour& draw, const Colour& blend, Inputs& in) {
  // 9 lies outside 0..1, so an unplaced slot cannot pass for a real colour; the drawing test takes
  // it as no texture.
  in.texel.fill(Colour{9, 9, 9, 9});
  if (kind == 0) {
    in.texel[0] = draw;
  } else if (kind == 1) {
    in.texel[0] = blend;
    // Two slots, since variants 3 and 6 subtract the draw texture and later add it back.
    in.texel[1] = in.texel[3] = draw;
  } else if (kind == 2) {
    in.texel[0] = blend;
    // The draw texture moves one stage later for the setting in which Expected also multiplies by
    // the specular alpha.
    in.texel[alpha_mode == 1 ? 2 : 1] = draw;
  } else {
    in.texel[0] = draw;
    in.texel[1] = blend;
  }
}

}  // namespace d3d9_test
