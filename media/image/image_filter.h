#pragma once
// Graph filter and graph blend kernels over 32-bit ARGB base images (byte 0 blue, 1 green,
// 2 red, 3 alpha), with the caches they keep between calls.
//
// Every kernel reads `source` (and `blend`, `chroma` or `gradient` where it takes one) and
// writes every pixel of `dest`, whose size is the output size; `source` is at least as large
// as the area the kernel reads. The premultiplied-alpha switch `pma` divides red, green and
// blue by the pixel's alpha (through the base-image divide table) before a kernel looks at
// them, and multiplies computed colours by it again when they are stored.
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv {

// Float to int by truncation toward zero, held to the int range; NaN gives 0.
int SaturateFloatToInt(double value);

// Luma in 4,096ths: 1,224 red + 2,404 green + 466 blue.
inline int Luma4096(int red, int green, int blue) { return 1224 * red + 2404 * green + 466 * blue; }

// ---- Gauss ----

// The kernel size (8, 16 or 32) for a pixel width, and its normalised weights (kernel size / 2
// of them) for the strength. The table is cached: it is rebuilt only when the size changes or
// the strength moves by more than 0.0002 from the one it was made for.
int GetGaussFilterWeights(int pixel_width, float strength, const float** weights);
// How often the weight table has been built, for tests.
int GetGaussWeightBuildCount();
// One blur of `source` into `dest` (same size) through `work` (same size): rows, then columns,
// with 16.16 fixed-point weights truncated from `weights`.
void GaussFilterImage(const BASEIMAGE* source, BASEIMAGE* work, BASEIMAGE* dest, int kernel_size,
                      const float* weights);

// ---- colour filters ----

void HsbFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int type, float hue, float saturation,
                    float bright, int pma);
void InvertFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int pma);
// The level filter's gamma table (256 ints), cached for the gamma it was made for (0.0001).
const int* GetLevelGammaTable(float gamma);
int GetLevelGammaBuildCount();
// minimum, maximum, after-minimum and after-maximum on the 0..255 scale; gamma 1 is linear.
void LevelFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float minimum, float maximum,
                      float gamma, float after_minimum, float after_maximum, int pma);
void MonoFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float cb, float cr);
// factor 2, 4 or 8: dest is (w / factor) x (h / factor) block averages.
void DownScaleFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int factor);
// comparison 2 (darker than the threshold) or 5 (brighter); -1 for any other. `dest` holds
// the destination's pixels, which matching pixels keep when fill is 0.
int BrightClipFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int comparison,
                          float threshold, int fill, const float fill_color[4], int pma);
void BrightScaleFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, int minimum, int maximum,
                            int pma);
void TwoColorFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, float threshold,
                         const float color1[4], const float color2[4], int pma);
// `gradient` is any ARGB image at least one pixel wide and high; its first row is the map.
void GradientMapFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, const BASEIMAGE* gradient,
                            int reverse, int pma);
// Colours as 0xAARRGGBB.
void ReplacementFilterImage(const BASEIMAGE* source, BASEIMAGE* dest, uint32_t target,
                            uint32_t replacement, int pma);
void PremultiplyAlphaImage(const BASEIMAGE* source, BASEIMAGE* dest);
void InterpolateAlphaImage(const BASEIMAGE* source, BASEIMAGE* dest);
// Luma in the source's blue channel, Cb and Cr in the chroma image's blue and green. The source
// graph is full_width x full_height; its chroma image covers it in blocks of 1, 2 or 4 pixels
// per axis. With alpha_from_right the source is read whole and its right half gives the alpha;
// otherwise alpha is 255. Pixels past the chroma image take its nearest sample.
void YuvToRgbFilterImage(const BASEIMAGE* source, const BASEIMAGE* chroma, BASEIMAGE* dest,
                         int full_width, int full_height, int alpha_from_right);

// ---- graph blend ----

// The result of a blend kind (0, 2 to 13) for one colour channel.
int GraphBlendKindResult(int kind, int s, int b);
// Blend kinds 0 and 2 to 33 at a ratio of 0..1; `dest` gets every pixel.
void GraphBlendImages(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest, int kind,
                      float ratio);
// Selectors red, green, blue, alpha: 0-3 source red, green, blue, alpha; 4-7 the blend image's;
// anything else writes 0.
void ChannelMixImages(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest,
                      const int selectors[4]);

// For tests: forgets the cached Gauss weights and gamma table.
void ResetImageFilterCachesForTest();

}  // namespace ZiDiv
