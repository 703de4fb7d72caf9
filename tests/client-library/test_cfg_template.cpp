// Joining a product configuration with its configuration-item template.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "WJsonUtils.h"
#include "WLibraryInfo.h"

namespace {

// A comparable copy of one joined item. The tests compare whole vectors of these, so they need no
// equality or printing from the library's own item type.
struct Item {
    std::string key, keyName, value, valueName;
    bool operator==(const Item &o) const {
        return key == o.key && keyName == o.keyName && value == o.value && valueName == o.valueName;
    }
};

// GoogleTest finds this operator through the namespace of Item, so it must stay beside the type.
// Otherwise a failed comparison prints raw bytes instead of the four texts.
std::ostream &operator<<(std::ostream &os, const Item &i) {
    return os << "{" << i.key << "," << i.keyName << "," << i.value << "," << i.valueName << "}";
}

// Order and duplicates are kept, so comparing the result also checks that the items follow the
// template's order.
std::vector<Item> Items(const WIN_Product::ProductCfgInfo &info) {
    std::vector<Item> out;
    for (const auto &i : info.itemList) {
        out.push_back({i.key, i.keyName, i.value, i.valueName});
    }
    return out;
}

// A template of one coded item over the configuration key "k".
std::string Coded(const std::string &valueType, const std::string &entries) {
    // Both arguments are pasted in as raw JSON. valueType must bring its own trailing comma, as in
    // "valueType":"0", and an empty string leaves the member out. entries need not be an array,
    // which lets a case put an object or a malformed text in its place.
    return R"({"provider":"P","providerName":"Prov","itemList":[{"key":"k","keyName":"K",)" + valueType +
           R"("valueArray":)" + entries + "}]}";
}

TEST(CfgTemplate, JoinsConfigurationAndTemplate) {
    // provider, providerName and items are checked for failing cases too, because a failed join
    // keeps what it had filled before it stopped.
    struct Case {
        const char *name;
        std::string templ;
        std::string cfg;
        bool ok;
        std::string provider;
        std::string providerName;
        std::vector<Item> items;
    };
    // The last entry has no value, so it is the one that names an absent configuration key. The
    // third holds the text "true" and is matched by the JSON boolean.
    const std::string entries = R"([{"value":"1","valueName":"one"},{"value":"5","valueName":"five"},)"
                                R"({"value":"true","valueName":"yes"},{"valueName":"none"}])";
    // Value names are looked up only for value type 0, given as text or number; "00" doesn't
    // count, so the type is compared as text. Values are compared as text as well: the number 5
    // becomes "5" and finds "five", while "9" finds nothing and keeps an empty name. The failing
    // cases pin the order of work: on a provider mismatch provider is already "P" from the
    // configuration but providerName is still empty, and an item that fails leaves the earlier
    // ones in the list.
    const std::vector<Case> cases = {
        {"empty item list", R"({"provider":"P","providerName":"Prov","itemList":[]})", R"({"provider":"P"})", true,
         "P", "Prov", {}},
        {"coded value found", Coded(R"("valueType":"0",)", entries), R"({"provider":"P","k":"1"})", true, "P",
         "Prov", {{"k", "K", "1", "one"}}},
        {"coded value without a match", Coded(R"("valueType":"0",)", entries), R"({"provider":"P","k":"9"})", true,
         "P", "Prov", {{"k", "K", "9", ""}}},
        {"missing key matches the entry without a value", Coded(R"("valueType":"0",)", entries),
         R"({"provider":"P"})", true, "P", "Prov", {{"k", "K", "", "none"}}},
        {"value type 1 names nothing", Coded(R"("valueType":"1",)", entries), R"({"provider":"P","k":"1"})", true,
         "P", "Prov", {{"k", "K", "1", ""}}},
        {"value type 00 names nothing", Coded(R"("valueType":"00",)", entries), R"({"provider":"P","k":"1"})",
         true, "P", "Prov", {{"k", "K", "1", ""}}},
        {"no value type names nothing", Coded("", entries), R"({"provider":"P","k":"1"})", true, "P", "Prov",
         {{"k", "K", "1", ""}}},
        {"value type as the number 0", Coded(R"("valueType":0,)", entries), R"({"provider":"P","k":"1"})", true,
         "P", "Prov", {{"k", "K", "1", "one"}}},
        {"number 5 matches \"5\"", Coded(R"("valueType":"0",)", entries), R"({"provider":"P","k":5})", true, "P",
         "Prov", {{"k", "K", "5", "five"}}},
        {"true matches \"true\"", Coded(R"("valueType":"0",)", entries), R"({"provider":"P","k":true})", true, "P",
         "Prov", {{"k", "K", "true", "yes"}}},
        {"no provider on either side", R"({"providerName":"N","itemList":[{"key":"a","keyName":"A"}]})",
         R"({"a":"x"})", true, "", "N", {{"a", "A", "x", ""}}},
        {"a key listed twice", R"({"provider":"P","itemList":[{"key":"a","keyName":"A1"},{"key":"a","keyName":"A2"}]})",
         R"({"provider":"P","a":"x","b":"not shown"})", true, "P", "", {{"a", "A1", "x", ""}, {"a", "A2", "x", ""}}},
        {"provider mismatch", R"({"provider":"Q","providerName":"Other","itemList":[{"key":"a"}]})",
         R"({"provider":"P","a":"x"})", false, "P", "", {}},
        {"item list not an array", R"({"provider":"P","providerName":"Prov","itemList":{"key":"a"}})",
         R"({"provider":"P"})", false, "P", "Prov", {}},
        {"item list missing", R"({"provider":"P","providerName":"Prov"})", R"({"provider":"P"})", false, "P", "Prov",
         {}},
        // Values of the wrong JSON type end the join with what was filled, never with an exception.
        {"array as a configuration value",
         R"({"provider":"P","itemList":[{"key":"a","keyName":"A"},{"key":"b","keyName":"B"}]})",
         R"({"provider":"P","a":"x","b":[1,2]})", false, "P", "", {{"a", "A", "x", ""}}},
        {"object as a configuration value", R"({"provider":"P","itemList":[{"key":"b","keyName":"B"}]})",
         R"({"provider":"P","b":{"c":1}})", false, "P", "", {}},
        {"object as a provider", R"({"provider":"P","itemList":[]})", R"({"provider":{"p":1}})", false, "", "", {}},
        {"template is an array", R"([{"provider":"P"}])", R"({"provider":"P"})", false, "P", "", {}},
        {"configuration is an array", R"({"provider":"P","itemList":[]})", R"(["P"])", false, "", "", {}},
        {"an item that is no object", R"({"provider":"P","itemList":[{"key":"a","keyName":"A"},"b"]})",
         R"({"provider":"P","a":"x"})", false, "P", "", {{"a", "A", "x", ""}}},
        {"a value entry that is no object", Coded(R"("valueType":"0",)", R"(["1"])"), R"({"provider":"P","k":"1"})",
         false, "P", "Prov", {}},
        {"value array that is an object", Coded(R"("valueType":"0",)", R"({"value":"1"})"),
         R"({"provider":"P","k":"1"})", false, "P", "Prov", {}},
        {"array as a key", R"({"provider":"P","itemList":[{"key":["a"],"keyName":"A"}]})", R"({"provider":"P"})",
         false, "P", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WIN_Product::ProductCfgInfo info;
        // The same object carries the input text in and the joined fields out, so the text has to
        // be set before the call.
        info.cfgJson = c.cfg;
        // Starts as false, so an exception in a case that should succeed also fails the comparison
        // of the result.
        bool ok = false;
        EXPECT_NO_THROW(ok = WJsonUtils::jsonToCfgItems(c.templ, info));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(info.provider, c.provider);
        EXPECT_EQ(info.providerName, c.providerName);
        EXPECT_EQ(Items(info), c.items);
        EXPECT_EQ(info.cfgJson, c.cfg) << "the configuration text stays";
    }
}

// Collects the library's log lines while it lives. The monitor belongs to the one WLibraryInfo
// instance and the destructor clears it outright, so two captures must not overlap: the end of one
// would silence the other.
class LogCapture {
public:
    LogCapture() {
        WLibraryInfo::instance()->setLogMonitor([this](int level, const std::string &line) {
            // The lock allows for lines logged from another thread while the test reads them.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({level, line});
        });
    }
    // The monitor holds a pointer to this object. The destructor body runs before the members are
    // destroyed, so it is taken away while the mutex and the list still exist.
    ~LogCapture() { WLibraryInfo::instance()->setLogMonitor(nullptr); }
    std::vector<std::pair<int, std::string>> lines() {
        // The copy is made before the lock is released, so the caller can walk it while more lines
        // arrive.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

TEST(CfgTemplate, UnparsableTextsAndEmptyInputs) {
    struct Case {
        const char *name;
        std::string templ;
        std::string cfg;
        const char *logged;  // null: nothing logged
    };
    // Five thousand opening brackets with none closed. The text can't parse at any depth limit,
    // and the case requires a logged failure, not an exception or an exhausted stack.
    const std::string nested(5000, '[');
    const std::vector<Case> cases = {
        {"template does not parse", R"({"provider":"P", "itemList": [)", R"({"provider":"P"})",
         "hwCfg parse failed by template json"},
        {"configuration does not parse", R"({"provider":"P","itemList":[]})", R"({"provider":)",
         "hwCfg parse failed by cfg json"},
        {"template nested past the reader's depth", nested, R"({"provider":"P"})",
         "hwCfg parse failed by template json"},
        {"configuration nested past the reader's depth", R"({"itemList":[]})", "{\"a\":" + nested,
         "hwCfg parse failed by cfg json"},
        {"empty template", "", R"({"provider":"P"})", nullptr},
        {"empty configuration", R"({"provider":"P","itemList":[]})", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, set up before the call, so the line count below belongs
        // to this case alone.
        LogCapture log;
        WIN_Product::ProductCfgInfo info;
        info.cfgJson = c.cfg;
        // Starts as true, the opposite of the expected result, so the check proves that the call
        // really returned false.
        bool ok = true;
        EXPECT_NO_THROW(ok = WJsonUtils::jsonToCfgItems(c.templ, info));
        EXPECT_FALSE(ok);
        // Text that doesn't parse leaves every field empty, even when the other text is good. This
        // differs from a template that parses but has the wrong shape, where provider is already
        // filled.
        EXPECT_TRUE(info.provider.empty() && info.providerName.empty() && info.itemList.empty());
        auto lines = log.lines();
        // An empty input fails silently. The continue is needed because the checks below index the
        // first line.
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // An assertion that stops the test, since lines[0] would be out of range on an empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, 1);
        EXPECT_NE(lines[0].second.find("[info]"), std::string::npos) << lines[0].second;
        // Only fragments are compared. The space after the function name shows that more follows
        // inside the brackets, and that part is left open.
        EXPECT_NE(lines[0].second.find("[WJsonUtils::jsonToCfgItems "), std::string::npos) << lines[0].second;
        EXPECT_NE(lines[0].second.find(c.logged), std::string::npos) << lines[0].second;
    }
    // A truncated template of every length parses or fails cleanly.
    const std::string full = Coded(R"("valueType":"0",)", R"([{"value":"1","valueName":"one"}])");
    // Runs from one character to one short of the full text; the empty template has its own case
    // above. Each cut leaves the outer object unclosed, at places such as inside a string, after a
    // colon or between items, and only the absence of an exception is checked.
    for (size_t n = 1; n < full.size(); ++n) {
        WIN_Product::ProductCfgInfo info;
        info.cfgJson = R"({"provider":"P","k":"1"})";
        LogCapture log;
        EXPECT_NO_THROW(WJsonUtils::jsonToCfgItems(full.substr(0, n), info));
    }
}

}  // namespace
