/*
 * Builds, at compile time, a constant table of texture stage programs for the combinations of five
 * small selectors, and hands out pointers into it. Build assembles each program stage by stage in
 * a Builder, a later stage reading the previous result through C, and a disabling entry closes it.
 * Lookup only computes an index, so its formula and the loops that fill the table must keep the
 * same order.
 */
#include "media/d3d9/d3d9_stage_programs.h"

namespace ZiDiv {

namespace {

constexpr int16_t T = kTaTexture, D = kTaDiffuse, C = kTaCurrent, F = kTaFactor, S = kTaSpecular;
constexpr int16_t Not(int16_t a) { return static_cast<int16_t>(a | kTaComplement); }
constexpr int16_t Alpha(int16_t a) { return static_cast<int16_t>(a | kTaAlphaReplicate); }

// One operation with its two arguments (-1 for an argument it does not read).
struct Op {
  int16_t op, a1, a2;
};
constexpr Op Sel1(int16_t a) { return {kTopSelectArg1, a, -1}; }
constexpr Op Sel2(int16_t a) { return {kTopSelectArg2, -1, a}; }
constexpr Op Mod(int16_t a, int16_t b) { return {kTopModulate, a, b}; }
constexpr Op Mod4(int16_t a, int16_t b) { return {kTopModulate4x, a, b}; }
constexpr Op Add(int16_t a, int16_t b) { return {kTopAdd, a, b}; }
constexpr Op Sub(int16_t a, int16_t b) { return {kTopSubtract, a, b}; }
constexpr Op Bfa(int16_t a, int16_t b) { return {kTopBlendFactorAlpha, a, b}; }
constexpr Op Bca(int16_t a, int16_t b) { return {kTopBlendCurrentAlpha, a, b}; }

// The longest program, kind 1 with v 6 and a 1, has six stages and needs a seventh entry for the
// closing one.
struct Builder {
  D3D9StageProgram program{};
  int count = 0;
  constexpr void Stage(Op colour, Op alpha, int set) {
    program.stages[count++] = {0, set, 0, alpha.a1, alpha.a2, alpha.op, colour.a1, colour.a2, colour.op};
  }
  // The closing entry after the last stage, and the stage count in the first texture word.
  constexpr void Finish() {
    program.stages[count] = {0, -1, -1, -1, -1, kTopDisable, -1, -1, kTopDisable};
    program.stages[0].texture = static_cast<uint32_t>(count);
  }
};

// Colour treatment of the draw texture.
constexpr Op Treatment(int v, int m, int a) {
  switch (v) {
    case 0: case 1: return m == 0 ? Sel1(T) : Mod(T, D);
    case 2: return m == 0 ? Sel1(Not(T)) : Mod(Not(T), D);
    // Four times the product leaves the texture about unchanged at a diffuse of 64: 64 / 255 * 4
    // is roughly 1.
    case 3: case 6: return Mod4(T, D);
    case 4: return m == 1 ? Mod(T, D) : (a == 1 ? Mod(T, Alpha(D)) : Sel1(T));
    default: return m == 1 ? Mod(Not(T), D) : (a == 1 ? Mod(Not(T), Alpha(D)) : Sel1(Not(T)));
  }
}

// The finishing stage: colour scaled by the vertex alpha.
constexpr void Finishing(Builder& b) { b.Stage(Mod(C, Alpha(D)), Sel1(C), 0); }

constexpr D3D9StageProgram Build(int v, int kind, int m, int a, int h) {
  Builder b;
  // A stage combines two arguments. With m 0, v 4 and 5 already multiply by the vertex alpha in
  // Treatment; with m 1 the diffuse colour takes that place, as in v 6, so the alpha needs a stage
  // of its own.
  const bool mod_alpha_finish = ((v == 4 || v == 5) && m == 1 && a == 1) || (v == 6 && a == 1);
  if (kind == 0) {
    // h 0 ignores the texture's alpha; 1 and 2 give the same program here.
    const Op alpha = h == 0 ? Sel2(D) : (a == 0 ? Sel1(T) : Mod(T, D));
    b.Stage(Treatment(v, m, a), alpha, 0);
    if (v == 1) b.Stage(Bca(C, F), Sel1(C), 1);
    if (mod_alpha_finish) Finishing(b);
  } else if (kind == 1 && v != 1) {
    if (v == 3 || v == 6) {
      b.Stage(Sel1(T), Sel1(T), 1);
      b.Stage(Sub(C, T), Sub(C, T), 0);
      b.Stage(Mod(C, F), Mod(C, F), 0);
      b.Stage(Add(C, T), Add(C, T), 0);
      b.Stage(Mod4(C, D), Mod(C, D), 0);
      if (v == 6 && a == 1) Finishing(b);
    } else {
      b.Stage(Sel1(T), Sel1(T), 0);
      // A factor alpha of 1 keeps the stage above, 0 gives this stage's texture, and values
      // between mix them.
      b.Stage(Bfa(C, T), Bfa(C, T), 1);
      const Op alpha = Mod(C, D);
      if (v == 0) {
        if (m == 1 || a == 1) b.Stage(Mod(C, D), alpha, 0);
      } else if (v == 2) {
        b.Stage(Mod(Not(C), D), alpha, 0);
      } else {
        // v 5 gets a stage even with m and a both 0, because its inversion happens here; v 4 then
        // adds none.
        const int16_t c = v == 4 ? C : Not(C);
        if (m == 0 && a == 1) b.Stage(Mod(c, Alpha(D)), alpha, 0);
        else if (m == 1) b.Stage(Mod(c, D), alpha, 0);
        else if (v == 5) b.Stage(Mod(c, D), alpha, 0);
      }
      if ((v == 4 || v == 5) && m == 1 && a == 1) Finishing(b);
    }
  } else if (kind == 2 && v != 1) {
    b.Stage(Sel2(D), (v == 0 || v == 4) && m == 0 && a == 0 && h == 0 ? Mod(T, F) : Add(T, F), 0);
    if (h == 1) b.Stage(Sel1(C), Mod(S, C), 1);
    // Treatment reads T and D but not C, so the stages before it matter only for their alpha.
    b.Stage(Treatment(v, m, a), h == 0 ? Mod(C, D) : Mod(T, C), 1);
    const bool scaled = v == 6 || ((v == 4 || v == 5) && m == 1);
    // With h other than 0 the diffuse alpha is still unapplied, so one stage does that and any
    // colour scaling together.
    if (a == 1 && h != 0) b.Stage(scaled ? Mod(C, Alpha(D)) : Sel1(C), Mod(D, C), h == 1 ? 0 : 1);
    if (a == 1 && h == 0 && scaled) Finishing(b);
  } else if (kind == 3 && v != 1) {
    if (v == 0 || v == 4) {
      b.Stage(v == 4 && a == 1 ? Mod(T, Alpha(D)) : Sel1(T), Sel1(T), 1);
      b.Stage(Sel1(C), Mod(C, T), 0);
      if (m == 1 || a == 1) b.Stage(Mod(C, D), Mod(C, D), 0);
    } else if (v == 2 || v == 5) {
      b.Stage(Sel1(T), Sel1(T), 0);
      b.Stage(Sel1(C), Mod(C, T), 1);
      b.Stage(Mod(Not(C), D), Mod(C, D), 0);
      if (v == 5 && a == 1) Finishing(b);
    } else {
      b.Stage(Sel1(T), Sel1(T), 0);
      // With both 0 the fourfold product fits into the second stage, and the diffuse alpha stays
      // out.
      if (m == 0 && a == 0) {
        b.Stage(Mod4(C, D), Mod(C, T), 1);
      } else {
        b.Stage(Sel1(C), Mod(C, T), 1);
        b.Stage(Mod4(C, D), Mod(C, D), 0);
      }
      if (v == 6 && a == 1) Finishing(b);
    }
  }
  // For v 1 with kinds 1 to 3 no stage was added: the closing entry becomes stage 0, with a count
  // of 0.
  b.Finish();
  return b.program;
}

struct Table {
  D3D9StageProgram programs[kD3D9StageProgramCount];
};

constexpr Table BuildTable() {
  Table t{};
  int i = 0;
  for (int v = 0; v < 7; ++v)
    for (int kind = 0; kind < 4; ++kind)
      for (int m = 0; m < 2; ++m)
        for (int a = 0; a < 2; ++a)
          for (int h = 0; h < 3; ++h) t.programs[i++] = Build(v, kind, m, a, h);
  return t;
}

constexpr Table kTable = BuildTable();

constexpr D3D9StageProgram BuildFallback() {
  Builder b;
  b.Stage(Sel1(D), Sel2(D), 0);
  b.Finish();
  return b.program;
}
constexpr D3D9StageProgram kFallback = BuildFallback();

}  // namespace

const D3D9StageProgram* D3D9GetStageProgram(int variant, int kind, int modulate, int use_alpha, int alpha_mode) {
  if (variant < 0 || variant > 6 || kind < 0 || kind > 3 || modulate < 0 || modulate > 1 || use_alpha < 0 ||
      use_alpha > 1 || alpha_mode < 0 || alpha_mode > 2)
    return nullptr;
  // Variant 2, kind 1, modulate 0, use_alpha 1, alpha_mode 2 gives ((2 * 4 + 1) * 2 + 0) * 2 + 1 =
  // 37, then 37 * 3 + 2 = 113.
  return &kTable.programs[(((variant * 4 + kind) * 2 + modulate) * 2 + use_alpha) * 3 + alpha_mode];
}

const D3D9StageProgram* D3D9StageProgramTable() { return kTable.programs; }
const D3D9StageProgram& D3D9SubtractFallbackProgram() { return kFallback; }

}  // namespace ZiDiv
