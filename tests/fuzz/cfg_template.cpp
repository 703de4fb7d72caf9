// The configuration-item template over arbitrary platform texts: the input is cut into a template and a configuration.
// The join must never throw, and gives the same record when run twice.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WJsonUtils.h"
#include "WLibraryInfo.h"
#include "fuzz_util.h"

namespace {

const bool g_silentLibraryLog =
    (WLibraryInfo::instance()->setLogMonitor([](int, const std::string &) {}), true);

bool Join(const std::string &templ, const std::string &cfg, WIN_Product::ProductCfgInfo *info) {
    info->cfgJson = cfg;
    return WJsonUtils::jsonToCfgItems(templ, *info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t lens[2] = {};
    fuzzutil::Split(data, size, 1, lens);
    std::string templ(reinterpret_cast<const char *>(data), lens[0]);
    std::string cfg(reinterpret_cast<const char *>(data) + lens[0], lens[1]);
    WIN_Product::ProductCfgInfo a, b;
    bool first = Join(templ, cfg, &a);
    bool second = Join(templ, cfg, &b);
    FUZZ_CHECK(first == second && a.provider == b.provider && a.providerName == b.providerName &&
                   a.itemList.size() == b.itemList.size(),
               "two joins of one input differ");
    FUZZ_CHECK(!first || templ.find("itemList") != std::string::npos, "items built without an item list");
    return 0;
}
