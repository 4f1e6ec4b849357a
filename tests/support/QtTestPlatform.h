// The Qt application with our platform on it (our loop inside Qt's, the
// desktop's services), created on first use and kept for the whole run: one
// per test program, shared by the suites that drive real windows.
#pragma once

#include "platform/qt/QtPlatform.h"
#include "support/QtTestApplication.h"

namespace testsupport {

inline platform::qt::QtPlatform& QtTestPlatform() {
    QtTestApplication();
    static platform::qt::QtPlatform platform;
    return platform;
}

}  // namespace testsupport
