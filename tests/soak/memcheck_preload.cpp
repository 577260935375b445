// Loaded into the player only for its runs under valgrind's memcheck (memcheck_load.sh). The
// SIMD library that the image codecs bring in measures its timer's resolution when it is loaded,
// with an instruction that valgrind cannot run on processors that do not report it; memcheck then
// stops the program before its first line. Valgrind calls this wrapper in place of that function
// (it finds the wrapper by its encoded name), and the library takes a resolution of one tick.
// Outside valgrind the wrapper is never called.
#include <cstdint>

#include <valgrind/valgrind.h>

extern "C" __attribute__((visibility("default"))) uint64_t I_WRAP_SONAME_FNNAME_ZU(libhwyZdsoZd1, _ZN3hwy8platform15TimerResolutionEv)() { return 1; }
