// The default textures a model's mesh falls back on (white, black, a stepped and a smooth grey
// gradation) and the conversions between the frame matrices and 4x4 matrices.
#include <cstring>

#include "media/core/vector_math.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"
#include "media/model/model_layer.h"
#include "media/model/model_state.h"

namespace ZiDiv {

namespace model_textures_detail {

// A handle of -1 means the texture is not made yet. Keep passes the addresses of these fields on
// with the graphs, so they have to stay at a fixed place for as long as the graphs exist.
ModelDefaultTextures g_textures{-1, -1, -1, -1};

// Truevision images, run-length encoded true colour, each with the version 2 footer.
#define ZIDIV_TGA_FOOTER                                                                       \
  0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', \
      'I', 'L', 'E', '.', 0
#define ZIDIV_WHITE_RUN 0x87, 0xFF, 0xFF, 0xFF, 0xFF
#define ZIDIV_BLACK_RUN 0x87, 0x00, 0x00, 0x00
// One row of the stepped gradation: four runs of 4 bytes, so 16 bytes a row, going from black
// through two greys to white.
#define ZIDIV_STEP_ROW \
  0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF

// The array bound is the exact sum of its parts: 18 header bytes, eight runs of 5 bytes and the
// 26-byte footer give 84. The loaders take sizeof as the image size, so a bound that is too large
// would add zero bytes after the footer.
const unsigned char kWhite[84] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8,
    ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN,
    ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN, ZIDIV_WHITE_RUN,
    ZIDIV_TGA_FOOTER};
// The black runs carry no alpha byte, so each takes 4 bytes: 18 + 8 * 4 + 26 = 76.
const unsigned char kBlack[76] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0,
    ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN,
    ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN, ZIDIV_BLACK_RUN,
    ZIDIV_TGA_FOOTER};
// Eight rows of 16 bytes between header and footer: 18 + 128 + 26 = 172.
const unsigned char kStep[172] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 24, 0,
    ZIDIV_STEP_ROW, ZIDIV_STEP_ROW, ZIDIV_STEP_ROW, ZIDIV_STEP_ROW,
    ZIDIV_STEP_ROW, ZIDIV_STEP_ROW, ZIDIV_STEP_ROW, ZIDIV_STEP_ROW,
    ZIDIV_TGA_FOOTER};

#undef ZIDIV_STEP_ROW
#undef ZIDIV_BLACK_RUN
#undef ZIDIV_WHITE_RUN
#undef ZIDIV_TGA_FOOTER

// The load parameters of the default textures: 32-bit with alpha, no alpha test, the
// image-loading switch as given.
void PrepareParams(GraphLoadParams* params, int image_load_switch, bool clear_third) {
  // The general defaults go in first; the lines below then overwrite single fields, so their order
  // matters.
  InitGraphLoadParams(params);
  params->image_load_switch = image_load_switch;
  if (clear_third) params->color_key_from_pixel = 0;
  InitGraphCreateSettingsFixed(&params->settings, 32, 1, 0);
}

// The handle variable goes back to -1 when the graph is deleted (with every graph on a lost
// device or at the end of graphics), so that the next use makes it again.
void Keep(HandleValue* variable) {
  // A failed load leaves a negative handle, and there is no graph to register for it.
  if (*variable < 0) return;
  SetHandleLostFlag(*variable, variable);
  SetGraphDeleteOnDeviceLoss(*variable, 1);
}

// Shared by the embedded images; the result is a graph handle, or a negative value that Keep
// passes over.
int LoadEmbedded(const GraphLoadParams& params, const unsigned char* bytes, size_t size) {
  return CreateGraphFromMemoryWithParams(&params, 0, 0, bytes, size, nullptr, 0, 1, 0, 0);
}

}  // namespace model_textures_detail

using namespace model_textures_detail;

ModelDefaultTextures& GetModelDefaultTextures() { return g_textures; }
ModelEmbeddedImage GetModelDefaultWhiteImage() { return {kWhite, static_cast<int>(sizeof(kWhite))}; }
ModelEmbeddedImage GetModelDefaultBlackImage() { return {kBlack, static_cast<int>(sizeof(kBlack))}; }
ModelEmbeddedImage GetModelStepGradationImage() { return {kStep, static_cast<int>(sizeof(kStep))}; }

// Loads the white and black textures at once, while the gradations wait for their first use. The
// result is 0 in any case; a failed load shows in the negative handle left in g_textures.
int MV1_CreateDefaultTextures() {
  GraphLoadParams params;
  PrepareParams(&params, 0, true);
  g_textures.white = LoadEmbedded(params, kWhite, sizeof(kWhite));
  g_textures.black = LoadEmbedded(params, kBlack, sizeof(kBlack));
  Keep(&g_textures.white);
  Keep(&g_textures.black);
  return 0;
}

// Here -1 selects the stepped gradation and -2 the smooth one; another number gives -1 as the
// failure result. Each is made on first request and then served from g_textures. A failed creation
// leaves the handle negative, so the next request tries again.
int MV1_GetDefaultGradationTexture(int number) {
  if (number == -1) {
    if (g_textures.step_gradation >= 0) return g_textures.step_gradation;
    GraphLoadParams params;
    PrepareParams(&params, 1, false);
    g_textures.step_gradation = LoadEmbedded(params, kStep, sizeof(kStep));
    Keep(&g_textures.step_gradation);
    return g_textures.step_gradation;
  }
  if (number == -2) {
    if (g_textures.smooth_gradation >= 0) return g_textures.smooth_gradation;
    g_textures.smooth_gradation = MV1_CreateSmoothGradationTexture();
    Keep(&g_textures.smooth_gradation);
    return g_textures.smooth_gradation;
  }
  return -1;
}

// Builds a 256 by 8 picture whose grey level equals the column, and makes a graph of it. The new
// handle is not stored or registered here; MV1_GetDefaultGradationTexture does both.
int MV1_CreateSmoothGradationTexture() {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(256, 8, &image) != 0) return -1;
  for (int y = 0; y < 8; ++y) {
    // The pitch counts bytes, so the row offset is added to a byte pointer before the cast to
    // 32-bit pixels.
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(image.pixels) + y * image.pitch);
    // The same value goes into red, green and blue: column 128 gives 0x808080.
    for (uint32_t i = 0; i < 256; ++i) row[i] = (i << 16) | (i << 8) | i;
  }
  GraphLoadParams params;
  PrepareParams(&params, 1, false);
  const int graph = CreateGraphFromBaseImageWithParams(&params, 0, 0, &image, nullptr, 1, 0, 0, 0);
  // The pixels are released whether or not the graph was made, and a negative handle goes back to
  // the caller as it is.
  ReleaseBaseImage(&image);
  return graph;
}

Matrix4x3F* Matrix4x3DToF(Matrix4x3F* out, const Matrix4x3D* in) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
  return out;
}

// Transposes while widening: the input holds three rows of four, the output is filled in groups of
// four with the input's columns. The translation in column 3 lands in elements 12 to 14, so
// in->m[1][3] goes to out->m[13].
void Matrix4x3FToMatrix(MatrixF* out, const Matrix4x3F* in) {
  for (int j = 0; j < 4; ++j) {
    for (int r = 0; r < 3; ++r) out->m[j * 4 + r] = in->m[r][j];
    // The row missing from the 4x3 form is filled in as 0, 0, 0, 1.
    out->m[j * 4 + 3] = j == 3 ? 1.0f : 0.0f;
  }
}

void Matrix4x3ToMatrix(MatrixF* out, const void* frame_matrix) {
  // The untyped pointer is read as doubles or floats by this setting alone, so the matrix must
  // have been stored under the same mode.
  if (GetModelDrawSettings().double_matrix_mode != 0) {
    Matrix4x3F converted;
    Matrix4x3DToF(&converted, static_cast<const Matrix4x3D*>(frame_matrix));
    Matrix4x3FToMatrix(out, &converted);
    return;
  }
  Matrix4x3FToMatrix(out, static_cast<const Matrix4x3F*>(frame_matrix));
}

// The reverse arrangement of Matrix4x3FToMatrix, in double precision. Elements 3, 7, 11 and 15 of
// the input are dropped, so a matrix whose last column is not 0, 0, 0, 1 loses that part.
Matrix4x3D* MatrixDToMatrix4x3D(Matrix4x3D* out, const MatrixD* in) {
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 4; ++j) out->m[r][j] = in->m[j * 4 + r];
  return out;
}

// Forgets the handles without deleting the graphs behind them.
void ResetModelTexturesForTest() { g_textures = ModelDefaultTextures{-1, -1, -1, -1}; }

}  // namespace ZiDiv
