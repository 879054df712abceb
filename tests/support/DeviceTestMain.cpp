// The main of the device tests: a test that makes a device testbed must run
// under the testbed's preload library, so a test program started without it
// starts itself again under it. Then it runs its tests as gtest_main does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Testbed.h"

int main(int argc, char** argv) {
    if (!UnderTestbedPreload()) {
        const char* old = std::getenv("LD_PRELOAD");
        std::string preload = TESTBED_PRELOAD;
        if (old != nullptr && *old != '\0') preload += std::string(":") + old;
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("device tests: cannot start again under the testbed's preload library");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
