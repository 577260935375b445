#pragma once
// The records of the sound module: the wave format, play buffers, sound handles with their
// stream state, load settings, soft sounds and the software mixer's state.
#include <atomic>
#include <cstdint>

#include "media/core/handle.h"
#include "media/core/ring_buffer.h"
#include "media/file/stream_functions.h"
#include "platform/audio/spatial_audio.h"

namespace ZiDiv {

inline constexpr int kSoundFormatTagPcm = 1;
inline constexpr int kSoundFormatTagFloat = 3;

// The WAVE format record exactly as it sits in a file: 18 bytes.
#pragma pack(push, 1)
struct SoundFormat {
  uint16_t tag;
  uint16_t channels;
  uint32_t samples_per_second;
  uint32_t average_bytes_per_second;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
};
#pragma pack(pop)
static_assert(sizeof(SoundFormat) == 18);
inline constexpr int kSoundFormatBytes = 18;

// Decoder kinds of the sound converter.
inline constexpr int kSoundConvertWave = 0;
inline constexpr int kSoundConvertOggVorbis = 1;
inline constexpr int kSoundConvertOpus = 2;
inline constexpr int kSoundConvertAcm = 3;
inline constexpr int kSoundConvertDirectShow = 4;
inline constexpr int kSoundConvertMediaFoundation = 5;

// Flags of SoundConverter_Setup: a set bit skips that decoder.
inline constexpr int kSoundConvertSkipWave = 0x01;
inline constexpr int kSoundConvertSkipOggVorbis = 0x02;
inline constexpr int kSoundConvertSkipOpus = 0x04;
inline constexpr int kSoundConvertSkipAcmWave = 0x08;
inline constexpr int kSoundConvertSkipAcmMp3 = 0x10;
inline constexpr int kSoundConvertSkipDirectShow = 0x20;
inline constexpr int kSoundConvertSkipMediaFoundation = 0x40;

inline constexpr int kSoundConverterStateBytes = 1024;

// One MPEG audio frame header.
struct Mp3FrameHeader {
  int layer;         // 0 Layer I, 1 Layer II, 2 Layer III
  int version;       // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int bitrate_index;
  int rate_index;
  int padding;
  int channels;
  int sample_rate;        // Hz
  int bitrate;            // kbit/s
  int frame_length;       // bytes, header included
  int samples_per_frame;
};

// The state of one decode: a decoder kind fills `block` step by step and the front copies out of
// it. The caller clears the record before the first set-up.
struct SoundConverter {
  int is_set_up;
  int is_end;
  int kind;
  StreamData source;
  int64_t format_chunk_position;
  int64_t format_chunk_size;
  int64_t data_start;
  int64_t data_size;
  SoundFormat out_format;
  alignas(16) unsigned char decoder_state[kSoundConverterStateBytes];
  uint8_t* block;
  int64_t block_size;
  int64_t block_valid;
  int64_t block_consumed;
  int64_t position;         // output bytes delivered since the start of the sound
  int64_t loop_back_hint;   // byte position the caller keeps seeking back to
  int ogg_bytes_per_sample;
  int use_alternate_vorbis_reader;
};

// The reference-counted sample block of a buffer the front keeps the data of (own-mixed
// buffers and voices).
struct SoundWaveBlock {
  uint8_t* samples;     // the first 16-byte boundary inside the storage
  uint8_t* converted;   // a voice's two-channel copy of one-channel data (twice the size), or null
  int64_t size;
  std::atomic<int> references;
};

struct SoundBuffer {
  int valid;
  int pan;
  int channel_volumes[8];
  std::atomic<int> frequency;  // Hz; -1 the data's own rate
  std::atomic<int> frequency_changed;  // read by the cursor of a ring on the stream thread
  int length;                  // frames
  SoundFormat format;
  int data_kept;
  int ring;
  SoundWaveBlock* wave;
  std::atomic<int> playing;
  std::atomic<int> play_position;
  int mixing_position;         // under the mixing lock
  double fractional_position;  // under the mixing lock
  std::atomic<int> resampling;
  std::atomic<int> loop;
  std::atomic<float> pan_factor;
  std::atomic<float> gain;
  int clock_started;
  int64_t start_sample;
  int on_play_list;
  DataListNode play_node;
  int is_3d;
  float position_3d[3];
  float front_3d[3];
  float top_3d[3];
  float velocity_3d[3];
  float emitter_3d[4];
  float radius_3d;
  int emitter_flag_3d;
  int changed_3d;
  float gain_3d;
  float pan_3d;
  int on_platform;  // set up while a buffer output ran: its platform half plays it
  // The platform half of a buffer output's buffer: a DirectSound buffer or an XAudio2 source
  // voice, with a voice's callback, its reverb (effect voice and effect) and feeding state.
  void* platform_buffer;
  void* effect_voice;
  void* reverb_effect;
  void* callback;
  uint8_t reverb_parameters[56];
  int voice_channels;
  std::atomic<int> submit_position;
  int effect_cycle_state;
  int effect_stop_time;
  // The voices' 3D emitter and its cone (the own rule reads emitter_3d and radius_3d).
  platform::SpatialEmitter emitter;
  platform::SpatialCone emitter_cone;
  float emitter_azimuths[8];
  float inner_radius_3d;
};

// One source of a stream sound.
struct StreamSource {
  int8_t repeat_count;       // plays 1 + count times; -1 loops between its loop points
  int data_type;             // 0, 2 or 3
  void* image;               // owned
  int64_t image_size;
  StreamData data;
  int64_t loop_position;     // samples
  int64_t loop_start;        // samples, -1 none
  SoundConverter converter;
};

inline constexpr int kStreamSourceLimit = 3;
inline constexpr int kSoundBufferLimit = 10;

struct SoundHandleData {
  HandleHeader header;
  HandleListNode node_3d;
  int is_3d;
  int on_cycle_list;
  HandleListNode cycle_node;
  int on_delete_after_play_list;
  HandleListNode delete_after_play_node;
  int kept_by_delete_all;
  int buffer_count;
  int paused[kSoundBufferLimit];
  int was_playing[kSoundBufferLimit];
  SoundBuffer buffers[kSoundBufferLimit];
  SoundFormat format;
  int kind;  // 0 in memory, 1 stream
  // stream state
  int play_type;
  HandleValue ring_owner;  // -1: owns its ring
  int share_count;
  HandleValue ring_user;
  int delete_pending;
  uint32_t ring_size;
  int32_t write_position;
  int32_t safe_position;
  StreamSource sources[kStreamSourceLimit + 1];
  uint8_t loader_opened[kStreamSourceLimit + 1];
  int source_count;
  int current_source;
  int repeats_done;
  int64_t decode_position;
  int file_stream;
  int64_t total_samples;
  int64_t play_position;
  uint32_t last_cursor;
  std::atomic<uint8_t> active;
  uint8_t end_written;
  uint8_t looped_back;
  uint8_t ended;
  int64_t position_after_loop_back;
  int stop_at_end;
  uint32_t end_offset;
  uint32_t cursor_at_end;
  uint32_t loop_back_offset;
  HandleListNode stream_node;
  // in-memory data
  uint32_t pcm_size;
  void* pcm_data;
  int* pcm_references;
  int current_buffer;
  int reverb_enabled;
  uint8_t reverb_parameters[56];  // the native parameters of a reverb preset
  int channel_volumes[8];
  int pan;
  int frequency;
  float position_3d[3];
  float radius_3d;
  float velocity_3d[3];
  // Values for the next play only, each with its pending flag, and the frequency scale.
  uint8_t next_volume_set[8];
  int next_volume[8];
  uint8_t next_pan_set;
  int next_pan;
  uint8_t next_frequency_set;
  int next_frequency;
  uint8_t next_position_3d_set;
  float next_position_3d[3];
  uint8_t next_radius_3d_set;
  float next_radius_3d;
  uint8_t next_velocity_3d_set;
  float next_velocity_3d[3];
  int frequency_scale_on;
  float frequency_scale;
};

struct SoundLoadParams {
  int kept_by_delete_all;
  int is_3d;
  int data_type;
  int pitch_switch;
  float pitch_rate;
  int time_stretch_switch;
  float time_stretch_rate;
  int64_t loop_position_ms;
  int64_t loop_position_samples;
  int64_t loop_start_ms;
  int64_t loop_start_samples;
  int ignore_loop_points;
  int converter_options[3];
};

struct SoftSoundData {
  HandleHeader header;
  int is_player;
  SoundFormat format;
  int64_t sample_count;
  HandleListNode player_node;
  void* data;
  int queued_samples;
  RingBuffer queue;
  int paused;
  int was_playing;
  SoundBuffer buffer;
  int ring_size;
  int write_position;
  int gap_mark;
  uint32_t mark_last_cursor;
  int gap_reached;
  int lead;
  int playing;
};

struct OwnMixerState {
  std::atomic<int> own_mixing;
  SoundFormat output_format;
  int valid_bits;
  int float_output;
  int float_accumulator;
  void* accumulator;
  int capacity;
  std::atomic<uint64_t> total_mixed_frames;
  int limiter_active;
  float limiter_gain;
  int limiter_position;
  int limiter_length;
  DataListNode play_head;
  DataListNode play_tail;
  TrackedCriticalSection lock;
};

}  // namespace ZiDiv
