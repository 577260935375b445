#pragma once
// The entries of a device back end's table, walked without naming them: every entry after the
// texture-object size is a pointer (a routine, or the graph filters' table), so an entry left
// empty shows as a null pointer at its place, whatever entries the table gains.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/graphics/graphics_state.h"

namespace testsupport {

static_assert(offsetof(ZiDiv::GraphicsBackend, try_start_device) == sizeof(void*),
              "the texture-object size leads the table alone");
static_assert(sizeof(ZiDiv::GraphicsBackend) % sizeof(void*) == 0, "the table is a row of pointers after the size");

inline constexpr int kBackendEntryCount = static_cast<int>(sizeof(ZiDiv::GraphicsBackend) / sizeof(void*)) - 1;

// The places (1 for try_start_device, counting on in the order of the declaration) of the
// entries `table` leaves empty.
inline std::vector<int> EmptyBackendEntries(const ZiDiv::GraphicsBackend& table) {
  std::vector<int> empty;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
  for (int i = 1; i <= kBackendEntryCount; ++i) {
    uintptr_t entry = 0;
    std::memcpy(&entry, bytes + static_cast<size_t>(i) * sizeof(void*), sizeof entry);
    if (entry == 0) empty.push_back(i);
  }
  return empty;
}

}  // namespace testsupport
