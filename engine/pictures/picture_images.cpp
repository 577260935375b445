#include "engine/pictures/picture_images.h"

#include <algorithm>
#include <cctype>

#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/text_helpers.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace picture_images_detail {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void ReportLoad(const char* detail_format, const std::string& path) {
  GetDataServices().ReportError(MessageCatalog::TextUtf8("【ピクチャ表示】ファイル読み込みエラー"),
                                 FillMessage(detail_format, {path}), GetDataServices().ErrorLocation());
}

// Reads the file and makes its graph; -2 when it cannot be opened, -1 when it is no image. Both
// are reported.
int32_t LoadImageFile(const std::string& name, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (LoadGameFile(path, bytes) == FileLoad::kCannotOpen) {
    if (!name.empty() && name != "<<ERROR>>") ReportLoad(MessageCatalog::TextUtf8("%s が見つかりません"), path);
    return -2;
  }
  const int32_t graph =
      bytes.empty() ? -1 : GetGraphFunctions().MakeGraphFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), path);
  if (graph == -1) {
    ReportLoad(MessageCatalog::TextUtf8("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
               path);
  }
  return graph;
}

// A movie file into a graph that plays it; the same reports as an image file.
int32_t LoadMovieFile(const std::string& name, const std::string& path) {
  const int32_t graph = GetGraphFunctions().LoadMovieGraph(path);
  if (graph >= 0) return graph;
  std::vector<uint8_t> bytes;
  if (LoadGameFile(path, bytes) == FileLoad::kCannotOpen) {
    if (!name.empty() && name != "<<ERROR>>") ReportLoad(MessageCatalog::TextUtf8("%s が見つかりません"), path);
    return -2;
  }
  ReportLoad(MessageCatalog::TextUtf8("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
             path);
  return -1;
}

// A newly loaded image's movie starts from its top at the master volume; a still image takes
// the same fields (its movie calls do nothing).
void StartPictureMovie(Picture& picture, int32_t image, const std::string& path) {
  GraphFunctions& graphs = GetGraphFunctions();
  picture.movieLoop = -1;
  if (graphs.PlayGraphMovie(image, 1) == -1) return;
  graphs.SeekGraphMovie(image, 0);
  graphs.PlayGraphMovie(image, 1);
  // The master volume is any value a game stores: the cube is taken wide and saturated.
  graphs.SetGraphMovieVolume(PictureMovieVolume(100), image);
  picture.movieLoop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
  picture.moviePosition = 0;
  picture.movieState = 1;
  picture.movieVolume = 100;
  picture.movieRate = 100;
}

// The cells of an image, row by row; the cell size goes to cell_width and cell_height.
std::vector<int32_t> MakeCells(int32_t image, int32_t divisions_x, int32_t divisions_y, int32_t& cell_width,
                               int32_t& cell_height) {
  GraphFunctions& graphs = GetGraphFunctions();
  int32_t width = 0;
  int32_t height = 0;
  graphs.GetGraphSize(image, width, height);
  divisions_x = std::max(divisions_x, 1);
  divisions_y = std::max(divisions_y, 1);
  cell_width = width / divisions_x;
  cell_height = height / divisions_y;
  std::vector<int32_t> cells;
  cells.reserve(static_cast<size_t>(divisions_x) * static_cast<size_t>(divisions_y));
  for (int32_t r = 0; r < divisions_y; ++r) {
    for (int32_t c = 0; c < divisions_x; ++c) {
      cells.push_back(graphs.MakeDerivedGraph(cell_width * c, cell_height * r, cell_width, cell_height, image));
    }
  }
  return cells;
}

// Too many divisions for the image: the image is used whole, and a load reports it.
bool DivisionsFit(int32_t image, int32_t divisions_x, int32_t divisions_y, bool report = true) {
  int32_t width = 0;
  int32_t height = 0;
  GetGraphFunctions().GetGraphSize(image, width, height);
  if (divisions_x <= width && divisions_y <= height) return true;
  if (!report) return false;
  GetDataServices().ReportError(
      FillMessage(MessageCatalog::TextUtf8("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                  {std::to_string(divisions_x), std::to_string(divisions_y), std::to_string(width),
                   std::to_string(height)}),
      GetDataServices().ErrorLocation(), std::string());
  return false;
}

void ReleaseAll(const PictureImageEntry& entry) {
  GraphFunctions& graphs = GetGraphFunctions();
  for (int32_t cell : entry.cells) graphs.ReleaseGraph(cell);
  graphs.ReleaseGraph(entry.image);
}

void TakeEntry(Picture& picture, const PictureImageEntry& entry, int32_t divisions_x, int32_t divisions_y) {
  picture.imageHandle = entry.image;
  picture.cellHandles = entry.cells;
  picture.startCellWidth = picture.cellWidth;
  picture.startCellHeight = picture.cellHeight;
  picture.cellWidth = entry.cell_width;
  picture.cellHeight = entry.cell_height;
  picture.shapeKind = -1;
  picture.shapeFilled = 1;
  picture.divisionsX = divisions_x;
  picture.divisionsY = divisions_y;
}

int32_t ScreenshotGraph(const std::string& name) {
  SystemState& system = GetSystemState();
  return name.rfind(kScreenshotName, 0) == 0 ? system.captures[1].graph : system.captures[0].graph;
}

void LoadAgainKeepingDivisions(Picture& picture) {
  const int32_t dx = picture.divisionsX;
  const int32_t dy = picture.divisionsY;
  if (picture.sizeGiven != 0) {
    LoadPictureImage(picture, 3, 3, picture.fileName);
    picture.divisionsX = dx;
    picture.divisionsY = dy;
  } else {
    LoadPictureImage(picture, dx, dy, picture.fileName);
  }
}

// The private filtered copy and its cells are released and the picture is back on its shared
// image; its filters stay, to be applied again.
void GiveUpFilterCopy(Picture& picture) {
  const std::vector<std::vector<int32_t>> filters = picture.filters;
  picture.ReleaseFilterCopy();
  picture.filters = filters;
}

void FilterAgain(Picture& picture) {
  picture.filteredHandle = -1;
  const std::vector<std::vector<int32_t>> filters = picture.filters;
  for (const std::vector<int32_t>& entry : filters) picture.ApplyFilter(entry);
  picture.filters = filters;
}

}  // namespace picture_images_detail

using namespace picture_images_detail;

int32_t PictureMovieVolume(int32_t percent) {
  // A rest past two million gives a volume far outside 32 bits either way, which the clamp
  // below saturates: bounding it first keeps the cube within 64 bits and the result the same.
  const int64_t rest =
      std::clamp<int64_t>(100 - int64_t{percent} * GetSystemState().sound_volumes[0] / 100, -2000000, 2000000);
  const int64_t volume = 10000 - rest * rest * rest / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(volume, INT32_MIN, INT32_MAX));
}

PictureImageCache& GetPictureImageCache() {
  static PictureImageCache cache;
  return cache;
}

void PictureImageCache::Clear() {
  for (const PictureImageEntry& entry : entries) ReleaseAll(entry);
  entries.clear();
  releaseCandidates.clear();
  releaseOwners.clear();
}

void PictureImageCache::Drop(const std::string& name, bool ignore_case) {
  const std::string key = ignore_case ? Upper(name) : name;
  const SystemState& system = GetSystemState();
  std::erase_if(entries, [&](const PictureImageEntry& entry) {
    if ((ignore_case ? Upper(entry.name) : entry.name) != key) return false;
    // A screenshot keyword's image is the system state's capture graph, which it keeps and
    // shows again to the next picture of the keyword: only the entry's cells go.
    const bool capture = std::any_of(system.captures.begin(), system.captures.end(),
                                     [&](const ScreenCapture& c) { return c.graph >= 0 && c.graph == entry.image; });
    if (capture) {
      for (int32_t cell : entry.cells) GetGraphFunctions().ReleaseGraph(cell);
    } else {
      ReleaseAll(entry);
    }
    return true;
  });
}

bool LoadPictureImage(Picture& picture, int32_t divisions_x, int32_t divisions_y, const std::string& name) {
  PictureImageCache& cache = GetPictureImageCache();
  for (const PictureImageEntry& entry : cache.entries) {
    if (entry.name == name && entry.divisions_x == divisions_x && entry.divisions_y == divisions_y) {
      const bool whole = entry.cells.size() == 1 && divisions_x * static_cast<int64_t>(divisions_y) != 1;
      TakeEntry(picture, entry, whole ? 1 : divisions_x, whole ? 1 : divisions_y);
      return true;
    }
  }
  const std::string path = DataFolderPath() + name;
  int32_t image = -1;
  if (name.rfind("<", 0) == 0) {
    if (name.rfind(kScreenshotName, 0) != 0 && name.rfind(kMapScreenshotName, 0) != 0) {
      // Any other keyword names no file: the picture gets no image and the cache is left alone.
      return false;
    }
    image = ScreenshotGraph(name);
    if (image < 0) return false;
  } else {
    picture.isMovie = IsMovieFileName(path) ? 1 : 0;
    image = picture.isMovie == 1 ? LoadMovieFile(name, path) : LoadImageFile(name, path);
    if (image < 0) return false;
  }
  // Every newly taken image, a screenshot too, gets the movie fields of a movie's start.
  StartPictureMovie(picture, image, path);
  PictureImageEntry entry;
  entry.name = name;
  entry.image = image;
  entry.divisions_x = divisions_x;
  entry.divisions_y = divisions_y;
  int32_t used_x = std::max(divisions_x, 1);
  int32_t used_y = std::max(divisions_y, 1);
  if (!DivisionsFit(image, divisions_x, divisions_y)) used_x = used_y = 1;
  entry.cells = MakeCells(image, used_x, used_y, entry.cell_width, entry.cell_height);
  cache.entries.push_back(std::move(entry));
  TakeEntry(picture, cache.entries.back(), used_x, used_y);
  return true;
}

bool LoadPictureImageUncached(Picture& picture, int32_t divisions_x, int32_t divisions_y, const std::string& name) {
  const std::string path = DataFolderPath() + name;
  const int32_t image = LoadImageFile(name, path);
  if (image < 0) return false;
  int32_t used_x = std::max(divisions_x, 1);
  int32_t used_y = std::max(divisions_y, 1);
  if (!DivisionsFit(image, divisions_x, divisions_y)) used_x = used_y = 1;
  PictureImageEntry own;
  own.image = image;
  own.cells = MakeCells(image, used_x, used_y, own.cell_width, own.cell_height);
  TakeEntry(picture, own, used_x, used_y);
  return true;
}

void ReleaseUnusedPictureImages() {
  PictureImageCache& cache = GetPictureImageCache();
  if (cache.releaseCandidates.empty()) return;
  const PictureList& list = LivePictures();
  for (const std::string& name : cache.releaseCandidates) {
    const auto owner = cache.releaseOwners.find(name);
    const bool in_use = std::any_of(list.pictures.begin(), list.pictures.end(), [&](const Picture& picture) {
      if (owner != cache.releaseOwners.end() && picture.number == owner->second) return false;
      return picture.fileName == name;
    });
    if (!in_use) cache.Drop(name, false);
  }
  cache.releaseCandidates.clear();
  cache.releaseOwners.clear();
}

void ReloadPictureImageFile(const std::string& name) {
  PictureImageCache& cache = GetPictureImageCache();
  cache.Drop(name, true);
  cache.releaseCandidates.erase(name);
  const std::string key = Upper(name);
  for (Picture& picture : LivePictures().pictures) {
    if (Upper(picture.fileName) != key) continue;
    const bool filtered = picture.filteredHandle != -1;
    if (filtered) GiveUpFilterCopy(picture);
    LoadAgainKeepingDivisions(picture);
    if (filtered) FilterAgain(picture);
    // A picture that had nothing to show (a capture not yet made when it was loaded) shows it now.
    if (picture.imageHandle > 0) picture.imageStale = 0;
  }
}

void ReloadPictureImages(int32_t mode) {
  PictureImageCache& cache = GetPictureImageCache();
  GraphFunctions& graphs = GetGraphFunctions();
  for (PictureImageEntry& entry : cache.entries) {
    if (entry.name.rfind("<", 0) == 0) continue;  // the screenshots are made again below
    const std::string path = DataFolderPath() + entry.name;
    std::vector<uint8_t> bytes;
    const bool read = LoadGameFile(path, bytes) == FileLoad::kLoaded && !bytes.empty();
    if (mode == 0) {
      if (read) graphs.ReloadGraphFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), entry.image);
      continue;
    }
    ReleaseAll(entry);
    entry.cells.clear();
    entry.image = read ? graphs.MakeGraphFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), path) : -1;
    if (entry.image == -1) continue;
    // The reload reports nothing; an image that does not hold its divisions (as when it was
    // first loaded) is used whole again rather than cut into empty cells.
    int32_t used_x = std::max(entry.divisions_x, 1);
    int32_t used_y = std::max(entry.divisions_y, 1);
    if (!DivisionsFit(entry.image, entry.divisions_x, entry.divisions_y, false)) used_x = used_y = 1;
    entry.cells = MakeCells(entry.image, used_x, used_y, entry.cell_width, entry.cell_height);
  }
  std::erase_if(cache.entries, [](const PictureImageEntry& entry) { return entry.image == -1; });
  PictureList& list = LivePictures();
  for (Picture& picture : list.pictures) {
    if (picture.moviePosition >= 0) picture.movieSettingsChanged = 1;
  }
  SystemState& system = GetSystemState();
  // The cached screenshot entries hold the capture graphs: they go (with their cells) before the
  // captures are made again, and a graph released with them is not released a second time.
  std::vector<int32_t> released_captures;
  if (mode == 1) {
    std::erase_if(cache.entries, [&](const PictureImageEntry& entry) {
      if (entry.name.rfind(kScreenshotName, 0) != 0 && entry.name.rfind(kMapScreenshotName, 0) != 0) return false;
      released_captures.push_back(entry.image);
      ReleaseAll(entry);
      return true;
    });
  }
  for (ScreenCapture& capture : system.captures) {
    if (capture.soft_image.get() == -1) continue;
    // A reload without a change of mode finds the capture's graph still alive: it goes before
    // the new one is made (one gone with the old screen is refused by its handle's check).
    const bool gone = std::find(released_captures.begin(), released_captures.end(), capture.graph) !=
                      released_captures.end();
    if (mode == 1 && capture.graph > 0 && !gone) graphs.ReleaseGraph(capture.graph);
    capture.graph = GetShellGraphics().ConvertSoftImageToGraph(capture.soft_image.get());
  }
  if (mode == 0) {
    // A filtered copy is a drawable graph that a lost device leaves empty and nothing refills
    // from a source: it is given up and made again from the refilled image with its filters.
    for (Picture& picture : list.pictures) {
      if (picture.filteredHandle == -1) continue;
      GiveUpFilterCopy(picture);
      if (!picture.filters.empty()) FilterAgain(picture);
    }
  }
  if (mode == 1) {
    for (Picture& picture : list.pictures) {
      // A filtered copy would be left behind, never released: it goes, and is made again below.
      if (picture.filteredHandle != -1) GiveUpFilterCopy(picture);
      if (!picture.fileName.empty() && picture.fileName[0] != '<') LoadAgainKeepingDivisions(picture);
      if (picture.screenshotKind == 2) {
        picture.imageHandle = system.captures[1].graph;
        picture.cellHandles.clear();
        for (int32_t r = 0; r < picture.divisionsY; ++r) {
          for (int32_t c = 0; c < picture.divisionsX; ++c) {
            picture.cellHandles.push_back(graphs.MakeDerivedGraph(picture.cellWidth * c, picture.cellHeight * r,
                                                                    picture.cellWidth, picture.cellHeight,
                                                                    picture.imageHandle));
          }
        }
      }
      if (!picture.filters.empty()) FilterAgain(picture);
    }
  }
  GetMaskTransition().Reload();
}

}  // namespace engine
