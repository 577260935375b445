#pragma once
// The one way the front end reaches the chosen device back end: an entry of its table is called
// with the caller's arguments and its result returned. In software mode there is no table, and
// the result is 0 with nothing called. Every back end fills its whole table (with a routine
// that does nothing only where doing nothing is that entry's whole work), so an entry found
// empty is a fault of the back end: it is counted and reported as the failure -1, never passed
// off as a success.
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

// Counts one call that found its entry empty; returns -1.
int ReportEmptyBackendEntry();
// How many calls found their entry empty since the process started (or the last reset).
int GetEmptyBackendEntryCount();

template <class Entry, class... Arguments>
int DispatchToBackend(Entry GraphicsBackend::*entry, Arguments... arguments) {
  const GraphicsBackend* table = GetActiveGraphicsBackend();
  if (table == nullptr) return 0;
  if (table->*entry == nullptr) return ReportEmptyBackendEntry();
  return (table->*entry)(arguments...);
}

}  // namespace ZiDiv
