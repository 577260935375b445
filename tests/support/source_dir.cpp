#include "tests/support/source_dir.h"

namespace testsupport {

// The one file whose object depends on where the sources lie, so that every other test object
// stays the same for the compiler cache in any clone.
const char* SourceDir() { return OSTEL_SOURCE_DIR; }

}  // namespace testsupport
