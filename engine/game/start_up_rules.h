#pragma once
// The rules of start-up that depend on nothing but their inputs: the command-line tokens, the
// language from the locale, the screen size and scale, the archive preload budget and choice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr size_t kMaxCommandTokens = 50;
inline constexpr size_t kMaxTokenLength = 255;
inline constexpr size_t kExaminedTokens = 40;

// The words of the command line, split at white space: at most 50 tokens of at most 255
// characters each (a longer word is cut).
std::vector<std::string> SplitCommandLine(const std::vector<std::string>& arguments);

struct CommandLineChoice {
  bool test_play = false;
  std::string data_root = "Data/";
  bool debug_window = false;  // "Use_Debug_Window"
};

// The first 40 token positions, exact and case-sensitive: "Test_Of_Main" switches test play
// on; "-f" makes the next token the data root (with "/" added) and skips it; a trailing "-f"
// is ignored. "Use_Debug_Window" asks for the debug window at any of the 40 positions, also as
// the token after "-f".
CommandLineChoice ReadCommandLine(const std::vector<std::string>& tokens);

// 0 (Japanese) when the locale's language is Japanese, else 1: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty decides ("ja" or "ja_..." is Japanese).
int32_t LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang);

struct ScreenChoice {
  int32_t width = 640;
  int32_t height = 480;
  int32_t scale = 1;
};

// The screen for the game's size: 320 x 240 is drawn at twice its size; with snapping the
// nearest of the eleven usual sizes (the first of equal distance wins).
ScreenChoice ChooseScreen(int32_t game_width, int32_t game_height, bool snapping);

inline constexpr uint64_t kPreloadBudgetCap = 3145728000ULL;
inline constexpr int64_t kPreloadSizeLimit = 134217728;

// 0.6 x the available memory, truncated, at most 3,145,728,000 bytes.
uint64_t PreloadBudget(uint64_t available_bytes);

struct ArchiveFile {
  std::string path;
  int64_t size = 0;
};

// Which archives are preloaded. With the archive beside the data folder only that one is
// considered and the budget is not reduced; otherwise the data folder's archives in search
// order, each taking its size from the budget. A file is taken when the budget exceeds it, it
// is below 128 MiB and not empty.
std::vector<std::string> ChoosePreloads(const std::vector<ArchiveFile>& archives, bool beside_data_folder,
                                        uint64_t budget);

}  // namespace engine
