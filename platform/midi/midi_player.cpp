#include "platform/midi/midi_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi_synth.h"
#include "platform/midi/smf_song.h"
#include "platform/midi/sound_font.h"

namespace platform {
namespace midi_player_detail {

constexpr int kDefaultRate = 44100;
constexpr double kTickEpsilon = 1e-6;
constexpr int kPercussionChannel = 9;
// A song that has ended rings out: its last notes die away and the effects they fed go on
// until a block of the synthesizer's own size stays below half a 16-bit step with no voice
// left, or for ten seconds at most.
constexpr float kRingOutFloor = 1.0f / 65536.0f;
constexpr int kRingOutLimitSeconds = 10;

struct Player {
  std::mutex lock;
  std::atomic<int> started{0};
  std::atomic<int> sounding{0};
  MidiSynth synth;
  std::string font;
  std::map<int, std::shared_ptr<const SmfSong>> songs;
  // The song that plays (kept alive while it plays, even when its slot is emptied).
  std::shared_ptr<const SmfSong> song;
  MidiPlayState state = kMidiStopped;
  bool loop = false;
  int key_shift = 0;
  double tick = 0.0;
  size_t next = 0;  // the next event to send
  uint32_t tempo = 500000;
  int loops = 0;
  float speed = 1.0f;
  float volume = 1.0f;
  float fade = 1.0f;
  float fade_step = 0.0f;  // per frame
  bool stop_when_faded = false;
  bool reverb = true;     // the synthesizer's reverb
  bool ring_out = false;  // an ended song's notes and effects still sounding
  int64_t ring_frames = 0;
  float block_peak = 0.0f;  // of the synthesizer's block under way, while ringing out
  int64_t rendered = 0;     // frames since the synthesizer was made
  std::vector<float> scratch;
};

Player& Get() {
  static Player player;
  return player;
}

int ShiftedKey(const Player& p, int channel, int key) {
  return channel == kPercussionChannel ? key : key + p.key_shift;
}

// Sends one event to the synthesizer; with notes false only the events that set a channel's
// state (chasing to a start position).
void Send(Player& p, const SmfEvent& e, bool notes) {
  fluid_synth_t* s = p.synth.synth;
  if (e.kind == SmfEvent::kTempo) {
    p.tempo = e.value;
    return;
  }
  if (e.kind == SmfEvent::kSysex) {
    const uint8_t* bytes = p.song->sysex_data.data() + e.value;
    uint32_t size = e.size;
    if (size > 0 && bytes[0] == 0xF0) {
      ++bytes;
      --size;
    }
    if (size > 0 && bytes[size - 1] == 0xF7) --size;
    if (size > 0) fluid_synth_sysex(s, reinterpret_cast<const char*>(bytes), static_cast<int>(size), nullptr, nullptr, nullptr, 0);
    return;
  }
  const int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80:
    case 0x90: {
      if (!notes) return;
      const int key = ShiftedKey(p, channel, e.data1);
      if (key < 0 || key > 127) return;
      if ((e.status & 0xF0) == 0x90 && e.data2 != 0) {
        fluid_synth_noteon(s, channel, key, e.data2);
      } else {
        fluid_synth_noteoff(s, channel, key);
      }
      return;
    }
    case 0xA0: {
      if (!notes) return;
      const int key = ShiftedKey(p, channel, e.data1);
      if (key >= 0 && key <= 127) fluid_synth_key_pressure(s, channel, key, e.data2);
      return;
    }
    case 0xB0: fluid_synth_cc(s, channel, e.data1, e.data2); return;
    case 0xC0: fluid_synth_program_change(s, channel, e.data1); return;
    case 0xD0: fluid_synth_channel_pressure(s, channel, e.data1); return;
    case 0xE0: fluid_synth_pitch_bend(s, channel, e.data2 << 7 | e.data1); return;
    default: return;
  }
}

size_t FirstEventAt(const SmfSong& song, double tick) {
  return static_cast<size_t>(std::lower_bound(song.events.begin(), song.events.end(), tick,
                                              [](const SmfEvent& e, double t) { return e.tick < t - kTickEpsilon; }) -
                             song.events.begin());
}

// Renders frames that are not heard.
void Discard(Player& p, int frames) {
  if (frames <= 0) return;
  if (p.scratch.size() < static_cast<size_t>(frames) * 2) p.scratch.resize(static_cast<size_t>(frames) * 2);
  fluid_synth_write_float(p.synth.synth, frames, p.scratch.data(), 0, 2, p.scratch.data(), 1, 2);
  p.rendered += frames;
}

// The synthesizer renders whole blocks of its own size and hands them out in the pieces asked
// for; what it is told takes effect when it starts its next block, and a reset undoes a
// silence that has not taken effect yet (the notes would go on into the next song). So while
// voices are still there, the block under way and one more are rendered unheard before the
// synthesizer is set back to its start (voices and channels; the reverb keeps what it holds and
// dies away); a quiet synthesizer is reset at once, so that a play from silence starts where
// the synthesizer is. Then every event before the tick that sets a channel's state is sent
// again.
void ChaseTo(Player& p, double tick) {
  if (fluid_synth_get_active_voice_count(p.synth.synth) > 0) {
    const int block = fluid_synth_get_internal_bufsize(p.synth.synth);
    Discard(p, static_cast<int>((block - p.rendered % block) % block) + block);
  }
  fluid_synth_system_reset(p.synth.synth);
  p.tempo = p.song->TempoAt(0);
  p.next = FirstEventAt(*p.song, tick);
  for (size_t i = 0; i < p.next; ++i) Send(p, p.song->events[i], false);
  p.tick = tick;
}

void Silence(Player& p) {
  if (p.synth.synth != nullptr) fluid_synth_all_sounds_off(p.synth.synth, -1);
}

void StopNow(Player& p) {
  Silence(p);
  p.state = kMidiStopped;
  p.ring_out = false;
  p.song.reset();
  p.tick = 0.0;
  p.next = 0;
  p.fade = 1.0f;
  p.fade_step = 0.0f;
  p.stop_when_faded = false;
}

// Sends the events that are due; at the song's end goes back to the loop point or stops.
void SendDue(Player& p) {
  const SmfSong& song = *p.song;
  for (int turns = 0; turns < 2; ++turns) {
    while (p.next < song.events.size() && song.events[p.next].tick <= p.tick + kTickEpsilon) {
      Send(p, song.events[p.next++], true);
    }
    if (p.next < song.events.size() || p.tick + kTickEpsilon < song.length_ticks) return;
    const double back = song.loop_tick >= 0 ? static_cast<double>(song.loop_tick) : 0.0;
    // A loop of no length would turn forever on the spot: such a song ends instead.
    if (!p.loop || back >= song.length_ticks) {
      p.state = kMidiStopped;  // the notes still sounding die away
      p.tick = song.length_ticks;
      p.ring_out = true;
      p.ring_frames = 0;
      p.block_peak = 0.0f;
      return;
    }
    p.tick = back;
    p.next = FirstEventAt(song, back);
    p.tempo = song.TempoAt(back);
    ++p.loops;
  }
}

double SamplesPerTick(const Player& p) {
  return static_cast<double>(p.synth.rate) * p.tempo / 1e6 / p.song->division / p.speed;
}

// Adds n rendered frames with the volume and the fade.
void RenderInto(Player& p, float* out, int n) {
  if (p.scratch.size() < static_cast<size_t>(n) * 2) p.scratch.resize(static_cast<size_t>(n) * 2);
  float* buffer = p.scratch.data();
  fluid_synth_write_float(p.synth.synth, n, buffer, 0, 2, buffer, 1, 2);
  p.rendered += n;
  if (p.ring_out) {
    for (int i = 0; i < n * 2; ++i) p.block_peak = std::max(p.block_peak, std::fabs(buffer[i]));
    p.ring_frames += n;
  }
  if (p.fade_step == 0.0f) {
    const float gain = p.volume * p.fade;
    for (int i = 0; i < n * 2; ++i) out[i] += buffer[i] * gain;
    return;
  }
  for (int i = 0; i < n; ++i) {
    const float gain = p.volume * p.fade;
    out[2 * i] += buffer[2 * i] * gain;
    out[2 * i + 1] += buffer[2 * i + 1] * gain;
    p.fade = std::clamp(p.fade + p.fade_step, 0.0f, 1.0f);
  }
  if (p.fade == 0.0f && p.stop_when_faded) StopNow(p);
  if (p.fade == 0.0f || p.fade == 1.0f) p.fade_step = 0.0f;
}

bool Open(Player& p, int rate) {
  if (!OpenMidiSynth(&p.synth, rate, p.font, p.reverb)) return false;
  p.rendered = 0;
  return true;
}

bool Recreate(Player& p, int rate) {
  CloseMidiSynth(&p.synth);
  if (!Open(p, rate)) return false;
  if (p.song != nullptr && p.state != kMidiStopped) ChaseTo(p, p.tick);
  return true;
}

void Render(Player& p, float* out, int frames, int rate) {
  if (rate != p.synth.rate && !Recreate(p, rate)) {
    p.started.store(0);
    p.state = kMidiStopped;
    p.song.reset();
    return;
  }
  int done = 0;
  while (done < frames) {
    if (p.state == kMidiPaused) return;
    int n = frames - done;
    double samples_per_tick = 0.0;
    if (p.state == kMidiPlaying) {
      SendDue(p);
      if (p.state == kMidiPlaying && p.speed > 0.0f) {
        const SmfSong& song = *p.song;
        const double target = p.next < song.events.size() ? song.events[p.next].tick : song.length_ticks;
        samples_per_tick = SamplesPerTick(p);
        const double need = std::ceil((target - p.tick) * samples_per_tick - 1e-9);
        n = static_cast<int>(std::clamp(need, 1.0, static_cast<double>(n)));
      }
    }
    if (p.state == kMidiStopped && p.ring_out) {
      // Decided only where the synthesizer's blocks meet, so that the ring-out ends on the
      // same frame whatever pieces the output asks for.
      const int block = fluid_synth_get_internal_bufsize(p.synth.synth);
      const int into = static_cast<int>(p.rendered % block);
      if (into == 0) {
        const bool quiet = p.ring_frames > 0 && p.block_peak < kRingOutFloor &&
                           fluid_synth_get_active_voice_count(p.synth.synth) == 0;
        if (quiet || p.ring_frames >= static_cast<int64_t>(kRingOutLimitSeconds) * p.synth.rate) {
          Silence(p);
          p.ring_out = false;
        }
        p.block_peak = 0.0f;
      }
      n = std::min(n, block - into);
    }
    // A stopped song that does not ring out is silent from here on: the notes the synthesizer
    // still holds are silenced when it next renders, which would fall on a frame that depends
    // on the pieces asked for before (the next play renders them unheard).
    if (p.state == kMidiStopped && !p.ring_out) break;
    RenderInto(p, out + static_cast<size_t>(done) * 2, n);
    if (samples_per_tick > 0.0 && p.state == kMidiPlaying) p.tick += n / samples_per_tick;
    done += n;
  }
  // Events due at the very end of these frames belong to the next frame: sent now, so that
  // the status already tells of a song that has just ended.
  if (p.state == kMidiPlaying) SendDue(p);
  p.sounding.store(p.state != kMidiStopped || p.ring_out ? 1 : 0);
}

}  // namespace midi_player_detail

using midi_player_detail::Get;
using midi_player_detail::Player;

int StartMidiPlayer() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.started.load() != 0) return 0;
  p.font = FindMidiSoundFont();
  if (!midi_player_detail::Open(p, midi_player_detail::kDefaultRate)) return -1;
  p.speed = 1.0f;
  p.volume = 1.0f;
  p.started.store(1);
  return 0;
}

void EndMidiPlayer() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  midi_player_detail::StopNow(p);
  p.songs.clear();
  CloseMidiSynth(&p.synth);
  p.reverb = true;
  p.sounding.store(0);
  p.started.store(0);
}

int IsMidiPlayerStarted() { return Get().started.load(); }

int AddMidiSong(int slot, const void* image, int64_t size) {
  Player& p = Get();
  if (p.started.load() == 0 || image == nullptr || size <= 0) return -1;
  auto song = std::make_shared<SmfSong>();
  if (!ReadSmfSong(static_cast<const uint8_t*>(image), static_cast<size_t>(size), song.get())) return -1;
  std::lock_guard<std::mutex> hold(p.lock);
  p.songs[slot] = std::move(song);
  return 0;
}

int DeleteMidiSong(int slot) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.songs.erase(slot) != 0 ? 0 : -1;
}

void ClearMidiSongs() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  p.songs.clear();
}

int PlayMidiSong(int slot, int loop, int64_t position_ms, int fade_in_ms, int key_shift) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  const auto found = p.songs.find(slot);
  if (p.started.load() == 0 || found == p.songs.end()) return -1;
  midi_player_detail::StopNow(p);
  p.song = found->second;
  p.loop = loop != 0;
  p.key_shift = std::clamp(key_shift, -24, 24);
  p.loops = 0;
  const double start = std::min(p.song->MsToTick(static_cast<double>(std::max<int64_t>(position_ms, 0))),
                                static_cast<double>(p.song->length_ticks));
  midi_player_detail::ChaseTo(p, start);
  p.tempo = p.song->TempoAt(start);
  if (fade_in_ms > 0) {
    p.fade = 0.0f;
    p.fade_step = 1000.0f / (static_cast<float>(fade_in_ms) * p.synth.rate);
  }
  p.state = kMidiPlaying;
  p.sounding.store(1);
  return 0;
}

int StopMidiSong(int fade_ms) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.started.load() == 0) return -1;
  if (fade_ms <= 0 || p.state != kMidiPlaying) {
    midi_player_detail::StopNow(p);
  } else {
    p.stop_when_faded = true;
    p.fade_step = -1000.0f / (static_cast<float>(fade_ms) * p.synth.rate);
  }
  return 0;
}

int PauseMidiSong() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.state != kMidiPlaying) return -1;
  p.state = kMidiPaused;
  return 0;
}

int ResumeMidiSong() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.state != kMidiPaused) return -1;
  p.state = kMidiPlaying;
  p.sounding.store(1);
  return 0;
}

void SetMidiTempo(float factor) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  p.speed = factor > 0.0f && std::isfinite(factor) ? factor : 0.0f;
}

int SetMidiReverb(int on) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  p.reverb = on != 0;
  if (p.synth.synth == nullptr) return 0;
  return fluid_synth_reverb_on(p.synth.synth, -1, p.reverb ? 1 : 0) == FLUID_OK ? 0 : -1;
}

void SetMidiVolume(int volume) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  p.volume = static_cast<float>(std::clamp(127 + volume, 0, 127)) / 127.0f;
}

MidiPlayerStatus GetMidiPlayerStatus() {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  MidiPlayerStatus status{};
  status.state = p.state;
  status.microseconds_per_quarter = static_cast<int32_t>(p.tempo);
  status.tick = static_cast<int32_t>(p.tick + midi_player_detail::kTickEpsilon);
  status.time_ms = p.song != nullptr ? static_cast<int32_t>(p.song->TickToMs(p.tick)) : 0;
  status.loops = p.loops;
  return status;
}

int GetMidiSongInfo(int slot, MidiSongInfo* info) {
  Player& p = Get();
  std::lock_guard<std::mutex> hold(p.lock);
  const auto found = p.songs.find(slot);
  if (found == p.songs.end() || info == nullptr) return -1;
  const SmfSong& song = *found->second;
  info->division = static_cast<int32_t>(song.division);
  info->length_ticks = static_cast<int32_t>(song.length_ticks);
  info->length_ms = static_cast<int32_t>(std::min(song.TickToMs(song.length_ticks), 2147483647.0));
  info->loop_tick = static_cast<int32_t>(song.loop_tick);
  info->format = song.format;
  info->track_count = song.track_count;
  info->event_count = static_cast<int32_t>(std::min<size_t>(song.events.size(), 0x7FFFFFFF));
  info->tempo_count = static_cast<int32_t>(song.tempos.size());
  info->first_tempo = static_cast<int32_t>(song.TempoAt(0));
  return 0;
}

int IsMidiPlayerSounding() { return Get().sounding.load(); }

void MixMidiPlayer(float* stereo, int frames, int rate) {
  Player& p = Get();
  if (p.sounding.load() == 0 || frames <= 0 || rate <= 0) return;
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.started.load() == 0) return;
  midi_player_detail::Render(p, stereo, frames, rate);
}

}  // namespace platform
