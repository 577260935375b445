#pragma once
// A Standard MIDI File read into one time-ordered list of events, with its tempo map.
//
// Formats 0, 1 and 2 are read; the tracks of every format are merged by their ticks (events
// at the same tick keep the order of their tracks). A file in SMPTE time (negative division)
// counts ticks per second: it is kept as a fixed tempo of one "quarter" per second. Damaged
// data ends the track it is in: a track cut short, a data byte with no running status, a
// length running past the data, or ticks beyond the 31-bit range.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct SmfEvent {
  enum Kind : uint8_t { kChannel, kTempo, kSysex };
  uint32_t tick;
  Kind kind;
  uint8_t status;  // channel messages: the status byte (0x80 .. 0xEF)
  uint8_t data1;
  uint8_t data2;
  uint32_t value;  // tempo: microseconds per quarter; sysex: offset of its bytes in sysex_data
  uint32_t size;   // sysex: byte count (the leading 0xF0 included)
};

struct SmfTempo {
  uint32_t tick;
  uint32_t microseconds_per_quarter;
  double ms_at_tick;  // the song time where this tempo starts
};

// The controller that marks where a looping song goes back to (its first use counts).
inline constexpr uint8_t kSmfLoopController = 111;

struct SmfSong {
  int format = 0;
  int track_count = 0;        // tracks read
  uint32_t division = 0;      // ticks per quarter (per second for SMPTE time)
  uint32_t length_ticks = 0;  // the last track end or event
  int64_t loop_tick = -1;     // the loop marker's tick; -1 when the song has none
  std::vector<SmfEvent> events;
  std::vector<uint8_t> sysex_data;
  std::vector<SmfTempo> tempos;  // from tick 0 (500,000 there when the file sets none)

  // Song time of a tick in milliseconds, and the first tick at or after a song time.
  double TickToMs(double tick) const;
  double MsToTick(double ms) const;
  // The tempo in force at a tick.
  uint32_t TempoAt(double tick) const;
};

// Reads a file image; false (and the song untouched) when it is no Standard MIDI File: no
// "MThd" header of at least six bytes, or a division of 0.
bool ReadSmfSong(const uint8_t* data, size_t size, SmfSong* song);

}  // namespace platform
