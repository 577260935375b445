#pragma once
// 4x4 matrices and 3-component vectors in single and double precision, with the builders of
// the camera, projection and viewport transforms and of frustum planes.
//
// Matrices are row-major (element (r, c) at index 4r + c); vectors are rows multiplied from
// the left (v' = v * M), so the translation of an affine matrix is row 3. The view space is
// left-handed: the camera looks along +z, and projected depth runs from 0 at the near plane
// to 1 at the far plane. Aspect ratios are height / width.
namespace ZiDiv {

struct MatrixF {
  float m[16];
};
struct MatrixD {
  double m[16];
};
struct VectorF {
  float x, y, z;
};
struct VectorD {
  double x, y, z;
};
struct PlaneD {
  double a, b, c, d;  // a point p lies on the plane when a*p.x + b*p.y + c*p.z + d == 0
};

int MatrixDoubleToFloat(MatrixF* out, const MatrixD* in);
int MatrixFloatToDouble(MatrixD* out, const MatrixF* in);
int SetIdentityMatrix(MatrixF* out);
int SetIdentityMatrixD(MatrixD* out);
// -1 with the output untouched when the absolute determinant is below 1e-7.
int InvertMatrix(MatrixF* out, const MatrixF* in);
int InvertMatrixD(MatrixD* out, const MatrixD* in);
// out = first * second; a null output writes nothing. The output may be either input.
int MultiplyMatrix(MatrixF* out, const MatrixF* first, const MatrixF* second);
int MultiplyMatrixD(MatrixD* out, const MatrixD* first, const MatrixD* second);
int TransposeMatrix(MatrixF* out, const MatrixF* in);

// Left-handed view matrix. Coincident eye and target, or an up vector along the view
// direction, give non-finite elements.
int BuildLookAtMatrixD(MatrixD* out, const VectorD* eye, const VectorD* target, const VectorD* up);
// `size` is the height of the view volume. A negative aspect takes the default (the stored
// screen size's height / width, else 0.75). -1, output untouched, when near and far differ
// by less than 1e-4.
int BuildOrthoMatrixD(MatrixD* out, double size, double near_z, double far_z, double aspect);
// Vertical field of view in radians. -1, output untouched, when near and far differ by less
// than 1e-4 or the sine of half the field of view is below 1e-4 in absolute value.
int BuildPerspectiveFovMatrixD(MatrixD* out, double field_of_view, double near_z, double far_z,
                               double aspect);
// Clip space to screen pixels: the clip origin maps to the centre, clip up to screen up.
int BuildViewportMatrixD(MatrixD* out, double centre_x, double centre_y, double width,
                         double height);
// The plane through the point with the normalised normal; all -1 for a (near) zero normal.
void MakeNormalizedPlaneD(PlaneD* out, const VectorD* point, const VectorD* normal);
// The screen size that gives the default aspect ratio.
void SetProjectionScreenSize(int width, int height);

// (-1, -1, -1) when the squared length is below 1e-7.
VectorF NormalizeVector(VectorF v);
// 0 when the squared length is below 1e-7.
float VectorLength(VectorF v);
float VectorDot(const VectorF* a, const VectorF* b);
// out = in / |in|, unguarded.
int NormalizeVectorD(VectorD* out, const VectorD* in);
int VectorCrossD(VectorD* out, const VectorD* a, const VectorD* b);
int VectorSubtractD(VectorD* out, const VectorD* a, const VectorD* b);
// (out, out_w) = (in, in_w) * M
int TransformVector4D(VectorD* out, double* out_w, const VectorD* in, double in_w,
                      const MatrixD* matrix);
// out = (in, 1) * M, first three components, no division by w.
int TransformVector(VectorF* out, const VectorF* in, const MatrixF* matrix);
// out = (in, 0) * M: rotation and scale only.
int TransformVectorRotScale(VectorF* out, const VectorF* in, const MatrixF* matrix);

}  // namespace ZiDiv
