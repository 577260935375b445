#pragma once
// What the picture, sound and tint commands, the system values and the map music ask of the
// pictures and of the sound manager. engine/pictures and engine/text_sound implement these
// (they sit above this layer); engine/game installs them in the events member of the services,
// and tests install recording fakes.
//
// Every value is handed over exactly as the command computed it; -1,000,000 in a show or move
// keeps the picture's current value.
#include <cstdint>
#include <string>

namespace engine {

// The value that keeps a picture's current setting.
inline constexpr int32_t kKeepPictureValue = -1000000;
// The neutral colour tint (red, green and blue 100 each) and the erase tint that keeps it.
inline constexpr int32_t kNeutralPictureTint = 6579300;
inline constexpr int32_t kKeepPictureTint = 16777216;

// ShowPicture: an image file, or a window picture when `window` is 1.
struct PictureShow {
  int32_t first = 0, last = 0;
  std::string name;  // file name or window text
  int32_t cells_x = 0, cells_y = 0;
  int32_t x = 0, y = 0;
  int32_t cell = 0, opacity = 0;
  int32_t display = 0;  // bits 0..3 the display setting, +256 map-relative, +512 the further switch
  int32_t frames = 0;
  int32_t zoom_x = 100, zoom_y = 100;
  int32_t angle = 0;
  int32_t anchor = 0;
  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t relative = 0;
  int32_t window = 0;
};

// ShowPictureExtended: the free-transform show by four corner points.
struct PictureCornersShow {
  int32_t first = 0, last = 0;
  std::string name;
  int32_t cells_x = 0, cells_y = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;  // TL, TR, BL, BR
  int32_t cell = 0, opacity = 0;
  int32_t display = 0;
  int32_t frames = 0;
  int32_t zoom_x = kKeepPictureValue, zoom_y = kKeepPictureValue, angle = kKeepPictureValue;
  int32_t anchor = 0;
  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t relative = 0;
};

// ShowStringPicture: a picture drawn from a text.
struct StringPictureShow {
  int32_t first = 0, last = 0;
  std::string text;
  int32_t x = 0, y = 0;
  int32_t cell = 0, opacity = 0;
  int32_t display = 0;
  int32_t frames = 0;
  int32_t zoom_x = 100, zoom_y = 100;
  int32_t angle = 0;
  int32_t anchor = 0;
  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t relative = 0;
};

// Picture::StartMove of one picture; display 15 keeps the current setting.
struct PictureMove {
  int32_t x = 0, y = 0;
  int32_t cell = 0, opacity = 0;
  int32_t display = 0;
  int32_t frames = 0;
  int32_t zoom_x = 100, zoom_y = 100;
  int32_t angle = 0;
  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t relative = 0;
};

// Picture::Move of one picture: the free-transform move.
struct PictureCornersMove {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  int32_t cell = 0, opacity = 0;
  int32_t display = 0;
  int32_t frames = 0;
  int32_t zoom_x = kKeepPictureValue, zoom_y = kKeepPictureValue, angle = kKeepPictureValue;
  int32_t tint = kNeutralPictureTint;
  int32_t delay = 0;
  int32_t relative = 0;
};

// Who last moved a picture: the map and the running command's place.
struct PictureMover {
  int32_t map_id = -1;
  int32_t map_event = -1;
  int32_t common_event = -1;
  int32_t line = 0;
};

class PictureOperations {
 public:
  virtual ~PictureOperations() = default;
  // The shows create the pictures of the range where needed.
  virtual void ShowPicture(const PictureShow& show) = 0;
  virtual void ShowPictureExtended(const PictureCornersShow& show) = 0;
  virtual void ShowStringPicture(const StringPictureShow& show) = 0;
  // The picture list holds picture `number`.
  virtual bool HasPicture(int32_t number) = 0;
  // The next picture number at or above `number` in the list; false when there is none.
  virtual bool NextPicture(int32_t number, int32_t* found) = 0;
  // Operations on one existing picture.
  virtual void StartMove(int32_t number, const PictureMove& move) = 0;
  virtual void Move(int32_t number, const PictureCornersMove& move) = 0;
  virtual void Erase(int32_t number, int32_t frames, int32_t delay, int32_t tint) = 0;
  // Empties both queues of delayed operations.
  virtual void ClearDelayed(int32_t number) = 0;
  virtual void SetLastMover(int32_t number, const PictureMover& mover) = 0;
  // Picture::CurrentValue: property kind 0..22 of an existing picture.
  virtual int32_t CurrentValue(int32_t number, int32_t property) = 0;
  // Draws one band of pictures by number, in ascending order: kPictureBandLowest right after
  // the panorama, kPictureBandMapLayers among the map's layers, kPictureBandOverMap after the
  // map, kPictureBandOverWindows after the message window.
  virtual void DrawBand(int32_t band) = 0;
  // The file name of an existing picture; false when there is no such picture.
  virtual bool FileName(int32_t number, std::string* name) = 0;
  // The text the message code of a picture shows: its file name, or "<<NotFound>>" when there
  // is no such picture.
  virtual std::string PictureText(int32_t number) = 0;
};

// The picture bands: -100,000 and below; -99,999 to -1; 0 to 99,999; 100,000 and above.
inline constexpr int32_t kPictureBandLowest = -2;
inline constexpr int32_t kPictureBandMapLayers = -1;
inline constexpr int32_t kPictureBandOverMap = 0;
inline constexpr int32_t kPictureBandOverWindows = 1;

// Sound kinds.
inline constexpr int32_t kSoundMusic = 0;
inline constexpr int32_t kSoundBackground = 1;
inline constexpr int32_t kSoundEffect = 2;
// PlayFile's answer when nothing new is to be started.
inline constexpr int32_t kSoundNothingToStart = -10;

class SoundOperations {
 public:
  virtual ~SoundOperations() = default;
  // SoundManager::PlayFile: registers the file in a spare entry of the kind's list and returns
  // its sound id, or kSoundNothingToStart ("INITIALIZE", or the sound already current).
  virtual int32_t PlayFile(int32_t kind, int32_t frames, int32_t loop_ms, int32_t volume, int32_t tempo,
                           int32_t start_ms, const std::string& name) = 0;
  // SoundManager::Play: id 65,535 counts as -1, which stops the kind.
  virtual void Play(int32_t kind, int32_t id, int32_t frames, int32_t start_ms, int32_t effect_option) = 0;
  // A system sound effect (the windows' cursor, confirm and cancel): the effect list's entry
  // plays over any playing effect when it names a file; an id below 0 plays nothing.
  virtual void PlaySystemSoundEffect(int32_t id) = 0;
  virtual void LoadSystemDbSound(int32_t kind, int32_t id) = 0;
  virtual void DeleteSound(int32_t kind, int32_t id) = 0;
  // 0: the loaded sounds not playing; 1: all of them.
  virtual void ReleaseLoaded(int32_t all) = 0;

  // The values the system values, the variable operation+ and the map music read (kind 0
  // music, 1 background sound).
  virtual int32_t CurrentId(int32_t kind) = 0;
  virtual int32_t TableSize(int32_t kind) = 0;
  // Play position and length in milliseconds; 0 when nothing plays.
  virtual int32_t PositionMs(int32_t kind) = 0;
  virtual int32_t LengthMs(int32_t kind) = 0;
  virtual std::string PlayingFile(int32_t kind) = 0;
  // The volume percentage the last Play or PlayFile of the kind recorded.
  virtual int32_t RecordedVolume(int32_t kind) = 0;
  // The kind's volume percentage becomes `percent`: the playing sound moves to
  // percent x master volume / 100 (a short fade, or the end of a running one).
  virtual void SetVolume(int32_t kind, int32_t percent) = 0;
  // The kind's master volume changed: the playing sound follows at the next sound update.
  virtual void ApplyMasterVolume(int32_t kind) = 0;
  // Tempo or frequency percentage of the playing sound of the kind.
  virtual int32_t Tempo(int32_t kind) = 0;
  virtual void SetTempo(int32_t kind, int32_t percent) = 0;
  // The map music's restart: the current volume becomes `volume`, faded to from the present
  // level.
  virtual void RestartVolume(int32_t kind, int32_t volume) = 0;
  // The test-play reload: the tables are sized for the reloaded sound lists and every loaded
  // sound is released.
  virtual void ResizeSoundTables() = 0;
};

}  // namespace engine
