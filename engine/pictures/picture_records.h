#pragma once
// The live picture list as a record of the engine: bound to LivePictures() while it lives. When
// it goes (a restart, the end) the shared images and the mask images go with it.
#include "engine/pictures/picture.h"

namespace engine {

class PictureRecords {
 public:
  PictureRecords();
  ~PictureRecords();
  PictureRecords(const PictureRecords&) = delete;
  PictureRecords& operator=(const PictureRecords&) = delete;

  PictureList list;

 private:
  PictureList* before_;
};

}  // namespace engine
