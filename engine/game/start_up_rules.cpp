/*
 * Turns start-up inputs into decisions and keeps no state between calls. The command line goes
 * through two steps: it is split into tokens, which are then matched by position and exact text.
 * Language, screen and preloads are each worked out from their arguments alone, and the preload
 * budget is a limit that the choice of archives spends.
 */
#include "engine/game/start_up_rules.h"

#include <cstdlib>
#include <cstring>

namespace engine {
namespace start_up_rules_detail {

// The order decides ties, since ChooseScreen changes its pick only for a strictly smaller
// distance: 851 x 480 is 3 away from both 848 x 480 and 854 x 480 and gets 848.
constexpr ScreenChoice kSnapSizes[] = {{320, 240, 1}, {640, 480, 1},  {800, 600, 1},  {848, 480, 1},
                                       {854, 480, 1}, {960, 720, 1},  {960, 540, 1},  {1024, 768, 1},
                                       {1024, 576, 1}, {1280, 960, 1}, {1280, 720, 1}};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace start_up_rules_detail

std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> tokens;
  for (const std::string& argument : arguments) {
    size_t i = 0;
    while (i < argument.size()) {
      while (i < argument.size() && start_up_rules_detail::IsSpace(argument[i])) ++i;
      const size_t begin = i;
      while (i < argument.size() && !start_up_rules_detail::IsSpace(argument[i])) ++i;
      if (i == begin) continue;
      if (tokens.size() == kMaxCommandTokens) return tokens;
      // i already stands past the whole word, so the part cut off is dropped and does not become a
      // token of its own.
      tokens.push_back(argument.substr(begin, std::min(i - begin, kMaxTokenLength)));
    }
  }
  return tokens;
}

CommandLineChoice ReadCommandLine(const std::vector<std::string>& tokens) {
  CommandLineChoice choice;
  const size_t examined = std::min(tokens.size(), kExaminedTokens);
  for (size_t i = 0; i < examined; ++i) {
    if (tokens[i] == "Test_Of_Main") choice.test_play = true;
    // The bound is the full token count, not the examined one: "-f" in the 40th position still
    // takes the 41st token.
    if (tokens[i] == "-f" && i + 1 < tokens.size()) {
      choice.data_root = tokens[i + 1] + "/";
      ++i;
    }
  }
  // The debug window's token is looked for at every position, the one after "-f" included.
  for (size_t i = 0; i < examined; ++i) {
    if (tokens[i] == "Use_Debug_Window") choice.debug_window = true;
  }
  return choice;
}

int32_t LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || value[0] == '\0') continue;
    const bool japanese = std::strncmp(value, "ja", 2) == 0 && (value[2] == '\0' || value[2] == '_' ||
                                                                value[2] == '.' || value[2] == '@');
    return japanese ? 0 : 1;
  }
  return 1;
}

ScreenChoice ChooseScreen(int32_t game_width, int32_t game_height, bool snapping) {
  ScreenChoice choice{game_width, game_height, 1};
  if (snapping) {
    int64_t best = 99999;
    for (const ScreenChoice& size : start_up_rules_detail::kSnapSizes) {
      const int64_t sum = std::llabs(int64_t{size.height} - game_height) + std::llabs(int64_t{size.width} - game_width);
      if (sum < best) {
        best = sum;
        choice = size;
      }
    }
  }
  // Tested after snapping: 300 x 200 snaps to 320 x 240 and so comes out as 640 x 480 with scale
  // 2.
  choice.scale = choice.width == 320 && choice.height == 240 ? 2 : 1;
  choice.width *= choice.scale;
  choice.height *= choice.scale;
  return choice;
}

uint64_t PreloadBudget(uint64_t available_bytes) {
  const uint64_t budget = static_cast<uint64_t>(static_cast<double>(available_bytes) * 0.6);
  return budget < kPreloadBudgetCap ? budget : kPreloadBudgetCap;
}

std::vector<std::string> ChoosePreloads(const std::vector<ArchiveFile>& archives, bool beside_data_folder,
                                        uint64_t budget) {
  std::vector<std::string> chosen;
  for (const ArchiveFile& archive : archives) {
    if (archive.size <= 0 || archive.size >= kPreloadSizeLimit) continue;
    const uint64_t size = static_cast<uint64_t>(archive.size);
    // A file too big for the rest of the budget is passed over, and later ones still get their
    // turn: a budget of 100 with sizes 60, 50 and 30 takes 60 and 30.
    if (budget <= size) continue;
    if (!beside_data_folder) budget -= size;
    chosen.push_back(archive.path);
    if (beside_data_folder) break;
  }
  return chosen;
}

}  // namespace engine
