// The software mixer: sums every listed buffer into a two-channel accumulator, each with its
// gain and pan and, when its rate differs from the output's, resampled by linear
// interpolation; adds the MIDI player's music; then limits the sum and writes it in the
// output's layout.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"
#include "platform/audio/mix_source.h"
#include "platform/midi/midi_player.h"

namespace ZiDiv {

namespace sound_mixer_detail {

enum Accumulate { kFloat, kFloatCross, kIntGain, kIntPlain };

// Reads a frame as a signed 16-bit (left, right) pair. kChannels 0 stands for any count other
// than 1 and 2; kWidth 8 for any width other than 16 and 24.
template <int kChannels, int kWidth>
struct Fetch {
  const uint8_t* data;
  int channels;
  const int16_t* table;

  inline int Sample(const uint8_t* p) const {
    if constexpr (kWidth == 16) {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    } else if constexpr (kWidth == 24) {
      return static_cast<int16_t>(static_cast<uint16_t>(p[2] << 8 | p[1]));
    } else {
      return table[*p];
    }
  }
  inline void At(const uint8_t* p, int& left, int& right) const {
    constexpr int bytes = kWidth / 8;
    if constexpr (kChannels == 1) {
      left = right = Sample(p);
    } else {
      left = Sample(p);
      right = Sample(p + bytes);
    }
  }
  inline void Get(int frame, int& left, int& right) const {
    constexpr int bytes = kWidth / 8;
    const int stride = kChannels == 1 ? 1 : kChannels == 2 ? 2 : channels;
    At(data + static_cast<size_t>(frame) * stride * bytes, left, right);
  }
};

// One source's turn in a mix: its frames, gains and step, and where it stands. The turn
// advances position and fraction; ended is set when a source that does not loop reaches its
// end, after produced frames.
struct MixTurn {
  const uint8_t* data;
  const uint8_t* next_frame;
  int channels;
  int length;
  int loop;
  float gain_left, gain_right;
  float left_from_right, right_from_left;
  double step;
  int position;
  double fraction;
  bool ended;
  int produced;
};

// The integer sum's arithmetic: a product past 2^30 (a gain from a volume far above full scale)
// is held there, and so is a sum of many loud sources, so that an out-of-range volume gives the
// loudest sound rather than a wrapped one of the other sign. 2^30 is exact in single precision and
// leaves the limiter's products (the sum times a ratio of at most 1) within 32 bits.
inline constexpr int32_t kHeldSum = 1 << 30;
template <typename F>
inline int32_t HeldInt32(F v) {
  if (v >= static_cast<F>(kHeldSum)) return kHeldSum;
  if (!(v > static_cast<F>(-kHeldSum))) return -kHeldSum;
  return static_cast<int32_t>(v);
}
inline void AddHeld(int32_t& sum, int32_t v) {
  const int64_t total = static_cast<int64_t>(sum) + v;
  sum = static_cast<int32_t>(total > kHeldSum ? kHeldSum : total < -kHeldSum ? -kHeldSum : total);
}

// Adds one frame: a sample pair read directly (int) or interpolated (double). The integer
// product with the gain is single precision for the first and double for the second.
template <Accumulate kAcc, typename T>
inline void AddFrame(void* accumulator, int i, T left, T right, const MixTurn& t) {
  if constexpr (kAcc == kFloat) {
    float* a = static_cast<float*>(accumulator) + 2 * i;
    a[0] += static_cast<float>(left) * t.gain_left;
    a[1] += static_cast<float>(right) * t.gain_right;
  } else if constexpr (kAcc == kFloatCross) {
    float* a = static_cast<float*>(accumulator) + 2 * i;
    a[0] += static_cast<float>(left) * t.gain_left + static_cast<float>(right) * t.left_from_right;
    a[1] += static_cast<float>(right) * t.gain_right + static_cast<float>(left) * t.right_from_left;
  } else if constexpr (kAcc == kIntGain) {
    int32_t* a = static_cast<int32_t*>(accumulator) + 2 * i;
    AddHeld(a[0], HeldInt32(left * t.gain_left));
    AddHeld(a[1], HeldInt32(right * t.gain_right));
  } else {
    int32_t* a = static_cast<int32_t*>(accumulator) + 2 * i;
    AddHeld(a[0], HeldInt32(left));
    AddHeld(a[1], HeldInt32(right));
  }
}

// A source that does not loop stops at its end: it stands there, with the fraction past it.
inline void EndTurn(MixTurn& t, int produced, double past) {
  t.ended = true;
  t.produced = produced;
  t.position = t.length;
  t.fraction = t.length + past;
}

template <int kChannels, int kWidth, Accumulate kAcc>
void MixDirect(MixTurn& t, const Fetch<kChannels, kWidth>& fetch, void* accumulator, int frames) {
  int P = t.position;
  for (int i = 0; i < frames; ++i) {
    int left, right;
    fetch.Get(P, left, right);
    AddFrame<kAcc, int>(accumulator, i, left, right, t);
    if (++P >= t.length) {
      if (t.loop == 0) {
        EndTurn(t, i + 1, 0.0);
        return;
      }
      P = 0;
    }
  }
  t.position = P;
  t.produced = frames;
}

template <int kChannels, int kWidth>
inline void Neighbour(const MixTurn& t, const Fetch<kChannels, kWidth>& fetch, int P, int& left, int& right) {
  if (P + 1 < t.length) {
    fetch.Get(P + 1, left, right);
  } else if (t.loop != 0) {
    fetch.Get((P + 1) % t.length, left, right);  // the frame after the wrap
  } else if (t.next_frame != nullptr) {
    fetch.At(t.next_frame, left, right);  // the first frame of the piece that follows
  } else {
    left = right = 0;  // the last frame leads toward silence
  }
}

template <int kChannels, int kWidth, Accumulate kAcc>
void MixResampled(MixTurn& t, const Fetch<kChannels, kWidth>& fetch, void* accumulator, int frames) {
  int P = t.position;
  double f = t.fraction - P;
  int l0, r0, l1, r1;
  fetch.Get(P, l0, r0);
  Neighbour(t, fetch, P, l1, r1);
  for (int i = 0; i < frames; ++i) {
    const double left = static_cast<double>(l1 - l0) * f + l0;
    const double right = static_cast<double>(r1 - r0) * f + r0;
    AddFrame<kAcc, double>(accumulator, i, left, right, t);
    f += t.step;
    while (f >= 1.0) {
      f -= 1.0;
      ++P;
      l0 = l1;
      r0 = r1;
      if (P < t.length) {
        Neighbour(t, fetch, P, l1, r1);
      } else if (t.loop != 0) {
        P = 0;
        fetch.Get(1 % t.length, l1, r1);
      } else {
        EndTurn(t, i + 1, f);
        return;
      }
    }
  }
  t.position = P;
  t.fraction = P + f;
  t.produced = frames;
}

template <int kChannels, int kWidth, Accumulate kAcc>
void MixTurnWith(MixTurn& t, bool resampling, const int16_t* table, void* accumulator, int frames) {
  const Fetch<kChannels, kWidth> fetch{t.data, t.channels, table};
  if (resampling) {
    MixResampled<kChannels, kWidth, kAcc>(t, fetch, accumulator, frames);
  } else {
    MixDirect<kChannels, kWidth, kAcc>(t, fetch, accumulator, frames);
  }
}

template <int kChannels, Accumulate kAcc>
void MixByWidth(MixTurn& t, int bits, bool resampling, const int16_t* table, void* accumulator, int frames) {
  switch (bits) {
    case 16: MixTurnWith<kChannels, 16, kAcc>(t, resampling, table, accumulator, frames); break;
    case 24: MixTurnWith<kChannels, 24, kAcc>(t, resampling, table, accumulator, frames); break;
    default: MixTurnWith<kChannels, 8, kAcc>(t, resampling, table, accumulator, frames); break;
  }
}

template <Accumulate kAcc>
void MixByChannels(MixTurn& t, int bits, bool resampling, const int16_t* table, void* accumulator, int frames) {
  switch (t.channels) {
    case 2: MixByWidth<2, kAcc>(t, bits, resampling, table, accumulator, frames); break;
    case 1: MixByWidth<1, kAcc>(t, bits, resampling, table, accumulator, frames); break;
    default: MixByWidth<0, kAcc>(t, bits, resampling, table, accumulator, frames); break;
  }
}

// Ends a non-looping buffer: it stands at its end and leaves the play list.
void EndBuffer(SoundBuffer* b) {
  b->mixing_position = b->length;
  b->play_position.store(b->length);
  b->fractional_position = b->length;
  b->playing.store(0);
  b->on_play_list = 0;
  RemoveDataListNode(&b->play_node);
}

void MixOneBuffer(OwnMixerState& m, SoundBuffer* b, const int16_t* table, int frames) {
  MixTurn t{};
  t.length = b->length;
  t.loop = b->loop.load() == 1 ? 1 : 0;
  t.channels = b->format.channels;
  const float gain = b->gain.load();
  const float pan = b->pan_factor.load();
  platform::PannedGains(gain, pan, &t.gain_left, &t.gain_right);
  bool apply_gain = gain != 1.0f || pan != 0.0f;
  if (m.float_accumulator != 0) {
    apply_gain = true;
    t.gain_left *= 1.0f / 32768.0f;
    t.gain_right *= 1.0f / 32768.0f;
  }
  const uint32_t data_rate = b->format.samples_per_second;
  const uint32_t output_rate = m.output_format.samples_per_second;
  if (b->resampling.load() == 0 && data_rate != output_rate) {
    b->resampling.store(1);
    b->fractional_position = b->mixing_position;
  }
  t.step = platform::MixStep(static_cast<int>(data_rate), static_cast<int>(output_rate), b->frequency.load());
  // A buffer without frames, or one that stands at its end, has nothing to play.
  if (t.length <= 0 || b->wave == nullptr) {
    EndBuffer(b);
    return;
  }
  if (b->mixing_position >= t.length || b->mixing_position < 0) {
    if (t.loop == 0 || b->mixing_position < 0) {
      EndBuffer(b);
      return;
    }
    b->mixing_position %= t.length;
    b->fractional_position = b->mixing_position;
  }
  t.data = b->wave->samples;
  t.position = b->mixing_position;
  t.fraction = b->fractional_position;
  const bool resampling = b->resampling.load() != 0;
  const int bits = b->format.bits_per_sample;
  if (m.float_accumulator != 0) {
    MixByChannels<kFloat>(t, bits, resampling, table, m.accumulator, frames);
  } else if (apply_gain) {
    MixByChannels<kIntGain>(t, bits, resampling, table, m.accumulator, frames);
  } else {
    MixByChannels<kIntPlain>(t, bits, resampling, table, m.accumulator, frames);
  }
  if (t.ended) {
    EndBuffer(b);
    return;
  }
  b->mixing_position = t.position;
  b->play_position.store(t.position);
  if (resampling) b->fractional_position = t.fraction;
}

// The limiter's ramp over one frame; true when the frame is to be scaled by r.
template <typename T>
inline void LimitFrame(OwnMixerState& m, T& left, T& right, T upper, T lower) {
  const int N = m.limiter_length;
  float r = 1.0f;
  if (m.limiter_active != 0) {
    r = m.limiter_gain + (1.0f - m.limiter_gain) * static_cast<float>(m.limiter_position) /
                             static_cast<float>(N);
  }
  T l2 = static_cast<T>(left * r);
  T r2 = static_cast<T>(right * r);
  if (l2 > upper || l2 < lower) {
    m.limiter_gain = static_cast<float>(l2 > upper ? upper : lower) / static_cast<float>(left);
    m.limiter_active = 1;
    m.limiter_position = 0;
    r = m.limiter_gain;
    r2 = static_cast<T>(right * m.limiter_gain);
  }
  if (r2 > upper || r2 < lower) {
    m.limiter_gain = static_cast<float>(r2 > upper ? upper : lower) / static_cast<float>(right);
    m.limiter_active = 1;
    m.limiter_position = 0;
    r = m.limiter_gain;
  }
  if (m.limiter_active != 0) {
    left = static_cast<T>(left * r);
    right = static_cast<T>(right * r);
    if (++m.limiter_position >= N) {
      m.limiter_active = 0;
      m.limiter_position = 0;
    }
  }
}

void WriteIntegerFrame(const OwnMixerState& m, uint8_t* left_out, uint8_t* right_out, int left, int right) {
  const int channels = m.output_format.channels;
  const int container = m.output_format.bits_per_sample;
  auto put = [&](uint8_t* out, int v) {
    if (m.valid_bits == 16 && container == 16) {
      const int16_t s = static_cast<int16_t>(v);
      std::memcpy(out, &s, 2);
    } else if (m.valid_bits == 16 && container == 32) {
      const int16_t s = static_cast<int16_t>(v);
      std::memcpy(out, &s, 2);
    } else if (m.valid_bits == 24 && container == 24) {
      out[0] = 0;
      out[1] = static_cast<uint8_t>(v & 0xFF);
      out[2] = static_cast<uint8_t>((v >> 8) & 0xFF);
    } else if (m.valid_bits == 32) {
      const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
      std::memcpy(out, &s, 4);
    } else if (container == 32 && m.valid_bits > 16 && m.valid_bits < 32) {
      // 18, 20 or 24 valid bits at the low end of a 32-bit slot: the 16-bit sample in the top
      // 16 of the valid bits, every other bit 0.
      const uint32_t s = (static_cast<uint32_t>(v) & 0xFFFFu) << (m.valid_bits - 16);
      std::memcpy(out, &s, 4);
    }
  };
  if (channels == 1) {
    put(left_out, (left + right) >> 1);
  } else {
    put(left_out, left);
    put(right_out, right);
  }
}

void WriteSilence(const OwnMixerState& m, uint8_t* left, uint8_t* right, int step, int frames) {
  for (int i = 0; i < frames; ++i, left += step, right += step) {
    if (m.float_output != 0) {
      const float zero = 0.0f;
      std::memcpy(left, &zero, 4);
      if (m.output_format.channels != 1) std::memcpy(right, &zero, 4);
    } else {
      WriteIntegerFrame(m, left, right, 0, 0);
    }
  }
}

// The MIDI player's frames at the output's rate, added to the sum (16-bit scale for integer
// sums). Under the mixing lock.
std::vector<float> g_midi_frames;

void AddMidiMusic(OwnMixerState& m, int frames) {
  const int rate = static_cast<int>(m.output_format.samples_per_second);
  if (m.float_accumulator != 0) {
    platform::MixMidiPlayer(static_cast<float*>(m.accumulator), frames, rate);
    return;
  }
  g_midi_frames.assign(static_cast<size_t>(frames) * 2, 0.0f);
  platform::MixMidiPlayer(g_midi_frames.data(), frames, rate);
  int32_t* a = static_cast<int32_t*>(m.accumulator);
  for (size_t i = 0; i < g_midi_frames.size(); ++i) AddHeld(a[i], HeldInt32(g_midi_frames[i] * 32768.0f));
}

}  // namespace sound_mixer_detail

int MixOwnSoundBuffers(void* left_out, void* right_out, int step, int frames) {
  using namespace sound_mixer_detail;
  OwnMixerState& m = GetOwnMixerState();
  if (m.own_mixing.load() == 0) return -1;
  if (frames < 0) frames = 0;
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  uint8_t* left = static_cast<uint8_t*>(left_out);
  uint8_t* right = static_cast<uint8_t*>(right_out);
  if (frames > m.capacity) {
    void* grown = ZIDIV_REALLOC(m.accumulator, static_cast<size_t>(frames) * 8);
    if (grown == nullptr) {
      // Nothing to mix into: the output gets silence and the buffers stay where they are.
      WriteSilence(m, left, right, step, frames);
      LeaveTrackedCriticalSection(&m.lock);
      return -1;
    }
    m.accumulator = grown;
    m.capacity = frames;
  }
  std::memset(m.accumulator, 0, static_cast<size_t>(m.capacity) * 8);
  const int16_t* table = GetSoundState().table_8bit;
  for (DataListNode* node = m.play_head.next; node != nullptr && node->next != nullptr;) {
    DataListNode* next = node->next;
    MixOneBuffer(m, static_cast<SoundBuffer*>(node->data), table, frames);
    node = next;
  }
  if (platform::IsMidiPlayerSounding() != 0) AddMidiMusic(m, frames);
  if (m.float_accumulator != 0) {
    float* a = static_cast<float*>(m.accumulator);
    const bool mono = m.output_format.channels == 1;
    for (int i = 0; i < frames; ++i, left += step, right += step) {
      float l = a[2 * i], r = a[2 * i + 1];
      LimitFrame<float>(m, l, r, 1.0f, -1.0f);
      if (mono) {
        const float v = (l + r) * 0.5f;
        std::memcpy(left, &v, 4);
      } else {
        std::memcpy(left, &l, 4);
        std::memcpy(right, &r, 4);
      }
    }
  } else {
    int32_t* a = static_cast<int32_t*>(m.accumulator);
    for (int i = 0; i < frames; ++i, left += step, right += step) {
      int32_t l = a[2 * i], r = a[2 * i + 1];
      LimitFrame<int32_t>(m, l, r, 32767, -32768);
      WriteIntegerFrame(m, left, right, l, r);
    }
  }
  m.total_mixed_frames.fetch_add(static_cast<uint64_t>(frames));
  LeaveTrackedCriticalSection(&m.lock);
  return 0;
}

}  // namespace ZiDiv

namespace ZiDiv {

int MixPlatformSource(platform::MixSource* s, float* stereo, int frames) {
  using namespace sound_mixer_detail;
  if (frames <= 0) return 0;
  if (s->data == nullptr || s->length <= 0 || s->position < 0 || (s->position >= s->length && s->loop == 0)) {
    s->position = s->length > 0 ? s->length : 0;
    return 0;
  }
  if (s->position >= s->length) {
    s->position %= s->length;
    s->fraction = s->position;
  }
  if (s->resampling == 0 && s->step != 1.0) {
    s->resampling = 1;
    s->fraction = s->position;
  }
  MixTurn t{};
  t.data = s->data;
  t.next_frame = s->next_frame;
  t.channels = s->channels;
  t.length = s->length;
  t.loop = s->loop != 0 ? 1 : 0;
  // The sum is float at full scale 1.0, as the own mixer's float sum.
  t.gain_left = s->left_gain * (1.0f / 32768.0f);
  t.gain_right = s->right_gain * (1.0f / 32768.0f);
  t.left_from_right = s->left_from_right * (1.0f / 32768.0f);
  t.right_from_left = s->right_from_left * (1.0f / 32768.0f);
  t.step = s->step;
  t.position = s->position;
  t.fraction = s->fraction;
  const int16_t* table = GetSoundState().table_8bit;
  const bool resampling = s->resampling != 0;
  if (s->cross != 0) {
    MixByChannels<kFloatCross>(t, s->bits, resampling, table, stereo, frames);
  } else {
    MixByChannels<kFloat>(t, s->bits, resampling, table, stereo, frames);
  }
  s->position = t.position;
  if (resampling) s->fraction = t.fraction;
  return t.produced;
}

}  // namespace ZiDiv
