/*
 * Builds a MIDI file in memory from the inside out. Each event call on a track writer appends a
 * delta time and an event to one string and returns the writer, so calls chain in the order of the
 * events; last_status_ carries over between them to decide when a status byte can be left out.
 * WriteMidiFile takes finished tracks, since a chunk's length goes out before its bytes.
 */
#include "tests/support/midi_file_writer.h"

namespace testsupport {
namespace midi_file_writer_detail {

// High byte first, as the format stores its numbers; bits above the low 16 are dropped.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

}  // namespace midi_file_writer_detail

// 200 is 0xC8: its low seven bits give 0x48, the remaining 1 gives 0x81, and reversed the bytes
// are 81 48. Zero still makes one byte, because the first is stored before the loop.
std::string MidiNumber(uint32_t value) {
  // Seven bits a byte, most significant first, every byte but the last with bit 7 set.
  std::string reversed(1, static_cast<char>(value & 0x7F));
  while ((value >>= 7) != 0) reversed += static_cast<char>(0x80 | (value & 0x7F));
  return std::string(reversed.rbegin(), reversed.rend());
}

MidiTrackWriter& MidiTrackWriter::Channel(uint32_t delta, int status, std::initializer_list<int> data) {
  bytes_ += MidiNumber(delta);
  // The status holds the channel in its low bits, so the same kind of message on another channel
  // gets its status byte. A last_status_ of -1 matches no channel message.
  if (!running_status_ || status != last_status_) bytes_ += static_cast<char>(status);
  for (int d : data) bytes_ += static_cast<char>(d & 0x7F);
  last_status_ = status;
  return *this;
}

MidiTrackWriter& MidiTrackWriter::NoteOn(uint32_t delta, int channel, int key, int velocity) {
  return Channel(delta, 0x90 | channel, {key, velocity});
}

MidiTrackWriter& MidiTrackWriter::NoteOff(uint32_t delta, int channel, int key) {
  return Channel(delta, 0x90 | channel, {key, 0});
}

MidiTrackWriter& MidiTrackWriter::Program(uint32_t delta, int channel, int program) {
  return Channel(delta, 0xC0 | channel, {program});
}

MidiTrackWriter& MidiTrackWriter::Controller(uint32_t delta, int channel, int controller, int value) {
  return Channel(delta, 0xB0 | channel, {controller, value});
}

MidiTrackWriter& MidiTrackWriter::PitchBend(uint32_t delta, int channel, int value) {
  // The low seven bits go first: 8192, the centre, becomes 0 and 64.
  return Channel(delta, 0xE0 | channel, {value & 0x7F, value >> 7});
}

MidiTrackWriter& MidiTrackWriter::Tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
  // Three bytes, high first: 500000 is 0x07A120 and becomes 07 A1 20.
  const std::string value{static_cast<char>(microseconds_per_quarter >> 16 & 0xFF),
                          static_cast<char>(microseconds_per_quarter >> 8 & 0xFF),
                          static_cast<char>(microseconds_per_quarter & 0xFF)};
  return Meta(delta, 0x51, value);
}

MidiTrackWriter& MidiTrackWriter::Sysex(uint32_t delta, const std::string& bytes_after_f0) {
  bytes_ += MidiNumber(delta);
  bytes_ += '\xF0';
  bytes_ += MidiNumber(static_cast<uint32_t>(bytes_after_f0.size()));
  bytes_ += bytes_after_f0;
  last_status_ = -1;  // system messages end a running status
  return *this;
}

MidiTrackWriter& MidiTrackWriter::Meta(uint32_t delta, int type, const std::string& bytes) {
  bytes_ += MidiNumber(delta);
  bytes_ += '\xFF';
  bytes_ += static_cast<char>(type);
  bytes_ += MidiNumber(static_cast<uint32_t>(bytes.size()));
  bytes_ += bytes;
  last_status_ = -1;
  return *this;
}

MidiTrackWriter& MidiTrackWriter::End(uint32_t delta) { return Meta(delta, 0x2F, std::string()); }

// Leaves last_status_ as it was, so a later channel message is still compared with the last one
// written through Channel.
MidiTrackWriter& MidiTrackWriter::Raw(uint32_t delta, const std::string& bytes) {
  bytes_ += MidiNumber(delta);
  bytes_ += bytes;
  return *this;
}

std::string WriteMidiFile(int format, uint16_t division, const std::vector<MidiTrackWriter>& tracks) {
  using namespace midi_file_writer_detail;
  std::string out = "MThd";
  // The length of the header's body, three 16-bit fields.
  Put32(out, 6);
  Put16(out, static_cast<uint32_t>(format));
  Put16(out, static_cast<uint32_t>(tracks.size()));
  Put16(out, division);
  for (const MidiTrackWriter& track : tracks) {
    out += "MTrk";
    Put32(out, static_cast<uint32_t>(track.bytes().size()));
    out += track.bytes();
  }
  return out;
}

}  // namespace testsupport

namespace testsupport {

std::string WriteEffectsProbeSong() {
  MidiTrackWriter track;
  track.Program(0, 0, 16).Controller(0, 0, 91, 127).NoteOn(0, 0, 60, 110).NoteOff(96, 0, 60).End(0);
  return WriteMidiFile(0, 96, {track});
}

}  // namespace testsupport
