#pragma once
// Creation of the system's component objects that the media layer asks for by class: the filter
// graph and the null renderer of the graph-based decoding. No such class is registered on Linux,
// so creation always fails and the callers take their failure path, as on a machine where the
// classes are missing.
namespace platform {

enum class SystemComClass { kNullRenderer, kFilterGraph };

// Prepares the calling thread for component objects. Always succeeds here (there is nothing to
// prepare); a creation that follows still fails.
int InitializeComThread();

// The new object, or null when the class cannot be created (always, here).
void* CreateSystemComObject(SystemComClass which);
// Releases an object CreateSystemComObject made; null is accepted and does nothing.
void ReleaseSystemComObject(void* object);

}  // namespace platform
