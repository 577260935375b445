/*
 * Mixes queued PCM from source voices into one stereo sum for the sound device. CreateXAudio2
 * hands out the single static engine, whose mastering voice opens the device and must exist before
 * source voices are made. For each fill, Engine::Mix lets started voices ask for data, mixes them
 * into the main sum and their submix, runs the submix effects, and adds the music. One recursive
 * lock guards voices and lists; voice callbacks run under it and may call back into the voices.
 * The device is opened and closed outside that lock.
 */
#include "platform/audio/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/reverb_effect.h"
#include "platform/audio/sound_device.h"
#include "platform/audio/sound_mixdown.h"

namespace platform {
namespace xaudio2_detail {

class Engine;

// Stands for the open device: creating it opens the device and destroying it closes it. The sum
// itself is kept in the engine.
class Mastering final : public XAudio2MasteringVoice {
 public:
  explicit Mastering(Engine* engine) : engine_(engine) {}
  void DestroyVoice() override;
  uint32_t GetChannelMask() override { return 0x3; }  // front left and front right
  int GetChannels() override { return 2; }

 private:
  Engine* engine_;
};

// A stereo bus that sources send to, with a chain of effects it owns. It works in stereo even when
// it was created with one channel.
class Submix final : public XAudio2SubmixVoice {
 public:
  Submix(Engine* engine, const XAudio2EffectDescriptor* chain, int effects);
  ~Submix() override;
  void DestroyVoice() override;
  int EnableEffect(int index) override { return Switch(index, 1); }
  int DisableEffect(int index) override { return Switch(index, 0); }
  int IsEffectEnabled(int index) override;
  int SetEffectParameters(int index, const void* parameters, uint32_t bytes) override;

  // Under the engine's lock, on the mixing thread: the sum of a pass starts empty, the sources
  // add to it, and it goes through the enabled effects into the mastering voice's sum.
  void Clear(int frames) { sum_.assign(static_cast<size_t>(frames) * 2, 0.0f); }
  // Stops at the end of the sum. A submix that a callback creates in mid-pass has no sum yet, and
  // what is sent to it then is dropped.
  void Add(const float* stereo, int frames) {
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2 && i < sum_.size(); ++i) sum_[i] += stereo[i];
  }
  void MixInto(float* sum, int frames, int rate);

 private:
  int Switch(int index, int on);
  Engine* engine_;
  // Owned, in the order they run; enabled_ has an entry for each at the same index.
  std::vector<ReverbEffect*> effects_;
  std::vector<int> enabled_;
  std::vector<float> sum_;
};

// A low-pass state-variable filter, one state a channel.
struct Filter {
  // The share of the way each stage moves in a frame; 1 or more bypasses the filter.
  float frequency = 1.0f;
  float one_over_q = 1.0f;
  float low[2] = {0, 0};
  float band[2] = {0, 0};

  void Run(float* stereo, int frames) {
    if (frequency >= 1.0f) return;  // fully open
    for (int i = 0; i < frames; ++i) {
      // The order matters: band uses the new high and low the new band. With frequency 0.5,
      // one_over_q 1 and empty states, two inputs of 1 come out as 0.25 and 0.5625.
      for (int c = 0; c < 2; ++c) {
        float& x = stereo[2 * i + c];
        const float high = x - low[c] - one_over_q * band[c];
        band[c] += frequency * high;
        low[c] += frequency * band[c];
        x = low[c];
      }
    }
  }
};

// Plays a queue of buffers, resampled to the device's rate, into the main sum and optionally into
// one submix. The queue keeps the caller's data pointers, so the samples must stay valid until the
// buffer has ended or been flushed.
class Source final : public XAudio2SourceVoice {
 public:
  Source(Engine* engine, const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback);
  void DestroyVoice() override;
  int Start() override;
  int Stop() override;
  int SubmitSourceBuffer(const XAudio2Buffer& buffer) override;
  int FlushSourceBuffers() override;
  int SetFrequencyRatio(float ratio) override;
  int SetChannelVolumes(int channels, const float* gains) override;
  int SetOutputMatrix(XAudio2Voice* destination, int source_channels, int destination_channels,
                      const float* matrix) override;
  int SetOutputFilterParameters(XAudio2Voice* destination, float frequency, float one_over_q) override;

  // Under the engine's lock, on the mixing thread. MixSend goes first: it reads what MixInto
  // then plays and lets go.
  void Feed(int frames, int output_rate);
  void MixSend(std::vector<float>& scratch, int frames, int output_rate, MixSourceFunction mixer);
  void MixInto(float* sum, std::vector<float>& scratch, int frames, int output_rate, MixSourceFunction mixer);
  void SetSubmix(Submix* submix) { submix_ = submix; }
  bool SendsTo(const XAudio2Voice* voice) const { return voice != nullptr && voice == submix_; }
  bool IsStarted() const { return started_; }

 private:
  void RefreshGains();
  static void Gains(const float volumes[2], const float matrix[4], int channels, MixSource* source);
  int QueuedFrames() const;

  Engine* engine_;
  const PcmFormat format_;
  const int frame_bytes_;
  const float max_ratio_;
  XAudio2VoiceCallback* callback_;
  // Under the engine's lock:
  bool started_ = false;
  // Stopped by its own callback during a pass: the voice stops once what is queued has played.
  bool stop_when_drained_ = false;
  std::deque<XAudio2Buffer> queue_;
  // Its position and fraction carry over from pass to pass.
  MixSource source_;  // the head piece's run
  float ratio_ = 1.0f;
  float volumes_[2] = {1.0f, 1.0f};
  float matrix_[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // l->l, l->r, r->l, r->r
  Filter filter_;
  // The send to a submix voice (its effect's input): its own matrix, gains and filter.
  Submix* submix_ = nullptr;
  float send_matrix_[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Just the gains are used; the place in the queue comes from source_.
  MixSource send_gains_;
  // Apart from filter_, because each path needs a state of its own for a different signal.
  Filter send_filter_;
};

// Owns the voices and the order they mix in, and lives as long as the program; CreateXAudio2 and
// Release only switch created.
class Engine final : public XAudio2Engine {
 public:
  int CreateMasteringVoice(int channels, int rate, XAudio2MasteringVoice** voice) override;
  int CreateSourceVoice(const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback,
                        XAudio2Voice* const* sends, int send_count, XAudio2SourceVoice** voice) override;
  int CreateSubmixVoice(int channels, int rate, const XAudio2EffectDescriptor* chain, int effect_count,
                        XAudio2SubmixVoice** voice) override;
  void Release() override;
  void GetPerformanceData(XAudio2PerformanceData* data) override;

  int Mix(void* left, void* right, int step, int frames);
  void Drop(XAudio2Voice* voice);
  // Under the lock: a voice that starts mixes first (the own mixer's order, so that the sums
  // come out the same).
  void Started(Source* source);

  // Recursive because Mix holds it while callbacks run, and these may start, stop or feed voices
  // on the same thread.
  std::recursive_mutex lock;
  SoftwareMixer mixer;
  bool created = false;
  bool in_pass = false;  // the mixing thread is in a pass (its callbacks may run)
  Mastering* mastering = nullptr;

 private:
  // The rate the device was opened with; steps and effects use it.
  int rate_ = 0;
  // In mixing order, the front first.
  std::vector<Source*> sources_;
  std::vector<Submix*> submixes_;
  std::vector<float> sum_;
  // Shared by the voices in turn; each one clears it before it mixes.
  std::vector<float> scratch_;
};

Engine g_engine;
// Makes creating and releasing the engine exclude each other. It is taken before the engine's
// lock, and that order must hold everywhere to avoid a deadlock.
std::mutex g_create_lock;

// The device takes a plain function, so this one leads to the static engine.
int EngineMix(void* left, void* right, int step, int frames) { return g_engine.Mix(left, right, step, frames); }

void Mastering::DestroyVoice() {
  // The device closes with its voice; closed outside the lock, which its last mix may hold.
  CloseSoundDevice();
  // Deletes this voice, so nothing may follow it.
  engine_->Drop(this);
}

// Takes over the effects in the chain; the destructor deletes them.
Submix::Submix(Engine* engine, const XAudio2EffectDescriptor* chain, int effects) : engine_(engine) {
  for (int i = 0; i < effects; ++i) {
    effects_.push_back(static_cast<ReverbEffect*>(chain[i].effect));
    enabled_.push_back(chain[i].initially_enabled != 0 ? 1 : 0);
  }
}

Submix::~Submix() {
  for (ReverbEffect* effect : effects_) DeleteReverbEffect(effect);
}

void Submix::DestroyVoice() { engine_->Drop(this); }

int Submix::SetEffectParameters(int index, const void* parameters, uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (index < 0 || index >= static_cast<int>(effects_.size())) return -1;
  return SetReverbEffectParameters(effects_[static_cast<size_t>(index)], parameters, bytes);
}

void Submix::MixInto(float* sum, int frames, int rate) {
  // A submix created after this pass cleared the others has an empty sum, which becomes silence of
  // the right length here.
  if (sum_.size() < static_cast<size_t>(frames) * 2) Clear(frames);
  for (size_t i = 0; i < effects_.size(); ++i) {
    // A disabled effect, or one the library fails on, passes the sum through.
    if (enabled_[i] != 0) RunReverbEffect(effects_[i], sum_.data(), frames, rate);
  }
  for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) sum[i] += sum_[i];
}

int Submix::Switch(int index, int on) {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (index < 0 || index >= static_cast<int>(enabled_.size())) return -1;
  enabled_[static_cast<size_t>(index)] = on;
  return 0;
}

int Submix::IsEffectEnabled(int index) {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (index < 0 || index >= static_cast<int>(enabled_.size())) return -1;
  return enabled_[static_cast<size_t>(index)];
}

Source::Source(Engine* engine, const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback)
    : engine_(engine),
      format_(format),
      frame_bytes_(format.block_align),
      max_ratio_(max_ratio),
      callback_(callback) {
  source_.channels = format.channels;
  source_.bits = format.bits;
  // A one-channel voice reads the first row only, so without this its right side would be silent.
  if (format.channels == 1) matrix_[1] = 1.0f;  // one channel plays on both sides
  RefreshGains();
}

void Source::DestroyVoice() { engine_->Drop(this); }

// A voice that was stopped moves to the front of the mixing order; one already started keeps its
// place. Either way a stop still waiting for the queue to drain is cancelled.
int Source::Start() {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (!started_) engine_->Started(this);
  started_ = true;
  stop_when_drained_ = false;
  return 0;
}

int Source::Stop() {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  // Mix holds the lock for its whole pass, so only a call from a callback can see in_pass set. Any
  // other caller stops the voice at once, with its queue and position kept for the next start.
  if (engine_->in_pass) stop_when_drained_ = true;
  else started_ = false;
  return 0;
}

int Source::SubmitSourceBuffer(const XAudio2Buffer& buffer) {
  // Only whole frames are taken: with frames of 4 bytes, 6 bytes are refused.
  if (buffer.data == nullptr || buffer.bytes == 0 || buffer.bytes % static_cast<uint32_t>(frame_bytes_) != 0) {
    return -1;
  }
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  queue_.push_back(buffer);
  return 0;
}

// Drops the queue without an OnBufferEnd for the dropped buffers, and resets the position so that
// the next buffer starts at its first frame.
int Source::FlushSourceBuffers() {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  queue_.clear();
  source_.position = 0;
  source_.fraction = 0.0;
  source_.resampling = 0;
  return 0;
}

int Source::SetFrequencyRatio(float ratio) {
  if (!(ratio > 0.0f)) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  // The upper bound is at least 1, as CreateSourceVoice checks, so the two bounds cannot cross.
  // The lower one keeps the step above zero.
  ratio_ = std::clamp(ratio, 1.0f / 1024.0f, max_ratio_);
  return 0;
}

int Source::SetChannelVolumes(int channels, const float* gains) {
  if (channels != format_.channels || channels < 1) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  volumes_[0] = gains[0];
  // One gain serves as both, so the second entry is set whatever the channel count.
  volumes_[1] = channels > 1 ? gains[1] : gains[0];
  RefreshGains();
  return 0;
}

// The matrix has a row for each source channel and a column for each destination channel, as
// CalculateSpatialAudio fills it. The values are stored per destination, and the gains are worked
// out again from them and the channel volumes.
int Source::SetOutputMatrix(XAudio2Voice* destination, int source_channels, int destination_channels,
                            const float* matrix) {
  if (source_channels < 1 || source_channels > 2 || destination_channels < 1 || destination_channels > 2) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  // A null destination means the mastering voice.
  const bool to_master = destination == nullptr || destination == engine_->mastering;
  if (!to_master && !SendsTo(destination)) return -1;  // not one of the voice's destinations
  if (to_master && destination_channels != 2) return -1;
  float* m = to_master ? matrix_ : send_matrix_;
  if (destination_channels == 1) {
    // A one-channel submix hears its channel on both sides of its stereo sum.
    m[0] = m[1] = matrix[0];
    m[2] = m[3] = source_channels == 2 ? matrix[1] : 0.0f;
  } else {
    m[0] = matrix[0];
    m[1] = matrix[1];
    // Without a second row the second channel is silent, unless the one-row case below shares the
    // first row out.
    m[2] = source_channels == 2 ? matrix[2] : 0.0f;
    m[3] = source_channels == 2 ? matrix[3] : 0.0f;
  }
  if (source_channels == 1 && format_.channels == 2) {
    // One row for two channels that carry the same sound: each side takes its own channel.
    const float right = m[1];
    // A row of 0.8 and 0.3 becomes left to left 0.8 and right to right 0.3, with nothing crossing
    // over.
    m[1] = 0.0f;
    m[3] = right;
  }
  RefreshGains();
  return 0;
}

int Source::SetOutputFilterParameters(XAudio2Voice* destination, float frequency, float one_over_q) {
  // Written as negations so that NaN is refused too.
  if (!(frequency >= 0.0f) || !(one_over_q > 0.0f)) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  const bool to_master = destination == nullptr || destination == engine_->mastering;
  if (!to_master && !SendsTo(destination)) return -1;
  Filter& filter = to_master ? filter_ : send_filter_;
  // Limited to 1, the value at which Run leaves the sound as it is.
  filter.frequency = std::min(frequency, 1.0f);
  filter.one_over_q = std::min(one_over_q, 1.5f);
  return 0;
}

void Source::Gains(const float volumes[2], const float matrix[4], int channels, MixSource* source) {
  // Output = channel 0 x volume 0 through row 0 of the matrix + channel 1 x volume 1 through
  // row 1; a one-channel voice reads its channel as both.
  source->left_gain = volumes[0] * matrix[0];
  // With volumes 1 and 0.5 and the default matrix, the left gain is 1, the right gain 0.5 and
  // cross stays 0.
  source->right_gain = volumes[1] * matrix[3];
  source->right_from_left = volumes[0] * matrix[1];
  source->left_from_right = volumes[1] * matrix[2];
  source->cross = source->right_from_left != 0.0f || source->left_from_right != 0.0f ? 1 : 0;
  // There is no second channel to read, so the right side takes the first channel through the
  // second entry of row 0.
  if (channels == 1) {
    source->right_gain = volumes[0] * matrix[1];
    source->cross = 0;
  }
}

// Has to follow each change to the volumes or to either matrix, because the mixing reads the
// products stored here. Both paths share the channel volumes.
void Source::RefreshGains() {
  Gains(volumes_, matrix_, format_.channels, &source_);
  Gains(volumes_, send_matrix_, format_.channels, &send_gains_);
}

int Source::QueuedFrames() const {
  // Starts below zero by the frames of the head already played: at position 30, a head of 100 and
  // a piece of 50 leave 120.
  int frames = -source_.position;
  for (const XAudio2Buffer& piece : queue_) frames += static_cast<int>(piece.bytes / static_cast<uint32_t>(frame_bytes_));
  // The position can lie past the end of an empty queue when the last piece was overrun.
  return std::max(frames, 0);
}

// Asks for data before the voice mixes, so that a buffer submitted in the callback plays in this
// same pass. The callback comes even when nothing is missing, with a count of 0.
void Source::Feed(int frames, int output_rate) {
  if (!started_) return;
  source_.step = MixStep(static_cast<int>(format_.rate), output_rate, 0) * ratio_;
  // The frames this pass reads, one more for the interpolation, less what is queued.
  const int wanted = static_cast<int>(std::ceil(frames * source_.step)) + 1;
  const int missing = std::max(0, wanted - QueuedFrames());
  callback_->OnVoiceProcessingPassStart(static_cast<uint32_t>(missing * frame_bytes_));
}

// Mixes the voice a second time for its submix, on a copy of the run. Walking the queue by index
// leaves it whole for MixInto, which then plays the same frames. The stepping from piece to piece
// must stay the same in both, or the send would drift away from the main sound.
void Source::MixSend(std::vector<float>& scratch, int frames, int output_rate, MixSourceFunction mixer) {
  if (!started_ || submix_ == nullptr) return;
  // The same run as MixInto's, from where the voice stands, with the send's gains; the queue is
  // only read.
  MixSource run = source_;
  run.left_gain = send_gains_.left_gain;
  run.right_gain = send_gains_.right_gain;
  run.left_from_right = send_gains_.left_from_right;
  run.right_from_left = send_gains_.right_from_left;
  run.cross = send_gains_.cross;
  run.step = MixStep(static_cast<int>(format_.rate), output_rate, 0) * ratio_;
  scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
  int done = 0;
  for (size_t k = 0; done < frames && k < queue_.size(); ++k) {
    run.data = queue_[k].data;
    run.length = static_cast<int>(queue_[k].bytes / static_cast<uint32_t>(frame_bytes_));
    // Gives the mixer the first frame of the next piece, so that interpolation can cross the seam;
    // null after the last piece.
    run.next_frame = k + 1 < queue_.size() ? queue_[k + 1].data : nullptr;
    done += mixer(&run, scratch.data() + static_cast<size_t>(done) * 2, frames - done);
    // The output is full before the piece has ended.
    if (run.position < run.length) break;
    const double past = run.fraction - run.length;
    // The fraction counts from the start of the piece, whole frames included. Ending a piece of
    // 100 at 101.25 leaves 1.25, so the next starts at position 1 with fraction 1.25.
    run.position = run.resampling != 0 && past >= 1.0 ? static_cast<int>(past) : 0;
    run.fraction = run.resampling != 0 ? past : 0.0;
  }
  send_filter_.Run(scratch.data(), frames);
  submix_->Add(scratch.data(), frames);
}

// Plays the voice for a pass: advances through the queue, reports each buffer that ends, filters
// the result and adds it to the main sum. When the queue runs dry, the rest of the pass is
// silence.
void Source::MixInto(float* sum, std::vector<float>& scratch, int frames, int output_rate, MixSourceFunction mixer) {
  if (!started_) return;
  source_.step = MixStep(static_cast<int>(format_.rate), output_rate, 0) * ratio_;
  scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
  int done = 0;
  while (done < frames && !queue_.empty()) {
    const XAudio2Buffer& head = queue_.front();
    source_.data = head.data;
    source_.length = static_cast<int>(head.bytes / static_cast<uint32_t>(frame_bytes_));
    source_.next_frame = queue_.size() > 1 ? queue_[1].data : nullptr;
    done += mixer(&source_, scratch.data() + static_cast<size_t>(done) * 2, frames - done);
    if (source_.position < source_.length) break;
    // The piece is played: the next one goes on from the fraction past its end.
    const double past = source_.fraction - source_.length;
    // Copied first, because head refers to the queue entry that the next line removes.
    void* context = head.context;
    queue_.pop_front();
    source_.position = source_.resampling != 0 && past >= 1.0 ? static_cast<int>(past) : 0;
    source_.fraction = source_.resampling != 0 ? past : 0.0;
    // Called once the queue and position describe the next piece, so a buffer submitted here goes
    // on without a gap in the loop above, and a flush here is not overwritten.
    callback_->OnBufferEnd(context);
  }
  // Runs over the silent rest as well, so the filter's tail fades out after the last piece.
  filter_.Run(scratch.data(), frames);
  for (size_t i = 0; i < scratch.size(); ++i) sum[i] += scratch[i];
  // A stop asked for inside a callback takes effect here, in a later pass if the queued sound is
  // longer than this one.
  if (stop_when_drained_ && queue_.empty()) {
    started_ = false;
    stop_when_drained_ = false;
  }
}

// Opens the device with fills of a hundredth of a second, 480 frames at 48000, and at least one
// frame at very low rates. A channel count of 0 is taken as stereo. When the device does not open,
// mastering stays null and the call may be tried again.
int Engine::CreateMasteringVoice(int channels, int rate, XAudio2MasteringVoice** voice) {
  *voice = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!created || mastering != nullptr || rate <= 0 || (channels != 0 && channels != 2)) return -1;
    // Set before the device opens, since its first mix may come before the voice exists.
    rate_ = rate;
  }
  // Opened outside the lock, which the device's mixing takes under the device's own.
  if (OpenSoundDevice(AudioOutputFormat{2, rate, 32, 32, 1, std::max(1, rate / 100)}, EngineMix, 1) != 0) return -1;
  std::lock_guard<std::recursive_mutex> guard(lock);
  mastering = new Mastering(this);
  *voice = mastering;
  return 0;
}

int Engine::CreateSourceVoice(const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback,
                              XAudio2Voice* const* sends, int send_count, XAudio2SourceVoice** voice) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  *voice = nullptr;
  // Everything is checked before the voice is made, so a refusal leaves the lists as they were.
  // The block alignment must match the format: 2 channels of 16 bits make 4 bytes.
  if (!created || mastering == nullptr || callback == nullptr || format.tag != 1 || format.rate == 0 ||
      (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
      format.block_align != format.channels * format.bits / 8 || !(max_ratio >= 1.0f) || send_count < 0 ||
      (send_count > 0 && sends == nullptr)) {
    return -1;
  }
  // Every send goes to the mastering voice or to a submix voice of this engine (one at most).
  Submix* submix = nullptr;
  for (int i = 0; i < send_count; ++i) {
    // Naming the mastering voice changes nothing, since MixInto adds each started voice to the
    // main sum.
    if (sends[i] == mastering) continue;
    const auto found = std::find(submixes_.begin(), submixes_.end(), sends[i]);
    // Refuses an unknown voice and a second submix, even the same one named twice.
    if (found == submixes_.end() || submix != nullptr) return -1;
    submix = *found;
  }
  Source* source = new Source(this, format, max_ratio, callback);
  source->SetSubmix(submix);
  // Joins at the back; its first start moves it to the front.
  sources_.push_back(source);
  *voice = source;
  return 0;
}

int Engine::CreateSubmixVoice(int channels, int rate, const XAudio2EffectDescriptor* chain, int effect_count,
                              XAudio2SubmixVoice** voice) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  *voice = nullptr;
  if (!created || channels < 1 || channels > 2 || rate <= 0 || effect_count < 0 || (effect_count > 0 && chain == nullptr)) {
    return -1;
  }
  // The whole chain is checked before the submix takes it over, so after a failure the effects
  // still belong to the caller.
  for (int i = 0; i < effect_count; ++i) {
    if (chain[i].effect == nullptr || (chain[i].output_channels != 0 && chain[i].output_channels != channels)) return -1;
  }
  Submix* submix = new Submix(this, chain, effect_count);
  submixes_.push_back(submix);
  *voice = submix;
  return 0;
}

void Engine::GetPerformanceData(XAudio2PerformanceData* data) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  data->total_source_voices = static_cast<int>(sources_.size());
  // A started voice counts as active even when its queue is empty.
  data->active_source_voices =
      static_cast<int>(std::count_if(sources_.begin(), sources_.end(), [](Source* s) { return s->IsStarted(); }));
  data->submix_voices = static_cast<int>(submixes_.size());
}

// With voices A, B, C in the list, starting C gives C, A, B.
void Engine::Started(Source* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  sources_.insert(sources_.begin(), source);
}

// Takes a voice out of the engine and deletes it. Waiting for the lock lets a running pass finish
// first, unless the call comes from a callback of that pass.
void Engine::Drop(XAudio2Voice* voice) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), voice), sources_.end());
    if (std::find(submixes_.begin(), submixes_.end(), voice) != submixes_.end()) {
      submixes_.erase(std::remove(submixes_.begin(), submixes_.end(), voice), submixes_.end());
      for (Source* source : sources_) {
        // A source that sent to this submix would keep a dangling pointer; it goes on playing into
        // the main sum alone.
        if (source->SendsTo(voice)) source->SetSubmix(nullptr);
      }
    }
    if (voice == mastering) mastering = nullptr;
  }
  // No list or source refers to the voice any more, so the lock is not needed.
  delete voice;
}

// Makes one fill of the device under the lock. All voices are fed before any is mixed, and the
// submixes come after all sources so that their effects work on the complete send.
int Engine::Mix(void* left, void* right, int step, int frames) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  sum_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  // A callback may destroy or stop voices: the passes go over a copy of the list.
  const std::vector<Source*> sources = sources_;
  in_pass = true;
  for (Source* source : sources) {
    // The copy may hold a voice that a callback has deleted, so the pointer is looked up in the
    // live list before it is used. A voice created during the pass is not in the copy and waits
    // for the next fill.
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->Feed(frames, rate_);
  }
  // Comes after the feeding, so a submix created in one of those callbacks gets its empty sum as
  // well.
  for (Submix* submix : submixes_) submix->Clear(frames);
  for (Source* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) {
      source->MixSend(scratch_, frames, rate_, mixer.source);
      source->MixInto(sum_.data(), scratch_, frames, rate_, mixer.source);
    }
  }
  for (Submix* submix : submixes_) submix->MixInto(sum_.data(), frames, rate_);
  in_pass = false;
  AddMusicAndWrite(mixer, sum_.data(), frames, rate_, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), step);
  return 0;
}

void Engine::Release() {
  // Done before either lock is taken, because closing the device may have to wait for a mix that
  // needs the engine's lock.
  if (mastering != nullptr) mastering->DestroyVoice();
  std::lock_guard<std::mutex> create_guard(g_create_lock);
  std::lock_guard<std::recursive_mutex> guard(lock);
  created = false;
}

}  // namespace xaudio2_detail

XAudio2Engine* CreateXAudio2(const SoftwareMixer& mixer) {
  using namespace xaudio2_detail;
  std::lock_guard<std::mutex> create_guard(g_create_lock);
  std::lock_guard<std::recursive_mutex> guard(g_engine.lock);
  // Refuses a mixer without a source function, which the voices' mixing calls unchecked, and a
  // second engine before the first is released.
  if (mixer.source == nullptr || g_engine.created) return nullptr;
  g_engine.created = true;
  g_engine.mixer = mixer;
  return &g_engine;
}

// The caller owns the new effect until a submix voice is created with it.
int CreateAudioReverb(void** effect) {
  if (effect == nullptr) return -1;
  *effect = CreateReverbEffect();
  return *effect != nullptr ? 0 : -1;
}

// Meant for an effect that no submix has taken; a submix deletes its own, and releasing one here
// as well would delete it twice.
void ReleaseAudioEffect(void* effect) { DeleteReverbEffect(static_cast<ReverbEffect*>(effect)); }

}  // namespace platform
