#include "engine/text_sound/message_icons.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/text_sound/font_cache.h"

namespace engine {
namespace message_icons_detail {

constexpr const char* kListFile = "EncodedIconList.xxxxx";

// The decimal value of up to `count` characters from `from`, read as a number is read from a
// text: an optional sign, then digits up to the first other character; 0 when no digit comes.
int32_t DigitsAt(const std::string& name, size_t from, size_t count) {
  const size_t end = std::min(name.size(), from + count);
  size_t i = from;
  const bool negative = i < end && name[i] == '-';
  if (i < end && (name[i] == '-' || name[i] == '+')) ++i;
  int32_t value = 0;
  for (; i < end && std::isdigit(static_cast<unsigned char>(name[i])); ++i) value = value * 10 + (name[i] - '0');
  return negative ? -value : value;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the name is "icon", then `count` characters of any kind (the wildcards "?"), then
// ".png", in any case; `middle` receives the bytes of those characters.
bool MatchesPattern(const std::string& name, size_t count, std::string& middle) {
  const std::string lower = Lower(name);
  if (lower.size() < 8 || lower.compare(0, 4, "icon") != 0 || lower.compare(lower.size() - 4, 4, ".png") != 0) {
    return false;
  }
  middle = name.substr(4, name.size() - 8);
  size_t characters = 0;
  for (const char c : middle) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // a character's first byte
  }
  return characters == count;
}

// The "BasicData" folder of the data folder, found whatever its case; the plain name when
// there is none.
std::filesystem::path BasicDataFolder() {
  const std::filesystem::path data = DataFolderPath();
  std::error_code error;
  for (std::filesystem::directory_iterator it(data, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (Lower(name) == "basicdata" && it->is_directory(error)) return it->path();
  }
  return data / "BasicData";
}

// The names and numbers from the list file; false when it does not open.
bool FromListFile(std::vector<std::pair<std::string, int32_t>>& icons) {
  std::vector<uint8_t> bytes;
  if (LoadWholeFile(DataFolderPath() + "BasicData/" + kListFile, bytes) != FileLoad::kLoaded) return false;
  std::string text;
  for (uint8_t byte : bytes) {
    if (byte == 0) break;
    if (byte != '\r') text.push_back(static_cast<char>(byte));
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // A line without a number part names no icon.
    if (line.size() < 4) continue;
    icons.emplace_back(line, DigitsAt(line, 4, 4));
  }
  return true;
}

void FromFolder(std::vector<std::pair<std::string, int32_t>>& icons) {
  const std::filesystem::path folder = BasicDataFolder();
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string middle;
  for (const std::string& name : names) {
    if (MatchesPattern(name, 3, middle)) icons.emplace_back(name, DigitsAt(middle, 0, middle.size()));
  }
  for (const std::string& name : names) {
    if (!MatchesPattern(name, 4, middle)) continue;
    const int32_t number = DigitsAt(middle, 0, middle.size());
    if (number >= 1000) icons.emplace_back(name, number);
  }
}

}  // namespace message_icons_detail

void LoadIconList() {
  using namespace message_icons_detail;
  FontCache& fonts = GetFontCache();
  fonts.Clear();
  GraphFunctions& graphs = GetGraphFunctions();
  for (int32_t handle : fonts.iconHandles) {
    if (handle > 0) graphs.ReleaseGraph(handle);
  }
  fonts.iconHandles.clear();
  fonts.iconWidths.assign(FontCache::kIconCount, 0);
  fonts.iconHeights.assign(FontCache::kIconCount, 0);
  std::vector<std::pair<std::string, int32_t>> icons;
  if (!FromListFile(icons)) FromFolder(icons);
  for (const auto& [name, number] : icons) {
    if (number < 0 || number >= FontCache::kIconCount) continue;
    const int32_t handle = LoadGraphicFile(1, 1, nullptr, true, "BasicData/" + name);
    if (handle <= 0) continue;
    const size_t n = static_cast<size_t>(number);
    if (fonts.iconHandles.size() < n + 1) fonts.iconHandles.resize(n + 1, 0);
    // A later file with the same number takes its place.
    if (fonts.iconHandles[n] > 0) graphs.ReleaseGraph(fonts.iconHandles[n]);
    fonts.iconHandles[n] = handle;
    int32_t width = 0;
    int32_t height = 0;
    graphs.GetGraphSize(handle, width, height);
    fonts.iconWidths[n] = width;
    fonts.iconHeights[n] = height;
  }
}

}  // namespace engine
