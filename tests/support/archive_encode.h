#pragma once
// Encoders for the compressed forms of packed archives, for building test archives.
//
// They are written from the description of the stored forms, independently of the readers,
// so that a misreading shared by reader and writer cannot pass unnoticed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);

// The LZ stream of data: header (decoded size, stored size, escape code) and items. The
// escape code is the least frequent byte of the data.
Bytes EncodeArchiveLz(const Bytes& data);

// The Huffman stream of data: the bit header (decoded size, a second size, 256 weights in
// 16 bits) and the coded data from the next byte boundary.
Bytes EncodeArchiveHuffman(const Bytes& data);
// The same with the given weights in place of the byte counts; any byte may be coded, even
// one of weight 0.
using HuffmanWeights = std::array<uint16_t, 256>;
Bytes EncodeArchiveHuffman(const Bytes& data, const HuffmanWeights& weights);

// Standard CRC-32, computed bit by bit.
uint32_t Crc32Bitwise(const uint8_t* data, size_t size);

}  // namespace testsupport
