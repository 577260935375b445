#pragma once
// The picture image cache: one entry per loaded image and division request, shared by every
// picture that shows the same file with the same divisions, with its cells (graphs derived from
// the image, row by row). The release bookkeeping names the files pictures gave up; the frame
// update releases those no other picture shows.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine {

class Picture;

struct PictureImageEntry {
  std::string name;
  int32_t image = -1;
  int32_t divisions_x = 1, divisions_y = 1;  // as requested
  std::vector<int32_t> cells;
  int32_t cell_width = 0, cell_height = 0;
};

class PictureImageCache {
 public:
  // Releases every image and cell and empties the lists.
  void Clear();
  // Releases and removes the entries of `name` (any divisions).
  void Drop(const std::string& name, bool ignore_case);

  std::vector<PictureImageEntry> entries;
  std::set<std::string> releaseCandidates;
  std::map<std::string, int32_t> releaseOwners;
};

PictureImageCache& GetPictureImageCache();

// The screenshot graphs of the system state, by keyword.
inline constexpr char kScreenshotName[] = "<SCREENSHOT>";
inline constexpr char kMapScreenshotName[] = "<MAP_SCREENSHOT>";

// Gives the picture the image of `name` divided into divisions_x x divisions_y cells.
bool LoadPictureImage(Picture& picture, int32_t divisions_x, int32_t divisions_y, const std::string& name);
// The same without the cache, keywords or movies: the handles belong to the picture.
bool LoadPictureImageUncached(Picture& picture, int32_t divisions_x, int32_t divisions_y, const std::string& name);
// Mode 0 after a device restore (graphs refilled in place), 1 after the graphics were made
// again (images loaded again, cells rebuilt).
// The movie volume (0 to 10,000) of a picture's volume percent under the BGM master volume:
// 10000 - (100 - percent x master / 100)^3 / 100, in integers.
int32_t PictureMovieVolume(int32_t percent);

void ReloadPictureImages(int32_t mode);
void ReleaseUnusedPictureImages();
// Drops the name's entries (whatever its case) and loads every picture that shows it again.
void ReloadPictureImageFile(const std::string& name);

}  // namespace engine
