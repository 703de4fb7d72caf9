#include "WJsonUtils.h"

#include <cstring>
#include <exception>
#include <memory>

#include "WJsonText.h"
#include "WLibraryInfo.h"

namespace {

constexpr const char *kCfgItemsFunction = "WJsonUtils::jsonToCfgItems";

using orvel::json::Doc;
using orvel::json::Node;

// The member key of an object as text: a string unchanged, a number as the token it came as (an integer in
// decimal), a bool "true"/"false", null or missing "". false for an array or an object, which have no text form.
bool TextOf(const Node &object, const char *key, std::string *out) {
    out->clear();
    return orvel::json::MemberText(object, key, out);
}

void LogParseFailure(int line, const char *message) {
    WLibraryInfo::instance()->writeLog(1, line, kCfgItemsFunction, message);
}

bool JoinItems(const Node &templ, const Node &cfg, WIN_Product::ProductCfgInfo &info) {
    if (!cfg.isObject()) {
        return false;
    }
    std::string provider;
    if (!TextOf(cfg, "provider", &provider)) {
        return false;
    }
    info.provider = provider;
    if (!templ.isObject()) {
        return false;
    }
    std::string templProvider;
    if (!TextOf(templ, "provider", &templProvider) || templProvider != provider) {
        return false;
    }
    std::string providerName;
    if (!TextOf(templ, "providerName", &providerName)) {
        return false;
    }
    info.providerName = providerName;
    const Node *items = templ.doc->find(templ, "itemList");
    if (items == nullptr || !items->isArray()) {
        return false;
    }
    for (const Node &element : *items) {
        if (!element.isObject()) {
            return false;
        }
        WIN_Product::ProductCfgItem item;
        std::string valueType;
        if (!TextOf(element, "key", &item.key) || !TextOf(element, "keyName", &item.keyName) ||
            !TextOf(cfg, item.key.c_str(), &item.value) || !TextOf(element, "valueType", &valueType)) {
            return false;
        }
        if (valueType == "0") {
            const Node *entries = element.doc->find(element, "valueArray");
            if (entries != nullptr && !entries->isNull() && !entries->isArray()) {
                return false;
            }
            if (entries != nullptr && entries->isArray()) {
                std::string value;
                for (const Node &entry : *entries) {
                    if (!entry.isObject() || !TextOf(entry, "value", &value)) {
                        return false;
                    }
                    if (value == item.value) {
                        if (!TextOf(entry, "valueName", &item.valueName)) {
                            return false;
                        }
                        break;
                    }
                }
            }
        }
        info.itemList.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool WJsonUtils::jsonToCfgItems(const std::string &templateJson, WIN_Product::ProductCfgInfo &info) {
    if (info.cfgJson.empty() || templateJson.empty()) {
        return false;
    }
    try {
        // The codec's own reader, with documents kept per thread: a template of a few hundred items then reads without
        // allocating, several times faster than with jsoncpp. The join calls nothing that parses again.
        static thread_local Doc templ;
        static thread_local Doc cfg;
        if (!templ.parse(templateJson)) {
            LogParseFailure(__LINE__, "hwCfg parse failed by template json");
            return false;
        }
        if (!cfg.parse(info.cfgJson)) {
            LogParseFailure(__LINE__, "hwCfg parse failed by cfg json");
            return false;
        }
        return JoinItems(templ.root(), cfg.root(), info);
    } catch (const std::exception &) {
        // Types are checked before every conversion; this only keeps a failed allocation off the SDK's thread.
        return false;
    }
}
