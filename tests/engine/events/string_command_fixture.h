#pragma once
// The command fixture grown for the string, key-input, debug-text and system commands: one
// command run through the dispatcher, text variables by reference, a recording stand-in of the
// media layer's key-input handles, shell tools that make media files, a packed archive of the
// game folder, and the sound module on the manual output.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/key_input_operations.h"
#include "engine/events/media_operations.h"
#include "engine/events/variable_store.h"
#include "engine/game/idle_neighbours.h"
#include "media/core/handle.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/idle_world.h"

namespace events_test_support {

inline constexpr int32_t V0 = 2000000;
inline constexpr int32_t S0 = 3000000;

// A picture list that holds no picture: shows create nothing and the walks over a range find
// nothing to move, erase or clear.
class NoPictures final : public engine::PictureOperations {
 public:
  void ShowPicture(const engine::PictureShow&) override {}
  void ShowPictureExtended(const engine::PictureCornersShow&) override {}
  void ShowStringPicture(const engine::StringPictureShow&) override {}
  bool HasPicture(int32_t) override { return false; }
  bool NextPicture(int32_t, int32_t*) override { return false; }
  void StartMove(int32_t, const engine::PictureMove&) override {}
  void Move(int32_t, const engine::PictureCornersMove&) override {}
  void Erase(int32_t, int32_t, int32_t, int32_t) override {}
  void ClearDelayed(int32_t) override {}
  void SetLastMover(int32_t, const engine::PictureMover&) override {}
  int32_t CurrentValue(int32_t, int32_t) override { return 0; }
  void DrawBand(int32_t) override {}
  bool FileName(int32_t, std::string*) override { return false; }
  std::string PictureText(int32_t) override { return "<<NotFound>>"; }
};

// Key-input handles whose state and text a test sets; every call is logged.
struct RecordingKeyInput : engine::KeyInputOperations {
  int32_t Create(int32_t max_length, bool cancel_allowed) override {
    log.push_back("create " + std::to_string(max_length) + (cancel_allowed ? " cancel" : ""));
    ++next;
    states[next] = 0;
    return next;
  }
  void Activate(int32_t handle) override { log.push_back("activate " + std::to_string(handle)); }
  void SetText(int32_t handle, const std::string& text) override {
    log.push_back("text " + std::to_string(handle) + " " + text);
    texts[handle] = text;
  }
  int32_t State(int32_t handle) override { return states.count(handle) != 0 ? states[handle] : -1; }
  std::string Text(int32_t handle) override { return texts[handle]; }
  void Delete(int32_t handle) override {
    log.push_back("delete " + std::to_string(handle));
    states.erase(handle);
  }
  void SetImeEnabled(bool on) override { log.push_back(on ? "ime on" : "ime off"); }
  void SetColors(const std::array<uint64_t, 17>& values) override { colors.push_back(values); }
  void Draw(int32_t x, int32_t y, int32_t handle) override {
    log.push_back("draw " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(handle));
  }
  int32_t TouchPointCount() override { return static_cast<int32_t>(touches.size()); }
  bool TouchPoint(int32_t index, int32_t* x, int32_t* y, int32_t* id) override {
    if (index < 0 || static_cast<size_t>(index) >= touches.size()) return false;
    *x = touches[static_cast<size_t>(index)][0];
    *y = touches[static_cast<size_t>(index)][1];
    *id = touches[static_cast<size_t>(index)][2];
    return true;
  }

  int32_t next = 0;
  std::map<int32_t, int32_t> states;
  std::map<int32_t, std::string> texts;
  std::vector<std::string> log;
  std::vector<std::array<uint64_t, 17>> colors;
  std::vector<std::array<int32_t, 3>> touches;
};

class StringCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    neighbours.map = &map;
    neighbours.pictures = &pictures;
    neighbours.key_input = &keys;
    engine::GetVariableStore().stringVariables.assign(10, std::string());
  }
  void TearDown() override {
    if (archive_) {
      ZiDiv::TerminateArchiveTable();
      ZiDiv::EnableArchiveAccess(0);
    }
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::SetSoundOutputRate(0);
    CommandTest::TearDown();
  }

  // Runs one command of `code` through the dispatcher for a frame.
  void DoCode(int32_t code, std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    Frames(*Start(code, std::move(arguments), std::move(strings)), 1);
  }
  void Do(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    DoCode(122, std::move(arguments), std::move(strings));
  }
  static std::string& S(int32_t n) { return engine::GetVariableStore().stringVariables[static_cast<size_t>(n)]; }

  // From now on each report is kept in `told` as its message and detail.
  using Told = std::vector<std::pair<std::string, std::string>>;
  void KeepReports(Told& told) {
    data.report_error = [&told](const std::string& message, const std::string& detail, const std::string&) {
      told.emplace_back(message, detail);
    };
  }

  static bool HaveTools(const std::string& tools) {
    return std::system(("for t in " + tools + "; do command -v $t >/dev/null || exit 1; done").c_str()) == 0;
  }

  // Packs files into "Data.vexa" of the game folder and reads archives from now on.
  void PackArchive(const std::vector<testsupport::ArchiveTreeFile>& files) {
    ZiDiv::SetArchiveExtension("vexa");
    ZiDiv::SetArchiveKeyString(nullptr);
    ZiDiv::EnableArchiveAccess(1);
    ZiDiv::ReplaceStreamFunctionsW(nullptr);
    testsupport::WriteArchiveFile(folder.path() / "Data.vexa", files, testsupport::ArchiveWriteOptions());
    archive_ = true;
  }
  // The sound module on the manual output, as a machine without a sound device runs it.
  static void StartSoundModule() {
    ZiDiv::SetSoundOutputLayout(platform::AudioOutputFormat{2, 44100, 16, 16, 0, 256}, 0);
    ZiDiv::SetSoundOutputRate(44100);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  }
  static int LiveSoundHandles() {
    ZiDiv::HandleManager* manager = ZiDiv::GetHandleManager(ZiDiv::HandleType::Sound);
    return manager->initialised ? manager->count : 0;
  }

  testsupport::NoMapQueries map;
  NoPictures pictures;
  RecordingKeyInput keys;

 private:
  bool archive_ = false;
};

}  // namespace events_test_support
