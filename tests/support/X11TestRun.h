#pragma once

#include <QString>

namespace hortel::testing {

// The variable that names the Qt platform of a test run; unset, the tests run on the offscreen platform.
inline constexpr const char* testPlatformVariable = "HORTEL_TEST_PLATFORM";

// Whether this process is a run on Qt's X11 platform that runCurrentTestOnX11 started.
bool isX11TestRun();

// Runs the current test again in a child process on Qt's X11 platform: on the desktop's display when DISPLAY is
// set, else on a private Xvfb that ends with the run. For what the offscreen platform does not have, such as the
// selection buffer. Empty when the test ran there and passed, else what went wrong, with the child's output.
QString runCurrentTestOnX11();

} // namespace hortel::testing
