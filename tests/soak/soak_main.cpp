// The long run: the built `ostel` plays the demo game and the soak game (tests/support) side by
// side, headless, for a number of frames of seeded random input pressed as the player's own,
// writing the media layer's live counts every so many frames. It passes when both runs end
// cleanly, nothing went to standard error (a sanitizer's report, a message box, a failed
// load), no game wrote its error log, and no count grows after the warm-up. A count's floor in
// a sample is the least it was after any frame since the sample before (what the game keeps,
// without what it holds for a moment). A game's floors move between a few levels (a map
// transfer or a loaded save lets go of sounds for a moment, or not, within a sample); what
// piles up lifts them all. So of the samples after the warm-up, the floors of the later half
// must not all lie above every floor of the earlier half.
//
//   ostel_soak --program build-sanitize/ostel --folder build-sanitize/soak
//              [--frames 100000] [--every 10000] [--warm-up 3600] [--seed N]
//
// The seed (printed) repeats a run's input; by default it is the day's number.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_folder_writer.h"

namespace soak {

namespace fs = std::filesystem;

struct Options {
  std::string program;
  fs::path folder;
  int64_t frames = 100000;
  int64_t every = 10000;
  int64_t warm_up = 3600;  // the first minute at 60 frames a second
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr) / 86400);
};

// One line of the counts file.
struct Sample {
  int64_t frame = 0;
  int64_t values[5] = {};  // allocations, bytes, graphs, sounds, fonts
  int64_t floors[5] = {};  // the least of each since the sample before
};
constexpr const char* kCountNames[5] = {"allocations", "bytes", "graphs", "sounds", "fonts"};

struct Game {
  std::string name;
  testsupport::GameFolderContent content;
  fs::path folder;
  pid_t child = -1;
  int status = 0;
};

bool ReadFile(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<Sample> ReadSamples(const fs::path& path) {
  std::vector<Sample> samples;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Sample sample;
    long long v[11];
    if (std::sscanf(line.c_str(),
                    "frame %lld allocations %lld bytes %lld graphs %lld sounds %lld fonts %lld lowest %lld %lld %lld "
                    "%lld %lld",
                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]) != 11) {
      continue;
    }
    sample.frame = v[0];
    for (int k = 0; k < 5; ++k) {
      sample.values[k] = v[k + 1];
      sample.floors[k] = v[k + 6];
    }
    samples.push_back(sample);
  }
  return samples;
}

// Starts the player in the game's folder with its output going to files there.
pid_t Start(const Options& options, const Game& game, uint32_t seed) {
  const std::string input = (game.folder / "soak-input.dat").string();
  WriteFile(input, testsupport::WriteReplayFile(testsupport::RandomInputRuns(seed, options.frames), seed));
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(game.folder.c_str()) != 0) _exit(126);
  std::FILE* out = std::freopen("stdout.txt", "w", stdout);
  std::FILE* err = std::freopen("stderr.txt", "w", stderr);
  if (out == nullptr || err == nullptr) _exit(126);
  setenv("OSTEL_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("OSTEL_LOCK_DIR", game.folder.c_str(), 1);
  setenv("OSTEL_CLOSE_AFTER_FRAMES", std::to_string(options.frames).c_str(), 1);
  setenv("OSTEL_INPUT_SCRIPT", input.c_str(), 1);
  setenv("OSTEL_COUNTS_FILE", "counts.txt", 1);
  setenv("OSTEL_COUNTS_EVERY", std::to_string(options.every).c_str(), 1);
  // A hang fails the run: three times the frames' own time, and two minutes to start and end.
  const std::string limit = std::to_string(options.frames / 20 + 120);
  execlp("timeout", "timeout", limit.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Checks one finished run; prints what it found and returns whether it passed.
bool Check(const Options& options, const Game& game) {
  bool passed = true;
  const auto fail = [&](const std::string& what) {
    std::printf("%s: %s\n", game.name.c_str(), what.c_str());
    passed = false;
  };
  if (!WIFEXITED(game.status) || WEXITSTATUS(game.status) != 0) {
    fail(WIFEXITED(game.status) ? "ended with exit code " + std::to_string(WEXITSTATUS(game.status))
                                : "ended by signal " + std::to_string(WTERMSIG(game.status)));
  }
  std::string text;
  if (ReadFile(game.folder / "stderr.txt", &text) && !text.empty()) {
    fail("wrote to standard error:\n" + text.substr(0, 20000));
  }
  if (ReadFile(game.folder / "Game_ErrorLog.txt", &text)) fail("wrote an error log:\n" + text.substr(0, 4000));

  const std::vector<Sample> samples = ReadSamples(game.folder / "counts.txt");
  std::printf("%s: %zu samples (each count, and in brackets its floor)\n", game.name.c_str(), samples.size());
  for (const Sample& s : samples) {
    std::printf("  frame %7lld", static_cast<long long>(s.frame));
    for (int k = 0; k < 5; ++k) {
      std::printf("  %s %lld (%lld)", kCountNames[k], static_cast<long long>(s.values[k]),
                  static_cast<long long>(s.floors[k]));
    }
    std::printf("\n");
  }
  if (static_cast<int64_t>(samples.size()) != options.frames / options.every) {
    fail("wrote " + std::to_string(samples.size()) + " samples, not " +
         std::to_string(options.frames / options.every));
  }
  std::vector<Sample> after;
  for (const Sample& s : samples) {
    if (s.frame > options.warm_up) after.push_back(s);
  }
  if (after.size() >= 2) {
    const size_t half = after.size() / 2;
    for (int k = 0; k < 5; ++k) {
      int64_t earlier = INT64_MIN, later = INT64_MAX;  // the earlier half's highest, the later's lowest
      for (size_t i = 0; i < after.size(); ++i) {
        if (i < half) {
          earlier = std::max(earlier, after[i].floors[k]);
        } else {
          later = std::min(later, after[i].floors[k]);
        }
      }
      if (later > earlier) {
        fail(std::string(kCountNames[k]) + " grew after the warm-up: floors of at most " + std::to_string(earlier) +
             " in the earlier samples, of at least " + std::to_string(later) + " in the later ones");
      }
    }
  }
  return passed;
}

int Run(const Options& options) {
  std::printf("soak: %lld frames a game, counts every %lld, warm-up %lld frames, seed %u\n",
              static_cast<long long>(options.frames), static_cast<long long>(options.every),
              static_cast<long long>(options.warm_up), options.seed);
  std::printf("soak: OSTEL_SOAK_SEED=%u repeats this input\n", options.seed);
  std::fflush(stdout);
  std::vector<Game> games;
  games.push_back({"demo", testsupport::DemoGame(), {}, -1, 0});
  games.push_back({"soak", testsupport::SoakGame(), {}, -1, 0});
  for (size_t g = 0; g < games.size(); ++g) {
    Game& game = games[g];
    game.content.replay_runs.clear();
    game.folder = fs::absolute(options.folder / game.name);
    fs::remove_all(game.folder);
    fs::create_directories(game.folder);
    testsupport::WriteGameFolder(game.folder, game.content);
    game.child = Start(options, game, options.seed + static_cast<uint32_t>(g));
  }
  bool passed = true;
  for (Game& game : games) {
    if (waitpid(game.child, &game.status, 0) != game.child) game.status = -1;
  }
  for (const Game& game : games) passed = Check(options, game) && passed;
  std::printf("soak: %s (seed %u)\n", passed ? "passed" : "FAILED", options.seed);
  return passed ? 0 : 1;
}

}  // namespace soak

int main(int argc, char** argv) {
  soak::Options options;
  if (const char* seed = std::getenv("OSTEL_SOAK_SEED")) options.seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--program") {
      options.program = std::filesystem::absolute(value).string();
    } else if (name == "--folder") {
      options.folder = value;
    } else if (name == "--frames") {
      options.frames = std::strtoll(value, nullptr, 10);
    } else if (name == "--every") {
      options.every = std::strtoll(value, nullptr, 10);
    } else if (name == "--warm-up") {
      options.warm_up = std::strtoll(value, nullptr, 10);
    } else if (name == "--seed") {
      options.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else {
      std::fprintf(stderr, "ostel_soak: unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (options.program.empty() || options.folder.empty() || options.frames <= 0 || options.every <= 0) {
    std::fprintf(stderr, "usage: ostel_soak --program PATH --folder DIR [--frames N] [--every N] [--warm-up N] [--seed N]\n");
    return 2;
  }
  return soak::Run(options);
}
