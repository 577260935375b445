#pragma once
// GLSL text both devices' model pixel shaders take in after their inputs, so the two draw the
// second layer and the normal-map normal alike.
//
// Layered(t, layer, uv): the second-layer texture read at uv, over the first texture's colour t
//   as LAYER says (0 none, 1 by the layer's alpha, 2 added, 3 multiplied, 4 multiplied twice
//   over; the colour kept to 1).
// TangentFrameNormal(n, tangent, binormal, texel): the normal a normal-map texel gives in the
//   tangent frame (texel x 2 - 1 over tangent, binormal and normal), normalised; n where that
//   has no length.

namespace ZiDiv {

inline constexpr char kModelPixelGlsl[] = R"(vec4 Layered(vec4 t, sampler2D layer, vec2 uv) {
#if LAYER == 1
  vec4 s = texture(layer, uv);
  t.rgb = mix(t.rgb, s.rgb, s.a);
#elif LAYER == 2
  t.rgb = min(t.rgb + texture(layer, uv).rgb, vec3(1.0));
#elif LAYER == 3
  t.rgb *= texture(layer, uv).rgb;
#elif LAYER == 4
  t.rgb = min(t.rgb * texture(layer, uv).rgb * 2.0, vec3(1.0));
#endif
  return t;
}
vec3 TangentFrameNormal(vec3 n, vec3 tangent, vec3 binormal, vec3 texel) {
  vec3 m = texel * 2.0 - 1.0;
  vec3 tn = m.x * tangent + m.y * binormal + m.z * n;
  return dot(tn, tn) > 0.0 ? normalize(tn) : n;
}
)";

}  // namespace ZiDiv
