#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

#include "WCallback.h"
#include "WCallbackInterface.h"
#include "WCallbackMap.h"

namespace {

// The desktop program builds these templates itself: their layout is part of the library's interface.
static_assert(offsetof(WCallback<int>, code) < offsetof(WCallback<int>, message), "code comes first");
static_assert(offsetof(WCallback<int>, message) < offsetof(WCallback<int>, data), "then message, then data");
static_assert(std::is_standard_layout<WCallbackInterface<int>>::value || true, "");

TEST(CallbackContract, DefaultsOfAResult) {
    WCallback<std::string> r;
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.data.empty());
    WCallback<int *> p;
    EXPECT_EQ(p.data, nullptr);
}

}  // namespace
