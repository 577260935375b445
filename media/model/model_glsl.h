#pragma once
// GLSL text both devices' model pixel shaders take in after their inputs, so the two draw the
// second layer, the normal-map normal and the shadow-map comparison alike.
//
// Layered(t, layer, uv): the second-layer texture read at uv, over the first texture's colour t
//   as LAYER says (0 none, 1 by the layer's alpha, 2 added, 3 multiplied, 4 multiplied twice
//   over; the colour kept to 1).
// TangentFrameNormal(n, tangent, binormal, texel): the normal a normal-map texel gives in the
//   tangent frame (texel x 2 - 1 over tangent, binormal and normal), normalised; n where that
//   has no length.
// ShadowSlotLight(map, lp, bias, gradation): how much light one shadow-map slot lets through to
//   a pixel whose position in the slot's light clip space is lp: the map's stored depth (red, as
//   the drawing into a shadow map stores z / w x 0.5 + 0.5) at the light's uv against the
//   pixel's own depth there minus the bias: 1 while the map is not nearer, falling to 0 over
//   the gradation (at once with gradation 0); 1 outside the map and for an empty slot (w <= 0).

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
float ShadowSlotLight(sampler2D map, vec4 lp, float bias, float gradation) {
  if (lp.w <= 0.0) return 1.0;
  vec3 ndc = lp.xyz / lp.w;
  vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z < 0.0 || ndc.z > 1.0) return 1.0;
  float over = (ndc.z * 0.5 + 0.5) - bias - texture(map, uv).r;
  if (gradation > 0.0) return clamp(1.0 - over / gradation, 0.0, 1.0);
  return over > 0.0 ? 0.0 : 1.0;
}
)";

}  // namespace ZiDiv
