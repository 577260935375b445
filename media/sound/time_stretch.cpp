// Time stretch by synchronised overlap-add: at each step the lag at which the source best
// resembles itself is searched, then one period is dropped (shortening) or repeated
// (lengthening) under a linear crossfade, with plain source copied between the crossfades.
#include <cstring>

#include "media/sound/soft_sound.h"
#include "media/sound/sound_state.h"

namespace ZiDiv {

namespace time_stretch_detail {

// Lowest rate whose shortest lag is at least one frame.
constexpr uint32_t kLowestRate = 200;

// Integer samples: the crossfade in 64-bit integers on the stored values (8-bit samples stay
// unsigned), the correlation term centred on silence and scaled per term.
template <typename S, int kCentre, int kScale>
struct IntegerPcm {
  using Sample = S;
  using Sum = int32_t;
  static constexpr Sample kSilence = static_cast<S>(kCentre);
  static Sum Term(Sample a, Sample b) {
    return (static_cast<int32_t>(a) - kCentre) * (static_cast<int32_t>(b) - kCentre) / kScale;
  }
  static Sample Fade(Sample a, Sample b, int64_t wa, int64_t wb, int64_t T) {
    return static_cast<Sample>((a * wa + b * wb) / T);
  }
};
using Pcm16 = IntegerPcm<int16_t, 0, 32768>;
using Pcm8 = IntegerPcm<uint8_t, 128, 128>;

struct Float32 {
  using Sample = float;
  using Sum = float;
  static constexpr Sample kSilence = 0.0f;
  static Sum Term(Sample a, Sample b) { return a * b; }
  static Sample Fade(Sample a, Sample b, int64_t wa, int64_t wb, int64_t T) {
    return (static_cast<float>(wa) * a + static_cast<float>(wb) * b) / static_cast<float>(T);
  }
};

template <typename K>
struct Pass {
  using S = typename K::Sample;
  const S* in;
  S* out;
  int stride;
  int64_t sl, dl;
  int64_t window, shortest, longest;
  int64_t ratio;

  S In(int64_t x) const { return x >= 0 && x < sl ? in[x * stride] : K::kSilence; }
  void Out(int64_t w, S v) const {
    if (w >= 0 && w < dl) out[w * stride] = v;
  }
  void Silence(int64_t from, int64_t to) const {
    for (int64_t w = from < 0 ? 0 : from; w < to && w < dl; ++w) out[w * stride] = K::kSilence;
  }

  int64_t Search(int64_t X) const {
    typename K::Sum best = 0;
    int64_t T = shortest;
    for (int64_t t = shortest; t <= longest; ++t) {
      typename K::Sum c = 0;
      for (int64_t k = 0; k < window; ++k) c += K::Term(In(X + k), In(X + k + t));
      if (c > best) {
        best = c;
        T = t;
      }
    }
    return T;
  }

  // One step at X, W with lag T; C carries between steps.
  void Step(int64_t& X, int64_t& W, int64_t T, int64_t& C) const {
    if (ratio < 512) {
      for (int64_t j = 0; j < T; ++j) {
        Out(W + j, In(X + j));
        Out(W + T + j, K::Fade(In(X + T + j), In(X + j), T - j, j, T));
      }
      if (W + 2 * T < dl && X + T < sl) {
        C = ((ratio * T) * 512 / (512 - ratio) + 256) / 512;
        if (X + C > sl) C = sl - X;
        int64_t n = C - T;
        if (W + 2 * T + n > dl) {
          n = dl - W - 2 * T;
          C = n + T;
        }
        for (int64_t j = 0; j < n; ++j) Out(W + 2 * T + j, In(X + T + j));
      } else {
        Silence(W + 2 * T, W + T + C);
      }
      X += C;
      W += T + C;
    } else {
      for (int64_t j = 0; j < T; ++j) Out(W + j, K::Fade(In(X + j), In(X + T + j), T - j, j, T));
      if (W + T < dl && X + 2 * T < sl) {
        C = ((T * 262144) / (ratio - 512) + 256) / 512;
        int64_t n = C - T;
        if (X + 2 * T + n > sl) {
          n = sl - 2 * T - X;
          C = n + T;
        }
        if (W + T + n > dl) {
          n = dl - W - T;
          C = dl - W;
        }
        for (int64_t j = 0; j < n; ++j) Out(W + T + j, In(X + 2 * T + j));
      } else {
        Silence(W + T, W + C);
      }
      X += T + C;
      W += C;
    }
  }

  void Run(int64_t& C) const {
    int64_t X = 0, W = 0;
    if (ratio == 512) {
      // Lengths closer than 1/512: the source is copied and the rest is silence.
      for (int64_t w = 0; w < dl; ++w) Out(w, In(w));
      return;
    }
    if (sl > 2 * longest) {
      while (W + 2 * longest < dl) {
        Step(X, W, Search(X), C);
        if (X + 2 * longest >= sl) break;
      }
      if (W >= dl) return;
    }
    while (X < sl) {
      Step(X, W, Search(X), C);
      if (W >= dl) return;
    }
    Silence(W, dl);
  }
};

template <typename K>
void StretchAll(const SoftSoundData* a, SoftSoundData* b, int64_t ratio, int64_t window, int64_t shortest,
                int64_t longest) {
  int64_t C = 0;
  for (int ch = 0; ch < a->format.channels; ++ch) {
    Pass<K> pass{static_cast<const typename K::Sample*>(a->data) + ch, static_cast<typename K::Sample*>(b->data) + ch,
                 a->format.channels, a->sample_count, b->sample_count, window, shortest, longest, ratio};
    pass.Run(C);
  }
}

}  // namespace time_stretch_detail

int TimeStretchSoftSound(HandleValue source, HandleValue destination) {
  namespace d = time_stretch_detail;
  SoftSoundData* a = GetSoftSoundRecordReady(source);
  SoftSoundData* b = GetSoftSoundRecordReady(destination);
  if (a == nullptr || b == nullptr || a->is_player != 0 || b->is_player != 0) return -1;
  if (a->sample_count == b->sample_count || a->format.tag != b->format.tag || a->format.channels != b->format.channels ||
      a->format.samples_per_second != b->format.samples_per_second ||
      a->format.bits_per_sample != b->format.bits_per_sample) {
    return -1;
  }
  // Below this rate the shortest lag is 0 and a step could not advance.
  if (a->format.samples_per_second < d::kLowestRate) return -1;
  const int64_t ratio = static_cast<int64_t>(static_cast<double>(a->sample_count) / static_cast<double>(b->sample_count) * 512.0);
  const double rate = static_cast<double>(a->format.samples_per_second);
  const int64_t window = static_cast<int64_t>(rate * 0.01);
  const int64_t shortest = static_cast<int64_t>(rate * 0.005);
  const int64_t longest = static_cast<int64_t>(rate * 0.02);
  if (a->format.channels < 1 || a->format.channels > 2 || b->sample_count == 0) return 0;
  if (a->format.tag == kSoundFormatTagFloat) {
    d::StretchAll<d::Float32>(a, b, ratio, window, shortest, longest);
  } else if (a->format.tag == kSoundFormatTagPcm && a->format.bits_per_sample == 16) {
    d::StretchAll<d::Pcm16>(a, b, ratio, window, shortest, longest);
  } else if (a->format.tag == kSoundFormatTagPcm && a->format.bits_per_sample == 8) {
    d::StretchAll<d::Pcm8>(a, b, ratio, window, shortest, longest);
  }
  return 0;
}

}  // namespace ZiDiv
