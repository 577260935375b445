#include "platform/audio/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/sound_device.h"
#include "platform/audio/sound_mixdown.h"

namespace platform {
namespace xaudio2_detail {

class Engine;

class Mastering final : public XAudio2MasteringVoice {
 public:
  explicit Mastering(Engine* engine) : engine_(engine) {}
  void DestroyVoice() override;
  uint32_t GetChannelMask() override { return 0x3; }  // front left and front right
  int GetChannels() override { return 2; }

 private:
  Engine* engine_;
};

class Submix final : public XAudio2SubmixVoice {
 public:
  Submix(Engine* engine, int effects) : engine_(engine), enabled_(static_cast<size_t>(effects), 1) {}
  void DestroyVoice() override;
  int EnableEffect(int index) override { return Switch(index, 1); }
  int DisableEffect(int index) override { return Switch(index, 0); }
  int IsEffectEnabled(int index) override;

 private:
  int Switch(int index, int on);
  Engine* engine_;
  std::vector<int> enabled_;
};

// A low-pass state-variable filter, one state a channel.
struct Filter {
  float frequency = 1.0f;
  float one_over_q = 1.0f;
  float low[2] = {0, 0};
  float band[2] = {0, 0};

  void Run(float* stereo, int frames) {
    if (frequency >= 1.0f) return;  // fully open
    for (int i = 0; i < frames; ++i) {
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

  // Under the engine's lock, on the mixing thread.
  void Feed(int frames, int output_rate);
  void MixInto(float* sum, std::vector<float>& scratch, int frames, int output_rate, MixSourceFunction mixer);

 private:
  void RefreshGains();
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
  MixSource source_;  // the head piece's run
  float ratio_ = 1.0f;
  float volumes_[2] = {1.0f, 1.0f};
  float matrix_[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // l->l, l->r, r->l, r->r
  Filter filter_;
};

class Engine final : public XAudio2Engine {
 public:
  int CreateMasteringVoice(int channels, int rate, XAudio2MasteringVoice** voice) override;
  int CreateSourceVoice(const PcmFormat& format, float max_ratio, XAudio2VoiceCallback* callback,
                        XAudio2Voice* const* sends, int send_count, XAudio2SourceVoice** voice) override;
  int CreateSubmixVoice(int channels, int rate, int effect_count, XAudio2SubmixVoice** voice) override;
  void Release() override;

  int Mix(void* left, void* right, int step, int frames);
  void Drop(XAudio2Voice* voice);
  // Under the lock: a voice that starts mixes first (the own mixer's order, so that the sums
  // come out the same).
  void Started(Source* source);

  std::recursive_mutex lock;
  SoftwareMixer mixer;
  bool created = false;
  bool in_pass = false;  // the mixing thread is in a pass (its callbacks may run)
  Mastering* mastering = nullptr;

 private:
  int rate_ = 0;
  std::vector<Source*> sources_;
  std::vector<float> sum_;
  std::vector<float> scratch_;
};

Engine g_engine;
std::mutex g_create_lock;

int EngineMix(void* left, void* right, int step, int frames) { return g_engine.Mix(left, right, step, frames); }

void Mastering::DestroyVoice() {
  // The device closes with its voice; closed outside the lock, which its last mix may hold.
  CloseSoundDevice();
  engine_->Drop(this);
}

void Submix::DestroyVoice() { engine_->Drop(this); }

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
  if (format.channels == 1) matrix_[1] = 1.0f;  // one channel plays on both sides
  RefreshGains();
}

void Source::DestroyVoice() { engine_->Drop(this); }

int Source::Start() {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (!started_) engine_->Started(this);
  started_ = true;
  stop_when_drained_ = false;
  return 0;
}

int Source::Stop() {
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (engine_->in_pass) stop_when_drained_ = true;
  else started_ = false;
  return 0;
}

int Source::SubmitSourceBuffer(const XAudio2Buffer& buffer) {
  if (buffer.data == nullptr || buffer.bytes == 0 || buffer.bytes % static_cast<uint32_t>(frame_bytes_) != 0) {
    return -1;
  }
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  queue_.push_back(buffer);
  return 0;
}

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
  ratio_ = std::clamp(ratio, 1.0f / 1024.0f, max_ratio_);
  return 0;
}

int Source::SetChannelVolumes(int channels, const float* gains) {
  if (channels != format_.channels || channels < 1) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  volumes_[0] = gains[0];
  volumes_[1] = channels > 1 ? gains[1] : gains[0];
  RefreshGains();
  return 0;
}

int Source::SetOutputMatrix(XAudio2Voice* destination, int source_channels, int destination_channels,
                            const float* matrix) {
  if (source_channels < 1 || source_channels > 2 || destination_channels != 2) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  // Only the way to the mastering voice is heard: a submix voice carries the reverb, which this
  // system lacks.
  if (destination != nullptr && destination != engine_->mastering) return 0;
  matrix_[0] = matrix[0];
  matrix_[1] = matrix[1];
  matrix_[2] = source_channels == 2 ? matrix[2] : 0.0f;
  matrix_[3] = source_channels == 2 ? matrix[3] : 0.0f;
  if (source_channels == 1 && format_.channels == 2) {
    // One row for two channels that carry the same sound: each side takes its own channel.
    matrix_[1] = 0.0f;
    matrix_[3] = matrix[1];
  }
  RefreshGains();
  return 0;
}

int Source::SetOutputFilterParameters(XAudio2Voice* destination, float frequency, float one_over_q) {
  if (!(frequency >= 0.0f) || !(one_over_q > 0.0f)) return -1;
  std::lock_guard<std::recursive_mutex> guard(engine_->lock);
  if (destination != nullptr && destination != engine_->mastering) return 0;
  filter_.frequency = std::min(frequency, 1.0f);
  filter_.one_over_q = std::min(one_over_q, 1.5f);
  return 0;
}

void Source::RefreshGains() {
  // Output = channel 0 x volume 0 through row 0 of the matrix + channel 1 x volume 1 through
  // row 1; a one-channel voice reads its channel as both.
  source_.left_gain = volumes_[0] * matrix_[0];
  source_.right_gain = volumes_[1] * matrix_[3];
  source_.right_from_left = volumes_[0] * matrix_[1];
  source_.left_from_right = volumes_[1] * matrix_[2];
  source_.cross = source_.right_from_left != 0.0f || source_.left_from_right != 0.0f ? 1 : 0;
  if (format_.channels == 1) {
    source_.right_gain = volumes_[0] * matrix_[1];
    source_.cross = 0;
  }
}

int Source::QueuedFrames() const {
  int frames = -source_.position;
  for (const XAudio2Buffer& piece : queue_) frames += static_cast<int>(piece.bytes / static_cast<uint32_t>(frame_bytes_));
  return std::max(frames, 0);
}

void Source::Feed(int frames, int output_rate) {
  if (!started_) return;
  source_.step = MixStep(static_cast<int>(format_.rate), output_rate, 0) * ratio_;
  // The frames this pass reads, one more for the interpolation, less what is queued.
  const int wanted = static_cast<int>(std::ceil(frames * source_.step)) + 1;
  const int missing = std::max(0, wanted - QueuedFrames());
  callback_->OnVoiceProcessingPassStart(static_cast<uint32_t>(missing * frame_bytes_));
}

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
    void* context = head.context;
    queue_.pop_front();
    source_.position = source_.resampling != 0 && past >= 1.0 ? static_cast<int>(past) : 0;
    source_.fraction = source_.resampling != 0 ? past : 0.0;
    callback_->OnBufferEnd(context);
  }
  filter_.Run(scratch.data(), frames);
  for (size_t i = 0; i < scratch.size(); ++i) sum[i] += scratch[i];
  if (stop_when_drained_ && queue_.empty()) {
    started_ = false;
    stop_when_drained_ = false;
  }
}

int Engine::CreateMasteringVoice(int channels, int rate, XAudio2MasteringVoice** voice) {
  *voice = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!created || mastering != nullptr || rate <= 0 || (channels != 0 && channels != 2)) return -1;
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
                              XAudio2Voice* const*, int, XAudio2SourceVoice** voice) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  *voice = nullptr;
  if (!created || mastering == nullptr || callback == nullptr || format.tag != 1 || format.rate == 0 ||
      (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
      format.block_align != format.channels * format.bits / 8 || !(max_ratio >= 1.0f)) {
    return -1;
  }
  Source* source = new Source(this, format, max_ratio, callback);
  sources_.push_back(source);
  *voice = source;
  return 0;
}

int Engine::CreateSubmixVoice(int channels, int rate, int effect_count, XAudio2SubmixVoice** voice) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  *voice = nullptr;
  if (!created || channels < 1 || rate <= 0 || effect_count < 0) return -1;
  *voice = new Submix(this, effect_count);
  return 0;
}

void Engine::Started(Source* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  sources_.insert(sources_.begin(), source);
}

void Engine::Drop(XAudio2Voice* voice) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), voice), sources_.end());
    if (voice == mastering) mastering = nullptr;
  }
  delete voice;
}

int Engine::Mix(void* left, void* right, int step, int frames) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  sum_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  // A callback may destroy or stop voices: the passes go over a copy of the list.
  const std::vector<Source*> sources = sources_;
  in_pass = true;
  for (Source* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->Feed(frames, rate_);
  }
  for (Source* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) {
      source->MixInto(sum_.data(), scratch_, frames, rate_, mixer.source);
    }
  }
  in_pass = false;
  AddMusicAndWrite(mixer, sum_.data(), frames, rate_, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), step);
  return 0;
}

void Engine::Release() {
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
  if (mixer.source == nullptr || g_engine.created) return nullptr;
  g_engine.created = true;
  g_engine.mixer = mixer;
  return &g_engine;
}

int CreateAudioReverb(void** effect) {
  if (effect != nullptr) *effect = nullptr;
  return -1;
}

}  // namespace platform
