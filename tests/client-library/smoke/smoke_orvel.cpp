// Loads liborvel.so as the desktop program does: linked against it alone, with the real libnimbal.so beneath.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "WCallbackObject.h"

namespace {

TEST(SmokeOrvel, LoadsWithEveryNimbalSymbolResolvedAndMakesItsCentre) {
    const char *build = std::getenv("ORV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::string path = std::string(build) + "/lib/liborvel.so";
    void *handle = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    {
        // The first owner made and destroyed creates the centre, which installs the SDK handlers.
        WCallbackObject owner;
        owner.removeCallback();
    }
    EXPECT_EQ(dlclose(handle), 0);
}

}  // namespace
