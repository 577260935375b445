#pragma once
// A growable byte ring: data arrives in pieces and is consumed in other pieces.
//
// Writers make room with ReserveRingBuffer and then add their bytes with AddRingBufferData;
// readers take them, oldest first, with GetRingBufferData. The ring has no lock: its users
// serialise access to it.
#include <cstdint>

namespace ZiDiv {

struct RingBuffer {
  uint8_t* data;          // tracked memory; null while empty
  int32_t read_position;  // offset of the oldest stored byte
  int32_t write_position; // offset where the next byte goes
  int32_t stored;         // bytes stored
  int32_t size;           // bytes of storage
};

int InitRingBuffer(RingBuffer* ring);
// Makes room for the stored bytes plus add bytes. When the storage must grow, it grows to half
// as much again as is stored, plus add, plus 1,000 bytes, with the stored bytes moved to its
// start. When that storage cannot be had, the ring keeps its storage and contents and the
// result is -1.
int ReserveRingBuffer(RingBuffer* ring, int32_t add);
// Appends length bytes at the write position, wrapping at the end of the storage. -1 when the
// storage has no room for them (reserve first).
int AddRingBufferData(RingBuffer* ring, const void* source, int32_t length);
// Copies length bytes from the read position; unless peek is set, they are consumed. -1, with
// nothing changed, when fewer are stored.
int GetRingBufferData(RingBuffer* ring, void* destination, int32_t length, int peek);
int TerminateRingBuffer(RingBuffer* ring);

}  // namespace ZiDiv
