// Entry of the view tests: starts wx on the X display of the run (xvfb-run) so that the GL
// tests can open windows; the pure tests run even when no display is available.
#include <gtest/gtest.h>

#include "tests/view/gl_harness.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    startTestGui(argc, argv);
    int result = RUN_ALL_TESTS();
    stopTestGui();
    return result;
}
