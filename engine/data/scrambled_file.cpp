#include "engine/data/scrambled_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <memory>
#include <optional>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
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

// One pass's keystream is drawn in 32 independent lanes held in vectors of eight: each lane
// yields every 32nd draw, so the lanes advance side by side. Which draw of a round a lane
// yields is chosen so that its key lands in place with vertical vector operations only:
//   step 1: four vectors give the four bytes of each 32-bit word of a 32-byte round;
//   step 2: two vectors give the two even bytes of each word of each 32-byte half;
//   step 5: a round spans 160 bytes, five vectors of words, and no word holds two keys: the
//           lane of each word holds its key, shifted to its byte; eight words hold none.
constexpr int kLanes = 32;
constexpr int kPerVector = 8;
constexpr int kMaxVectors = 5;

using LaneVector = uint32_t __attribute__((vector_size(kPerVector * sizeof(uint32_t))));

struct LaneSlot {
  int vector;
  int element;
  int shift;  // bits the key moves up within its word
};

// The lane that yields draw m (0 to 31) of a round.
template <int kStep>
constexpr LaneSlot SlotOfDraw(int m) {
  if constexpr (kStep == 1) return {m % 4, m / 4, 8 * (m % 4)};
  if constexpr (kStep == 2) return {m / 16 * 2 + m % 2, m % 16 / 2, 16 * (m % 2)};
  const int word = 5 * m / 4;
  return {word / kPerVector, word % kPerVector, 8 * (5 * m % 4)};
}

// The vectors of lanes a step uses; the others stay as they are.
template <int kStep>
constexpr int kVectorsOfStep = kStep == 5 ? 5 : 4;

// For step 5: per lane, how far its state moves down to put its key (the top three bits) at
// the key's byte, and a mask that keeps those three bits, zero for lanes that hold no key.
struct WordPlacement {
  uint32_t shift[kMaxVectors][kPerVector] = {};
  uint32_t mask[kMaxVectors][kPerVector] = {};
};

constexpr WordPlacement PlacementOfStep5() {
  WordPlacement placement;
  for (int c = 0; c < kMaxVectors; ++c) {
    for (int e = 0; e < kPerVector; ++e) placement.shift[c][e] = 28;
  }
  for (int m = 0; m < kLanes; ++m) {
    const LaneSlot slot = SlotOfDraw<5>(m);
    placement.shift[slot.vector][slot.element] = static_cast<uint32_t>(28 - slot.shift);
    placement.mask[slot.vector][slot.element] = 7u << slot.shift;
  }
  return placement;
}

constexpr WordPlacement kStep5Placement = PlacementOfStep5();

using LaneArray = uint32_t[kMaxVectors][kPerVector];

// The hot loops get a second build for processors with AVX2, chosen when the program loads.
// Not under a sanitizer: the load-time selector runs before the sanitizer's run time is set up
// and crashes it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(OSTEL_SANITIZER) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SCRAMBLED_FILE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SCRAMBLED_FILE_VECTOR_CLONES
#endif

// Always inlined into the loops below, so the vector-passing convention of a build without
// AVX never comes into play (the folder builds with -Wno-psabi for that reason).
[[gnu::always_inline]] inline LaneVector LoadVector(const void* bytes) {
  LaneVector v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void StoreVector(void* bytes, LaneVector v) { std::memcpy(bytes, &v, sizeof v); }

// The key of each lane (its top three bits) moved to bit `at` of its word.
template <int kAt>
[[gnu::always_inline]] inline LaneVector KeysAt(LaneVector lanes) {
  return (lanes >> (28 - kAt)) & (7u << kAt);
}

// The lanes of one round, all the vectors a step uses.
struct LaneSet {
  LaneVector v[kMaxVectors];
};

// XORs one round of keys, drawn from the lanes in s, into the round's bytes.
template <int kStep>
[[gnu::always_inline]] inline void XorRound(uint8_t* round, const LaneSet& s) {
  constexpr size_t kBytes = sizeof(LaneVector);
  if constexpr (kStep == 1) {
    StoreVector(round, LoadVector(round) ^ KeysAt<0>(s.v[0]) ^ KeysAt<8>(s.v[1]) ^ KeysAt<16>(s.v[2]) ^
                           KeysAt<24>(s.v[3]));
  } else if constexpr (kStep == 2) {
    StoreVector(round, LoadVector(round) ^ KeysAt<0>(s.v[0]) ^ KeysAt<16>(s.v[1]));
    StoreVector(round + kBytes, LoadVector(round + kBytes) ^ KeysAt<0>(s.v[2]) ^ KeysAt<16>(s.v[3]));
  } else {
#pragma GCC unroll 8
    for (int c = 0; c < kMaxVectors; ++c) {
      const LaneVector placed =
          (s.v[c] >> LoadVector(kStep5Placement.shift[c])) & LoadVector(kStep5Placement.mask[c]);
      StoreVector(round + c * kBytes, LoadVector(round + c * kBytes) ^ placed);
    }
  }
}

template <int kStep>
[[gnu::always_inline]] inline void Advance(LaneSet& s, uint32_t mul, uint32_t add) {
#pragma GCC unroll 8
  for (int c = 0; c < kVectorsOfStep<kStep>; ++c) s.v[c] = s.v[c] * mul + add;
}

// Rounds kept in flight: each set of lanes advances by a multiply that takes about ten cycles
// to finish, so one set alone would leave the processor waiting on it. kDepth sets, each a
// round ahead of the one before and each advancing by kDepth rounds at a time, keep kDepth
// independent multiplies going; the registers (sixteen vectors with AVX2) hold three sets of
// four vectors, or two of five.
template <int kStep>
constexpr int kDepthOfStep = kStep == 5 ? 2 : 3;

// XORs whole rounds of the keystream into the bytes 0, step, 2 * step, ... (step 1, 2 or 5),
// advancing the lanes; the rounds span rounds * 32 * step bytes.
template <int kStep>
SCRAMBLED_FILE_VECTOR_CLONES void XorRounds(LaneArray& lanes, Affine stride, uint8_t* bytes, int32_t rounds) {
  static_assert(std::endian::native == std::endian::little, "keys are placed by byte order");
  constexpr int kVectors = kVectorsOfStep<kStep>;
  constexpr int kDepth = kDepthOfStep<kStep>;
  constexpr ptrdiff_t kRoundBytes = kLanes * kStep;
  // sets[d] holds the lanes of round r + d.
  LaneSet sets[kDepth] = {};
#pragma GCC unroll 8
  for (int c = 0; c < kVectors; ++c) sets[0].v[c] = LoadVector(lanes[c]);
#pragma GCC unroll 4
  for (int d = 1; d < kDepth; ++d) {
    sets[d] = sets[d - 1];
    Advance<kStep>(sets[d], stride.mul, stride.add);
  }
  Affine far = stride;
  for (int d = 1; d < kDepth; ++d) far = Then(far, stride);
  const uint32_t mul = far.mul;
  const uint32_t add = far.add;
  int32_t r = 0;
  for (; rounds - r >= kDepth; r += kDepth) {
    uint8_t* round = bytes + static_cast<ptrdiff_t>(r) * kRoundBytes;
#pragma GCC unroll 4
    for (int d = 0; d < kDepth; ++d) XorRound<kStep>(round + d * kRoundBytes, sets[d]);
#pragma GCC unroll 4
    for (int d = 0; d < kDepth; ++d) Advance<kStep>(sets[d], mul, add);
  }
  // Fewer than kDepth rounds are left: sets[0] onwards draw them, and the set after the last
  // one drawn holds the lanes of the round after the last, where the caller goes on.
  const int left = rounds - r;
  uint8_t* round = bytes + static_cast<ptrdiff_t>(r) * kRoundBytes;
#pragma GCC unroll 4
  for (int d = 0; d < kDepth; ++d) {
    if (d < left) XorRound<kStep>(round + d * kRoundBytes, sets[d]);
    if (d == left) {
#pragma GCC unroll 8
      for (int c = 0; c < kVectors; ++c) StoreVector(lanes[c], sets[d].v[c]);
    }
  }
}

#undef SCRAMBLED_FILE_VECTOR_CLONES

template <int kStep>
class KeyLanes {
 public:
  explicit KeyLanes(uint32_t seed) : stride_(Draws(kLanes)) {
    uint32_t state = seed;
    for (int m = 0; m < kLanes; ++m) {
      state = state * kOneDraw.mul + kOneDraw.add;
      const LaneSlot slot = SlotOfDraw<kStep>(m);
      lanes_[slot.vector][slot.element] = state;
    }
  }

  // XORs the next count keys into bytes[0], bytes[kStep], ... of a block of length bytes. The
  // rounds that fit in the block whole go the fast way; a count that is not a whole number
  // of rounds ends the pass, its last round drawn whole and only partly used.
  void Xor(uint8_t* bytes, int32_t count, int32_t length) {
    int32_t rounds = count / kLanes;
    while (rounds > 0 && rounds * kLanes * kStep > length) --rounds;
    XorRounds<kStep>(lanes_, stride_, bytes, rounds);
    for (int32_t done = rounds * kLanes; done < count; done += kLanes) {
      for (int m = 0; m < kLanes; ++m) {
        const LaneSlot slot = SlotOfDraw<kStep>(m);
        uint32_t& lane = lanes_[slot.vector][slot.element];
        if (done + m < count) bytes[(done + m) * kStep] ^= static_cast<uint8_t>((lane >> 28) & 7u);
        lane = lane * stride_.mul + stride_.add;
      }
    }
  }

 private:
  Affine stride_;
  LaneArray lanes_ = {};
};

// Bytes per block: a multiple of 2 and 5, so that every pass keeps its step across blocks,
// and of 2 * 5 * kLanes, so that every block but the last draws whole rounds of the lanes.
constexpr int32_t kBlock = 16000;

void ApplyPasses(uint8_t* buffer, int32_t start, int32_t end, int passes, const uint8_t seeds[3],
                 int mode, uint8_t& sum) {
  KeyLanes<1> pass1(seeds[0]);
  KeyLanes<2> pass2(passes >= 2 ? seeds[1] : 0);
  KeyLanes<5> pass3(passes >= 3 ? seeds[2] : 0);
  uint32_t total = 0;
  for (int32_t block = start; block < end; block += std::min(kBlock, end - block)) {
    const int32_t length = std::min(kBlock, end - block);
    uint8_t* bytes = buffer + block;
    if (mode < 0) total += DataByteSum(bytes, 0, length);
    pass1.Xor(bytes, length, length);
    if (passes >= 2) pass2.Xor(bytes, (length + 1) / 2, length);
    if (passes >= 3) pass3.Xor(bytes, (length + 4) / 5, length);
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

// The same inside the game folder: both names resolved in it and renamed through the folders
// that hold them, opened without following a link.
bool RenameNoReplaceInGame(const std::string& from, const std::string& to) {
  const std::shared_ptr<const ZiDiv::ConfinedFolder> game = GameFolder();
  const std::optional<std::string> from_checked = game->Resolve(from);
  const std::optional<std::string> to_checked = game->Resolve(to);
  std::string from_name, to_name;
  const int from_folder = from_checked ? game->OpenParent(*from_checked, &from_name) : -1;
  const int to_folder = from_folder >= 0 && to_checked ? game->OpenParent(*to_checked, &to_name) : -1;
  bool renamed = false;
  if (to_folder >= 0) {
    renamed = ::renameat2(from_folder, from_name.c_str(), to_folder, to_name.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
      struct stat info {};
      if (::fstatat(to_folder, to_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else {
        renamed = ::renameat(from_folder, from_name.c_str(), to_folder, to_name.c_str()) == 0;
      }
    }
  } else {
    errno = EACCES;
  }
  const int failure = errno;
  if (from_folder >= 0) ::close(from_folder);
  if (to_folder >= 0) ::close(to_folder);
  errno = failure;
  return renamed;
}

constexpr int kRenameTries = 8;

std::string RenameTrying(const std::string& file_name, const std::string& suffix,
                         bool (*rename)(const std::string&, const std::string&)) {
  std::string target = file_name + suffix;
  for (int attempt = 0; attempt < kRenameTries; ++attempt) {
    if (rename(file_name, target)) return target;
    // Only a name that is taken is worth another try; a file inside an archive, a missing
    // file or a read-only folder cannot be renamed at all.
    if (errno != EEXIST) break;
    target += "x";
  }
  return std::string();
}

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
  uint64_t total = 0;
  int32_t i = start;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the sum of absolute differences with zero adds each half of a
  // vector into a 64-bit lane, which no file can overflow. Four sums run side by side.
  const __m128i zero = _mm_setzero_si128();
  __m128i sums[4] = {zero, zero, zero, zero};
  for (; end - i >= 64; i += 64) {
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i + 16 * k));
      sums[k] = _mm_add_epi64(sums[k], _mm_sad_epu8(bytes, zero));
    }
  }
  for (; end - i >= 16; i += 16) {
    sums[0] = _mm_add_epi64(sums[0], _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i)), zero));
  }
  const __m128i all = _mm_add_epi64(_mm_add_epi64(sums[0], sums[1]), _mm_add_epi64(sums[2], sums[3]));
  total = static_cast<uint64_t>(_mm_cvtsi128_si64(all)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
#else
  // Eight bytes at a time into four 16-bit lanes: a word adds at most 510 to a lane, so the
  // lanes are emptied into the total every 128 words, before one can overflow.
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  while (end - i >= 8) {
    uint64_t lanes = 0;
    const int32_t words = std::min<int32_t>((end - i) / 8, 128);
    for (int32_t w = 0; w < words; ++w, i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, buffer + i, 8);
      lanes += (word & kLow) + ((word >> 8) & kLow);
    }
    for (int lane = 0; lane < 4; ++lane) total += (lanes >> (16 * lane)) & 0xFFFF;
  }
#endif
  for (; i < end; ++i) total += buffer[i];
  return static_cast<uint8_t>(total);
}

std::string RenameBrokenFile(const std::string& file_name) { return RenameWithSuffix(file_name, ".broken"); }

std::string RenameWithSuffix(const std::string& file_name, const std::string& suffix) {
  return scrambled_file_detail::RenameTrying(file_name, suffix, scrambled_file_detail::RenameNoReplace);
}

std::string RenameGameFileWithSuffix(const std::string& file_name, const std::string& suffix) {
  return scrambled_file_detail::RenameTrying(file_name, suffix, scrambled_file_detail::RenameNoReplaceInGame);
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

  // The report says what became of the file: renamed, or (a member of an archive, a read-only
  // folder) left as it was.
  const char* told = RenameBrokenFile(file_name).empty()
                         ? MessageCatalog::TextUtf8("ファイル %s が改竄されたか、破損している可能性があります。\n"
                                                    "ロードを中止します。")
                         : MessageCatalog::TextUtf8("ファイル %s が改竄されたか、破損している可能性があります。\n"
                                                    "ファイル名を変更しました。");
  GetDataServices().ReportError(FillMessage(told, {file_name}), std::string(), std::string());
  GetDataServices().EndProcess(1);
}

}  // namespace engine
