// The Standard MIDI File reader against files of the test writer, whose bytes are first checked
// against a hand-computed dump: merged track order, running status, every number width, tempo
// maps checked by plain arithmetic, SMPTE time, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/midi/smf_song.h"
#include "tests/support/midi_file_writer.h"

namespace smf_song_test {

using platform::SmfEvent;
using platform::SmfSong;
using testsupport::MidiTrackWriter;
using testsupport::WriteMidiFile;

// Hands back the song even when the reader refuses the bytes. A test that passes no `ok` sees a
// refusal only through its later expectations.
SmfSong Read(const std::string& bytes, bool* ok = nullptr) {
  SmfSong song;
  const bool read = platform::ReadSmfSong(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &song);
  if (ok != nullptr) *ok = read;
  return song;
}

TEST(SmfWriter, WritesTheBytesOfTheFormat) {
  // One note of 96 ticks, by hand: header, then a track of 4 + 4 + 4 bytes.
  const std::string file = WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(0)});
  // The length is spelled out because the bytes contain zeros, at which a string built from the
  // bare literal would end: 14 of header, 8 of track header and 12 of events make 34. The note-off
  // is expected as a note-on (0x90) of velocity 0.
  const std::string expected("MThd\0\0\0\x06\0\0\0\x01\0\x60"
                             "MTrk\0\0\0\x0C"
                             "\x00\x90\x3C\x64" "\x60\x90\x3C\x00" "\x00\xFF\x2F\x00",
                             34);
  EXPECT_EQ(file, expected);
  // Variable-length numbers: the widths' edges.
  using namespace std::string_literals;
  // Seven bits go in a byte, highest first, with the top bit set on each byte but the last: 0x80
  // is 1 x 128 + 0, so 81 00. The `s` suffix keeps the zero bytes that a plain literal would lose.
  const std::vector<std::pair<uint32_t, std::string>> numbers = {
      {0, "\x00"s}, {0x7F, "\x7F"s}, {0x80, "\x81\x00"s}, {0x3FFF, "\xFF\x7F"s},
      {0x4000, "\x81\x80\x00"s}, {0x1FFFFF, "\xFF\xFF\x7F"s}, {0x200000, "\x81\x80\x80\x00"s},
      {0x0FFFFFFF, "\xFF\xFF\xFF\x7F"s}};
  for (const auto& [value, bytes] : numbers) EXPECT_EQ(testsupport::MidiNumber(value), bytes) << value;
}

TEST(SmfSong, MergesTracksByTickInTrackOrder) {
  MidiTrackWriter conductor;
  // Times are deltas from the event before in the same track, so this track ends at tick 192, `a`
  // at 96 + 96 + 10 = 202 and `b` at 96 + 200 = 296.
  conductor.Tempo(0, 400000).Tempo(192, 250000).End(0);
  MidiTrackWriter a(true), b;
  a.Program(0, 0, 5).NoteOn(0, 0, 60, 90).NoteOn(96, 0, 64, 90).NoteOff(96, 0, 60).NoteOff(0, 0, 64).End(10);
  b.NoteOn(96, 1, 40, 80).Controller(0, 1, 7, 100).NoteOff(200, 1, 40).End(0);
  const SmfSong song = Read(WriteMidiFile(1, 96, {conductor, a, b}));
  EXPECT_EQ(song.format, 1);
  EXPECT_EQ(song.track_count, 3);
  EXPECT_EQ(song.division, 96u);
  EXPECT_EQ(song.length_ticks, 296u);  // the last track end
  struct Expected {
    uint32_t tick;
    SmfEvent::Kind kind;
    uint8_t status, data1, data2;
  };
  // Ties show the merge rule: at tick 96 the note of `a` precedes the events of `b`, and at 192
  // the conductor's tempo precedes the note-offs of `a`. Track ends give no event of their own.
  const std::vector<Expected> expected = {
      {0, SmfEvent::kTempo, 0, 0, 0},         {0, SmfEvent::kChannel, 0xC0, 5, 0},
      {0, SmfEvent::kChannel, 0x90, 60, 90},  {96, SmfEvent::kChannel, 0x90, 64, 90},
      {96, SmfEvent::kChannel, 0x91, 40, 80}, {96, SmfEvent::kChannel, 0xB1, 7, 100},
      {192, SmfEvent::kTempo, 0, 0, 0},       {192, SmfEvent::kChannel, 0x90, 60, 0},
      {192, SmfEvent::kChannel, 0x90, 64, 0}, {296, SmfEvent::kChannel, 0x91, 40, 0}};
  // Fatal on a mismatch, since the loop and the fixed indexes below would read past a shorter
  // list.
  ASSERT_EQ(song.events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const SmfEvent& e = song.events[i];
    EXPECT_EQ(e.tick, expected[i].tick) << i;
    EXPECT_EQ(e.kind, expected[i].kind) << i;
    // The zeros in the tempo rows are only fillers; the tempos themselves are checked after the
    // loop, at rows 0 and 6.
    if (e.kind == SmfEvent::kChannel) {
      EXPECT_EQ(e.status, expected[i].status) << i;
      EXPECT_EQ(e.data1, expected[i].data1) << i;
      EXPECT_EQ(e.data2, expected[i].data2) << i;
    }
  }
  EXPECT_EQ(song.events[0].value, 400000u);
  EXPECT_EQ(song.events[6].value, 250000u);
}

TEST(SmfSong, TempoMapGivesSongTimeBothWays) {
  // 96 ticks a quarter: 0.5 s quarters (default) to tick 96, then 0.25 s, then 1 s from 288.
  MidiTrackWriter t;
  t.Tempo(96, 250000).Tempo(192, 1000000).NoteOn(0, 0, 60, 1).NoteOff(96, 0, 60).End(0);
  const SmfSong song = Read(WriteMidiFile(0, 96, {t}));
  // Two tempos are set but three are listed: the default of 500000 holds from tick 0 until the
  // first change.
  ASSERT_EQ(song.tempos.size(), 3u);
  struct Case {
    double tick, ms;
  };
  // Plain arithmetic: ms = sum over the spans of ticks x tempo / 1000 / 96.
  const std::vector<Case> cases = {{0, 0},
                                   {48, 48 * 500.0 / 96},
                                   {96, 500},
                                   {192, 500 + 96 * 250.0 / 96},
                                   {288, 500 + 500},
                                   {384, 1000 + 1000}};
  // The last case traced: 96 ticks at 500 ms a quarter, 192 at 250 ms and 96 at 1000 ms give 500 +
  // 500 + 1000 = 2000 ms.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(song.TickToMs(c.tick), c.ms) << c.tick;
    EXPECT_NEAR(song.MsToTick(c.ms), c.tick, 1e-9) << c.ms;
  }
  // A change holds from its own tick on: just before 96 the old tempo still answers, at 96 the new
  // one.
  EXPECT_EQ(song.TempoAt(95.9), 500000u);
  EXPECT_EQ(song.TempoAt(96), 250000u);
  EXPECT_EQ(song.TempoAt(300), 1000000u);
  // A time before the start gives tick 0, not a negative tick.
  EXPECT_EQ(song.MsToTick(-5), 0.0);
}

TEST(SmfSong, TypeZeroAndTypeOneOfOneSongReadAlike) {
  MidiTrackWriter single(true);
  single.Tempo(0, 300000).NoteOn(0, 0, 60, 90).NoteOn(0, 9, 36, 90).NoteOff(120, 0, 60).NoteOff(0, 9, 36).End(0);
  MidiTrackWriter conductor, melody, drums;
  conductor.Tempo(0, 300000).End(0);
  melody.NoteOn(0, 0, 60, 90).NoteOff(120, 0, 60).End(0);
  // The drums come after the melody, as in the single track, because events on one tick keep track
  // order; swapped tracks would fail the comparison by index.
  drums.NoteOn(0, 9, 36, 90).NoteOff(120, 9, 36).End(0);
  const SmfSong zero = Read(WriteMidiFile(0, 120, {single}));
  const SmfSong one = Read(WriteMidiFile(1, 120, {conductor, melody, drums}));
  ASSERT_EQ(zero.events.size(), one.events.size());
  for (size_t i = 0; i < zero.events.size(); ++i) {
    EXPECT_EQ(zero.events[i].tick, one.events[i].tick) << i;
    EXPECT_EQ(zero.events[i].status, one.events[i].status) << i;
    EXPECT_EQ(zero.events[i].data1, one.events[i].data1) << i;
  }
  EXPECT_EQ(zero.length_ticks, one.length_ticks);
  // 120 ticks are one quarter, so the file's 300000 microseconds give 300 ms; the default tempo
  // would give 500.
  EXPECT_DOUBLE_EQ(zero.TickToMs(120), 300.0);
}

TEST(SmfSong, LoopMarkerSysexAndTheLongestDelta) {
  MidiTrackWriter t;
  t.Sysex(0, std::string("\x7E\x7F\x09\x01\xF7", 5))
      .Controller(10, 0, 111, 0)
      .Controller(10, 0, 111, 0)  // only the first marker counts
      .NoteOn(0x0FFFFFFF - 20, 0, 60, 1)
      .End(0);
  const SmfSong song = Read(WriteMidiFile(0, 480, {t}));
  EXPECT_EQ(song.loop_tick, 10);
  // The deltas 10 + 10 + (0x0FFFFFFF - 20) add up to exactly 0x0FFFFFFF.
  EXPECT_EQ(song.length_ticks, 0x0FFFFFFFu);
  // The second marker does not move the loop but stays in the list as an ordinary controller
  // event.
  ASSERT_EQ(song.events.size(), 4u);
  ASSERT_EQ(song.events[0].kind, SmfEvent::kSysex);
  // For a sysex event `value` is the offset into the shared `sysex_data` and `size` the byte
  // count, which includes the leading F0 that the writer was not given.
  EXPECT_EQ(std::string(song.sysex_data.begin() + song.events[0].value,
                        song.sysex_data.begin() + song.events[0].value + song.events[0].size),
            std::string("\xF0\x7E\x7F\x09\x01\xF7", 6));
}

TEST(SmfSong, SmpteTimeCountsTicksPerSecond) {
  // 25 frames of 40 ticks: 1000 ticks a second, whatever tempo the file sets.
  MidiTrackWriter t;
  t.Tempo(0, 250000).NoteOn(0, 0, 60, 1).NoteOff(500, 0, 60).End(0);
  // The high byte 0xE7 is -25 as a signed byte, the frame rate negated, and the low byte 0x28 is
  // 40 ticks a frame.
  const std::string file = WriteMidiFile(0, static_cast<uint16_t>(0xE728), {t});
  const SmfSong song = Read(file);
  EXPECT_EQ(song.division, 1000u);
  // Were the tempo applied to 1000 ticks a quarter, this would be 125 ms.
  EXPECT_DOUBLE_EQ(song.TickToMs(500), 500.0);
}

TEST(SmfSong, DamagedFilesKeepWhatCameBeforeTheDamage) {
  struct Case {
    const char* what;
    std::string file;
    bool accepted;
    size_t events;
  };
  const std::string whole = WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 90).NoteOff(96, 0, 60).End(0)});
  // Damage to the header refuses the file; damage inside a track only ends that track, keeping its
  // earlier events. The cut of 5 bytes takes the 4-byte track end and the note-off's last data
  // byte, leaving one event. Eight deltas of 0x0FFFFFFF reach 0x7FFFFFF8, which still fits 31
  // bits; the ninth does not, so 8 events stay.
  const std::vector<Case> cases = {
      {"empty", std::string(), false, 0},
      {"no header", "MTrk" + whole.substr(4), false, 0},
      {"header too short", whole.substr(0, 13), false, 0},
      {"header size past the end", std::string("MThd\0\0\0\x40\0\0\0\x01\0\x60", 14), false, 0},
      {"division 0", WriteMidiFile(0, 0, {MidiTrackWriter().End(0)}), false, 0},
      {"track cut in its last event", whole.substr(0, whole.size() - 5), true, 1},
      {"data byte with no running status", WriteMidiFile(0, 96, {MidiTrackWriter().Raw(0, "\x3C\x40")}), true, 0},
      {"track ending after a delta", WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 1).Raw(0, "")}), true, 1},
      {"meta longer than the track",
       WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 1).Raw(0, "\xFF\x01\x7F" "abc")}), true, 1},
      {"system message in a track", WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 1).Raw(0, "\xF8")}), true, 1},
      {"ticks past 31 bits",
       WriteMidiFile(0, 96, {MidiTrackWriter()
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)
                                 .NoteOn(0x0FFFFFFF, 0, 60, 1)}),
       true, 8},
      {"unknown chunk skipped", whole.substr(0, 14) + std::string("XYZW\0\0\0\x02zz", 10) + whole.substr(14), true, 2},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const SmfSong song = Read(c.file, &ok);
    EXPECT_EQ(ok, c.accepted) << c.what;
    // The event count of a refused file is left unchecked.
    if (ok) {
      EXPECT_EQ(song.events.size(), c.events) << c.what;
    }
  }
  // A number of five bytes ends the track.
  std::string bad = WriteMidiFile(0, 96, {MidiTrackWriter().NoteOn(0, 0, 60, 1)});
  // Four bytes with the top bit set and a fifth without, then a whole note-on: a reader that took
  // the long number would report two events.
  bad += std::string("\x81\x81\x81\x81\x01\x90\x3C\x01", 8);
  // Byte 21 is the lowest of the length's four bytes (18 to 21), after the 14-byte header and the
  // "MTrk" tag. With the old length of 4 the appended bytes would lie outside the track and the
  // long number would go untested.
  bad[21] = static_cast<char>(4 + 8);  // the track's length covers the appended bytes
  bool ok = false;
  EXPECT_EQ(Read(bad, &ok).events.size(), 1u);
  EXPECT_TRUE(ok);
}

}  // namespace smf_song_test
