#pragma once
// Writes MPEG audio streams of silent frames: each frame is its 4-byte header followed by zero
// bytes up to the length the header gives (for Layer III, side information of all zeros: a frame
// of silence), with optional ID3v2 (with or without footer) and ID3v1 tags around them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct MpegRun {
  std::array<uint8_t, 4> header;
  int frames;
};

struct MpegStreamLayout {
  std::vector<MpegRun> runs;
  int id3v2_body = -1;         // bytes of the ID3v2 body; -1 none
  bool id3v2_footer = false;   // version 4 with the footer flag
  bool id3v1 = false;
};

// The frame length a header gives (0 for a header the writer cannot measure).
int MpegFrameLength(const std::array<uint8_t, 4>& header);
std::string MakeMpegStream(const MpegStreamLayout& layout);

}  // namespace testsupport
