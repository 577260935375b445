/*
 * Supplies byte-block operations, wide integer arithmetic, saturation-free float-to-integer
 * conversion and math functions as plain calls. Most work only on their arguments; the exception
 * is the sine table, which BuildSineTable fills and LookupSinCos reads without a lock or a check.
 * The table must therefore be built before the first lookup, since until then it holds zeros.
 */
#include "media/core/memory_arith.h"

#include <cmath>
#include <cstring>

namespace ZiDiv::memory_arith_detail {

float g_sine_table[kSineTableSize];

// Truncation toward zero of a value that may lie outside the target's range: such values and
// NaN give the smallest value of the type, as the truncating conversion instructions do.
template <typename Int, typename Real>
Int Truncate(Real value, Real low, Real high_exclusive, Int smallest) {
  // Written as a negated test so that NaN, which fails both comparisons, also takes this exit.
  // Both bounds are exclusive.
  if (!(value > low && value < high_exclusive)) return smallest;
  return Int(value);
}

}  // namespace ZiDiv::memory_arith_detail

namespace ZiDiv {

using namespace memory_arith_detail;

// The first differing byte decides, compared unsigned. The sign is the reverse of memcmp's: 2
// against 1 gives -1.
int MemoryCompare(const void* a, const void* b, size_t length) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < length; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? -1 : 1;
  return 0;
}

void MemoryCopy(void* destination, const void* source, size_t length) {
  // With a length of 0 the pointers may be null, which memcpy itself does not permit. The blocks
  // must not overlap; MemoryMove handles that case.
  if (length != 0) std::memcpy(destination, source, length);
}

void MemoryMove(void* destination, const void* source, size_t length) {
  if (length != 0) std::memmove(destination, source, length);
}

void MemorySet(void* destination, int value, size_t length) {
  if (length != 0) std::memset(destination, value & 0xFF, length);
}

// The count is in 32-bit words, not bytes. Copying through memcpy lets the destination be
// unaligned.
void MemorySet32(void* destination, uint32_t value, size_t count) {
  uint8_t* p = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i) std::memcpy(p + i * 4, &value, 4);
}

// Word 0 is the least significant: 2^32 times 2^32 gives {0, 0, 1, 0}.
void Multiply128(uint64_t a, uint64_t b, uint32_t product[4]) {
  const unsigned __int128 full = static_cast<unsigned __int128>(a) * b;
  for (int i = 0; i < 4; ++i) product[i] = uint32_t(full >> (32 * i));
}

void Divide128(const uint32_t dividend[4], uint64_t divisor, uint64_t* quotient) {
  if (divisor == 0) {
    *quotient = 0;
    return;
  }
  unsigned __int128 value = 0;
  // Starts at the most significant word, matching Multiply128's order.
  for (int i = 3; i >= 0; --i) value = value << 32 | dividend[i];
  *quotient = uint64_t(value / divisor);  // bits 64 and above are dropped
}

uint32_t UInt64Remainder(const uint64_t* value, uint32_t divisor) {
  if (divisor == 0) return 0;
  return uint32_t(*value % divisor);
}

int32_t TruncateDoubleToInt(double value) {
  // The low bound lies one below INT32_MIN, so -2147483648.5 still truncates to -2147483648.
  return Truncate<int32_t, double>(value, -2147483649.0, 2147483648.0, INT32_MIN);
}

void ConvertDouble4ToInt4(const double values[4], int32_t out[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = TruncateDoubleToInt(values[i]);
}

void ConvertFloat4ToInt4(const float values[4], int32_t out[4]) {
  // -2147483904 is the next float below -2^31, so -2^31 itself passes the exclusive bound.
  for (int i = 0; i < 4; ++i)
    out[i] = Truncate<int32_t, float>(values[i], -2147483904.0f, 2147483648.0f, INT32_MIN);
}

int64_t DoubleToInt64(double value) {
  return Truncate<int64_t, double>(value, -9223372036854777856.0, 9223372036854775808.0,
                                   INT64_MIN);
}

float AcosFloat(float x) { return float(std::acos(double(x))); }
double Atan2Double(double y, double x) { return std::atan2(y, x); }
float ExpFloat(float x) { return float(std::exp(double(x))); }
double Log10Double(double x) { return std::log10(x); }
float PowFloat(float x, float y) { return float(std::pow(double(x), double(y))); }
float SqrtFloat(float x) { return float(std::sqrt(double(x))); }
double SqrtDouble(double x) { return std::sqrt(x); }

void SinCosFloat(float angle, float* sine, float* cosine) {
  *sine = float(std::sin(double(angle)));
  *cosine = float(std::cos(double(angle)));
}

void SinCosDouble(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

int BuildSineTable() {
  for (int i = 0; i < kSineTableSize; ++i) {
    float angle = float(i) * 3.1415927f;
    angle = angle * 2.0f;
    angle = angle * (1.0f / 65536.0f);
    // Entry i is the sine of i/65536 of a turn; entry 16384 is a quarter turn.
    g_sine_table[i] = float(std::sin(double(angle)));
  }
  return 0;
}

const float* GetSineTable() { return g_sine_table; }

void LookupSinCos(float angle, float* sine, float* cosine) {
  // NaN fails this test too and goes to the direct computation.
  if (!(angle >= -10.0f && angle <= 10.0f)) {
    SinCosFloat(angle, sine, cosine);
    return;
  }
  // Adding 1.5 * 2^23 rounds the step count to the nearest integer in the low bits of the
  // sum's mantissa.
  const float rounded = angle * 10430.378f + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &rounded, 4);
  // Masking wraps whole turns, negative ones included: step -1 becomes index 65535. Cosine reads a
  // quarter turn ahead.
  const uint32_t index = bits & 0xFFFF;
  *sine = g_sine_table[index];
  *cosine = g_sine_table[(index + 16384) & 0xFFFF];
}

}  // namespace ZiDiv
