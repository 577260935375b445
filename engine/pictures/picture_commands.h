#pragma once
// The picture interface of event execution over the live picture list: the shows, the moves,
// erases and clears of one picture, the queries and the bands the map view and the scene draw;
// and what the map view and the effect command ask of the pictures beyond the commands.
#include "engine/events/media_operations.h"
#include "engine/events/picture_effects.h"

namespace engine {

class LivePictureOperations final : public PictureOperations {
 public:
  void ShowPicture(const PictureShow& show) override;
  void ShowPictureExtended(const PictureCornersShow& show) override;
  void ShowStringPicture(const StringPictureShow& show) override;
  bool HasPicture(int32_t number) override;
  bool NextPicture(int32_t number, int32_t* found) override;
  void StartMove(int32_t number, const PictureMove& move) override;
  void Move(int32_t number, const PictureCornersMove& move) override;
  void Erase(int32_t number, int32_t frames, int32_t delay, int32_t tint) override;
  void ClearDelayed(int32_t number) override;
  void SetLastMover(int32_t number, const PictureMover& mover) override;
  int32_t CurrentValue(int32_t number, int32_t property) override;
  void DrawBand(int32_t band) override;
  bool FileName(int32_t number, std::string* name) override;
  std::string PictureText(int32_t number) override;
};

// The bands under the map and among its layers, the picture effects over a number range, and
// the mask transition (its on switch is the mask screen having been made).
class LivePictureEffects final : public PictureEffects {
 public:
  void DrawBelowMap() override;
  void DrawBand(int32_t band) override;
  void ApplyEffect(int32_t first, int32_t last, int32_t effect, int32_t a, int32_t b, int32_t c,
                   int32_t frames) override;
  bool MaskTransitionOn() override;
  void MarkMaskTransitionOn() override;
  void SetMaskTransition(int32_t a, int32_t b, int32_t c, int32_t fill, const std::string& text) override;
  void ResetMaskTransition() override;
  void LoadMaskImage(int32_t a, int32_t b, int32_t mode, int32_t option, const std::string& file_name) override;
};

}  // namespace engine
