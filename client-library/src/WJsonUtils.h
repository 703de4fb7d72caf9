// JSON conversions of device features.
#ifndef WJSONUTILS_H
#define WJSONUTILS_H

#include <string>

#include "WProductRecords.h"

class WJsonUtils {
public:
    // Joins the record's cfgJson with a configuration-item template into display items: fills `provider` from the
    // configuration, `providerName` from the template and appends one item per template item, in template order.
    // true when the items were built (also none); false when nothing or only part could be filled: an empty text, a
    // text that does not parse (logged), a provider mismatch, an "itemList" that is no array, or a member of the wrong
    // JSON type (an array or object where a text is read, an item or document that is no object). What was filled
    // before such a fault stays. Never throws; no state; any thread.
    static bool jsonToCfgItems(const std::string &templateJson, WIN_Product::ProductCfgInfo &info);
};

#endif
