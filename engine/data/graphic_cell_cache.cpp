/*
 * Turns image files into lists of graph handles, the whole image first and its cells after it. A
 * load reads the bytes through LoadGameFile, decodes them into one graph, checks the division and
 * then derives the cells, which share the whole image's pixels. LoadGraphic records the result
 * under one entry number across the cache's name map, handle lists, column counts and row counts,
 * and ReLoadGraphic relies on those counts to rebuild an entry. LoadGraphicFile takes the same
 * path but stores nothing in the cache, so its handles are the caller's to release.
 */
#include "engine/data/graphic_cell_cache.h"

#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/text_helpers.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace graphic_cell_cache_detail {

// The whole image's graph from the bytes of the file at path; -1 when they are no readable image.
int32_t MakeWholeGraph(const std::vector<uint8_t>& bytes, const std::string& path) {
  return GetGraphFunctions().MakeGraphFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), path);
}

// Appends the whole image and its cells, row by row, to entry. Counts are 1 or more.
void AppendCells(std::vector<int32_t>& entry, int32_t whole, int32_t columns, int32_t rows) {
  GraphFunctions& graphs = GetGraphFunctions();
  int32_t width = 0;
  int32_t height = 0;
  graphs.GetGraphSize(whole, width, height);
  entry.push_back(whole);
  // Integer division: an image 100 pixels wide in 3 columns gives cells of 33, and the last pixel
  // column belongs to no cell.
  const int32_t cell_width = width / columns;
  const int32_t cell_height = height / rows;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // One handle is added even when deriving fails, so positions hold: with 4 columns, row 1,
      // column 2 is at 1 + 4 + 2 = 7.
      entry.push_back(graphs.MakeDerivedGraph(c * cell_width, r * cell_height, cell_width, cell_height, whole));
    }
  }
}

// The most graphs the media layer holds at once: an image divided into more cells than that
// could never have them all.
constexpr int64_t kMaxCells = 262144;

// A division that cannot be made (no cells across or down, or more cells than graphs can be)
// is reported and the graph freed. Cells smaller than a pixel are made (they show nothing), as
// games divide a blank one-pixel image like any character sheet.
bool CheckDivision(int32_t whole, int32_t columns, int32_t rows, const std::string& path) {
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. 512 by
  // 512 is exactly the limit and is accepted.
  if (columns > 0 && rows > 0 && int64_t{columns} * rows <= kMaxCells) return true;
  int32_t width = 0;
  int32_t height = 0;
  // The size is read for the message before the handle is freed; after false the caller must not
  // use whole again.
  GetGraphFunctions().GetGraphSize(whole, width, height);
  GetGraphFunctions().ReleaseGraph(whole);
  GetDataServices().ReportError(
      FillMessage(MessageCatalog::TextUtf8("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                  {std::to_string(columns), std::to_string(rows), std::to_string(width), std::to_string(height)}),
      path, std::string());
  return false;
}

}  // namespace graphic_cell_cache_detail

GraphicCellCache& GetGraphicCellCache() {
  static GraphicCellCache cache;
  return cache;
}

bool LoadGraphic(int32_t horizontal, int32_t vertical, int32_t mode, const std::string& file_name) {
  using namespace graphic_cell_cache_detail;
  GraphicCellCache& cache = GetGraphicCellCache();
  // A cached name keeps the division of its first load, whatever counts this call asks for. An
  // empty name succeeds without gaining an entry.
  if (cache.name_index.count(file_name) != 0 || file_name.empty()) return true;

  const std::string path = DataFolderPath() + file_name;
  std::vector<uint8_t> bytes;
  const FileLoad loaded = LoadGameFile(path, bytes);
  DataServices& services = GetDataServices();
  if (loaded == FileLoad::kCannotOpen) {
    services.ReportError(MessageCatalog::TextUtf8("■LoadGraphic error:以下のファイルが見つかりません"),
                          FillMessage(MessageCatalog::TextUtf8("■エラー:「%s」が見つかりません\n"), {path}),
                          MessageCatalog::TextUtf8("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return false;
  }
  // A file that opened but did not load skips decoding and shares the failure path of an
  // unreadable image.
  const int32_t whole = loaded == FileLoad::kLoaded ? MakeWholeGraph(bytes, path) : -1;
  if (whole == -1) {
    if (IsMovieFileName(file_name)) {
      services.ReportError(MessageCatalog::TextUtf8("■LoadGraphic error:動画ファイルは読み込めません"), file_name,
                            std::string());
    } else {
      services.ReportError(
          MessageCatalog::TextUtf8("【アクセスエラー】ファイルにアクセスできませんでした。 "),
          MessageCatalog::TextUtf8("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
          path);
    }
    return false;
  }

  int32_t columns = horizontal;
  int32_t rows = vertical;
  if (mode == 1) {
    int32_t width = 0;
    int32_t height = 0;
    GetGraphFunctions().GetGraphSize(whole, width, height);
    // 256 pixels at a cell width of 32 give 8 columns. A width of 0 or less, or one beyond the
    // image, gives 0, which CheckDivision refuses.
    columns = horizontal > 0 ? width / horizontal : 0;
    rows = vertical > 0 ? height / vertical : 0;
  }
  if (!CheckDivision(whole, columns, rows, path)) return false;

  // The entry number is the list's size before it grows. Nothing is stored until every check has
  // passed, so a failed name can be tried again.
  cache.name_index.emplace(file_name, static_cast<int32_t>(cache.entries.size()));
  cache.columns.push_back(columns);
  cache.rows.push_back(rows);
  AppendCells(cache.entries.emplace_back(), whole, columns, rows);
  return true;
}

bool ReLoadGraphic(int32_t mode) {
  using namespace graphic_cell_cache_detail;
  GraphicCellCache& cache = GetGraphicCellCache();
  GraphFunctions& graphs = GetGraphFunctions();
  for (const auto& [name, index] : cache.name_index) {
    if (name.empty()) continue;
    const std::string path = DataFolderPath() + name;
    std::vector<uint8_t> bytes;
    if (LoadGameFile(path, bytes) == FileLoad::kCannotOpen) {
      GetDataServices().ReportError(
          FillMessage(MessageCatalog::TextUtf8("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path, name}),
          MessageCatalog::TextUtf8("ファイル読み込みエラー"), std::string());
      return false;
    }
    std::vector<int32_t>& entry = cache.entries[static_cast<size_t>(index)];
    if (mode == 1) {
      // Handles copied out of the entry earlier become stale here; the entry number stays the
      // same.
      for (int32_t handle : entry) graphs.ReleaseGraph(handle);
      entry.clear();
      AppendCells(entry, MakeWholeGraph(bytes, path), cache.columns[static_cast<size_t>(index)],
                  cache.rows[static_cast<size_t>(index)]);
    } else if (mode == 0 && !entry.empty()) {
      // Refilling the whole image is enough, as the cells show its pixels.
      graphs.ReloadGraphFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), entry[0]);
    }
  }
  return true;
}

bool ReleaseGraphicCells() {
  GraphicCellCache& cache = GetGraphicCellCache();
  for (const std::vector<int32_t>& entry : cache.entries) {
    for (int32_t handle : entry) GetGraphFunctions().ReleaseGraph(handle);
  }
  // Resetting the cache only forgets the numbers, so the handles must be released first.
  cache = GraphicCellCache();
  return true;
}

int32_t LoadGraphicFile(int32_t columns, int32_t rows, std::vector<int32_t>* handles, bool quiet,
                        const std::string& file_name) {
  using namespace graphic_cell_cache_detail;
  if (file_name.empty()) return -1;
  const std::string path = DataFolderPath() + file_name;
  std::vector<uint8_t> bytes;
  const FileLoad loaded = LoadGameFile(path, bytes);
  if (loaded == FileLoad::kCannotOpen) {
    if (!quiet) {
      GetDataServices().ReportError(
          FillMessage(MessageCatalog::TextUtf8("■ファイル %s (分割 %d,%d)が見つかりません\n"),
                      {path, std::to_string(columns), std::to_string(rows)}),
          MessageCatalog::TextUtf8("ファイル読み込みエラー"), std::string());
    }
    return -1;
  }
  const int32_t whole = loaded == FileLoad::kLoaded ? MakeWholeGraph(bytes, path) : -1;
  // A 1 by 1 request leaves the list untouched and returns just the whole image.
  if (whole != -1 && handles != nullptr && (columns >= 2 || rows >= 2)) {
    if (!CheckDivision(whole, columns, rows, path)) return -1;
    // Cleared only once the division is accepted, so a refusal keeps the caller's old list.
    handles->clear();
    AppendCells(*handles, whole, columns, rows);
  }
  // When the list was filled, this is also its first element, so it must be released only once.
  return whole;
}

}  // namespace engine
