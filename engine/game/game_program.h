#pragma once
// The program: start-up in two halves around the media library's start, the restart pass, the
// scene loop and shutdown. Only app/main.cpp runs it; tests run its pieces with an injected
// clock, environment and media start.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/counts_log.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_scene.h"
#include "engine/game/sound_capture.h"
#include "engine/game/start_up_rules.h"

namespace engine {

class Engine;
class InputReplay;
class SceneWorld;

// Starts the media library: 0, or -1 when it refuses to start.
class MediaStart {
 public:
  virtual ~MediaStart() = default;
  virtual int Start() = 0;
};

// The media layer's own start (InitializeMediaLibrary).
MediaStart& MediaLibraryStart();

// What start-up reads from its surroundings. The clock, the world and the media start must be
// given; ProcessStartUpEnvironment gives those of play.
struct StartUpEnvironment {
  std::vector<std::string> arguments;  // argv without the program name
  std::string program_name = "ostel";  // argv[0]
  // The locale variables LC_ALL, LC_MESSAGES and LANG; empty when not set.
  std::string lc_all, lc_messages, lang;
  std::string meminfo_path = "/proc/meminfo";
  // The desktop's colour depth; 0 asks the display (SDL reports 24 for 32-bit pixels, which
  // counts as 32).
  int32_t desktop_color_bits = 0;
  MediaStart* media_start = nullptr;
  FrameClock* clock = nullptr;
  SceneWorld* world = nullptr;
};

// Takes the end signals (SIGTERM, SIGINT) for the player: from then on, one asks the program to
// close at its message pump's first pass (platform::InstallEndSignalHandlers), and the program
// counts as starting until its scene loop or its shutdown begins (platform::StartingUp), so that
// a slow start is not ended as a hung one. The executable calls it before anything else of it
// runs, ahead of the shared libraries' constructors.
void TakeEndSignals();

// The environment of this process for main(): its command line and locale, the media layer's
// start and clock, and the map world given.
StartUpEnvironment ProcessStartUpEnvironment(int argc, char** argv, SceneWorld& world);

// What start-up chose and keeps for the whole process.
struct StartUpChoice {
  std::vector<std::string> tokens;
  CommandLineChoice command_line;
  int32_t language = 1;
  int32_t desktop_bits = 32;
  std::string archive_path;   // the archive beside the data folder
  std::string archive_key;
  int32_t archive_kind = 0;
  ScreenChoice screen;
  int32_t start_marker = 0;
  int32_t soft_mode = 0;
  int32_t window_mode = 1;
  int32_t sound = 3;
  int32_t frame_skip = 0;
  uint64_t preload_budget = 0;
  std::vector<std::string> preloaded;
  std::vector<std::string> private_fonts;
  int32_t midi_flag = 0;
  std::string clipboard_text;
  bool software_drawing_before_start = true;
};

// The scene table's functions, each given the game scene: slot 0 does nothing (a scene index of
// 0 asks for a restart before the loop reaches it), slot 1 runs the game scene's frames.
using SceneFunction = void (*)(GameScene&);
void DoNothing(GameScene&);
void RunGameScene(GameScene& scene);
inline constexpr size_t kSceneCount = 2;

class GameProgram : private FrameHooks {
 public:
  // The environment's clock, world and media start must be set (the program ends with a
  // message otherwise).
  GameProgram(Engine& engine, StartUpEnvironment environment);
  ~GameProgram();
  GameProgram(const GameProgram&) = delete;
  GameProgram& operator=(const GameProgram&) = delete;

  // -1 when start-up is refused; otherwise runs the restart and scene loops and returns 0 when
  // the scene loop ends.
  int StartUp();
  // Releases everything in order and returns the exit code: 0, or 1 after a refused start-up
  // or a start the game's data ended.
  int ShutDown();

  // The pieces, in their order.
  int StartFirstHalf();   // up to the media library's start; -1 refused
  void StartSecondHalf();
  // One restart pass; false when the common events could not be read (the program ends).
  bool RestartPass();
  void SceneLoop();

  StartUpChoice& choice() { return choice_; }
  const StartUpEnvironment& environment() const { return environment_; }
  GameScene& scene() { return *scene_; }
  // The scene table start-up builds with the game scene.
  const std::array<SceneFunction, kSceneCount>& scene_table() const { return scene_table_; }
  // The frame loop's hooks: this program's input poll, hot keys, frame end and title-bar status.
  FrameHooks& frame_hooks() { return *this; }
  FrameClock& clock() { return *clock_; }
  // The close after a number of frames (OSTEL_CLOSE_AFTER_FRAMES); 0 never.
  void CloseAfterFrames(int64_t frames) { close_after_frames_ = frames; }
  int64_t frames_run() const { return frames_run_; }
  // Saves the drawn screen after each of the frames as "frame-NNNNN.png" in the folder
  // (OSTEL_CAPTURE_FRAMES, OSTEL_CAPTURE_DIR). A capturing run draws every frame, so that
  // what is saved never depends on how busy the machine was.
  void CaptureFrames(std::vector<int64_t> frames, std::string folder) {
    capture_frames_ = std::move(frames);
    capture_folder_ = std::move(folder);
  }
  // At the same frames, what the main window shows too, as "window-NNNNN.rgba" (the debug
  // window's form) (OSTEL_CAPTURE_WINDOW=1).
  void CaptureWindow(bool on) { capture_window_ = on; }
  // Saves the screen a test-play watch shows at each of these overlay polls (counted from 1
  // over the whole run) as "overlay-NNNNN.png" in the capture folder (OSTEL_CAPTURE_OVERLAY_POLLS).
  void CaptureOverlayPolls(std::vector<int64_t> polls) { capture_overlay_polls_ = std::move(polls); }
  // One poll of a test-play watch: the input script's next frame is pressed, as before the
  // poll of a frame, and the watch's screen is saved when asked.
  void OverlayPoll(int64_t poll);
  // What the sound output mixes, one frame's share after each frame (OSTEL_CAPTURE_SOUND);
  // false when the file cannot be made. A run that captures its sound draws every frame too.
  bool CaptureSound(const std::string& path) { return sound_capture_.Open(path); }
  // The media layer's live counts written every `every` frames to the file
  // (OSTEL_COUNTS_FILE, OSTEL_COUNTS_EVERY); false when the file cannot be made.
  bool WriteCounts(const std::string& path, int64_t every) { return counts_log_.Open(path, every); }
  // A recorded input replay (its save-section bytes) that plays from the first frame.
  void PlayReplay(std::vector<uint8_t> bytes) { replay_ = std::move(bytes); }
  // A recorded input replay pressed as virtual input, one frame of it before each input poll,
  // while the game runs in normal play (OSTEL_INPUT_SCRIPT): the game records it as live input
  // and its saves are written. Its key entries press keyboard keys (the hot keys among them)
  // through the keyboard's own event path. False when the bytes hold no record.
  bool PressInputScript(const std::vector<uint8_t>& bytes);

 private:
  // The frame hooks.
  void PollInput() override;
  void HandleHotKeys() override;
  void AfterFrame() override;
  ReplayButtons LiveButtons() override;
  void DrawDebugInfo(const FrameStepState& state) override;

  int Refuse(const std::string& text, const std::string& caption);
  int LocateData();
  // The screen start-up chose, as the game's size of "Game.dat" (which the engine's screen size
  // is read from) at the window scale.
  void KeepChosenScreen();
  void PreloadArchives();
  void BuildScene();
  void PressScriptFrame();
  void PlayScriptFrame();
  // What the window shows, as "<prefix>-NNNNN.rgba"; false when it cannot be read.
  bool SaveWindowPixels(uintptr_t window, const char* prefix, const std::string& folder, int64_t frame);

  Engine& engine_;
  StartUpEnvironment environment_;
  FrameClock* clock_;
  SceneWorld* world_;
  StartUpChoice choice_;
  std::unique_ptr<GameScene> scene_;
  std::array<SceneFunction, kSceneCount> scene_table_{};
  bool first_pass_ = true;
  bool refused_ = false;
  bool data_failed_ = false;
  bool media_started_ = false;
  int64_t close_after_frames_ = 0;
  int64_t frames_run_ = 0;
  std::vector<uint8_t> replay_;
  std::unique_ptr<InputReplay> script_;
  int64_t script_frames_left_ = 0;
  // The keys the input script holds down: keyboard code and the polls each stays down for.
  struct ScriptKey {
    uint8_t code;
    int32_t polls_left;
  };
  std::vector<ScriptKey> script_keys_;
  std::vector<int64_t> capture_frames_;
  std::string capture_folder_;
  std::vector<int64_t> capture_overlay_polls_;
  bool capture_window_ = false;
  SoundCapture sound_capture_;
  CountsLog counts_log_;
};

// The whole program as main() runs it: the engine with its play wiring, the map world of play,
// the process's start-up environment and the program over them. The options of the OSTEL_
// environment variables (frames to run, captures, replays, input scripts) are applied.
class PlayerProcess {
 public:
  PlayerProcess(int argc, char** argv);
  // StartUp, then ShutDown; the exit code. An end that a step asks for (RequestProgramEnd)
  // leaves StartUp at once, shuts down as any end does and gives its own code.
  int Run();

  Engine& engine() { return *engine_; }
  SceneWorld& world() { return *world_; }
  GameProgram& program() { return *program_; }

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<SceneWorld> world_;
  std::unique_ptr<GameProgram> program_;
};

// The title bar's text: the key hints with the game's title in place of "<TITLE>", then its
// suffix in place of every "<TITLE_PLUS>", those the title brings included. The text stops
// growing a little past what a window's title holds (its first 512 bytes of UTF-16), so that a
// title that repeats the mark many times before a long suffix cannot exhaust memory; what the
// window shows is the same.
std::string MakeTitleBarText(std::string_view key_hints, std::string_view title, std::string_view suffix);

// The whole program for main(): PlayerProcess(argc, argv).Run(); the exit code.
int RunGameProgram(int argc, char** argv);

}  // namespace engine
