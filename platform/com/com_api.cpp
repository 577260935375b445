/*
 * Runs component objects inside one program: task memory and length-prefixed strings come from
 * malloc, a registry maps class identifiers to factory functions, and each thread counts its
 * apartment entries. A class has to be registered before CoCreateInstance can find it; creation
 * then hands over to its factory. The counters are atomics and the registry has a mutex, while the
 * apartment is thread-local and needs neither.
 */
#include "platform/com/com_api.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace com {

// Comparing raw bytes works because the fields fill all 16 bytes (4 + 2 + 2 + 8) without padding.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x6f57a001, 0x0c10, 0x4f01, {0x9a, 0x01, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0x00}};

namespace {

std::atomic<int64_t> live_blocks{0};
std::atomic<int> fail_after{-1};

struct ClassEntry {
  CLSID clsid;
  ClassFactory factory;
};
// Function-local statics are built on first use, so a static initialiser elsewhere can register a
// class before this file's globals are set up.
std::mutex& ClassLock() {
  static std::mutex lock;
  return lock;
}
std::vector<ClassEntry>& Classes() {
  static std::vector<ClassEntry> classes;
  return classes;
}

}  // namespace

void* CoTaskMemAlloc(size_t size) {
  int left = fail_after.load();
  while (left >= 0) {
    // Takes one step off the countdown; a failed exchange reloads left and tries again. With 2
    // stored, two allocations move it to 1 and 0, and the third swaps 0 for -1 and returns null,
    // which also disarms it.
    if (fail_after.compare_exchange_weak(left, left - 1)) {
      if (left == 0) return nullptr;
      break;
    }
  }
  // malloc(0) may return null, which a caller would take for lack of memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++live_blocks;
  return block;
}

void CoTaskMemFree(void* block) {
  if (block == nullptr) return;
  --live_blocks;
  std::free(block);
}

int64_t LiveTaskMemoryBlocks() { return live_blocks.load(); }

void FailTaskMemoryAfter(int successes) { fail_after.store(successes < 0 ? -1 : successes); }

namespace {

std::atomic<int64_t> live_strings{0};
// The length in bytes sits in the 4 bytes before the first unit, 8 bytes into the block so that
// the units stay aligned as any allocation's are.
constexpr size_t kStringPrefix = 8;

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t units) {
  const size_t bytes = static_cast<size_t>(units) * 2;
  // Length plus terminator must fit in 32 bits: 0x7FFFFFFE units pass, one more is refused.
  if (bytes > 0xFFFFFFFFu - 2) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kStringPrefix + bytes + 2));
  if (block == nullptr) return nullptr;
  const auto length = static_cast<uint32_t>(bytes);
  std::memset(block, 0, kStringPrefix);
  // For 3 units the 16-byte block holds the length 6 at offset 4, the units from 8 and the
  // terminator at 14.
  std::memcpy(block + kStringPrefix - 4, &length, 4);
  auto* out = reinterpret_cast<char16_t*>(block + kStringPrefix);
  if (text != nullptr) {
    std::memcpy(out, text, bytes);
  } else {
    std::memset(out, 0, bytes);
  }
  out[units] = 0;
  ++live_strings;
  return out;
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  --live_strings;
  std::free(reinterpret_cast<uint8_t*>(text) - kStringPrefix);
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - 4, 4);
  return bytes / 2;
}

int64_t LiveSysStrings() { return live_strings.load(); }

void RegisterComClass(const CLSID& clsid, ClassFactory factory) {
  std::lock_guard<std::mutex> guard(ClassLock());
  for (ClassEntry& entry : Classes()) {
    if (entry.clsid == clsid) {
      entry.factory = factory;
      return;
    }
  }
  Classes().push_back({clsid, factory});
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t /*context*/, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ClassFactory factory = nullptr;
  {
    // The lock ends before the factory runs, so a factory may itself create or register classes;
    // the mutex is not recursive.
    std::lock_guard<std::mutex> guard(ClassLock());
    for (const ClassEntry& entry : Classes()) {
      if (entry.clsid == clsid) factory = entry.factory;
    }
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  return factory(outer, iid, out);
}

namespace {

struct Apartment {
  int kind = -1;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED; -1 outside any
  int count = 0;
};
thread_local Apartment apartment;

}  // namespace

HRESULT CoInitializeEx(void* reserved, uint32_t model) {
  if (reserved != nullptr) return E_INVALIDARG;
  const int kind = (model & COINIT_APARTMENTTHREADED) != 0 ? static_cast<int>(COINIT_APARTMENTTHREADED)
                                                            : static_cast<int>(COINIT_MULTITHREADED);
  if (apartment.count > 0) {
    if (apartment.kind != kind) return RPC_E_CHANGED_MODE;
    ++apartment.count;
    return S_FALSE;
  }
  apartment.kind = kind;
  apartment.count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (apartment.count == 0) return;
  if (--apartment.count == 0) apartment.kind = -1;
}

int ComApartmentOfThread() { return apartment.kind; }
int ComInitCountOfThread() { return apartment.count; }

void CoFreeUnusedLibraries() {}

}  // namespace com
}  // namespace platform
