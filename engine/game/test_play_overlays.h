#pragma once
// The test-play tools drawn over the frame: the title-bar status of every drawn frame
// (DrawDebugInfo: the scale warning, the help title and the frame-rate figures, the replay
// clock, and in test play while F8 is held the debug data screen), and the two modal inspection screens of test play, the picture watch
// (DrawPictureWatch) and the variable watch (DrawWatchOverlay).
//
// Both watches draw through the shell's graphics, poll the input state and pump and wait
// through OverlayNeighbours; when the pump says the program must end they set the scene index
// to -1 and return at once.
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Who last showed or moved a picture; -1 for a missing part.
struct PictureEventRef {
  int32_t map = -1, map_event = -1, common_event = -1, line = -1;
};

// What the picture watch shows of one picture, as the pictures subsystem gives it.
struct WatchedPicture {
  enum class Kind { kFile, kText, kWindow };
  int32_t number = 0;
  Kind kind = Kind::kFile;
  bool free_transform = false;
  std::string source;  // file name, or the text of a text picture (control codes stripped)
  int32_t anchor = 0;
  int32_t x = 0, y = 0;          // current position, map scroll applied
  int32_t width = 0, height = 0;  // image size, or window size times the target zoom
  std::array<std::array<int32_t, 2>, 4> corners{};  // free transform: top left, top right, bottom left, bottom right
  std::array<int32_t, 4> drawn{};                   // last drawn rectangle: left, top, right, bottom
  // The running move: start and end of opacity, angle, zoom X, zoom Y (opacity and angle whole
  // numbers; a zoom keeps the fraction a move cut short leaves); frames left and in all.
  std::array<double, 4> start{}, end{};
  int32_t remaining = 0, duration = 0;
  int32_t delay = 0;  // the first delayed operation's value when two or more are queued
  PictureEventRef shown_by, moved_by;
  bool under_mouse = false;  // the hit test at the position the watch was opened at
};

// The picture list as the watch reads it, at the mouse position given.
class PictureWatchSource {
 public:
  virtual ~PictureWatchSource() = default;
  virtual std::vector<WatchedPicture> Pictures(int32_t mouse_x, int32_t mouse_y) = 0;
};

// The live picture list. The hit test reads the input state's mouse, which is the position
// given while the watch opens (it polls only afterwards).
class LivePictureWatch final : public PictureWatchSource {
 public:
  std::vector<WatchedPicture> Pictures(int32_t mouse_x, int32_t mouse_y) override;
};

class SoundManager;

// What the watches and the debug data screen ask of the window, the input poll, the pictures and
// the sound manager: the overlays member of the engine's services. PlayOverlayNeighbours is the
// program's; tests script the pump and the poll frame by frame.
class OverlayNeighbours {
 public:
  virtual ~OverlayNeighbours() = default;
  // Handles the window's messages; false when the program must end.
  virtual bool Pump() = 0;
  // The input state's poll.
  virtual void Poll() = 0;
  virtual void Wait(int ms) = 0;
  // The picture list as the picture watch reads it.
  virtual PictureWatchSource& Pictures() = 0;
  // The loaded sounds the debug data screen counts and lists.
  virtual const SoundManager& Sounds() = 0;
};

// The implementation in use: the member of the installed services.
OverlayNeighbours& GetOverlayNeighbours();

// The program's: the shell's platform pumps and waits, the input state polls, the live picture
// list and the engine's sound manager.
class PlayOverlayNeighbours final : public OverlayNeighbours {
 public:
  explicit PlayOverlayNeighbours(const SoundManager& sounds) : sounds_(sounds) {}
  bool Pump() override;
  void Poll() override;
  void Wait(int ms) override;
  PictureWatchSource& Pictures() override { return pictures_; }
  const SoundManager& Sounds() override { return sounds_; }

 private:
  LivePictureWatch pictures_;
  const SoundManager& sounds_;
};

// The picture watch page kept between openings, and the variable watch's horizontal offset.
struct OverlayState {
  int32_t picture_page = 0;
  int32_t watch_offset = 0;
};
OverlayState& GetOverlayState();

// Called by the program's overlay poll before it reads the input, with the count of overlay
// polls so far (1 for the first): the program presses its input script's next frame there and
// saves the overlay's screen when asked, so that a scripted run reaches and leaves the watches.
// None by default.
void SetOverlayPollStep(std::function<void(int64_t)> step);

void DrawPictureWatch();
void DrawWatchOverlay(int reset_offset);

// The figures DrawDebugInfo reads each drawn frame.
struct DebugInfoInputs {
  uint32_t now_ms = 0;
  double scale_rate = 1.0;
  bool test_play = false;
  std::string game_title, title_suffix;
  int32_t mouse_clip_active = 0, mouse_clip_mode = 0;
  std::array<int64_t, 5> update_times_us{};
  int64_t draw_time_us = 0;
  int32_t frame_skip = 0;
  int32_t measured_fps = 60;
  int32_t command_count = 0;
  int32_t mouse_x = 0, mouse_y = 0, screen_scale = 1;
  int32_t graph_handles = 0;
  bool replay_playing = false;
  int32_t replay_frames = 0;
};

// The state DrawDebugInfo keeps between drawn frames, and its step: the title to set (if any),
// the replay clock to draw (if any), the drawn frames per second for the debug frame value.
class TitleStatus {
 public:
  struct Output {
    std::optional<std::string> title;
    std::optional<std::string> replay_clock;  // drawn at (530, 460)
    std::optional<int32_t> debug_frame_value;  // none while the scale warning holds the call
  };
  Output Step(const DebugInfoInputs& in, int32_t& overlay_toggle);

 private:
  bool started_ = false;
  int32_t last_toggle_ = -1;
  double last_rate_ = 1.0;
  uint32_t warning_end_ = 0;
  int32_t warning_seconds_ = 0;
  int32_t counter_ = 0;
  int32_t drawn_fps_ = 0;
  uint32_t second_start_ = 0;
  int32_t shown_drawn_ = 60, shown_measured_ = 60, shown_skip_ = -1;
  std::array<int32_t, 5> ring_{};
  size_t ring_index_ = 0;
};

// The update-time bar of the detailed title: "7.3ms|||||||" for 7.3 ms.
std::string UpdateTimeBar(int64_t longest_us);

// The debug data screen over the frame: pictures, cached picture images, loaded sounds, the
// graphic cell cache, the running parallel common events and the running event chain.
void DrawDebugDataScreen();

// The title-bar status of the running game, once per drawn frame, with the frame step's update
// and draw times.
void DrawDebugInfo(const std::array<uint64_t, 5>& update_times_us, uint64_t draw_time_us);

}  // namespace engine
