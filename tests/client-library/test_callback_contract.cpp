/*
 * Fixes what callers may rely on in WCallback and WCallbackInterface. The static_asserts stop the
 * build if the field order changes, and the tests cover construction, copying, moving and default
 * values. A table of factories builds the same interface in different ways, and one loop checks
 * time-out, owner and function on each result. A further test hands a moved-from interface to a
 * real WCallbackMap to show that it is refused.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "WCallbackCenter.h"
#include "WCallbackInterface.h"
#include "nimbal_double.h"

namespace {

// The desktop program builds both templates itself: their field order is part of the library's interface.
static_assert(offsetof(WCallback<int>, code) < offsetof(WCallback<int>, message) &&
                  offsetof(WCallback<int>, message) < offsetof(WCallback<int>, data),
              "WCallback: code, message, data");
// std::function makes the interface non-standard-layout; g++ still gives member offsets, which is what is fixed here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(WCallbackInterface<int>, timeout) < offsetof(WCallbackInterface<int>, owner) &&
                  offsetof(WCallbackInterface<int>, owner) < offsetof(WCallbackInterface<int>, function),
              "WCallbackInterface: timeout, owner, function");
#pragma GCC diagnostic pop
// A member whose size depends on the result type would break this equality.
static_assert(sizeof(WCallbackInterface<int>) == sizeof(WCallbackInterface<WSeverStateCallback>),
              "one layout for every result type");

using Iface = WCallbackInterface<int>;

// make receives the owner and function and may ignore them; the remaining fields say what must
// survive in the interface it returns. A timeout of -1 is what an interface holds when none was
// given.
struct Case {
    const char *name;
    std::function<Iface(WCallbackObject *, Iface::Function)> make;
    int timeout;
    bool hasOwner;
    bool hasFunction;
};

TEST(CallbackContract, ConstructorsCopiesAndMoves) {
    const Case cases[] = {
        {"none", [](WCallbackObject *, Iface::Function) { return Iface(); }, -1, false, false},
        {"function", [](WCallbackObject *, Iface::Function f) { return Iface(f); }, -1, false, true},
        {"owner, function", [](WCallbackObject *o, Iface::Function f) { return Iface(o, f); }, -1, true, true},
        {"timeout, owner, function", [](WCallbackObject *o, Iface::Function f) { return Iface(250, o, f); }, 250,
         true, true},
        {"copy", [](WCallbackObject *o, Iface::Function f) {
             Iface src(250, o, f);
             Iface copy(src);
             EXPECT_TRUE(src.function) << "a copy leaves its source whole";
             return copy;
         }, 250, true, true},
        {"copy assignment", [](WCallbackObject *o, Iface::Function f) {
             Iface src(250, o, f), dst;
             dst = src;
             return dst;
         }, 250, true, true},
        {"move", [](WCallbackObject *o, Iface::Function f) {
             Iface src(250, o, f);
             Iface dst(std::move(src));
             // The standard leaves a moved-from std::function unspecified, so the empty function
             // is a promise of the interface itself. The plain timeout keeps its 250.
             EXPECT_FALSE(src.function) << "a moved-from interface has no function";
             EXPECT_EQ(src.timeout, 250);
             return dst;
         }, 250, true, true},
        {"move assignment", [](WCallbackObject *o, Iface::Function f) {
             Iface src(250, o, f), dst;
             dst = std::move(src);
             EXPECT_FALSE(src.function);
             return dst;
         }, 250, true, true},
        {"self-assignment", [](WCallbackObject *o, Iface::Function f) {
             Iface self(250, o, f);
             // Through the alias, source and target are one object. A move assignment that emptied
             // its source without checking for this would lose the function.
             Iface &alias = self;
             self = alias;
             self = std::move(alias);
             return self;
         }, 250, true, true},
    };
    WCallbackObject owner;
    for (const Case &c : cases) {
        int called = 0;
        Iface got = c.make(&owner, [&called](WCallback<int> r) { called = r.code; });
        EXPECT_EQ(got.timeout, c.timeout) << c.name;
        EXPECT_EQ(got.owner, c.hasOwner ? &owner : nullptr) << c.name;
        ASSERT_EQ(static_cast<bool>(got.function), c.hasFunction) << c.name;
        if (c.hasFunction) {
            // Calling it with code 7 proves the function is the original: a different or empty one
            // would leave called at 0 or throw.
            got.function(WCallback<int>{7, "", 0});
            EXPECT_EQ(called, 7) << c.name << ": the function is the one handed in";
        }
    }
}

TEST(CallbackContract, AMovedFromInterfaceRegistersNothing) {
    WCallbackMap<int> map;
    Iface src(1000, nullptr, [](WCallback<int>) {});
    Iface dst(std::move(src));
    // src still carries its time-out of 1000, so a map that looked at the time-out first would arm
    // a timer for an entry that does not exist.
    EXPECT_FALSE(map.addCallback(5, src));
    EXPECT_FALSE(map.contains(5));
    EXPECT_FALSE(map.timeouts().armed(5));
}

TEST(CallbackContract, ResultDefaults) {
    WCallback<std::string> text;
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.message.empty());
    EXPECT_TRUE(text.data.empty());
    // Pointer, bool and int data must be initialised explicitly by the template, since a plain
    // member of such a type would hold an indeterminate value.
    EXPECT_EQ(WCallback<stru_QUIL_LIST *>().data, nullptr);
    EXPECT_FALSE(WCallback<bool>().data);
    EXPECT_EQ(WCallback<int>().data, 0);
}

}  // namespace
