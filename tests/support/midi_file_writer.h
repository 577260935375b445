#pragma once
// A Standard MIDI File writer for tests, written from the file format's description: the
// "MThd" header (format, track count, division) and "MTrk" chunks of delta-timed events with
// variable-length numbers of up to four bytes, channel messages with or without running status,
// system-exclusive and meta events (tempo, end of track).
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A variable-length number (0 .. 0x0FFFFFFF).
std::string MidiNumber(uint32_t value);

class MidiTrackWriter {
 public:
  // With running status, a channel message whose status equals the one before leaves it out.
  explicit MidiTrackWriter(bool running_status = false) : running_status_(running_status) {}

  MidiTrackWriter& NoteOn(uint32_t delta, int channel, int key, int velocity);
  // A note-on of velocity 0, as files mostly write a note's end.
  MidiTrackWriter& NoteOff(uint32_t delta, int channel, int key);
  MidiTrackWriter& Program(uint32_t delta, int channel, int program);
  MidiTrackWriter& Controller(uint32_t delta, int channel, int controller, int value);
  MidiTrackWriter& PitchBend(uint32_t delta, int channel, int value);
  MidiTrackWriter& Tempo(uint32_t delta, uint32_t microseconds_per_quarter);
  MidiTrackWriter& Sysex(uint32_t delta, const std::string& bytes_after_f0);
  MidiTrackWriter& Meta(uint32_t delta, int type, const std::string& bytes);
  // The end of the track; a writer without it writes a track that just stops.
  MidiTrackWriter& End(uint32_t delta);
  // Raw bytes after a delta (for damaged tracks).
  MidiTrackWriter& Raw(uint32_t delta, const std::string& bytes);

  const std::string& bytes() const { return bytes_; }

 private:
  MidiTrackWriter& Channel(uint32_t delta, int status, std::initializer_list<int> data);

  bool running_status_;
  int last_status_ = -1;
  std::string bytes_;
};

// The whole file: the header, then one "MTrk" chunk per track.
std::string WriteMidiFile(int format, uint16_t division, const std::vector<MidiTrackWriter>& tracks);

// One organ note (program 16, counted from 0) sent at full level to the reverb (controller 91),
// held for a quarter (0.5 s at the default tempo, 96 ticks a quarter); the song ends on the
// note's release. The organ's release is short, so what still sounds a little later is the
// effects' tail.
std::string WriteEffectsProbeSong();

}  // namespace testsupport
