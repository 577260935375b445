/*
 * Builds and applies the 4x4 matrices that carry points from world to screen, in float and double
 * forms. Matrices are 16 values row by row and vectors are rows multiplied from the left, so
 * translation sits in elements 12 to 14, and a product applies its first factor first: view, then
 * projection, then viewport. The templates in the detail namespace do the inverse and the product
 * for both precisions. The one shared state is the screen size, which the projection builders read
 * when given a negative aspect.
 */
#include "media/core/vector_math.h"

#include "media/core/memory_arith.h"

namespace ZiDiv::vector_math_detail {

int g_screen_width = 0;
int g_screen_height = 0;

// Height over width, so 1280 by 720 gives 0.5625. Until both sizes are set non-zero it falls back
// to 0.75, the ratio of a 4:3 screen.
double DefaultAspect() {
  if (g_screen_width != 0 && g_screen_height != 0)
    return double(g_screen_height) / double(g_screen_width);
  return 0.75;
}

// Determinant of the 3x3 minor made of rows r0 < r1 < r2 and columns c0 < c1 < c2.
template <typename Real>
Real Minor3(const Real* m, int r0, int r1, int r2, int c0, int c1, int c2) {
  auto at = [m](int r, int c) { return m[4 * r + c]; };
  return at(r0, c0) * at(r1, c1) * at(r2, c2) - at(r0, c0) * at(r1, c2) * at(r2, c1) -
         at(r0, c1) * at(r1, c0) * at(r2, c2) + at(r0, c1) * at(r1, c2) * at(r2, c0) +
         at(r0, c2) * at(r1, c0) * at(r2, c1) - at(r0, c2) * at(r1, c1) * at(r2, c0);
}

// The full expansion: the signed sum of the 24 products of one element from each row and
// column, in lexicographic order of the column permutations.
template <typename Real>
Real Determinant4(const Real* m) {
  // Each entry holds the column taken from rows 0 to 3, then the sign. {0, 1, 3, 2, -1} subtracts
  // m[0] * m[5] * m[11] * m[14].
  static constexpr int kPermutations[24][5] = {
      {0, 1, 2, 3, 1},  {0, 1, 3, 2, -1}, {0, 2, 1, 3, -1}, {0, 2, 3, 1, 1},  {0, 3, 1, 2, 1},
      {0, 3, 2, 1, -1}, {1, 0, 2, 3, -1}, {1, 0, 3, 2, 1},  {1, 2, 0, 3, 1},  {1, 2, 3, 0, -1},
      {1, 3, 0, 2, -1}, {1, 3, 2, 0, 1},  {2, 0, 1, 3, 1},  {2, 0, 3, 1, -1}, {2, 1, 0, 3, -1},
      {2, 1, 3, 0, 1},  {2, 3, 0, 1, 1},  {2, 3, 1, 0, -1}, {3, 0, 1, 2, -1}, {3, 0, 2, 1, 1},
      {3, 1, 0, 2, 1},  {3, 1, 2, 0, -1}, {3, 2, 0, 1, -1}, {3, 2, 1, 0, 1}};
  Real sum = 0;
  for (const auto& p : kPermutations) {
    const Real product = m[p[0]] * m[4 + p[1]] * m[8 + p[2]] * m[12 + p[3]];
    sum = p[4] > 0 ? sum + product : sum - product;
  }
  return sum;
}

// Divides the adjugate by the determinant. A determinant within the threshold of zero returns -1
// and leaves out untouched. The threshold is absolute, so small scales count as singular too: a
// uniform scale of 0.001 has determinant 1e-9 and is refused at 1e-7.
template <typename Real, typename Matrix>
int Invert(Matrix* out, const Matrix* in, Real threshold) {
  const Matrix source = *in;
  const Real* m = source.m;
  const Real det = Determinant4(m);
  if (det > -threshold && det < threshold) return -1;
  Matrix result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Adjugate: element (r, c) is the cofactor of (c, r).
      int rows[3], cols[3];
      // Rows skip c and columns skip r, which does the transposing. For r = 0, c = 1 the minor
      // uses rows 0, 2, 3 and columns 1, 2, 3, and its sign is flipped.
      for (int i = 0, k = 0; i < 4; ++i)
        if (i != c) rows[k++] = i;
      for (int i = 0, k = 0; i < 4; ++i)
        if (i != r) cols[k++] = i;
      const Real minor = Minor3(m, rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
      result.m[4 * r + c] = ((r + c) % 2 == 0 ? minor : -minor) / det;
    }
  }
  *out = result;
  return 0;
}

// The product is built in a local, so out may be either factor. A null out returns 0 before the
// factors are read.
template <typename Matrix>
int Multiply(Matrix* out, const Matrix* first, const Matrix* second) {
  if (out == nullptr) return 0;
  Matrix result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      result.m[4 * r + c] = first->m[4 * r] * second->m[c] + first->m[4 * r + 1] * second->m[4 + c] +
                            first->m[4 * r + 2] * second->m[8 + c] +
                            first->m[4 * r + 3] * second->m[12 + c];
  *out = result;
  return 0;
}

double Dot(const VectorD& a, const VectorD& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace ZiDiv::vector_math_detail

namespace ZiDiv {

using namespace vector_math_detail;

int MatrixDoubleToFloat(MatrixF* out, const MatrixD* in) {
  for (int i = 0; i < 16; ++i) out->m[i] = float(in->m[i]);
  return 0;
}

int MatrixFloatToDouble(MatrixD* out, const MatrixF* in) {
  for (int i = 0; i < 16; ++i) out->m[i] = double(in->m[i]);
  return 0;
}

int SetIdentityMatrix(MatrixF* out) {
  // The diagonal elements are 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) out->m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  return 0;
}

int SetIdentityMatrixD(MatrixD* out) {
  for (int i = 0; i < 16; ++i) out->m[i] = i % 5 == 0 ? 1.0 : 0.0;
  return 0;
}

int InvertMatrix(MatrixF* out, const MatrixF* in) { return Invert<float>(out, in, 1e-7f); }
int InvertMatrixD(MatrixD* out, const MatrixD* in) { return Invert<double>(out, in, 1e-7); }

int MultiplyMatrix(MatrixF* out, const MatrixF* first, const MatrixF* second) {
  return Multiply(out, first, second);
}
int MultiplyMatrixD(MatrixD* out, const MatrixD* first, const MatrixD* second) {
  return Multiply(out, first, second);
}

int TransposeMatrix(MatrixF* out, const MatrixF* in) {
  // The copy lets out be the same matrix as in; without it, elements already overwritten would be
  // read back.
  const MatrixF source = *in;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[4 * r + c] = source.m[4 * c + r];
  return 0;
}

// The axes become the columns of the rotation part, and the last row moves the eye to the origin.
// Eye (0, 0, -5), target at the origin and up (0, 1, 0) give unit axes and a last row of (0, 0, 5,
// 1), so the target lands at depth 5. The eye must differ from the target and up must not be
// parallel to the view, since the normalizing divides by the length unchecked.
int BuildLookAtMatrixD(MatrixD* out, const VectorD* eye, const VectorD* target, const VectorD* up) {
  VectorD z0, x0, y0, x, y, z;
  VectorSubtractD(&z0, target, eye);
  VectorCrossD(&x0, up, &z0);
  VectorCrossD(&y0, &z0, &x0);
  NormalizeVectorD(&x, &x0);
  NormalizeVectorD(&y, &y0);
  NormalizeVectorD(&z, &z0);
  const double rows[16] = {x.x, y.x, z.x, 0.0, x.y, y.y, z.y, 0.0, x.z, y.z, z.z, 0.0,
                           -Dot(x, *eye), -Dot(y, *eye), -Dot(z, *eye), 1.0};
  for (int i = 0; i < 16; ++i) out->m[i] = rows[i];
  return 0;
}

// size is the visible height, and the visible width is size / aspect: 480 at 0.75 shows 640 units
// across. Depth maps near_z to 0 and far_z to 1. Planes closer together than 1e-4 return -1 before
// out is written.
int BuildOrthoMatrixD(MatrixD* out, double size, double near_z, double far_z, double aspect) {
  if (aspect < 0) aspect = DefaultAspect();
  const double gap = near_z - far_z;
  if (gap > -1e-4 && gap < 1e-4) return -1;
  for (double& e : out->m) e = 0.0;
  out->m[0] = 2.0 / (size / aspect);
  out->m[5] = 2.0 / size;
  out->m[10] = 1.0 / (far_z - near_z);
  out->m[14] = near_z / (near_z - far_z);
  out->m[15] = 1.0;
  return 0;
}

int BuildPerspectiveFovMatrixD(MatrixD* out, double field_of_view, double near_z, double far_z,
                               double aspect) {
  if (aspect < 0) aspect = DefaultAspect();
  double s = 0, c = 0;
  SinCosDouble(field_of_view / 2.0, &s, &c);
  const double gap = far_z - near_z;
  if (gap > -1e-4 && gap < 1e-4) return -1;
  // Keeps the division below away from zero; like the plane test, it comes before the first write
  // to out.
  if (s > -1e-4 && s < 1e-4) return -1;
  const double y_scale = c / s;
  const double x_scale = y_scale * aspect;
  const double q = far_z / (far_z - near_z);
  for (double& e : out->m) e = 0.0;
  out->m[0] = x_scale;
  out->m[5] = y_scale;
  out->m[10] = q;
  // Copies the view depth into w. After division by w, near_z gives depth 0 and far_z gives 1.
  out->m[11] = 1.0;
  out->m[14] = -q * near_z;
  out->m[15] = 0.0;
  return 0;
}

int BuildViewportMatrixD(MatrixD* out, double centre_x, double centre_y, double width,
                         double height) {
  for (double& e : out->m) e = 0.0;
  out->m[0] = width * 0.5;
  // Negative because screen y grows downwards: with centre 240 and height 480, y = 1 lands on 0
  // and y = -1 on 480.
  out->m[5] = height * -0.5;
  out->m[10] = 1.0;
  out->m[15] = 1.0;
  out->m[12] = centre_x;
  out->m[13] = centre_y;
  out->m[14] = 0.0;
  return 0;
}

// A normal whose squared length is below 1e-9 yields a plane of four -1 values, which callers can
// test for. Otherwise d makes the equation zero at the point: point (0, 5, 0) with normal (0, 2,
// 0) gives (0, 1, 0, -5).
void MakeNormalizedPlaneD(PlaneD* out, const VectorD* point, const VectorD* normal) {
  const double squared = normal->x * normal->x + normal->y * normal->y + normal->z * normal->z;
  if (squared < 1e-9) {
    *out = {-1.0, -1.0, -1.0, -1.0};
    return;
  }
  VectorD n;
  NormalizeVectorD(&n, normal);
  out->a = n.x;
  out->b = n.y;
  out->c = n.z;
  out->d = -(n.x * point->x + n.y * point->y + n.z * point->z);
}

void SetProjectionScreenSize(int width, int height) {
  g_screen_width = width;
  g_screen_height = height;
}

// Too short a vector, under about 0.0003 long, returns (-1, -1, -1) instead of a unit vector.
VectorF NormalizeVector(VectorF v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared < 1e-7f) return {-1.0f, -1.0f, -1.0f};
  const float length = SqrtFloat(squared);
  return {v.x / length, v.y / length, v.z / length};
}

float VectorLength(VectorF v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared < 1e-7f) return 0.0f;
  return SqrtFloat(squared);
}

float VectorDot(const VectorF* a, const VectorF* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Unlike the float form this has no short-vector test, so in must have a non-zero length. out may
// be the same vector as in.
int NormalizeVectorD(VectorD* out, const VectorD* in) {
  const double length = SqrtDouble(Dot(*in, *in));
  *out = {in->x / length, in->y / length, in->z / length};
  return 0;
}

int VectorCrossD(VectorD* out, const VectorD* a, const VectorD* b) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  return 0;
}

int VectorSubtractD(VectorD* out, const VectorD* a, const VectorD* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return 0;
}

// Leaves the division by w to the caller. An in_w of 1 moves a point with the translation, 0
// leaves the translation out.
int TransformVector4D(VectorD* out, double* out_w, const VectorD* in, double in_w,
                      const MatrixD* matrix) {
  const double* m = matrix->m;
  // out_w is computed after out is written, so this copy is what allows out and in to be the same
  // vector.
  const VectorD v = *in;
  *out = {v.x * m[0] + v.y * m[4] + v.z * m[8] + in_w * m[12],
          v.x * m[1] + v.y * m[5] + v.z * m[9] + in_w * m[13],
          v.x * m[2] + v.y * m[6] + v.z * m[10] + in_w * m[14]};
  *out_w = v.x * m[3] + v.y * m[7] + v.z * m[11] + in_w * m[15];
  return 0;
}

// Takes w as 1 and ignores the fourth column, so it suits matrices without perspective.
int TransformVector(VectorF* out, const VectorF* in, const MatrixF* matrix) {
  const float* m = matrix->m;
  const VectorF v = *in;
  *out = {v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
          v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
  return 0;
}

// Leaves out the translation row, as directions and offsets need.
int TransformVectorRotScale(VectorF* out, const VectorF* in, const MatrixF* matrix) {
  const float* m = matrix->m;
  const VectorF v = *in;
  *out = {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
  return 0;
}

}  // namespace ZiDiv
