#pragma once
// Byte ranges, 128-bit integer arithmetic, float-to-integer conversions, thin wrappers over
// the C library's mathematical functions, and the 65,536-entry sine table.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

// ---- Byte ranges (a length of 0 does nothing and compares equal) --------------------------

// Compares unsigned bytes from the first: -1 when a's byte at the first difference is the
// greater, 1 when it is the smaller (the reverse of memcmp), 0 when all are equal.
int MemoryCompare(const void* a, const void* b, size_t length);
// Copies bytes; the ranges must not overlap.
void MemoryCopy(void* destination, const void* source, size_t length);
// Copies bytes; overlapping ranges are copied correctly.
void MemoryMove(void* destination, const void* source, size_t length);
// Fills bytes with the low 8 bits of the value.
void MemorySet(void* destination, int value, size_t length);
// Fills `count` 32-bit units with the value.
void MemorySet32(void* destination, uint32_t value, size_t count);

// ---- 128-bit arithmetic: four 32-bit words, least significant first -----------------------

void Multiply128(uint64_t a, uint64_t b, uint32_t product[4]);
// Stores the low 64 bits of dividend / divisor. A divisor of 0 stores 0.
void Divide128(const uint32_t dividend[4], uint64_t divisor, uint64_t* quotient);
// The remainder of *value / divisor; 0 for a divisor of 0.
uint32_t UInt64Remainder(const uint64_t* value, uint32_t divisor);

// ---- Conversions, truncating toward zero -------------------------------------------------
// A value outside the target type's range (or not a number) gives the type's smallest
// value, as the processor's own truncating conversion does.

void ConvertDouble4ToInt4(const double values[4], int32_t out[4]);
void ConvertFloat4ToInt4(const float values[4], int32_t out[4]);
int64_t DoubleToInt64(double value);
// One double to a signed 32-bit integer (2.7 gives 2, -2.7 gives -2; out of range: INT32_MIN).
int32_t TruncateDoubleToInt(double value);

// ---- Mathematical wrappers: single precision widens to double and rounds back -----------

float AcosFloat(float x);
double Atan2Double(double y, double x);
float ExpFloat(float x);
double Log10Double(double x);
float PowFloat(float x, float y);
float SqrtFloat(float x);
double SqrtDouble(double x);
// The sine is computed and stored first, then the cosine.
void SinCosFloat(float angle, float* sine, float* cosine);
void SinCosDouble(double angle, double* sine, double* cosine);

// ---- Sine table ---------------------------------------------------------------------------

inline constexpr int kSineTableSize = 65536;
// Fills the table: entry i is the sine of i * 2pi / 65,536 with pi in single precision.
// Returns 0.
int BuildSineTable();
const float* GetSineTable();
// Sine and cosine of an angle in radians by two table reads when -10 <= angle <= 10 (the
// nearest of the 65,536 steps), else computed with SinCosFloat.
void LookupSinCos(float angle, float* sine, float* cosine);

}  // namespace ZiDiv
