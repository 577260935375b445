#include "engine/data/scrambled_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "engine/data/data_services.h"
#include "engine/data/runtime_random.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace scrambled_file_detail {

constexpr ScrambledHeader kMapLayout{20, {0, 3, 9}, {10, 11, 12, 13, 14}, "VexaM", 16, 2};
constexpr ScrambledHeader kTileSetLayout{10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaM", 6, 2};
constexpr ScrambledHeader kCommonEventLayout{10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaC", 6, 2};
constexpr ScrambledHeader kDatabaseLayout{10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaM", 6, 2};
constexpr ScrambledHeader kGameDatLayout{10, {0, 8, 6}, {1, 4, 5, 7, 8}, "VexaM", 9, -1};
constexpr ScrambledHeader kSaveLayout{20, {0, 3, 9}, {-1, -1, -1, -1, -1}, nullptr, 6, 2};

// The generator advanced by a number of draws, as one affine step state * mul + add.
struct Affine {
  uint32_t mul = 1;
  uint32_t add = 0;
};

constexpr Affine kOneDraw{214013u, 2531011u};

// first, then second.
Affine Then(Affine first, Affine second) {
  return {second.mul * first.mul, second.mul * first.add + second.add};
}

Affine Draws(uint64_t count) {
  Affine result;
  Affine power = kOneDraw;
  while (count != 0) {
    if (count & 1) result = Then(result, power);
    power = Then(power, power);
    count >>= 1;
  }
  return result;
}

// One pass's keystream, drawn in kLanes independent lanes: lane j yields draws j, j + kLanes,
// j + 2 * kLanes, ... so the lanes advance side by side.
constexpr int kLanes = 16;

class KeyLanes {
 public:
  explicit KeyLanes(uint32_t seed) : stride_(Draws(kLanes)) {
    uint32_t state = seed;
    for (int j = 0; j < kLanes; ++j) {
      state = state * kOneDraw.mul + kOneDraw.add;
      lanes_[j] = state;
    }
  }

  // Fills count key bytes (rounded up to whole rounds of the lanes: keys must hold them).
  void Fill(uint8_t* keys, int32_t count) {
    const uint32_t mul = stride_.mul;
    const uint32_t add = stride_.add;
    for (int32_t done = 0; done < count; done += kLanes) {
      for (int j = 0; j < kLanes; ++j) {
        keys[done + j] = static_cast<uint8_t>((lanes_[j] >> 28) & 7u);
        lanes_[j] = lanes_[j] * mul + add;
      }
    }
  }

 private:
  Affine stride_;
  uint32_t lanes_[kLanes];
};

// Bytes per block: a multiple of 2 and 5, so that every pass keeps its step across blocks,
// and of 2 * 5 * kLanes, so that every block but the last draws whole rounds of the lanes.
constexpr int32_t kBlock = 16000;

void ApplyPasses(uint8_t* buffer, int32_t start, int32_t end, int passes, const uint8_t seeds[3],
                 int mode, uint8_t& sum) {
  KeyLanes pass1(seeds[0]);
  KeyLanes pass2(passes >= 2 ? seeds[1] : 0);
  KeyLanes pass3(passes >= 3 ? seeds[2] : 0);
  alignas(64) uint8_t keys[kBlock + kLanes];
  uint32_t total = 0;
  for (int32_t block = start; block < end; block += std::min(kBlock, end - block)) {
    const int32_t length = std::min(kBlock, end - block);
    uint8_t* bytes = buffer + block;
    if (mode < 0) total += DataByteSum(bytes, 0, length);
    pass1.Fill(keys, length);
    for (int32_t i = 0; i < length; ++i) bytes[i] ^= keys[i];
    if (passes >= 2) {
      const int32_t count = (length + 1) / 2;
      pass2.Fill(keys, count);
      for (int32_t i = 0; i < count; ++i) bytes[2 * i] ^= keys[i];
    }
    if (passes >= 3) {
      const int32_t count = (length + 4) / 5;
      pass3.Fill(keys, count);
      for (int32_t i = 0; i < count; ++i) bytes[5 * i] ^= keys[i];
    }
    if (mode > 0) total += DataByteSum(bytes, 0, length);
  }
  sum = static_cast<uint8_t>(total);
}

// Leaves the main generator where drawing the last pass one byte at a time would have left it.
void SettleGenerator(int32_t start, int32_t end, int passes, const uint8_t seeds[3]) {
  const int32_t length = end - start;
  const int32_t steps[3] = {length, (length + 1) / 2, (length + 4) / 5};
  const int last = passes - 1;
  Affine jump = Draws(static_cast<uint64_t>(steps[last]));
  MainRuntimeRandom().Seed(seeds[last] * jump.mul + jump.add);
}

bool NameExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// Renames without replacing an existing file; false with errno set otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename.
  if (NameExists(to)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

constexpr int kRenameTries = 8;

}  // namespace scrambled_file_detail

const ScrambledHeader& HeaderLayout(DataFileKind kind) {
  using namespace scrambled_file_detail;
  switch (kind) {
    case DataFileKind::kMap: return kMapLayout;
    case DataFileKind::kTileSet: return kTileSetLayout;
    case DataFileKind::kCommonEvent: return kCommonEventLayout;
    case DataFileKind::kDatabase: return kDatabaseLayout;
    case DataFileKind::kGameDat: return kGameDatLayout;
    case DataFileKind::kSave: break;
  }
  return kSaveLayout;
}

void ReadHeaderSeeds(const uint8_t* bytes, int32_t size, DataFileKind kind, uint8_t seeds[3]) {
  const ScrambledHeader& layout = HeaderLayout(kind);
  for (int k = 0; k < 3; ++k) {
    const int offset = layout.seed_offsets[k];
    seeds[k] = offset < size ? bytes[offset] : 0;
  }
}

bool IsPlainDataFile(const uint8_t* bytes, int32_t size, DataFileKind kind) {
  const ScrambledHeader& layout = HeaderLayout(kind);
  if (layout.magic == nullptr) return false;
  for (int k = 0; k < 5; ++k) {
    int offset = layout.magic_offsets[k];
    if (offset >= size || bytes[offset] != static_cast<uint8_t>(layout.magic[k])) return false;
  }
  return true;
}

uint8_t DataByteSum(const uint8_t* buffer, int32_t start, int32_t end) {
  uint32_t total = 0;
  for (int32_t i = start; i < end; ++i) total += buffer[i];
  return static_cast<uint8_t>(total);
}

std::string RenameBrokenFile(const std::string& file_name) {
  std::string target = file_name + ".broken";
  for (int attempt = 0; attempt < scrambled_file_detail::kRenameTries; ++attempt) {
    if (scrambled_file_detail::RenameNoReplace(file_name, target)) return target;
    // Only a name that is taken is worth another try; a file inside an archive, a missing
    // file or a read-only folder cannot be renamed at all.
    if (errno != EEXIST) break;
    target += "x";
  }
  return std::string();
}

void CheckDataFile(uint8_t* buffer, int32_t start, int32_t end, int pass_count,
                   const uint8_t seeds[3], int mode, uint8_t* sum, const std::string& file_name) {
  const int passes = std::clamp(pass_count, 0, 3);
  if (passes >= 1) {
    bool all_zero = true;
    for (int k = 0; k < passes; ++k) all_zero = all_zero && seeds[k] == 0;
    if (all_zero) return;
  }
  if (end < start) end = start;
  uint8_t total = 0;
  if (passes >= 1) {
    scrambled_file_detail::ApplyPasses(buffer, start, end, passes, seeds, mode, total);
    scrambled_file_detail::SettleGenerator(start, end, passes, seeds);
  } else {
    total = DataByteSum(buffer, start, end);
  }
  if (mode < 0) {
    if (sum != nullptr) *sum = total;
    return;
  }
  if (mode == 0 || (sum != nullptr && *sum == total)) return;

  RenameBrokenFile(file_name);
  GetDataServices().report_error(
      FillMessage(MessageCatalog::TextUtf8("ファイル %s が改竄されたか、破損している可能性があります。\n"
                                           "ファイル名を変更しました。"),
                  {file_name}),
      std::string(), std::string());
  GetDataServices().end_process(1);
}

}  // namespace engine
