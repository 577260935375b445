/*
 * Turns the bytes of a Standard MIDI File into one sorted event list and a tempo map, and converts
 * between ticks and milliseconds with that map. ReadSmfSong checks the header, walks the chunks
 * and hands each track chunk to ReadTrack, which appends to an event vector and a sysex buffer
 * shared by the tracks. The loop tick and the tempo map are derived from the sorted list, so those
 * steps must follow the sort. The song is built in a local object and moved to the caller only on
 * success.
 */
#include "platform/midi/smf_song.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace smf_song_detail {

constexpr uint32_t kDefaultTempo = 500000;
constexpr uint32_t kTickLimit = 0x7FFFFFFF;

// The file stores numbers high byte first: 0x01 0xE0 reads as 480 on any host.
uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A cursor over one track's bytes that reports running past its end.
struct Cursor {
  const uint8_t* at;
  const uint8_t* end;
  bool Byte(uint8_t* out) {
    if (at >= end) return false;
    *out = *at++;
    return true;
  }
  // A variable-length quantity of at most four bytes.
  bool Number(uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      // Seven bits per byte, high group first: 0x81 0x48 gives 1 << 7 | 0x48 = 200.
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) {
        *out = value;
        return true;
      }
    }
    return false;
  }
  bool Skip(uint32_t count, const uint8_t** start) {
    // Compares with the bytes left instead of forming at + count, which a damaged length could
    // push far past the buffer.
    if (static_cast<size_t>(end - at) < count) return false;
    *start = at;
    at += count;
    return true;
  }
};

// The track index breaks ties between equal ticks when the tracks are merged.
struct Tagged {
  SmfEvent event;
  int track;
  uint32_t order;
};

// One track's events into `out`; the tick where the track ended (its end marker or its last
// event).
uint32_t ReadTrack(Cursor c, int track, std::vector<Tagged>* out, std::vector<uint8_t>* sysex, bool smpte) {
  uint32_t tick = 0, order = 0;
  uint8_t running = 0;
  while (c.at < c.end) {
    uint32_t delta;
    // The limit is tested before the addition, so tick can neither wrap nor pass kTickLimit.
    // Events read before a break stay in `out`.
    if (!c.Number(&delta) || delta > kTickLimit - tick) break;
    tick += delta;
    uint8_t status;
    if (!c.Byte(&status)) break;
    uint8_t first = 0;
    bool have_first = false;
    // A byte below 0x80 is data: the last channel status applies again, and this byte is already
    // its first data byte.
    if (status < 0x80) {
      if (running == 0) break;
      first = status;
      have_first = true;
      status = running;
    }
    SmfEvent e{};
    e.tick = tick;
    if (status < 0xF0) {
      running = status;
      if (!have_first && !c.Byte(&first)) break;
      e.kind = SmfEvent::kChannel;
      e.status = status;
      e.data1 = first & 0x7F;
      const uint8_t type = status & 0xF0;
      // Program change and channel pressure carry one data byte. Reading a second would swallow
      // the next event's delta.
      if (type != 0xC0 && type != 0xD0) {
        uint8_t second;
        if (!c.Byte(&second)) break;
        e.data2 = second & 0x7F;
      }
      out->push_back({e, track, order++});
      continue;
    }
    // Sysex and meta events cancel running status, so a data byte straight after one ends the
    // track.
    running = 0;
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length;
      const uint8_t* bytes;
      if (!c.Number(&length) || !c.Skip(length, &bytes)) break;
      e.kind = SmfEvent::kSysex;
      // An offset stays valid when the shared buffer reallocates, where a pointer would not.
      e.value = static_cast<uint32_t>(sysex->size());
      if (status == 0xF0) sysex->push_back(0xF0);
      sysex->insert(sysex->end(), bytes, bytes + length);
      e.size = static_cast<uint32_t>(sysex->size()) - e.value;
      out->push_back({e, track, order++});
      continue;
    }
    if (status != 0xFF) break;  // system messages other than these have no place in a file
    uint8_t type;
    uint32_t length;
    const uint8_t* bytes;
    if (!c.Byte(&type) || !c.Number(&length) || !c.Skip(length, &bytes)) break;
    if (type == 0x2F) return tick;
    if (type == 0x51 && length >= 3 && !smpte) {
      e.kind = SmfEvent::kTempo;
      // The bytes 07 A1 20 give 500,000 microseconds per quarter.
      e.value = static_cast<uint32_t>(bytes[0] << 16 | bytes[1] << 8 | bytes[2]);
      if (e.value == 0) e.value = 1;  // a tempo of 0 would make a quarter take no time
      out->push_back({e, track, order++});
    }
  }
  return tick;
}

}  // namespace smf_song_detail

bool ReadSmfSong(const uint8_t* data, size_t size, SmfSong* song) {
  using namespace smf_song_detail;
  if (data == nullptr || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
  const uint32_t header_size = Read32(data + 4);
  // The size check above keeps size - 8 from wrapping.
  if (header_size < 6 || header_size > size - 8) return false;
  const uint32_t division_field = Read16(data + 12);
  SmfSong read;
  read.format = static_cast<int>(Read16(data + 8));
  const bool smpte = (division_field & 0x8000) != 0;
  if (smpte) {
    // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 gives 25 *
    // 40 = 1000 ticks per second.
    const int frames = -static_cast<int8_t>(division_field >> 8);
    read.division = static_cast<uint32_t>(frames > 0 ? frames : 0) * (division_field & 0xFF);
  } else {
    read.division = division_field;
  }
  if (read.division == 0) return false;
  std::vector<Tagged> tagged;
  size_t at = 8 + static_cast<size_t>(header_size);
  int track = 0;
  // `available` is clamped to the data, so `at` never passes `size` and this subtraction cannot
  // wrap. Chunks other than tracks are stepped over.
  while (size - at >= 8) {
    const uint32_t chunk = Read32(data + at + 4);
    const size_t body = at + 8;
    const size_t available = std::min<size_t>(chunk, size - body);  // a cut track reads what is there
    if (std::memcmp(data + at, "MTrk", 4) == 0) {
      const uint32_t end = ReadTrack(Cursor{data + body, data + body + available}, track++, &tagged, &read.sysex_data, smpte);
      read.length_ticks = std::max(read.length_ticks, end);
    }
    at = body + available;
  }
  read.track_count = track;
  // Events of one track at one tick compare equal, so the sort must be stable to keep their file
  // order.
  std::stable_sort(tagged.begin(), tagged.end(), [](const Tagged& a, const Tagged& b) {
    if (a.event.tick != b.event.tick) return a.event.tick < b.event.tick;
    return a.track < b.track;
  });
  read.events.reserve(tagged.size());
  for (const Tagged& t : tagged) {
    read.events.push_back(t.event);
    const SmfEvent& e = t.event;
    if (read.loop_tick < 0 && e.kind == SmfEvent::kChannel && (e.status & 0xF0) == 0xB0 && e.data1 == kSmfLoopController) {
      read.loop_tick = e.tick;
    }
  }
  if (!read.events.empty()) read.length_ticks = std::max(read.length_ticks, read.events.back().tick);
  // The tempo map: a fixed second per "quarter" in SMPTE time, else the file's tempo events.
  read.tempos.push_back({0, smpte ? 1000000u : kDefaultTempo, 0.0});
  for (const SmfEvent& e : read.events) {
    if (e.kind != SmfEvent::kTempo) continue;
    SmfTempo& last = read.tempos.back();
    // At division 480 and 500,000 microseconds, a change at tick 960 starts at 960 * 500000 / 1000
    // / 480 = 1000 ms.
    const double ms = last.ms_at_tick +
                      static_cast<double>(e.tick - last.tick) * last.microseconds_per_quarter / 1000.0 / read.division;
    // A later tempo at the same tick replaces the earlier one, including the default at tick 0, so
    // the map's ticks strictly increase.
    if (e.tick == last.tick) {
      last.microseconds_per_quarter = e.value;
    } else {
      read.tempos.push_back({e.tick, e.value, ms});
    }
  }
  *song = std::move(read);
  return true;
}

uint32_t SmfSong::TempoAt(double tick) const {
  uint32_t tempo = 500000;
  for (const SmfTempo& t : tempos) {
    // The map ascends, so the scan can stop at the first later entry. A change counts from its own
    // tick on.
    if (t.tick > tick) break;
    tempo = t.microseconds_per_quarter;
  }
  return tempo;
}

double SmfSong::TickToMs(double tick) const {
  if (tempos.empty() || division == 0) return 0.0;
  const SmfTempo* in_force = &tempos.front();
  for (const SmfTempo& t : tempos) {
    if (t.tick > tick) break;
    in_force = &t;
  }
  // Past the last change, its tempo simply continues, even beyond the song's length.
  return in_force->ms_at_tick + (tick - in_force->tick) * in_force->microseconds_per_quarter / 1000.0 / division;
}

double SmfSong::MsToTick(double ms) const {
  if (tempos.empty() || division == 0 || ms <= 0.0) return 0.0;
  const SmfTempo* in_force = &tempos.front();
  for (const SmfTempo& t : tempos) {
    if (t.ms_at_tick > ms) break;
    in_force = &t;
  }
  // The inverse of TickToMs, giving a fractional tick. ReadTrack raises a tempo of 0 to 1, which
  // keeps this divisor nonzero.
  return in_force->tick + (ms - in_force->ms_at_tick) * 1000.0 * division / in_force->microseconds_per_quarter;
}

}  // namespace platform
