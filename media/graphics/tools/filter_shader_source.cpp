// The pixel shaders of the graph filters, members of both devices' filter archives. Each reads
// the pass's source (texture 0) at tex0, the extra texture (1) at tex1 and the third texture
// (2), and the filter constants c[0] onward. The "_PMA" forms take premultiplied colours:
// divided by alpha before the filter looks at them, multiplied after. The two devices share
// the programs; only the head differs (where the constants, textures and coordinates come
// from), and the few programs whose registers the older device lays out otherwise.
#include "media/graphics/tools/filter_shader_source.h"

#include <string>
#include <utility>
#include <vector>

namespace filter_shader_source {

namespace {

FilterShaderForm g_form = FilterShaderForm::kD3D11;

bool Older() { return g_form == FilterShaderForm::kD3D9; }

// The newer device: a constant buffer in slot 3 and eight coordinate pairs. The older one: the
// pixel constant registers, texture stages 0 and 1 and the pass vertex's two coordinate sets.
std::string FilterShader(const std::string& body, bool pma = false) {
  std::string s =
      Older() ? "//!stage pixel\n#version 330 core\n"
                "uniform vec4 ps_c[224];\n#define c ps_c\n"
                "uniform sampler2D stage_texture0;\nuniform sampler2D stage_texture1;\n"
                "#define source_texture stage_texture0\n#define extra_texture stage_texture1\n"
                "in vec4 v_diffuse;\nin vec2 v_uv;\nin vec4 v_specular;\nin vec2 v_uv1;\n"
                "#define tex0 v_uv\n#define tex1 v_uv1\n"
                "out vec4 colour;\n#define target0 colour\n"
              : "//!stage pixel\n//!cbuffer 3 FilterConstants\n//!texture 0 source_texture\n"
                "//!texture 1 extra_texture\n//!texture 2 third_texture\n#version 330 core\n"
                "layout(std140) uniform FilterConstants { vec4 c[80]; };\n"
                "uniform sampler2D source_texture;\nuniform sampler2D extra_texture;\nuniform sampler2D third_texture;\n"
                "in vec2 tex0;\nin vec2 tex1;\nin vec2 tex2;\nin vec2 tex3;\nin vec2 tex4;\nin vec2 tex5;\nin vec2 tex6;\nin vec2 tex7;\n"
                "layout(location = 0) out vec4 target0;\n";
  s += "const vec3 kLuma = vec3(0.299, 0.587, 0.114);\n";
  s += pma ? "vec4 Unpremultiply(vec4 p) { return p.a > 0.0 ? vec4(min(p.rgb / p.a, vec3(1.0)), p.a) : vec4(0.0); }\n"
             "vec4 Premultiply(vec4 p) { return vec4(p.rgb * p.a, p.a); }\n"
           : "vec4 Unpremultiply(vec4 p) { return p; }\nvec4 Premultiply(vec4 p) { return p; }\n";
  s += "void main() {\n" + body + "}\n";
  return s;
}

// The shader with helper functions put in before its main.
std::string WithFunctions(const std::string& shader, const char* functions) {
  std::string s = shader;
  return s.insert(s.find("void main()"), functions);
}

// The colour filters read the source pixel as s (its colour divided by alpha with PMA) and
// write t (multiplied back by its alpha).
std::string ColorFilter(const std::string& body, bool pma) {
  return FilterShader("  vec4 s = Unpremultiply(texture(source_texture, tex0));\n  vec4 t = s;\n" + body +
                          "  target0 = Premultiply(clamp(t, 0.0, 1.0));\n",
                      pma);
}

void AddPair(std::vector<std::pair<std::string, std::string>>& out, const std::string& name,
             const std::string& body) {
  out.push_back({name + ".pso", ColorFilter(body, false)});
  out.push_back({name + "_PMA.pso", ColorFilter(body, true)});
}

// Separable blur: tap 0 at the centre, taps k >= 1 at +- offset k, each a linear fetch between
// two texels; the weights are c[0..3], the offsets c[4..11] two to a register.
// The older device: c[0] the texture size, the weights c[1..4], one offset a register from c[5].
std::string Gauss(int taps) {
  const std::string weights = Older() ? "c[1 + k / 4][k % 4]" : "c[k / 4][k % 4]";
  std::string s =
      "  vec4 sum = texture(source_texture, tex0) * " + std::string(Older() ? "c[1].x" : "c[0].x") + ";\n"
      "  for (int k = 1; k < " + std::to_string(taps) + "; ++k) {\n" +
      (Older() ? "    vec2 d = c[5 + k].xy;\n"
               : "    vec4 pair = c[4 + k / 2];\n"
                 "    vec2 d = (k % 2) == 0 ? pair.xy : pair.zw;\n") +
      "    float w = " + weights + ";\n"
      "    sum += (texture(source_texture, tex0 + d) + texture(source_texture, tex0 - d)) * w;\n"
      "  }\n"
      "  target0 = sum;\n";
  return FilterShader(s);
}

// Averages `pairs` linear fetches at the offsets of c[0] onward, two to a register (the older
// device: one to a register).
std::string DownScale(int pairs) {
  std::string s = "  vec4 sum = vec4(0.0);\n  for (int k = 0; k < " + std::to_string(pairs) + "; ++k) {\n" +
                  (Older() ? "    vec2 d = c[k].xy;\n"
                           : "    vec4 pair = c[k / 2];\n    vec2 d = (k % 2) == 0 ? pair.xy : pair.zw;\n") +
                  "    sum += texture(source_texture, tex0 + d);\n  }\n  target0 = sum / " +
                  std::to_string(pairs) + ".0;\n";
  return FilterShader(s);
}

// The pure colour of a hue in sixths (0 to 6).
const char kHueColor[] =
    "  float h6 = mod(hue, 6.0);\n"
    "  vec3 x = clamp(vec3(abs(h6 - 3.0) - 1.0, 2.0 - abs(h6 - 2.0), 2.0 - abs(h6 - 4.0)), 0.0, 1.0);\n";

// c[0] = (hue in sixths, saturation factor, brightness, 0). The brightness moves every channel
// toward black or white first; the pixel's lightness and saturation then colour the hue.
std::string Hsb(bool lock) {
  std::string s =
      "  vec3 v = t.rgb;\n"
      "  float b = clamp(c[0].z, -1.0, 1.0);\n"
      "  v = b <= 0.0 ? v * (1.0 + b) : v + (1.0 - v) * b;\n"
      "  float mx = max(v.r, max(v.g, v.b)), mn = min(v.r, min(v.g, v.b));\n"
      "  float sum = mx + mn;\n"
      "  float sat = mx == mn ? 0.0 : (mx - mn) / (sum < 1.0 ? sum : 2.0 - sum);\n";
  if (lock) {
    s += "  float hue = c[0].x;\n";
  } else {
    s += "  float hue = 0.0;\n"
         "  if (mx != mn) {\n"
         "    vec3 q = (mx - v) / (mx - mn);\n"
         "    hue = v.r == mx ? q.b - q.g : v.g == mx ? q.r - q.b + 2.0 : q.g - q.r + 4.0;\n"
         "  }\n"
         "  hue += c[0].x;\n";
  }
  s += kHueColor;
  s += "  float ms = min((1.0 + c[0].y) * sat, 1.0);\n"
       "  x += (c[1].x - x) * (c[2].x - ms);\n"
       "  x = sum > 1.0 ? x + (1.0 - x) * (sum - 1.0) : x * sum;\n"
       "  t.rgb = x;\n";
  return s;
}

// The older device's two passes of the shifting form: the first writes (hue / 6, the moved
// saturation, lightness sum / 2, alpha) of each pixel into the work target, the second makes
// the colour of them; both take the registers of the one-pass form.
std::string HsbToHsbSpace(bool pma) {
  std::string s = Hsb(false);
  s = s.substr(0, s.find(kHueColor));
  return FilterShader("  vec4 s = Unpremultiply(texture(source_texture, tex0));\n  vec4 t = s;\n" + s +
                          "  float ms = min((1.0 + c[0].y) * sat, 1.0);\n"
                          "  target0 = vec4(mod(hue, 6.0) / 6.0, ms, sum * 0.5, s.a);\n",
                      pma);
}

std::string HsbFromHsbSpace(bool pma) {
  return FilterShader(std::string("  vec4 p = texture(source_texture, tex0);\n"
                                  "  float hue = p.r * 6.0, ms = p.g, sum = p.b * 2.0;\n") +
                          kHueColor +
                          "  x += (c[1].x - x) * (c[2].x - ms);\n"
                          "  x = sum > 1.0 ? x + (1.0 - x) * (sum - 1.0) : x * sum;\n"
                          "  target0 = Premultiply(clamp(vec4(x, p.a), 0.0, 1.0));\n",
                      pma);
}

// The scaling passes on the older device draw with one coordinate pair: the rows (and the
// bicubic's second column) lie a texel apart from it, and the column step is c[1].x.
std::string OlderScaling(std::string body, bool bicubic) {
  std::string head =
      "#undef tex1\n"
      "  vec2 row_step = vec2(0.0, 1.0 / c[0].y);\n"
      "  vec2 tex1 = tex0 + row_step, tex2 = tex0 + 2.0 * row_step, tex3 = tex0 + 3.0 * row_step;\n"
      "  vec2 tex4 = tex0 + 4.0 * row_step, tex5 = tex0 + 5.0 * row_step;\n";
  if (bicubic)
    head = "#undef tex1\n"
           "  vec2 row_step = vec2(0.0, 1.0 / c[0].y), column = vec2(1.0 / c[0].x, 0.0);\n"
           "  vec2 tex1 = tex0 + row_step, tex2 = tex0 + 2.0 * row_step, tex3 = tex0 + 3.0 * row_step;\n"
           "  vec2 tex4 = tex0 + column, tex5 = tex1 + column, tex6 = tex2 + column, tex7 = tex3 + column;\n";
  for (size_t at = body.find("c[0].z"); at != std::string::npos; at = body.find("c[0].z", at)) body.replace(at, 6, "c[1].x");
  return head + body;
}

// Two colours picked by the luminance against c[0].w; c[1] below, c[2] from it on.
const char kTwoColor[] = "  t = dot(s.rgb, c[0].rgb) < c[0].w ? c[1] : c[2];\n";

// The lookup graph is the rectangle c[1] (left, top, right, bottom in texture fractions) of its
// texture: LookupAt(k) is the centre of texel k of the rectangle's first row.
const char kLookupAt[] =
    "vec2 LookupAt(float k) {\n"
    "  vec2 size = vec2(textureSize(extra_texture, 0));\n"
    "  return (floor(c[1].xy * size + 0.5) + vec2(k, 0.0) + 0.5) / size;\n"
    "}\n";

// Texels across the lookup rectangle.
const char kLookupWidth[] =
    "  float lookup_width = floor(c[1].z * float(textureSize(extra_texture, 0).x) + 0.5) -"
    " floor(c[1].x * float(textureSize(extra_texture, 0).x) + 0.5);\n";

// Byte arithmetic on a pixel's channels (0 to 255, whole numbers in floats), the same as the
// processor's: ColourBytes is a pixel's colour, in the "_PMA" forms divided by its alpha and
// truncated (0 at alpha 0, at most 255); StoredBytes is a colour to store with an alpha, in the
// "_PMA" forms multiplied by it and truncated. The half added before each division keeps the
// truncation exact whatever the division's last bit.
std::string ByteFunctions(bool pma) {
  return pma ? "vec3 ColourBytes(vec4 p) {\n"
               "  return p.a > 0.0 ? min(floor((255.0 * p.rgb + 0.5) / p.a), vec3(255.0)) : vec3(0.0);\n"
               "}\n"
               "vec3 StoredBytes(vec3 c, float a) { return floor((c * a + 0.5) / 255.0); }\n"
             : "vec3 ColourBytes(vec4 p) { return p.rgb; }\n"
               "vec3 StoredBytes(vec3 c, float a) { return c; }\n";
}

// A pass that works on the source pixel's bytes p, raw the pixel as read; the body writes
// target0.
std::string BytePass(const std::string& body, bool pma, const std::string& functions) {
  return WithFunctions(FilterShader("  vec4 raw = texture(source_texture, tex0);\n"
                                    "  vec4 p = floor(raw * 255.0 + 0.5);\n" +
                                    body),
                       (ByteFunctions(pma) + functions).c_str());
}

// The gradient map: the luminance in 4,096ths of the pixel's colour (weights c[0] in
// 4,096ths, truncated: 1,224, 2,404, 466) picks the entry (255 less it reversed), whose texel
// is column (entry x lookup width) / 256 of the lookup rectangle; the texel's four channels
// are the result.
std::string GradientMap(bool reverse) {
  std::string s = "  float i = floor(dot(ColourBytes(p), floor(c[0].rgb * 4096.0)) / 4096.0);\n";
  if (reverse) s += "  i = 255.0 - i;\n";
  s += kLookupWidth;
  s += "  vec4 e = floor(texture(extra_texture, LookupAt(floor(i * lookup_width / 256.0))) * 255.0 + 0.5);\n"
       "  target0 = vec4(StoredBytes(e.rgb, e.a), e.a) / 255.0;\n";
  return s;
}

void AddGradientMap(std::vector<std::pair<std::string, std::string>>& out, bool reverse) {
  const std::string name = reverse ? "GradientMapRev" : "GradientMap";
  out.push_back({name + ".pso", BytePass(GradientMap(reverse), false, kLookupAt)});
  out.push_back({name + "_PMA.pso", BytePass(GradientMap(reverse), true, kLookupAt)});
}

// The replacement: a pixel whose colour bytes (divided by alpha in the "_PMA" form) and alpha
// byte are those of c[0] takes the colour c[1] (multiplied by its alpha in the "_PMA" form);
// any other pixel is copied as it is.
const char kReplacement[] =
    "  vec4 target = floor(c[0] * 255.0 + 0.5), fresh = floor(c[1] * 255.0 + 0.5);\n"
    "  bool match = all(equal(vec4(ColourBytes(p), p.a), target));\n"
    "  target0 = match ? vec4(StoredBytes(fresh.rgb, fresh.a), fresh.a) / 255.0 : raw;\n";

// A colour filter reading a lookup graph, in its plain and "_PMA" forms.
void AddLookupPair(std::vector<std::pair<std::string, std::string>>& out, const std::string& name,
                   const std::string& body) {
  out.push_back({name + ".pso", WithFunctions(ColorFilter(body, false), kLookupAt)});
  out.push_back({name + "_PMA.pso", WithFunctions(ColorFilter(body, true), kLookupAt)});
}

// The graph blend: s the source (texture 0), b the blend image (texture 1), c[0].x the ratio.
// A kind's result r moves the source toward it by the ratio times the blend image's alpha;
// the source's alpha stays. The "_PMA" forms un-premultiply both first and premultiply the
// result with the output alpha.
std::string Blend(const std::string& result, bool pma) {
  std::string s = "  vec4 s = Unpremultiply(texture(source_texture, tex0));\n"
                  "  vec4 b = Unpremultiply(texture(extra_texture, tex1));\n"
                  "  vec3 r;\n" + result +
                  "  float k = c[0].x * b.a;\n"
                  "  target0 = Premultiply(vec4(clamp(mix(s.rgb, r, k), 0.0, 1.0), s.a));\n";
  return FilterShader(s, pma);
}

// The kinds with an alpha of their own write the whole output colour; where their new alpha is 0
// the output is transparent black, as on the processor (a pixel left unwritten would keep what
// the pass's work target held from an earlier filter).
std::string BlendOwnAlpha(const std::string& body, bool pma) {
  return FilterShader("  vec4 s = Unpremultiply(texture(source_texture, tex0));\n"
                      "  vec4 b = Unpremultiply(texture(extra_texture, tex1));\n"
                      "  float f = c[0].x * b.a, g = s.a;\n"
                      "  vec4 o;\n" + body + "  target0 = Premultiply(clamp(o, 0.0, 1.0));\n",
                      pma);
}

// Channel mix: c[0] holds the selector of each output channel plus 0.5; 0-3 take the source's
// red, green, blue or alpha, 4-7 the blend image's, anything else gives 0.
std::string ChannelMixGeneral(bool pma) {
  return FilterShader(
      "  vec4 s = Unpremultiply(texture(source_texture, tex0));\n"
      "  vec4 b = Unpremultiply(texture(extra_texture, tex1));\n"
      "  vec4 o;\n"
      "  for (int i = 0; i < 4; ++i) {\n"
      "    int k = int(c[0][i]);\n"
      "    o[i] = k < 4 ? s[k] : k < 8 ? b[k - 4] : 0.0;\n"
      "  }\n"
      "  target0 = Premultiply(o);\n",
      pma);
}

// The named channel-mix shaders: red, green and blue from source channels, alpha from a blend
// channel.
std::string ChannelMixNamed(int red, int green, int blue, int alpha, bool pma) {
  const char* names = "rgba";
  return FilterShader(std::string("  vec4 s = Unpremultiply(texture(source_texture, tex0));\n"
                                  "  vec4 b = Unpremultiply(texture(extra_texture, tex1));\n"
                                  "  target0 = Premultiply(vec4(s.") +
                          names[red] + ", s." + names[green] + ", s." + names[blue] + ", b." + names[alpha] + "));\n",
                      pma);
}

// YUV to RGB in the float form of the movie frames' table (video range): Y in the red channel
// of the source (a one-channel plane texture); U and V in the red and green channels of the
// two-channel UV graph ("uv1", its texel at
// tex0 x c[0].xy), or in the green and red channels of the source texel itself ("uv2"). The
// "_RRA" forms take the alpha from the red of the picture's right half (c[0].z across in the
// source, c[0].w in the UV graph).
const char kYuvFunctions[] =
    "float Red(float y, float v) { return 1.16394 * (y - 16.0 / 255.0) + 1.595947 * (v - 128.0 / 255.0); }\n"
    "vec3 ToRgb(float y, float u, float v) {\n"
    "  float l = 1.16394 * (y - 16.0 / 255.0);\n"
    "  return clamp(vec3(Red(y, v), l - 0.390991 * (u - 128.0 / 255.0) - 0.812988 * (v - 128.0 / 255.0),\n"
    "                    l + 2.017944 * (u - 128.0 / 255.0)), 0.0, 1.0);\n"
    "}\n";

std::string Yuv(bool separate, bool right_alpha) {
  std::string s;
  if (separate) {
    s = "  vec2 at = tex0 * c[0].xy;\n"
        "  vec4 uv = texture(extra_texture, at);\n"
        "  float y = texture(source_texture, tex0).r;\n"
        "  vec3 rgb = ToRgb(y, uv.r, uv.g);\n";
    s += right_alpha ? "  float a = clamp(Red(texture(source_texture, tex0 + vec2(c[0].z, 0.0)).r,\n"
                       "                     texture(extra_texture, at + vec2(c[0].w, 0.0)).g), 0.0, 1.0);\n"
                     : "  float a = 1.0;\n";
  } else {
    s = "  vec4 p = texture(source_texture, tex0);\n"
        "  vec3 rgb = ToRgb(p.b, p.g, p.r);\n";
    s += right_alpha ? "  vec4 q = texture(source_texture, tex0 + vec2(c[0].z, 0.0));\n"
                       "  float a = clamp(Red(q.b, q.r), 0.0, 1.0);\n"
                     : "  float a = 1.0;\n";
  }
  s += "  target0 = vec4(rgb, a);\n";
  return WithFunctions(FilterShader(s), kYuvFunctions);
}

// Bicubic (cubic convolution, a = -0.5) from sixteen point taps: rows from pairs 0-3 (first
// column) and 4-7 (second), the third and fourth columns c[0].z further right.
const char kBicubic[] =
    "  float f = fract(tex0.x * c[0].x + 1.5 - 0.5);\n"
    "  float g = fract(tex0.y * c[0].y + 1.5 - 0.5);\n"
    "  vec4 wx = Weights(f), wy = Weights(g);\n"
    "  vec2 rows[4] = vec2[4](tex0, tex1, tex2, tex3);\n"
    "  vec2 second[4] = vec2[4](tex4, tex5, tex6, tex7);\n"
    "  vec4 sum = vec4(0.0);\n"
    "  for (int j = 0; j < 4; ++j) {\n"
    "    vec2 right = vec2(c[0].z, 0.0);\n"
    "    vec4 line = texture(source_texture, rows[j]) * wx.x + texture(source_texture, second[j]) * wx.y +\n"
    "                texture(source_texture, rows[j] + right) * wx.z + texture(source_texture, second[j] + right) * wx.w;\n"
    "    sum += line * wy[j];\n"
    "  }\n"
    "  target0 = clamp(sum, 0.0, 1.0);\n";

const char kCubicWeights[] =
    "float Cubic(float x) {\n"
    "  x = abs(x);\n"
    "  return x < 1.0 ? (1.5 * x - 2.5) * x * x + 1.0 : x < 2.0 ? ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0 : 0.0;\n"
    "}\n"
    "vec4 Weights(float f) { return vec4(Cubic(f + 1.0), Cubic(f), Cubic(1.0 - f), Cubic(2.0 - f)); }\n";

// Lanczos-3 from thirty-six point taps: rows from pairs 0-5, columns c[0].z apart from two to
// the left to three to the right of each.
const char kLanczos[] =
    "  float f = fract(tex0.x * c[0].x);\n"
    "  float g = fract(tex0.y * c[0].y + 2.5 - 0.5);\n"
    "  float wx[6], wy[6];\n"
    "  float sx = 0.0, sy = 0.0;\n"
    "  for (int k = 0; k < 6; ++k) {\n"
    "    wx[k] = Lanczos(f + 2.0 - float(k));\n"
    "    wy[k] = Lanczos(g + 2.0 - float(k));\n"
    "    sx += wx[k];\n"
    "    sy += wy[k];\n"
    "  }\n"
    "  vec2 rows[6] = vec2[6](tex0, tex1, tex2, tex3, tex4, tex5);\n"
    "  vec4 sum = vec4(0.0);\n"
    "  for (int j = 0; j < 6; ++j) {\n"
    "    vec4 line = vec4(0.0);\n"
    "    for (int k = 0; k < 6; ++k) line += texture(source_texture, rows[j] + vec2(float(k - 2) * c[0].z, 0.0)) * wx[k];\n"
    "    sum += line / sx * wy[j];\n"
    "  }\n"
    "  target0 = clamp(sum / sy, 0.0, 1.0);\n";

const char kLanczosWeight[] =
    "float Lanczos(float x) {\n"
    "  x = abs(x);\n"
    "  if (x < 1e-5) return 1.0;\n"
    "  if (x >= 3.0) return 0.0;\n"
    "  float p = 3.14159265 * x;\n"
    "  return 3.0 * sin(p) * sin(p / 3.0) / (p * p);\n"
    "}\n";

// Ambient occlusion in three passes. The depth is read from the red channel of the extra
// texture, whose coordinates cover the screen (0 to 1 across and down); c[1] holds (near,
// far, source texture width, source texture height), c[2]-c[5] the projection's columns and
// c[6]-c[9] those of its inverse, c[10]-c[73] the 64 hemisphere samples.
const char kSsaoFunctions[] =
    "float LinearZ(float d) { return c[1].x * c[1].y / (c[1].y - d * (c[1].y - c[1].x)); }\n"
    "vec3 ViewAt(vec2 at) {\n"
    "  vec4 ndc = vec4(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0, texture(extra_texture, at).r, 1.0);\n"
    "  vec4 v = vec4(dot(ndc, c[6]), dot(ndc, c[7]), dot(ndc, c[8]), dot(ndc, c[9]));\n"
    "  return v.xyz / v.w;\n"
    "}\n";

// Pass 0: the surface normal from the neighbouring depths, a basis turned by the 4 x 4 noise
// (third texture, wrapped), and each sample above the surface counted when the depth drawn
// where it projects lies in front of it by more than the bias c[0].y, weighed down when that
// depth lies further than the radius c[0].x from the pixel's own. The result is the
// unoccluded share in every channel.
const char kSsao[] =
    "  vec2 texel = 1.0 / vec2(textureSize(extra_texture, 0));\n"
    "  vec3 p = ViewAt(tex1);\n"
    "  vec3 dx = ViewAt(tex1 + vec2(texel.x, 0.0)) - ViewAt(tex1 - vec2(texel.x, 0.0));\n"
    "  vec3 dy = ViewAt(tex1 + vec2(0.0, texel.y)) - ViewAt(tex1 - vec2(0.0, texel.y));\n"
    "  vec3 n = cross(dx, dy);\n"
    "  float nl = length(n);\n"
    "  n = nl > 0.0 ? n / nl : vec3(0.0, 0.0, -1.0);\n"
    "  if (n.z > 0.0) n = -n;\n"
    "  float angle = texture(third_texture, tex0 * c[1].zw * 0.25).r * 3.14159265;\n"
    "  vec3 r = vec3(cos(angle), sin(angle), 0.0);\n"
    "  vec3 t = r - n * dot(r, n);\n"
    "  t = length(t) > 1.0e-4 ? normalize(t) : normalize(cross(n, vec3(0.0, 0.0, 1.0)));\n"
    "  vec3 b = cross(n, t);\n"
    "  float occlusion = 0.0;\n"
    "  for (int i = 0; i < 64; ++i) {\n"
    "    vec3 k = c[10 + i].xyz;\n"
    "    vec4 s = vec4(p + (t * k.x + b * k.y + n * k.z) * c[0].x, 1.0);\n"
    "    vec4 clip = vec4(dot(s, c[2]), dot(s, c[3]), dot(s, c[4]), dot(s, c[5]));\n"
    "    vec2 at = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);\n"
    "    float z = LinearZ(texture(extra_texture, at).r);\n"
    "    float range = smoothstep(0.0, 1.0, c[0].x / max(abs(p.z - z), 1.0e-6));\n"
    "    occlusion += (z <= s.z - c[0].y ? 1.0 : 0.0) * range;\n"
    "  }\n"
    "  float open = 1.0 - occlusion / 64.0;\n"
    "  target0 = vec4(open, open, open, 1.0);\n";

// Pass 1: the 4 x 4 block around the pixel (the noise's period) averaged, each neighbour only
// where its depth lies within c[0].x of the pixel's; c[1].xy the source texture size.
const char kSsaoBlur[] =
    "  vec2 step = 1.0 / c[1].xy;\n"
    "  vec2 depth_step = 1.0 / vec2(textureSize(extra_texture, 0));\n"
    "  float centre = texture(extra_texture, tex1).r;\n"
    "  float sum = 0.0, weight = 0.0;\n"
    "  for (int y = -2; y < 2; ++y)\n"
    "    for (int x = -2; x < 2; ++x) {\n"
    "      vec2 o = vec2(float(x), float(y));\n"
    "      float w = abs(texture(extra_texture, tex1 + o * depth_step).r - centre) <= c[0].x ? 1.0 : 0.0;\n"
    "      sum += texture(source_texture, tex0 + o * step).r * w;\n"
    "      weight += w;\n"
    "    }\n"
    "  float open = sum / max(weight, 1.0);\n"
    "  target0 = vec4(open, open, open, 1.0);\n";

// Pass 2: the colour picture (extra texture) moved toward the occlusion colour c[0] by the
// occluded share times the strength c[1].x; its alpha stays.
const char kSsaoMix[] =
    "  float open = texture(source_texture, tex0).r;\n"
    "  vec4 colour = texture(extra_texture, tex1);\n"
    "  float k = clamp((1.0 - open) * c[1].x, 0.0, 1.0);\n"
    "  target0 = vec4(mix(colour.rgb, c[0].rgb, k), colour.a);\n";


void AddNewerOnly(std::vector<std::pair<std::string, std::string>>& out);
void AddBlends(std::vector<std::pair<std::string, std::string>>& out);

}  // namespace

std::vector<std::pair<std::string, std::string>> FilterShaderMembers(FilterShaderForm form) {
  g_form = form;
  std::vector<std::pair<std::string, std::string>> out;
  out.push_back({"Mono.pso", FilterShader("  vec4 s = texture(source_texture, tex0);\n"
                                          "  float y = dot(s.rgb, c[0].rgb);\n"
                                          "  target0 = vec4(clamp(vec3(y) + c[1].rgb, 0.0, 1.0), s.a);\n")});
  out.push_back({"Gauss_08Pixel_PS.pso", Gauss(4)});
  out.push_back({"Gauss_16Pixel_PS.pso", Gauss(8)});
  out.push_back({"Gauss_32Pixel_PS.pso", Gauss(16)});
  out.push_back({"DownScaleX2.pso", DownScale(1)});
  out.push_back({"DownScaleX4.pso", DownScale(4)});
  out.push_back({"DownScaleX8.pso", DownScale(16)});
  // Pixels whose luminance is below (Less) or above (Greater) c[0].x are cleared, or take the
  // fill colour c[2]; the others pass unchanged.
  for (const char* kind : {"Less", "Greater"}) {
    const std::string compare = std::string(kind) == "Less" ? "<" : ">";
    AddPair(out, std::string("BrightClip") + kind,
            "  if (dot(s.rgb, c[1].rgb) " + compare + " c[0].x) t = vec4(0.0);\n");
    AddPair(out, std::string("BrightClipFill") + kind,
            "  if (dot(s.rgb, c[1].rgb) " + compare + " c[0].x) t = c[2];\n");
  }
  // The lightness is moved from c[0].x up by c[0].y; the hue and saturation stay.
  AddPair(out, "BrightnessScale",
          "  vec3 v = t.rgb;\n"
          "  float mx = max(v.r, max(v.g, v.b)), mn = min(v.r, min(v.g, v.b));\n"
          "  float l = (mx + mn) * 0.5;\n"
          "  float sat = mx == mn ? 0.0 : (mx - mn) / (l > 0.5 ? 2.0 - mx - mn : mx + mn);\n"
          "  vec3 x = mx == mn ? vec3(1.0, 0.0, 0.0) : (v - mn) / (mx - mn);\n"
          "  x += (0.5 - x) * (1.0 - sat);\n"
          "  float lp = (l - c[0].x) * c[0].y;\n"
          "  x = lp < 0.0 ? vec3(0.0) : lp <= 0.5 ? x * 2.0 * lp : x + (1.0 - x) * (2.0 * min(lp, 1.0) - 1.0);\n"
          "  t.rgb = x;\n");
  if (Older()) {
    for (bool pma : {false, true}) {
      out.push_back({pma ? "Hsb_RGB_TO_HSB_PMA.pso" : "Hsb_RGB_TO_HSB.pso", HsbToHsbSpace(pma)});
      out.push_back({pma ? "Hsb_HSB_TO_RGB_PMA.pso" : "Hsb_HSB_TO_RGB.pso", HsbFromHsbSpace(pma)});
    }
  } else {
    AddPair(out, "Hsb_HSB_BASE", Hsb(false));
  }
  AddPair(out, "Hsb_HSB_HLOCK", Hsb(true));
  AddPair(out, "Invert", "  t.rgb = 1.0 - s.rgb;\n");
  // c[0] = (minimum, 1 / range, output minimum, output maximum); the gamma curve is the extra
  // texture's rectangle c[1], 256 texels wide.
  AddLookupPair(out, "Level",
          "  vec3 i = clamp((s.rgb - c[0].x) * c[0].y, 0.0, 1.0);\n"
          "  vec3 g;\n"
          "  for (int k = 0; k < 3; ++k)\n"
          "    g[k] = texture(extra_texture, LookupAt(floor(i[k] * 255.0 + 0.5))).r;\n"
          "  t.rgb = c[0].z + g * (c[0].w - c[0].z);\n");
  AddPair(out, "TwoColor", kTwoColor);
  AddGradientMap(out, false);
  AddGradientMap(out, true);
  out.push_back({"Replacement.pso", BytePass(kReplacement, false, "")});
  out.push_back({"Replacement_PMA.pso", BytePass(kReplacement, true, "")});
  out.push_back({"PremultipliedAlpha.pso", FilterShader("  vec4 s = texture(source_texture, tex0);\n"
                                                        "  target0 = vec4(s.rgb * s.a, s.a);\n")});
  out.push_back({"InterpolatedAlpha.pso",
                 FilterShader("  vec4 s = texture(source_texture, tex0);\n"
                              "  target0 = s.a > 0.0 ? vec4(min(s.rgb / s.a, vec3(1.0)), s.a) : vec4(0.0, 0.0, 0.0, s.a);\n")});
  out.push_back({"Y2uv2ToRgb.pso", Yuv(false, false)});
  out.push_back({"Y2uv1ToRgb.pso", Yuv(true, false)});
  out.push_back({"Y2uv2ToRgb_RRA.pso", Yuv(false, true)});
  out.push_back({"Y2uv1ToRgb_RRA.pso", Yuv(true, true)});
  out.push_back({"Bicubic.pso", WithFunctions(FilterShader(Older() ? OlderScaling(kBicubic, true) : kBicubic),
                                               kCubicWeights)});
  out.push_back({"Lanczos3.pso", WithFunctions(FilterShader(Older() ? OlderScaling(kLanczos, false) : kLanczos),
                                                kLanczosWeight)});
  // Ambient occlusion and the float colour scale have no older-device form.
  if (!Older()) AddNewerOnly(out);
  AddBlends(out);
  return out;
}

namespace {

void AddNewerOnly(std::vector<std::pair<std::string, std::string>>& out) {
  out.push_back({"SSAO.pso", WithFunctions(FilterShader(kSsao), kSsaoFunctions)});
  out.push_back({"SSAO_Blur.pso", FilterShader(kSsaoBlur)});
  out.push_back({"SSAO_MIX.pso", FilterShader(kSsaoMix)});
  // Eight scale-and-offset factors: c[0] multiplies, c[1] is added.
  out.push_back({"FloatColorScale.pso",
                 FilterShader("  target0 = texture(source_texture, tex0) * c[0] + c[1];\n")});
}

void AddBlends(std::vector<std::pair<std::string, std::string>>& out) {
  const std::pair<const char*, const char*> kinds[] = {
      {"Normal", "  r = b.rgb;\n"},
      {"Multiple", "  r = s.rgb * b.rgb;\n"},
      {"Difference", "  r = max(s.rgb - b.rgb, 0.0);\n"},
      {"Add", "  r = min(s.rgb + b.rgb, 1.0);\n"},
      {"Screen", "  r = 1.0 - (1.0 - s.rgb) * (1.0 - b.rgb);\n"},
      {"Overlay",
       "  r = mix(2.0 * s.rgb * b.rgb, 1.0 - 2.0 * (1.0 - s.rgb) * (1.0 - b.rgb), step(0.5, s.rgb));\n"},
      {"Dodge", "  r = mix(min(s.rgb / max(1.0 - b.rgb, 1.0 / 255.0), 1.0), vec3(1.0), step(1.0, b.rgb));\n"},
      {"Burn", "  r = max(1.0 - (1.0 - s.rgb) * 256.0 / (255.0 * b.rgb + 1.0), 0.0);\n"},
      {"Darken", "  r = min(s.rgb, b.rgb);\n"},
      {"Lighten", "  r = max(s.rgb, b.rgb);\n"},
      {"SoftLight",
       "  vec3 e = mix(2.0 * (1.0 - b.rgb), 0.5 / max(b.rgb, 1.0 / 255.0), step(128.0 / 255.0, b.rgb));\n"
       "  r = pow(s.rgb, e);\n"},
      {"HardLight",
       "  r = mix(2.0 * s.rgb * b.rgb, 1.0 - 2.0 * (1.0 - s.rgb) * (1.0 - b.rgb), step(128.0 / 255.0, b.rgb));\n"},
      {"Exclusion", "  r = s.rgb + b.rgb - 2.0 * s.rgb * b.rgb;\n"},
  };
  for (bool pma : {false, true}) {
    const std::string suffix = pma ? "_PMA.pso" : ".pso";
    for (const auto& [name, result] : kinds) out.push_back({std::string("BasBF_") + name + suffix, Blend(result, pma)});
    out.push_back({"BasBF_Normal_AlphaCh" + suffix,
                   BlendOwnAlpha("  float F = f + (1.0 - f) * g;\n"
                                 "  o = F <= 0.0 ? vec4(0.0) : vec4((s.rgb * g * (1.0 - f) + b.rgb * f) / F, F);\n",
                                 pma)});
    out.push_back({"BasBF_Add_AlphaCh" + suffix,
                   BlendOwnAlpha("  float A = f + g * (1.0 - f);\n"
                                 "  o = A <= 0.0 ? vec4(0.0) : vec4(min((b.rgb * f + s.rgb * g) / A, 1.0), A);\n",
                                 pma)});
    out.push_back({"BasBF_Multiple_AOnly" + suffix,
                   BlendOwnAlpha("  o = vec4(s.rgb, s.a - c[0].x * (s.a - s.a * b.a));\n", pma)});
    out.push_back({"RGBAMix_Base" + suffix, ChannelMixGeneral(pma)});
    const char* letters = "RGBA";
    for (int a = 0; a < 4; ++a) {
      out.push_back({std::string("RGBAMix_SRSGSBB") + letters[a] + suffix, ChannelMixNamed(0, 1, 2, a, pma)});
      for (int x = 0; x < 3; ++x)
        out.push_back({std::string("RGBAMix_S") + letters[x] + "S" + letters[x] + "S" + letters[x] + "B" + letters[a] +
                           suffix,
                       ChannelMixNamed(x, x, x, a, pma)});
    }
  }
}

}  // namespace

}  // namespace filter_shader_source
