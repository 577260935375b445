/*
 * Binds the member list as the live picture list; destruction clears the list and the mask data
 * before restoring the earlier binding.
 */
#include "engine/pictures/picture_records.h"

#include "engine/pictures/mask_transition.h"

namespace engine {

PictureRecords::PictureRecords() : before_(BindLivePictures(&list)) {}

PictureRecords::~PictureRecords() {
  list.Clear(true);
  MaskTransition& mask = GetMaskTransition();
  mask.Reset();
  mask.maskSteps.clear();
  mask.maskStepNames.clear();
  BindLivePictures(before_);
}

}  // namespace engine
