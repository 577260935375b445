#pragma once
// The decoders of packed archives: the LZ format, the Huffman coding, CRC-32, and the
// Base64 text blocks that carry their decoded size.
//
// Every decoder is bounded by the sizes it is given: a damaged stream (a back reference
// before the start of the output, a body that decodes to more or fewer bytes than its header
// says, a Huffman stream that ends early, an unknown code) is rejected with -1, and nothing
// is read or written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZiDiv {

// LZ stream: decoded size (4 bytes), stored size including the 9 header bytes (4 bytes),
// escape code (1 byte), then the body.
inline constexpr size_t kArchiveLzHeaderSize = 9;

// Returns the decoded size that the stream's header names; -1 when the header does not fit
// in stream_size. With a destination, first decodes the whole body into it: -1 when the
// stream is damaged or the decoded size exceeds destination_size.
int64_t DecompressArchiveLz(const void* stream, size_t stream_size, void* destination,
                            size_t destination_size);

// A cursor over a Huffman stream's header bits: bits are taken most significant first.
struct ArchiveBitCursor {
  const uint8_t* data = nullptr;
  uint64_t size = 0;        // bytes of data
  uint64_t byte_index = 0;
  int bit_index = 0;        // 0 to 7, 0 being the most significant bit of the byte
  bool overrun = false;     // set once a read ran past the end (the missing bits read as 0)
};

// Reads count bits (0 to 64) as one value whose first bit is its most significant.
uint64_t ReadArchiveBits(ArchiveBitCursor& cursor, int count);

// Returns the decoded size that the stream's header names; -1 when the header is cut short.
// With a destination, also builds the code tree and decodes that many bytes into it: -1
// when the coded data ends early or the decoded size exceeds destination_size.
int64_t DecompressArchiveHuffman(const void* stream, size_t stream_size, void* destination,
                                 size_t destination_size);

// The standard CRC-32 (reflected polynomial 0xEDB88320).
uint32_t ComputeCrc32(const void* data, size_t size);

// A Base64 text block: six characters holding the decoded size (four little-endian bytes),
// then the data, without padding. Returns the decoded size; -1 when the text is shorter
// than the size needs. With a destination (which must hold the decoded size; -1 otherwise)
// decodes the data into it. Characters outside the alphabet count as 0.
int64_t DecodeBase64Block(const char* text, size_t text_length, void* destination,
                          size_t destination_size);

// A pack compiled into the program as a Base64 text block that carries an LZ stream. The text
// is turned back into the stream the first time the pack is decoded and the stream is kept,
// so that the text is decoded once in the process.
struct EmbeddedPack {
  const char* text = nullptr;
  const size_t* text_length = nullptr;
  std::vector<uint8_t> stream;
  bool converted = false;
};

// Decodes the pack's contents into a block of tracked memory tagged with file and line (freed
// with FreeTrackedMemory) and stores its size in *size. Null, with nothing kept, when the text
// or the stream is damaged or the memory cannot be had. Callers that share a pack between
// threads hold their own lock around the call.
uint8_t* DecodeEmbeddedPack(EmbeddedPack* pack, size_t* size, const char* file, int line);

}  // namespace ZiDiv
