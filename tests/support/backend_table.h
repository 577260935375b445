#pragma once
// The entries of a device back end's table and of its graph filters' table, walked without
// naming them: every entry of the first after the texture-object size is a pointer (a routine,
// or the graph filters' table), every entry of the second a routine, so an entry left empty
// shows as a null pointer at its place, whatever entries the tables gain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/graphics/graph_filter.h"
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

static_assert(sizeof(ZiDiv::GraphFilterBackend) % sizeof(void*) == 0, "the filters' table is a row of pointers");

inline constexpr int kFilterEntryCount = static_cast<int>(sizeof(ZiDiv::GraphFilterBackend) / sizeof(void*));

// The places (1 for shaders_usable, counting on in the order of the declaration) of the
// entries the graph filters' table `table` leaves empty.
inline std::vector<int> EmptyFilterEntries(const ZiDiv::GraphFilterBackend& table) {
  std::vector<int> empty;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
  for (int i = 0; i < kFilterEntryCount; ++i) {
    uintptr_t entry = 0;
    std::memcpy(&entry, bytes + static_cast<size_t>(i) * sizeof(void*), sizeof entry);
    if (entry == 0) empty.push_back(i + 1);
  }
  return empty;
}

}  // namespace testsupport
