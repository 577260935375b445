#pragma once
// The pictures' part of a save image: a list of its own that a save copies the live pictures
// into and a load reads into (without images). The live list takes it by reading the same bytes
// again, cleared with its images released and loading the images as it reads.
#include <memory>
#include <vector>

#include "engine/data/save_text.h"
#include "engine/pictures/picture.h"
#include "engine/shell/save_section.h"

namespace engine {

class PictureSaveSection final : public SaveSectionState {
 public:
  void Write(BinaryCursor& cursor) override { staged_.WriteSaveSection(cursor); }
  // The same for the cache and a load: the images are loaded only by CommitToLive.
  bool Read(BinaryCursor& cursor, bool into_live) override;
  void CopyFromLive() override;
  void CommitToLive() override;

  PictureList& staged() { return staged_; }

 private:
  PictureList staged_;
  std::vector<uint8_t> bytes_;  // the section as read, for the live list
  SaveTextForm form_;
};

std::unique_ptr<SaveSectionState> MakePictureSaveSection();

}  // namespace engine
