#pragma once
// One run of PCM frames that an output with buffers of its own (the buffer outputs' stand-ins)
// hands to the media layer's mixer, which adds it to the output's float stereo sum. The mixer
// is handed in when such an output is created, so that every output mixes with the same
// arithmetic.
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace platform {

struct MixSource {
  const uint8_t* data = nullptr;  // the frames
  // The frame that follows the last one when the run goes on in another (queued pieces), or
  // null: the run ends (or wraps, when it loops) after its last frame.
  const uint8_t* next_frame = nullptr;
  int length = 0;    // frames
  int channels = 0;  // of the data
  int bits = 0;      // 8, 16 or 24 bits a sample
  int loop = 0;
  double step = 1.0;  // data frames a frame of the output
  // Output gains: left from the first channel, right from the second, and, when cross is set,
  // the cross terms (left from the second channel, right from the first).
  float left_gain = 1.0f, right_gain = 1.0f;
  int cross = 0;
  float left_from_right = 0.0f, right_from_left = 0.0f;
  // Where the run stands, advanced by the mixer: the next frame and, while resampling, the
  // position with its fraction.
  int position = 0;
  double fraction = 0.0;
  int resampling = 0;
};

// Adds up to frames frames of the source to interleaved float stereo (full scale 1.0) and
// returns how many it added: all of them, or fewer when a run that does not loop reached its
// end (its position then stands at its length, the fraction past it kept).
using MixSourceFunction = int (*)(MixSource* source, float* stereo, int frames);

// What a buffer output mixes with: its sources by the media layer's mixing, and the music of the
// MIDI player (added to the float stereo sum at the output's rate).
struct SoftwareMixer {
  MixSourceFunction source = nullptr;
  void (*music)(float* stereo, int frames, int rate) = nullptr;
};

// Data frames a frame of the output: the playback rate (frequency, <= 0 the data's own) over
// the output's rate.
inline double MixStep(int data_rate, int output_rate, int frequency) {
  const double base = static_cast<double>(data_rate) / output_rate;
  return frequency > 0 ? base * (static_cast<double>(frequency) / data_rate) : base;
}

// The linear gain of a volume in hundredths of a decibel (0 full, below -9999 silent).
inline float VolumeGain(int hundredths) {
  return hundredths < -9999 ? 0.0f : std::pow(10.0f, static_cast<float>(hundredths) / 100.0f / 20.0f);
}

// The pan as the share taken from the far side (-1 .. 1, negative toward the left): a pan of
// p hundredths of a decibel lowers the other side by |p| hundredths.
inline float PanShare(int pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  const float magnitude = 1.0f - std::pow(10.0f, static_cast<float>(-std::abs(pan)) / 100.0f / 20.0f);
  return pan > 0 ? magnitude : -magnitude;
}

// The left and right gains of a gain and a pan share, as every output applies them.
inline void PannedGains(float gain, float share, float* left, float* right) {
  *left = *right = gain;
  if (share > 0.0f) *left = gain * (1.0f - share);
  else if (share < 0.0f) *right = gain * (1.0f + share);
}

}  // namespace platform
