/*
 * Turns the live picture list into save bytes and back. A save goes through CopyFromLive, which
 * writes the live list to bytes and reads those into the staged list. A load goes through Read,
 * which keeps the bytes it passed over, and then CommitToLive, which reads them again.
 */
#include "engine/pictures/picture_save_section.h"

#include "engine/data/binary_cursor.h"

namespace engine {

namespace {

// The list's section in the current form.
std::vector<uint8_t> SectionBytes(const PictureList& list) {
  BinaryCursor image;
  // The measuring pass yields the exact buffer size for the second pass.
  image.measure_only = true;
  list.WriteSaveSection(image);
  const int32_t size = image.position;
  image.measure_only = false;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  list.WriteSaveSection(image);
  return image.buffer();
}

// Reads bytes in a given form into a list.
void ReadInForm(PictureList& list, std::vector<uint8_t> bytes, const SaveTextForm& form, bool load_images) {
  BinaryCursor image;
  image.Attach(std::move(bytes));
  image.utf8 = form.utf8 ? 1 : 0;
  // Picture::ReadSaveSection takes its version from this shared form, so it is swapped for the
  // read and put back.
  const SaveTextForm before = SaveImageTextForm();
  SaveImageTextForm() = form;
  list.ReadSaveSection(image, load_images);
  SaveImageTextForm() = before;
}

}  // namespace

bool PictureSaveSection::Read(BinaryCursor& cursor, bool) {
  const int32_t start = cursor.position;
  staged_.Clear(false);
  const bool read = staged_.ReadSaveSection(cursor, false);
  form_ = SaveImageTextForm();
  if (read && !cursor.overrun && cursor.position >= start) {
    bytes_.assign(cursor.data() + start, cursor.data() + cursor.position);
  } else {
    bytes_.clear();
  }
  return read && !cursor.overrun;
}

void PictureSaveSection::CopyFromLive() {
  form_ = SaveTextForm();
  bytes_ = SectionBytes(LivePictures());
  staged_.Clear(false);
  ReadInForm(staged_, bytes_, form_, false);
}

void PictureSaveSection::CommitToLive() {
  PictureList& live = LivePictures();
  live.Clear(true);
  if (!bytes_.empty()) ReadInForm(live, bytes_, form_, true);
}

std::unique_ptr<SaveSectionState> MakePictureSaveSection() { return std::make_unique<PictureSaveSection>(); }

}  // namespace engine
