/*
 * Stands in for the picture and sound interfaces by appending the arguments of commands to public
 * lists and answering queries from public fields or fixed rules. Each kind of call has its own
 * list, so order is kept within a list but not between two of them. Recorded calls do not feed
 * back into the answers, except that a tempo that was set is read back; a test fills in the other
 * state itself.
 */
#pragma once
// Recording fakes of the picture operations and the sound manager that the event commands and
// the map music call (engine/events/media_operations.h): every call is kept with its exact
// values, and the answers (existing pictures, file-play ids, current sounds) are set by the
// test. Header-only, so that tests_support itself does not depend on the engine.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/events/media_operations.h"

namespace testsupport {

// Showing or erasing a picture leaves the picture list as it was, so a test that needs a picture
// to exist afterwards, or to be gone, must change the list itself.
class RecordingPictures final : public engine::PictureOperations {
 public:
  struct Erased {
    int32_t number, frames, delay, tint;
  };

  void ShowPicture(const engine::PictureShow& show) override { shows.push_back(show); }
  void ShowPictureExtended(const engine::PictureCornersShow& show) override { corner_shows.push_back(show); }
  void ShowStringPicture(const engine::StringPictureShow& show) override { string_shows.push_back(show); }
  bool HasPicture(int32_t number) override { return existing.count(number) != 0; }
  bool NextPicture(int32_t number, int32_t* found) override {
    // The search includes the number itself: with pictures 3 and 7, asking from 3 finds 3, from 4
    // finds 7, and from 8 returns false with the output left untouched. The set's ascending order
    // is what makes the first hit the lowest number.
    const auto it = existing.lower_bound(number);
    if (it == existing.end()) return false;
    *found = *it;
    return true;
  }
  void StartMove(int32_t number, const engine::PictureMove& move) override { moves.emplace_back(number, move); }
  void Move(int32_t number, const engine::PictureCornersMove& move) override { corner_moves.emplace_back(number, move); }
  void Erase(int32_t number, int32_t frames, int32_t delay, int32_t tint) override {
    erases.push_back(Erased{number, frames, delay, tint});
  }
  void ClearDelayed(int32_t number) override { cleared.push_back(number); }
  // Keeps only the latest mover of each picture, where the other setters keep every call.
  void SetLastMover(int32_t number, const engine::PictureMover& mover) override { movers[number] = mover; }
  // The answer shows which picture and property were asked for: picture 5, property 2 gives 502.
  // It is unambiguous only for properties from 0 to 99, since picture 1 with property 105 gives
  // 205, the same as picture 2 with property 5.
  int32_t CurrentValue(int32_t number, int32_t property) override { return number * 100 + property; }
  void DrawBand(int32_t band) override { bands.push_back(band); }
  // Fails for every picture and leaves the output string unwritten, so callers take their path for
  // a picture without a file name.
  bool FileName(int32_t, std::string*) override { return false; }
  std::string PictureText(int32_t) override { return "<<NotFound>>"; }

  std::set<int32_t> existing;  // the picture list
  std::vector<int32_t> bands;
  std::vector<engine::PictureShow> shows;
  std::vector<engine::PictureCornersShow> corner_shows;
  std::vector<engine::StringPictureShow> string_shows;
  std::vector<std::pair<int32_t, engine::PictureMove>> moves;
  std::vector<std::pair<int32_t, engine::PictureCornersMove>> corner_moves;
  std::vector<Erased> erases;
  std::vector<int32_t> cleared;
  std::map<int32_t, engine::PictureMover> movers;
};

// Playing or deleting a sound does not change the current id, position or playing file; these stay
// as the test set them.
class RecordingSound final : public engine::SoundOperations {
 public:
  struct FilePlay {
    int32_t kind, frames, loop_ms, volume, tempo, start_ms;
    std::string name;
  };
  struct PlayCall {
    int32_t kind, id, frames, start_ms, effect_option;
  };

  int32_t PlayFile(int32_t kind, int32_t frames, int32_t loop_ms, int32_t volume, int32_t tempo, int32_t start_ms,
                   const std::string& name) override {
    file_plays.push_back(FilePlay{kind, frames, loop_ms, volume, tempo, start_ms, name});
    // The call is recorded before this check, so a play of this name shows up in the list too. The
    // comparison is exact, including case.
    if (name == "INITIALIZE") return engine::kSoundNothingToStart;
    return file_id;
  }
  void Play(int32_t kind, int32_t id, int32_t frames, int32_t start_ms, int32_t effect_option) override {
    plays.push_back(PlayCall{kind, id, frames, start_ms, effect_option});
  }
  void PlaySystemSoundEffect(int32_t id) override { system_effects.push_back(id); }
  void LoadSystemDbSound(int32_t kind, int32_t id) override { preloads.emplace_back(kind, id); }
  void DeleteSound(int32_t kind, int32_t id) override { deletes.emplace_back(kind, id); }
  void ReleaseLoaded(int32_t all) override { releases.push_back(all); }
  int32_t CurrentId(int32_t kind) override { return current_id[Index(kind)]; }
  int32_t TableSize(int32_t kind) override { return table_size[Index(kind)]; }
  int32_t PositionMs(int32_t kind) override { return position_ms[Index(kind)]; }
  int32_t LengthMs(int32_t kind) override { return length_ms[Index(kind)]; }
  std::string PlayingFile(int32_t kind) override { return playing_file[Index(kind)]; }
  int32_t RecordedVolume(int32_t kind) override { return recorded_volume[Index(kind)]; }
  // Only logged: the recorded volume that is answered stays at the test's value, unlike the tempo.
  void SetVolume(int32_t kind, int32_t percent) override { volumes.emplace_back(kind, percent); }
  void ApplyMasterVolume(int32_t kind) override { master_applied.push_back(kind); }
  int32_t Tempo(int32_t kind) override { return tempo[Index(kind)]; }
  void SetTempo(int32_t kind, int32_t percent) override {
    // Stored as well as logged, so that a later Tempo call of the same slot answers the new value.
    tempo[Index(kind)] = percent;
    tempos.emplace_back(kind, percent);
  }
  void RestartVolume(int32_t kind, int32_t volume) override { restarts.emplace_back(kind, volume); }
  void ResizeSoundTables() override { ++resizes; }

  // The id that file plays of other names answer.
  int32_t file_id = 120;
  // In these arrays slot 1 is the background sound and slot 0 serves every other kind.
  int32_t current_id[2] = {-1, -1};
  int32_t table_size[2] = {0, 0};
  int32_t position_ms[2] = {0, 0};
  int32_t length_ms[2] = {0, 0};
  std::string playing_file[2];
  int32_t recorded_volume[2] = {100, 100};
  int32_t tempo[2] = {100, 100};

  std::vector<FilePlay> file_plays;
  std::vector<PlayCall> plays;
  std::vector<int32_t> system_effects;
  // The first of each pair is the sound kind as passed, not the array slot; the second is an id
  // for preloads and deletes, a volume or tempo value for the rest.
  std::vector<std::pair<int32_t, int32_t>> preloads, deletes, volumes, tempos, restarts;
  std::vector<int32_t> releases, master_applied;
  int resizes = 0;

 private:
  // Folds any kind into the two slots, so an unexpected value reads slot 0 instead of running past
  // the arrays, and kinds other than the background share their answers.
  static int Index(int32_t kind) { return kind == engine::kSoundBackground ? 1 : 0; }
};

}  // namespace testsupport
