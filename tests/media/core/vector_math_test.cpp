/*
 * Checks the matrix, camera, projection, plane and vector routines against hand-worked numbers,
 * exact integer inverses and a long double model. Sample matrices hold small integers, so many
 * results can be compared for equality, while rounded ones get a tolerance. Matrices are sixteen
 * elements row by row, and vectors multiply from the left, so translation sits in elements 12 to
 * 14. The projection tests also depend on a shared screen size, which has to be set before a
 * negative aspect is passed.
 */
#include "media/core/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vector_math_test {

using namespace ZiDiv;

// An affine matrix with translation (5, -2, 7) in its last row. Its determinant is 2 * (3*4 - 1*0)
// - 1 * (0*4 - 1*1) = 25, so it is far from singular, and it is not symmetric, so a mixed-up row
// and column shows.
MatrixF SampleF() {
  return {{2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, -2, 7, 1}};
}

// Widens the float sample instead of listing the numbers again; small integers convert without
// rounding, so both precisions start from equal values.
MatrixD SampleD() {
  MatrixD d;
  const MatrixF f = SampleF();
  MatrixFloatToDouble(&d, &f);
  return d;
}

TEST(Matrices, ProductsMayWriteOverTheirInputs) {
  const MatrixF a = SampleF();
  MatrixF b;
  TransposeMatrix(&b, &a);
  MatrixF separate;
  ASSERT_EQ(MultiplyMatrix(&separate, &a, &b), 0);
  EXPECT_EQ(separate.m[0], 2.0f * 2 + 1 * 1);  // row 0 of a times column 0 of b (row 0 of a)
  // The first operand is also the destination. A product that stored element 0 before reading it
  // for element 1 would differ from the separate result.
  MatrixF over_first = a;
  MultiplyMatrix(&over_first, &over_first, &b);
  MatrixF over_second = b;
  MultiplyMatrix(&over_second, &a, &over_second);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(over_first.m[i], separate.m[i]) << i;
    EXPECT_EQ(over_second.m[i], separate.m[i]) << i;
  }
  // A null destination is accepted and still reports 0.
  EXPECT_EQ(MultiplyMatrix(nullptr, &a, &b), 0);

  MatrixD ad = SampleD(), square;
  MultiplyMatrixD(&square, &ad, &ad);
  // Both operands and the destination are one matrix here, so no input element may be lost before
  // its last use.
  MultiplyMatrixD(&ad, &ad, &ad);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ad.m[i], square.m[i]);
  EXPECT_EQ(MultiplyMatrixD(nullptr, &ad, &ad), 0);

  MatrixF transposed = a;
  TransposeMatrix(&transposed, &transposed);
  EXPECT_EQ(transposed.m[1], a.m[4]);
  // A plain element-by-element copy in place would put 5 from element 12 into element 3, then copy
  // that 5 back. The right value is the old element 3, which is 0.
  EXPECT_EQ(transposed.m[12], a.m[3]);
}

TEST(Matrices, InversesUndoTheMatrixAndRefuseNearlySingularOnes) {
  const MatrixF a = SampleF();
  MatrixF inverse, product;
  ASSERT_EQ(InvertMatrix(&inverse, &a), 0);
  MultiplyMatrix(&product, &a, &inverse);
  // Indices 0, 5, 10 and 15 are the diagonal, the ones divisible by 5. The float inverse is
  // checked on the right of the matrix, the double one below on the left.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;

  MatrixD ad = SampleD(), inverse_d, product_d;
  ASSERT_EQ(InvertMatrixD(&inverse_d, &ad), 0);
  MultiplyMatrixD(&product_d, &inverse_d, &ad);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product_d.m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
  ASSERT_EQ(InvertMatrixD(&ad, &ad), 0);  // in place
  // Equality, not nearness: working in place must give the same bits of arithmetic as writing to a
  // separate matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ad.m[i], inverse_d.m[i]);

  MatrixF identity, identity_inverse;
  SetIdentityMatrix(&identity);
  ASSERT_EQ(InvertMatrix(&identity_inverse, &identity), 0);
  // A negative zero would pass too, since it compares equal to zero.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity_inverse.m[i], identity.m[i]);
  // The identities leave a matrix as it is, on either side.
  MatrixD identity_d, kept_d;
  SetIdentityMatrixD(&identity_d);
  const MatrixD sample_d = SampleD();
  MultiplyMatrixD(&kept_d, &sample_d, &identity_d);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kept_d.m[i], sample_d.m[i]) << i;
  MultiplyMatrixD(&kept_d, &identity_d, &sample_d);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kept_d.m[i], sample_d.m[i]) << i;
  MatrixF kept;
  const MatrixF sample = SampleF();
  MultiplyMatrix(&kept, &sample, &identity);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kept.m[i], sample.m[i]) << i;

  // determinant 5e-8: refused, output untouched
  MatrixF tiny;
  SetIdentityMatrix(&tiny);
  tiny.m[0] = 5e-8f;
  MatrixF untouched = SampleF();
  EXPECT_EQ(InvertMatrix(&untouched, &tiny), -1);
  // The old 2 must survive; a written inverse would have put 1 / 5e-8, about 2e7, here.
  EXPECT_EQ(untouched.m[0], 2.0f);
  MatrixD tiny_d;
  SetIdentityMatrixD(&tiny_d);
  // The small factor sits in another diagonal place than in the float case, but the determinant is
  // again 5e-8.
  tiny_d.m[10] = 5e-8;
  MatrixD untouched_d = SampleD();
  EXPECT_EQ(InvertMatrixD(&untouched_d, &tiny_d), -1);
  EXPECT_EQ(untouched_d.m[0], 2.0);

  MatrixF narrowed;
  MatrixD wide;
  for (int i = 0; i < 16; ++i) wide.m[i] = 0.1 * i;
  MatrixDoubleToFloat(&narrowed, &wide);
  // 0.1 * 3 has no exact float, so this pins the narrowing to the rounding of a plain cast.
  EXPECT_EQ(narrowed.m[3], float(0.1 * 3));
}

// Inverses of integer matrices against their exact inverses (worked out in rational arithmetic):
// with determinant 1 every element is an integer; with determinant 98 each is the correctly
// rounded quotient of its integer adjugate element and 98.
TEST(Matrices, InversesOfIntegerMatricesAreTheExactInversesRounded) {
  const double unimodular[16] = {2, 1, 0, 3, 1, 1, 0, 1, 0, 2, 1, 4, 1, 0, 0, 3};
  // Row 0 of the matrix times column 0 here gives 2*3 + 1*-2 + 0*8 + 3*-1 = 1, and times column 1
  // gives 2*-3 + 1*3 + 0*-10 + 3*1 = 0.
  const double unimodular_inverse[16] = {3, -3, 0, -2, -2, 3, 0, 1, 8, -10, 1, -6, -1, 1, 0, 1};
  MatrixD in, out;
  MatrixF in_f, out_f;
  for (int i = 0; i < 16; ++i) {
    in.m[i] = unimodular[i];
    in_f.m[i] = float(unimodular[i]);
  }
  ASSERT_EQ(InvertMatrixD(&out, &in), 0);
  ASSERT_EQ(InvertMatrix(&out_f, &in_f), 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out.m[i], unimodular_inverse[i]) << i;
    EXPECT_EQ(out_f.m[i], float(unimodular_inverse[i])) << i;
  }
  const double digits[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  // Row 0 of the digits times column 0 gives 3*-467 + 1*171 + 4*326 + 1*24 = 98, which becomes 1
  // after the division by 98.
  const int numerators[16] = {-467, -123, 79, 191, 171, 57, -39, -67, 326, 76, -52, -122, 24, 8, 10, -18};
  for (int i = 0; i < 16; ++i) in.m[i] = digits[i];
  ASSERT_EQ(InvertMatrixD(&out, &in), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], double(numerators[i]) / 98.0) << i;
  // The product of the two integer matrices, worked out in exact integer arithmetic.
  MatrixD first, product;
  for (int i = 0; i < 16; ++i) first.m[i] = unimodular[i];
  ASSERT_EQ(MultiplyMatrixD(&product, &first, &in), 0);
  // The first element is 2*3 + 1*5 + 0*5 + 3*9 = 38. The second operand still holds the digits,
  // because the inverse went to a separate matrix.
  const double expected[16] = {38, 32, 37, 17, 17, 17, 15, 10, 51, 49, 45, 32, 30, 22, 31, 10};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(product.m[i], expected[i]) << i;
}

TEST(Camera, LookAtAlongZIsATranslation) {
  const VectorD eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
  MatrixD view;
  ASSERT_EQ(BuildLookAtMatrixD(&view, &eye, &target, &up), 0);
  // The axes stay as they are, and the last row holds minus the eye's projection on each axis: 10
  // in depth, so the target lies 10 ahead of the eye.
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(view.m[i], expected[i]) << i;

  // Looking along +x from the origin: +x becomes +z (depth), +z becomes -x.
  const VectorD eye2{0, 0, 0}, target2{5, 0, 0};
  BuildLookAtMatrixD(&view, &eye2, &target2, &up);
  VectorD out;
  double w = 0;
  const VectorD ahead{3, 0, 0};
  TransformVector4D(&out, &w, &ahead, 1.0, &view);
  EXPECT_NEAR(out.z, 3.0, 1e-12);
  EXPECT_NEAR(out.x, 0.0, 1e-12);
  EXPECT_EQ(w, 1.0);
}

TEST(Projection, AspectDefaultsAndFailures) {
  MatrixD p;
  // With a negative aspect the projection takes height over width from this shared size: 600 / 800
  // = 0.75 and 720 / 1280 = 0.5625. A size of 0 by 0 gives 0.75 as well.
  SetProjectionScreenSize(0, 0);
  ASSERT_EQ(BuildPerspectiveFovMatrixD(&p, M_PI / 2, 1, 100, -1), 0);
  EXPECT_NEAR(p.m[5], 1.0, 1e-15);
  EXPECT_NEAR(p.m[0], 0.75, 1e-15);
  SetProjectionScreenSize(800, 600);
  BuildPerspectiveFovMatrixD(&p, M_PI / 2, 1, 100, -1);
  EXPECT_NEAR(p.m[0], 0.75, 1e-15);
  SetProjectionScreenSize(1280, 720);
  BuildPerspectiveFovMatrixD(&p, M_PI / 2, 1, 100, -1);
  EXPECT_NEAR(p.m[0], 0.5625, 1e-15);
  EXPECT_EQ(p.m[10], 100.0 / 99.0);
  // This 1 copies the view depth into w, and the 0 in element 15 keeps anything else out of it, so
  // dividing by w gives the perspective.
  EXPECT_EQ(p.m[11], 1.0);
  EXPECT_EQ(p.m[14], -(100.0 / 99.0) * 1.0);
  EXPECT_EQ(p.m[15], 0.0);

  // Depth: the near plane projects to 0 and the far plane to 1.
  VectorD out;
  double w = 0;
  const VectorD near_point{0, 0, 1}, far_point{0, 0, 100};
  TransformVector4D(&out, &w, &near_point, 1, &p);
  // With q = 100/99, depth 1 gives q*1 - q = 0. Depth 100 gives q*100 - q = 100 with w = 100, so
  // the quotient is 1.
  EXPECT_NEAR(out.z / w, 0.0, 1e-12);
  TransformVector4D(&out, &w, &far_point, 1, &p);
  EXPECT_NEAR(out.z / w, 1.0, 1e-12);

  MatrixD untouched;
  SetIdentityMatrixD(&untouched);
  // Three refusals: no depth range, a zero field of view whose cotangent has no value, and an
  // orthographic range of only 0.00005. One identity matrix serves all three, so a write by any of
  // them could show below.
  EXPECT_EQ(BuildPerspectiveFovMatrixD(&untouched, M_PI / 2, 5, 5, 0.75), -1);
  EXPECT_EQ(BuildPerspectiveFovMatrixD(&untouched, 0.0, 1, 100, 0.75), -1);
  EXPECT_EQ(BuildOrthoMatrixD(&untouched, 480, 3, 3.00005, 0.75), -1);
  EXPECT_EQ(untouched.m[0], 1.0);
  EXPECT_EQ(untouched.m[1], 0.0);

  ASSERT_EQ(BuildOrthoMatrixD(&p, 480, 0, 10, 0.75), 0);
  // The size given is the height; the width follows as 480 / 0.75 = 640.
  EXPECT_EQ(p.m[0], 2.0 / 640);
  EXPECT_EQ(p.m[5], 2.0 / 480);
  EXPECT_EQ(p.m[10], 0.1);
  EXPECT_EQ(p.m[14], 0.0);
  EXPECT_EQ(p.m[15], 1.0);
  // The size outlives this test, so it goes back to 0 by 0 for whatever uses the default aspect
  // next.
  SetProjectionScreenSize(0, 0);
}

TEST(Projection, ViewportMapsClipCornersToScreenCorners) {
  MatrixD viewport;
  ASSERT_EQ(BuildViewportMatrixD(&viewport, 320, 240, 640, 480), 0);
  struct Case {
    double cx, cy, sx, sy;
  };
  // Clip y points up and screen y down: y = 240 - 240 * cy, so 1 lands on 0 and -1 on 480. Depth
  // passes through unchanged.
  const Case cases[] = {{-1, 1, 0, 0}, {1, -1, 640, 480}, {0, 0, 320, 240}};
  for (const Case& c : cases) {
    VectorD out;
    double w = 0;
    const VectorD clip{c.cx, c.cy, 0.5};
    TransformVector4D(&out, &w, &clip, 1, &viewport);
    EXPECT_EQ(out.x, c.sx);
    EXPECT_EQ(out.y, c.sy);
    EXPECT_EQ(out.z, 0.5);
  }
}

TEST(Vectors, GuardsAndPlanes) {
  const VectorF zero{0, 0, 0};
  // A vector with no direction yields -1 in each component, which is not a unit vector; callers
  // can tell it from a real result.
  const VectorF n = NormalizeVector(zero);
  EXPECT_EQ(n.x, -1.0f);
  EXPECT_EQ(n.y, -1.0f);
  EXPECT_EQ(n.z, -1.0f);
  // Very short vectors count as having no length at all.
  EXPECT_EQ(VectorLength({0.0001f, 0, 0}), 0.0f);
  EXPECT_EQ(VectorLength({3, 4, 0}), 5.0f);
  const VectorF unit = NormalizeVector({0, 3, 4});
  EXPECT_EQ(unit.y, 0.6f);
  EXPECT_EQ(unit.z, 0.8f);
  const VectorF a{1, 2, 3}, b{4, -5, 6};
  EXPECT_EQ(VectorDot(&a, &b), 12.0f);

  PlaneD plane;
  const VectorD point{0, 5, 0}, zero_d{0, 0, 0}, up{0, 2, 0};
  MakeNormalizedPlaneD(&plane, &point, &zero_d);
  EXPECT_EQ(plane.a, -1.0);
  // All -1 again, not a computed distance: a normal of (-1, -1, -1) through (0, 5, 0) would give d
  // = 5.
  EXPECT_EQ(plane.d, -1.0);
  MakeNormalizedPlaneD(&plane, &point, &up);
  EXPECT_EQ(plane.b, 1.0);
  // The normal of length 2 is scaled to 1 first, then d = -(1 * 5).
  EXPECT_EQ(plane.d, -5.0);

  VectorD cross;
  const VectorD x{1, 0, 0}, y{0, 1, 0};
  VectorCrossD(&cross, &x, &y);
  EXPECT_EQ(cross.z, 1.0);
  VectorD difference;
  VectorSubtractD(&difference, &x, &y);
  EXPECT_EQ(difference.y, -1.0);

  MatrixF m = SampleF();
  VectorF moved, turned;
  const VectorF v{1, 1, 1};
  TransformVector(&moved, &v, &m);
  TransformVectorRotScale(&turned, &v, &m);
  EXPECT_EQ(moved.x, 2 + 0 + 1 + 5.0f);
  // Column 0 without the translation: 3, where the full transform gives 8.
  EXPECT_EQ(turned.x, 2 + 0 + 1.0f);
  EXPECT_EQ(moved.z, 0 + 1 + 4 + 7.0f);
}

// General cameras, projections, planes and transforms against a model worked in long double
// from the written formulas. Tolerance: a few units in the last place of the double (or float)
// result, scaled by the magnitude of the terms that were summed.
TEST(Camera, BuildersAndTransformsMatchALongDoubleModel) {
  using L = long double;
  struct V { L x, y, z; };
  auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
  auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto unit = [&](V a) { const L n = std::sqrt(dot(a, a)); return V{a.x / n, a.y / n, a.z / n}; };
  // Eight times the double's epsilon; where long double is no wider than double, it must absorb
  // the model's own rounding too.
  const double eps = 8 * 2.220446049250313e-16;
  // A fixed seed repeats the same sequence on each run, so a reported round can be reproduced.
  // Adding or removing a draw changes the values after it.
  std::uint32_t state = 12345;
  auto next = [&state] {  // a small generator of values in [-50, 50) with odd fractions
    state = state * 1664525u + 1013904223u;
    // The top 24 bits become a fraction in [0, 1). The added third means a middle draw gives 1/3
    // and not 0.
    return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 100.0 + 1.0 / 3.0;
  };
  for (int round = 0; round < 200; ++round) {
    // Up leans by at most about 0.5 each way. If it lay along the view direction, the cross
    // product below would vanish and could not be normalised.
    const VectorD eye{next(), next(), next()}, target{next(), next(), next()}, up{next() * 0.01, 1.0, next() * 0.01};
    MatrixD view;
    ASSERT_EQ(BuildLookAtMatrixD(&view, &eye, &target, &up), 0);
    const V e{eye.x, eye.y, eye.z};
    const V z0{L(target.x) - e.x, L(target.y) - e.y, L(target.z) - e.z};
    const V x0 = cross(V{up.x, up.y, up.z}, z0);
    const V y0 = cross(z0, x0);
    const V x = unit(x0), y = unit(y0), z = unit(z0);
    // The axes stand in columns, so a row vector times the matrix yields its dot product with each
    // axis.
    const L model[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -dot(x, e), -dot(y, e), -dot(z, e), 1};
    const double reach = std::fabs(eye.x) + std::fabs(eye.y) + std::fabs(eye.z) + 1;
    // The last row sums products with the eye's coordinates, so its rounding error grows with
    // them; the axis elements are at most 1.
    for (int i = 0; i < 16; ++i)
      ASSERT_NEAR(view.m[i], double(model[i]), eps * (i >= 12 ? reach : 1)) << "look-at " << round << " element " << i;

    // The angle stays between 0.2 and about 2.21, below pi, and far is at least 1 beyond near, so
    // none of the refusals applies.
    const double fov = 0.2 + std::fabs(next()) / 25.0, near_z = 0.5 + std::fabs(next()), far_z = near_z + 1 + std::fabs(next()) * 10;
    const double aspect = 0.3 + std::fabs(next()) / 50.0;
    MatrixD p;
    ASSERT_EQ(BuildPerspectiveFovMatrixD(&p, fov, near_z, far_z, aspect), 0);
    const L y_scale = std::cos(L(fov) / 2) / std::sin(L(fov) / 2);
    const L q = L(far_z) / (L(far_z) - near_z);
    const L perspective[16] = {y_scale * aspect, 0, 0, 0, 0, y_scale, 0, 0, 0, 0, q, 1, 0, 0, -q * near_z, 0};
    for (int i = 0; i < 16; ++i)
      ASSERT_NEAR(p.m[i], double(perspective[i]), eps * (1 + std::fabs(double(perspective[i])))) << "perspective " << round << " element " << i;

    const double size = 1 + std::fabs(next()) * 10;
    ASSERT_EQ(BuildOrthoMatrixD(&p, size, near_z, far_z, aspect), 0);
    // Depth near maps to near / (far - near) + near / (near - far) = 0, and far to 1.
    const L ortho[16] = {2 / (L(size) / aspect), 0, 0, 0, 0, 2 / L(size), 0, 0, 0, 0, 1 / (L(far_z) - near_z), 0, 0, 0, L(near_z) / (L(near_z) - far_z), 1};
    for (int i = 0; i < 16; ++i)
      ASSERT_NEAR(p.m[i], double(ortho[i]), eps * (1 + std::fabs(double(ortho[i])))) << "ortho " << round << " element " << i;

    PlaneD plane;
    const VectorD normal{next(), next(), next()};
    MakeNormalizedPlaneD(&plane, &eye, &normal);
    const V n = unit(V{normal.x, normal.y, normal.z});
    ASSERT_NEAR(plane.a, double(n.x), eps);
    ASSERT_NEAR(plane.b, double(n.y), eps);
    ASSERT_NEAR(plane.c, double(n.z), eps);
    ASSERT_NEAR(plane.d, double(-dot(n, e)), eps * reach);

    // Float transforms: (v, 1) x M and (v, 0) x M, each column summed over four rows.
    MatrixF m;
    // The fourth column is random as well, so a transform that divided by w would miss the model.
    for (float& element : m.m) element = float(next());
    const VectorF v{float(next()), float(next()), float(next())};
    VectorF moved, turned;
    TransformVector(&moved, &v, &m);
    TransformVectorRotScale(&turned, &v, &m);
    const float got_moved[3] = {moved.x, moved.y, moved.z}, got_turned[3] = {turned.x, turned.y, turned.z};
    for (int c = 0; c < 3; ++c) {
      const L terms[3] = {L(v.x) * m.m[c], L(v.y) * m.m[4 + c], L(v.z) * m.m[8 + c]};
      // Sums absolute values because large terms can cancel: the result may be near 0 while its
      // rounding error still follows the size of the terms.
      const L magnitude = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) + std::fabs(L(m.m[12 + c]));
      const double tolerance = 4 * 1.1920929e-7 * double(magnitude);
      ASSERT_NEAR(got_turned[c], double(terms[0] + terms[1] + terms[2]), tolerance) << "rotation and scale " << c;
      ASSERT_NEAR(got_moved[c], double(terms[0] + terms[1] + terms[2] + m.m[12 + c]), tolerance) << "transform " << c;
    }
  }
}

}  // namespace vector_math_test
