#include "WJsonUtils.h"

#include <cstring>
#include <exception>
#include <memory>

#include <json/json.h>

#include "WJsonText.h"
#include "WLibraryInfo.h"

namespace {

constexpr const char *kCfgItemsFunction = "WJsonUtils::jsonToCfgItems";

using orvel::json::Parse;

// A member read as text: a string unchanged, a number in jsoncpp's own form, a bool "true"/"false", null or missing
// "". false for an array or an object, which have no text form.
bool Text(const Json::Value &value, std::string *out) {
    if (value.isArray() || value.isObject()) {
        return false;
    }
    *out = value.isNull() ? std::string() : value.asString();
    return true;
}

// The member key of an object, or null when it has none (object must be an object).
const Json::Value *Member(const Json::Value &object, const char *key) {
    const size_t length = strlen(key);
    return object.find(key, key + length);
}

// The member key of an object as text; a missing member is "".
bool MemberText(const Json::Value &object, const char *key, std::string *out) {
    const Json::Value *member = Member(object, key);
    if (member == nullptr) {
        out->clear();
        return true;
    }
    return Text(*member, out);
}

void LogParseFailure(int line, const char *message) {
    WLibraryInfo::instance()->writeLog(1, line, kCfgItemsFunction, message);
}

bool JoinItems(const Json::Value &templ, const Json::Value &cfg, WIN_Product::ProductCfgInfo &info) {
    if (!cfg.isObject()) {
        return false;
    }
    std::string provider;
    if (!MemberText(cfg, "provider", &provider)) {
        return false;
    }
    info.provider = provider;
    if (!templ.isObject()) {
        return false;
    }
    std::string templProvider;
    if (!MemberText(templ, "provider", &templProvider) || templProvider != provider) {
        return false;
    }
    std::string providerName;
    if (!MemberText(templ, "providerName", &providerName)) {
        return false;
    }
    info.providerName = providerName;
    const Json::Value *items = Member(templ, "itemList");
    if (items == nullptr || !items->isArray()) {
        return false;
    }
    for (const Json::Value &element : *items) {
        if (!element.isObject()) {
            return false;
        }
        WIN_Product::ProductCfgItem item;
        std::string valueType;
        if (!MemberText(element, "key", &item.key) || !MemberText(element, "keyName", &item.keyName) ||
            !MemberText(cfg, item.key.c_str(), &item.value) || !MemberText(element, "valueType", &valueType)) {
            return false;
        }
        if (valueType == "0") {
            const Json::Value *entries = Member(element, "valueArray");
            if (entries != nullptr && !entries->isNull() && !entries->isArray()) {
                return false;
            }
            if (entries != nullptr && entries->isArray()) {
                for (const Json::Value &entry : *entries) {
                    if (!entry.isObject()) {
                        return false;
                    }
                    std::string value;
                    if (!MemberText(entry, "value", &value)) {
                        return false;
                    }
                    if (value == item.value) {
                        if (!MemberText(entry, "valueName", &item.valueName)) {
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
        Json::Value templ;
        if (!Parse(templateJson, &templ)) {
            LogParseFailure(__LINE__, "hwCfg parse failed by template json");
            return false;
        }
        Json::Value cfg;
        if (!Parse(info.cfgJson, &cfg)) {
            LogParseFailure(__LINE__, "hwCfg parse failed by cfg json");
            return false;
        }
        return JoinItems(templ, cfg, info);
    } catch (const std::exception &) {
        // Types are checked before every conversion; this only keeps a fault of the JSON library off the SDK's thread.
        return false;
    }
}
