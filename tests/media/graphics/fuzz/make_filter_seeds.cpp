// Writes the starting inputs of the graph-filter fuzz target into the folder given on the
// command line: every filter mode with typical arguments in place, into another graph and onto
// the back screen, every blend kind, and clipped rectangles (see fuzz_graph_filter.cpp for the
// layout).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace make_filter_seeds {

struct Seed {
  std::string bytes;
  void Byte(int v) { bytes.push_back(static_cast<char>(v)); }
  // A value: int16 form, or a handle of the run.
  void Value(int v) {
    Byte(1);
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Handle(int index) {
    Byte(4);
    Byte(index);
  }
  void Extreme(int index) {
    Byte(3);
    Byte(index);
  }
};

// Argument kinds: an int, a handle of the run, or a real.
struct Arg {
  int kind;  // 0 int, 1 handle, 2 real
  double value;
};

Seed Make(int flags, int sw, int sh, int dw, int dh, int mode, const int rect[6], int ratio,
          const std::vector<Arg>& args) {
  Seed s;
  s.Byte(flags);
  s.Byte(sw - 1);
  s.Byte(sh - 1);
  s.Byte(dw - 1);
  s.Byte(dh - 1);
  s.Byte(flags * 7 + mode);
  s.Value(mode);
  for (int i = 0; i < 6; ++i) s.Value(rect[i]);
  s.Value(ratio);
  s.Byte(static_cast<int>(args.size()));
  for (const Arg& a : args) {
    if (a.kind == 2) {
      s.Byte(1);
      uint64_t bits;
      std::memcpy(&bits, &a.value, sizeof(bits));
      for (int i = 0; i < 8; ++i) s.Byte(static_cast<int>((bits >> (8 * i)) & 0xFF));
    } else {
      s.Byte(0);
      if (a.kind == 1) s.Handle(static_cast<int>(a.value));
      else s.Value(static_cast<int>(a.value));
    }
  }
  return s;
}

}  // namespace make_filter_seeds

int main(int argc, char** argv) {
  namespace m = make_filter_seeds;
  using m::Arg;
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::vector<std::vector<Arg>> mode_args = {
      {{0, -40}, {0, 90}},                                  // 0 mono
      {{0, 8}, {0, 150}},                                   // 1 Gauss
      {{0, 3}},                                             // 2 down-scale
      {{0, 2}, {0, 100}, {0, 1}, {0, 0x00FF00}, {0, 200}},  // 3 bright clip
      {{0, 30}, {0, 220}},                                  // 4 bright scale
      {{0, 0}, {0, 90}, {0, 40}, {0, -20}},                 // 5 HSB
      {},                                                   // 6 invert
      {{0, 10}, {0, 240}, {0, 120}, {0, 0}, {0, 255}},      // 7 level
      {{0, 128}, {0, 0xFFFFFF}, {0, 255}, {0, 0}, {0, 255}},  // 8 two colour
      {{1, 3}, {0, 1}},                                     // 9 gradient map
      {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 9}, {0, 8}, {0, 7}, {0, 6}},  // 10 replacement
      {}, {},                                               // 11, 12
      {}, {{1, 3}}, {}, {{1, 3}},                           // 13 to 16 YUV
      {{0, 20}, {0, 20}}, {{0, 20}, {0, 20}},               // 17, 18 scaling
      {{1, 1}, {2, 0.5}, {2, 1.5}, {2, 2.0}, {2, 0.25}, {0, 0x808080}, {2, 1.0}},  // 19
      {{2, 1.0}, {2, 0.5}, {2, 0.5}, {2, 1.0}, {2, 0.0}, {2, 0.1}, {2, 0.0}, {2, 0.0}},  // 20
  };
  int index = 0;
  auto write = [&](const m::Seed& s) {
    std::ofstream(folder / ("seed_" + std::to_string(index++)), std::ios::binary) << s.bytes;
  };
  const int whole[6] = {0, 0, 16, 12, 0, 0};
  const int clipped[6] = {-5, 3, 40, 9, -2, 4};
  for (int mode = 0; mode <= 28; ++mode) {
    const std::vector<Arg>& args = mode_args[mode <= 20 ? mode : mode - 18];
    write(m::Make(0, 16, 12, 16, 12, mode, whole, 0, args));
    write(m::Make(2, 16, 12, 20, 10, mode, clipped, 0, args));
  }
  write(m::Make(1 | 4, 16, 12, 16, 12, 5, whole, 0, mode_args[5]));
  write(m::Make(2 | 4, 16, 12, 16, 12, 1, clipped, 0, mode_args[1]));
  // YUV with alpha from the right half: the rectangle is the left half.
  const int left_half[6] = {0, 0, 8, 12, 0, 0};
  write(m::Make(2, 16, 12, 16, 12, 16, left_half, 0, {{1, 3}}));
  for (int kind = 0; kind <= 33; ++kind)
    write(m::Make(3, 16, 12, 16, 12, kind, whole, 180, {{0, 4}, {0, 1}, {0, 6}, {0, 3}}));
  return 0;
}
