#pragma once
// The compressed-sound codecs the converter reaches as the platform's audio compression
// manager: our own declarations of its few calls. A source format is the file's format record
// (the WAVE "fmt " layout: tag, channels, rate, byte rate, block align, bits, extra size, then
// the tag's extra fields). Tag 0x55 (MPEG Layer-3) is decoded by libmpg123 fed piece by piece;
// integer PCM (1), A-law (6) and mu-law (7) by their tables, GSM 6.10 (0x31) by libgsm, IMA
// ADPCM (0x11) and Microsoft ADPCM (0x02) by decoders of our own (wave_codecs.h); every other
// tag is refused.
#include <cstdint>

namespace platform {

inline constexpr uint16_t kAcmTagMpegLayer3 = 0x55;

// The PCM format a source converts to: 16-bit integer, the source's channels and rate.
struct AcmPcmFormat {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t block_align = 0;
  uint32_t average_bytes_per_second = 0;
};

struct AcmStream;

// True once the codec library is usable.
bool AcmAvailable();
// 0 with the PCM format the source converts to; -1 for a format no codec here takes.
int AcmFormatSuggest(const uint8_t* source_format, uint32_t size, AcmPcmFormat* out);
// A conversion stream from the start of the data; null when it cannot be made.
AcmStream* AcmStreamOpen(const uint8_t* source_format, uint32_t size);
void AcmStreamClose(AcmStream* stream);
// PCM bytes that source_bytes of compressed data convert to; 0 when the stream cannot tell
// ahead (MPEG data, whose frames vary).
uint32_t AcmStreamSize(const AcmStream* stream, uint32_t source_bytes);
// Takes up to source_bytes of compressed data (source may be null with 0 bytes, to drain what
// the codec still holds, a cut last block included) and writes up to destination_bytes of PCM. 0 with the bytes used on
// both sides; -1 when the codec fails.
int AcmStreamConvert(AcmStream* stream, const uint8_t* source, uint32_t source_bytes, uint8_t* destination,
                     uint32_t destination_bytes, uint32_t* source_used, uint32_t* destination_used);

}  // namespace platform
