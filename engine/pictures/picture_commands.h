#pragma once
// The picture interface of event execution over the live picture list: the shows, the moves,
// erases and clears of one picture, the queries and the bands the map view and the scene draw.
#include "engine/events/media_operations.h"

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
};

}  // namespace engine
