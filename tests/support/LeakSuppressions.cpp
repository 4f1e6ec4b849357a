// Leaks of the system libraries under Qt that no test can free: fontconfig
// keeps its configuration for the life of the process.
#include "support/LeakSuppressions.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace testsupport {
int leakSuppressionsLinked = 0;
}
