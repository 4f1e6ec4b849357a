// The leak checker's suppressions live in the support library; a program
// that names leakSuppressionsLinked links them in.
#pragma once

namespace testsupport {
extern int leakSuppressionsLinked;
}
