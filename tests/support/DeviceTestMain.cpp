// The main of the device tests: a test that makes a device testbed must run
// under the testbed's preload library, so a test program started without it
// starts itself again under it. Then it runs its tests as gtest_main does.
#include <gtest/gtest.h>

#include "support/Testbed.h"

int main(int argc, char** argv) {
    if (!RunUnderTestbedPreload(argv)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
