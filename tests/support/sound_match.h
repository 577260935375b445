#pragma once
// How much of a captured sound is a reference track played in order: the captured frames are
// walked in runs, each run found in the reference by its first frames and followed while every
// frame stays within the bound; silent frames (a device waiting for its queue) are skipped. The
// track should not repeat itself (a chirp), so that a run is found at one place only.
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

struct SoundMatch {
  size_t heard = 0;      // captured frames that are not silent
  size_t matched = 0;    // of them, frames that continue a run found in the reference
  bool in_order = true;  // every run starts after the one before it in the reference
  double Share() const { return heard == 0 ? 0.0 : static_cast<double>(matched) / heard; }
};

// Both vectors are interleaved stereo; the reference is scaled by gain before comparing.
inline SoundMatch MatchSoundToTrack(const std::vector<float>& captured, const std::vector<float>& reference, float gain,
                                    float bound) {
  constexpr size_t kProbe = 24;  // frames that must match for a run to be found
  const size_t frames = captured.size() / 2, track = reference.size() / 2;
  const auto near = [&](size_t c, size_t r) {
    return std::fabs(captured[2 * c] - reference[2 * r] * gain) <= bound &&
           std::fabs(captured[2 * c + 1] - reference[2 * r + 1] * gain) <= bound;
  };
  const auto silent = [&](size_t c) { return captured[2 * c] == 0.0f && captured[2 * c + 1] == 0.0f; };
  SoundMatch result;
  size_t at = 0, last_start = 0;
  bool first_run = true;
  int searches_failed = 0;  // past a few hundred, the rest is counted as heard and unmatched
  while (at < frames) {
    if (silent(at)) {
      ++at;
      continue;
    }
    size_t found = track;
    if (at + kProbe <= frames && searches_failed < 300) {
      for (size_t r = 0; r + kProbe <= track && found == track; ++r) {
        size_t k = 0;
        while (k < kProbe && near(at + k, r + k)) ++k;
        if (k == kProbe) found = r;
      }
    }
    if (found == track) {
      ++searches_failed;
      ++result.heard;
      ++at;
      continue;
    }
    if (!first_run && found < last_start) result.in_order = false;
    first_run = false;
    last_start = found;
    while (at < frames && found < track && near(at, found)) {
      if (!silent(at)) {
        ++result.heard;
        ++result.matched;
      }
      ++at;
      ++found;
    }
  }
  return result;
}

}  // namespace testsupport
