// Ambient occlusion on the device: three passes over a depth picture (occlusion, a blur that
// keeps to surfaces of one depth, the mix into the colour picture), each with its shader from
// the filter cache and its constants.
#include <cmath>

#include "media/core/vector_math.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/color_pack.h"

namespace ZiDiv {

namespace d3d11_filter_ssao_detail {

constexpr int kSlotSsao = 45;

// 64 sample vectors (x, y, z, 1) in the hemisphere above the surface (z >= 0): directions
// spread evenly over it by the golden angle, lengths growing from 0.1 to nearly 1 with the
// square of the index, so that most samples lie close to the pixel.
struct Kernel {
  float v[64][4];
  Kernel() {
    const double kGoldenAngle = 2.39996322972865332;
    for (int i = 0; i < 64; ++i) {
      const double z = 1.0 - (i + 0.5) / 64.0;
      const double r = std::sqrt(1.0 - z * z);
      const double a = kGoldenAngle * i;
      const double scale = i / 64.0;
      const double length = 0.1 + 0.9 * scale * scale;
      v[i][0] = static_cast<float>(r * std::cos(a) * length);
      v[i][1] = static_cast<float>(r * std::sin(a) * length);
      v[i][2] = static_cast<float>(z * length);
      v[i][3] = 1.0f;
    }
    // The first and last samples are fixed values of the same form.
    const float first[4] = {-0.0791f, 0.0577f, 0.0203f, 1.0f}, last[4] = {-0.2304f, 0.9245f, 0.1928f, 1.0f};
    for (int k = 0; k < 4; ++k) {
      v[0][k] = first[k];
      v[63][k] = last[k];
    }
  }
};

const Kernel& SampleKernel() {
  static const Kernel kernel;
  return kernel;
}

// The matrix's columns as float4 registers: register i holds column i.
void Columns(const MatrixF& m, float* out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = m.m[j * 4 + i];
}

}  // namespace d3d11_filter_ssao_detail

using namespace d3d11_filter_ssao_detail;

const float* GraphFilter_D3D11_SsaoKernel() { return &SampleKernel().v[0][0]; }

int GraphFilter_D3D11_Ssao(GraphFilterInfo* info, int depth_graph, const float* reals, int color, float strength,
                           int color_graph) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  static const char* const kNames[3] = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso"};
  const int pass = info->pass >= 0 && info->pass < 3 ? info->pass : 0;
  const int shader = GraphFilter_D3D11_GetShader(kSlotSsao + pass, kNames[pass]);
  if (shader < 0) return -1;
  int tw = 0, th = 0;
  if (GetGraphTextureSize(info->source, &tw, &th) != 0) return -1;
  int result = 0;
  if (pass == 0) {
    float c[74 * 4] = {};
    for (int k = 0; k < 4; ++k) c[k] = reals != nullptr ? reals[k] : 0.0f;
    const ProjectionParams projection = GetProjectionParams();
    c[4] = static_cast<float>(projection.near_z);
    c[5] = static_cast<float>(projection.far_z);
    c[6] = static_cast<float>(tw);
    c[7] = static_cast<float>(th);
    MatrixF m{}, inverse{};
    const MatrixD& d = GetProjectionMatrixD();
    for (int k = 0; k < 16; ++k) m.m[k] = static_cast<float>(d.m[k]);
    InvertMatrix(&inverse, &m);
    Columns(m, c + 8);
    Columns(inverse, c + 24);
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 4; ++k) c[40 + i * 4 + k] = SampleKernel().v[i][k];
    GraphFilter_D3D11_SetConstants(0, c, 74);
    result = GraphFilter_D3D11_DrawPass(shader, info, 0, 1, depth_graph, 1, nullptr, GetNoiseGraph4x4(), 1);
  } else if (pass == 1) {
    const float c[8] = {0.1f, 0.0f, 0.0f, 0.0f, static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f};
    GraphFilter_D3D11_SetConstants(0, c, 2);
    result = GraphFilter_D3D11_DrawPass(shader, info, 0, 1, depth_graph, 1, nullptr, -1, 0);
  } else {
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(static_cast<uint32_t>(color), &r, &g, &b);
    const float c[8] = {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f, strength, 0.0f, 0.0f, 0.0f};
    GraphFilter_D3D11_SetConstants(0, c, 2);
    result = GraphFilter_D3D11_DrawPass(shader, info, 0, 1, color_graph, 0, nullptr, -1, 0);
  }
  return result < 0 ? -1 : 0;
}

int GraphFilter_D3D11_SsaoStep(GraphFilterInfo* info, const GraphFilterParams* params) {
  if (params == nullptr) return -1;
  return GraphFilter_D3D11_Ssao(info, params->ssao_depth_graph, params->ssao_reals, params->ssao_color,
                                params->ssao_strength, params->ssao_depth_graph2);
}

}  // namespace ZiDiv
