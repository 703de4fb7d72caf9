/*
 * Moves data between JSON text and plain C structs by walking a table of fields, each giving an
 * offset, a kind and a width. On the way in, text is parsed and each JSON key is matched to a
 * field; a List field recurses, so FillValue and BuildInto call each other to any depth the tables
 * describe. dump and dumpList walk the same tables back to text, and freeFields and FreeRecords
 * release what filling allocated. The name registry is the shared state here, and a mutex guards
 * it.
 */
#include "nimbal_double_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <json/json.h>

#include "nimbal_double.h"

namespace nqd {


// Returns the first Link field, as a pointer into the fields vector, so it is good only while that
// vector stays unchanged.
const Field *RecordType::link() const {
    for (const Field &f : fields) {
        if (f.kind == Kind::Link) {
            return &f;
        }
    }
    return nullptr;
}

// A function-local static is built once, on first use, and keeps its address, which lets the
// registry and other tables hold plain pointers to it.
const RecordType &WifiInfoType() {
    static const RecordType type{"stru_NQ_WIFI_INFO",
                                 sizeof(stru_NQ_WIFI_INFO),
                                 {NQD_INT(stru_NQ_WIFI_INFO, Signal), NQD_INT(stru_NQ_WIFI_INFO, InUse),
                                  NQD_TEXT(stru_NQ_WIFI_INFO, SSID), NQD_INT(stru_NQ_WIFI_INFO, Security),
                                  NQD_INT(stru_NQ_WIFI_INFO, WifiType), NQD_TEXT(stru_NQ_WIFI_INFO, BluetoothSN)}};
    return type;
}

// auiReserved is spelled out by hand because the width of a Words field counts 4-byte elements
// (24), whereas the NQD_ number macros would give its size in bytes.
const RecordType &NetworkInfoType() {
    static const RecordType type{
        "stru_NQ_NETWORK_INFO",
        sizeof(stru_NQ_NETWORK_INFO),
        {NQD_INT(stru_NQ_NETWORK_INFO, NetType), NQD_INT(stru_NQ_NETWORK_INFO, SignalType),
         NQD_INT(stru_NQ_NETWORK_INFO, Signal), NQD_TEXT(stru_NQ_NETWORK_INFO, SIMCard),
         NQD_TEXT(stru_NQ_NETWORK_INFO, IPAddr), NQD_TEXT(stru_NQ_NETWORK_INFO, MacAddr),
         NQD_TEXT(stru_NQ_NETWORK_INFO, SSID),
         Field{"auiReserved", offsetof(stru_NQ_NETWORK_INFO, auiReserved), Kind::Words, 24, nullptr}}};
    return type;
}

namespace {

// Allocated and never deleted, so the mutex still works for code that runs during static
// destruction. The map below is kept the same way.
std::mutex &TypesMutex() {
    static std::mutex *m = new std::mutex();
    return *m;
}
// Hold TypesMutex() while using the returned map; the function itself takes no lock.
std::map<std::string, const RecordType *> &Types() {
    static auto *types = new std::map<std::string, const RecordType *>{
        {"stru_NQ_WIFI_INFO", &WifiInfoType()}, {"stru_NQ_NETWORK_INFO", &NetworkInfoType()}};
    return *types;
}

unsigned char *At(void *rec, const Field &f) { return static_cast<unsigned char *>(rec) + f.offset; }
const unsigned char *At(const void *rec, const Field &f) {
    return static_cast<const unsigned char *>(rec) + f.offset;
}

// Keeps the low bytes of v without a range check: 300 stored in width 1 becomes 44, and -1 in
// width 2 becomes 0xFFFF. Any width other than 1, 2 or 4 writes 8 bytes. memcpy avoids alignment
// and aliasing trouble.
void StoreInt(unsigned char *p, size_t width, int64_t v) {
    switch (width) {
        case 1: {
            auto x = static_cast<uint8_t>(v);
            std::memcpy(p, &x, 1);
            break;
        }
        case 2: {
            auto x = static_cast<uint16_t>(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case 4: {
            auto x = static_cast<uint32_t>(v);
            std::memcpy(p, &x, 4);
            break;
        }
        default:
            std::memcpy(p, &v, 8);
    }
}

// The inverse of StoreInt. Signedness matters when widening: the byte 0xFF reads as -1 when signed
// and as 255 when not. An 8-byte value comes back bit for bit, whatever isSigned says.
int64_t LoadInt(const unsigned char *p, size_t width, bool isSigned) {
    switch (width) {
        case 1: {
            uint8_t x;
            std::memcpy(&x, p, 1);
            return isSigned ? int64_t{static_cast<int8_t>(x)} : int64_t{x};
        }
        case 2: {
            uint16_t x;
            std::memcpy(&x, p, 2);
            return isSigned ? int64_t{static_cast<int16_t>(x)} : int64_t{x};
        }
        case 4: {
            uint32_t x;
            std::memcpy(&x, p, 4);
            return isSigned ? int64_t{static_cast<int32_t>(x)} : int64_t{x};
        }
        default: {
            int64_t x;
            std::memcpy(&x, p, 8);
            return x;
        }
    }
}

// On failure *error is assigned without a null check, so callers must pass a real string.
bool Parse(const std::string &json, Json::Value *out, std::string *error) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    if (!reader->parse(json.data(), json.data() + json.size(), out, &errs)) {
        *error = "broken JSON: " + errs;
        return false;
    }
    return true;
}

// Declared early because BuildInto needs FillValue for each item, and FillValue needs BuildInto
// for nested lists.
bool FillValue(const RecordType &type, const Json::Value &obj, void *rec, std::string *error);
void FreeRecords(const RecordType &type, stru_QUIL_LIST *list);

// Appends one heap record per array item to the list head.
bool BuildInto(const RecordType &type, const Json::Value &arr, stru_QUIL_LIST *list, std::string *error) {
    // Checked before the loop, so a type without a link is refused even for an empty array.
    const Field *link = type.link();
    if (link == nullptr) {
        *error = std::string(type.name) + " has no list link";
        return false;
    }
    for (const Json::Value &item : arr) {
        // The zeroing matters: keys absent from the item leave zeros, a HeapText starts as a null
        // pointer that may be freed, and an embedded list head starts empty.
        void *rec = std::calloc(1, type.size);
        if (!FillValue(type, item, rec, error)) {
            // This record is not linked yet, so nobody else could free it. Records from earlier
            // items stay in the list, and the caller releases those.
            freeFields(type, rec);
            std::free(rec);
            return false;
        }
        auto *node = reinterpret_cast<stru_QUIL_LIST_NODE *>(At(rec, *link));
        // The node carries the record's address, so list loops yield records even when the link is
        // not the first member.
        Quil_list_NodeInit(node, rec);
        Quil_List_NodeAddTail(list, node);
    }
    return true;
}

// Stops at the first bad key and keeps what it has already written. After false the record may
// therefore own heap texts and list records, and its owner still has to call freeFields.
bool FillValue(const RecordType &type, const Json::Value &obj, void *rec, std::string *error) {
    if (!obj.isObject()) {
        *error = std::string(type.name) + ": a record comes from a JSON object";
        return false;
    }
    for (const std::string &key : obj.getMemberNames()) {
        const Field *field = nullptr;
        for (const Field &f : type.fields) {
            // A link is list plumbing, so a fixture that names one gets the unknown-field error.
            if (key == f.name && f.kind != Kind::Link) {
                field = &f;
            }
        }
        if (field == nullptr) {
            *error = std::string(type.name) + " has no field \"" + key + "\"";
            return false;
        }
        const Json::Value &v = obj[key];
        unsigned char *p = At(rec, *field);
        switch (field->kind) {
            case Kind::Int:
            case Kind::Uint:
                if (!v.isIntegral()) {
                    *error = key + ": a number";
                    return false;
                }
                // Values above the int64 maximum take the unsigned path and keep their bits:
                // 18446744073709551615 fills an 8-byte field with ones.
                StoreInt(p, field->width, v.isInt64() ? v.asInt64() : static_cast<int64_t>(v.asUInt64()));
                break;
            case Kind::Float:
                if (!v.isNumeric()) {
                    *error = key + ": a number";
                    return false;
                }
                if (field->width == sizeof(float)) {
                    float f = v.asFloat();
                    std::memcpy(p, &f, sizeof(f));
                } else {
                    double d = v.asDouble();
                    std::memcpy(p, &d, sizeof(d));
                }
                break;
            case Kind::Text: {
                if (!v.isString()) {
                    *error = key + ": a text";
                    return false;
                }
                std::string s = v.asString();
                // Leaves one byte for the terminator: a 40-byte text in a 32-byte field keeps 31
                // bytes. The cut counts bytes, so it can split a multi-byte character.
                size_t n = s.size() < field->width - 1 ? s.size() : field->width - 1;
                std::memcpy(p, s.data(), n);
                p[n] = '\0';
                break;
            }
            case Kind::HeapText: {
                if (!v.isString()) {
                    *error = key + ": a text";
                    return false;
                }
                char *old;
                std::memcpy(&old, p, sizeof old);
                // Frees the text of an earlier fill. In a zeroed record the pointer is null and
                // free does nothing; in an uninitialised one this would free garbage.
                std::free(old);
                char *copy = strdup(v.asString().c_str());
                std::memcpy(p, &copy, sizeof copy);
                break;
            }
            case Kind::Words:
                if (!v.isArray() || v.size() > field->width) {
                    *error = key + ": an array of at most " + std::to_string(field->width) + " numbers";
                    return false;
                }
                // A shorter array sets only the leading words; the others keep their value.
                for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                    StoreInt(p + 4 * i, 4, v[i].asInt64());
                }
                break;
            case Kind::List: {
                if (!v.isArray()) {
                    *error = key + ": a list comes from an array";
                    return false;
                }
                // Appends to whatever the head already holds, so filling the same record twice
                // adds to its list rather than replacing it.
                if (!BuildInto(*field->element, v, reinterpret_cast<stru_QUIL_LIST *>(p), error)) {
                    return false;
                }
                break;
            }
            case Kind::Link:
                break;
        }
    }
    return true;
}

}  // namespace

const RecordType *FindType(const std::string &name) {
    std::lock_guard<std::mutex> lock(TypesMutex());
    auto it = Types().find(name);
    return it == Types().end() ? nullptr : it->second;
}

// Stores the pointer, not a copy, so the type must outlive every later lookup. A second type with
// the same name replaces the first.
void registerType(const RecordType *type) {
    std::lock_guard<std::mutex> lock(TypesMutex());
    Types()[type->name] = type;
}

bool fill(const RecordType &type, const std::string &json, void *rec, std::string *error) {
    Json::Value obj;
    return Parse(json, &obj, error) && FillValue(type, obj, rec, error);
}

stru_QUIL_LIST *fillList(const RecordType &type, const std::string &json, std::string *error) {
    Json::Value arr;
    if (!Parse(json, &arr, error)) {
        return nullptr;
    }
    if (!arr.isArray()) {
        *error = "a list comes from an array";
        return nullptr;
    }
    // The zeroed head serves as an empty list, so "[]" gives an empty list and not null. The
    // caller owns the result.
    auto *list = static_cast<stru_QUIL_LIST *>(std::calloc(1, sizeof(stru_QUIL_LIST)));
    if (!BuildInto(type, arr, list, error)) {
        freeList(type, list);
        return nullptr;
    }
    return list;
}

std::string dump(const RecordType &type, const void *rec) {
    if (rec == nullptr) {
        return "null";
    }
    std::string out = "{";
    bool first = true;
    for (const Field &f : type.fields) {
        if (f.kind == Kind::Link) {
            continue;
        }
        out += (first ? "" : ",") + jsonText(f.name) + ":";
        first = false;
        const unsigned char *p = At(rec, f);
        switch (f.kind) {
            case Kind::Int:
            case Kind::Uint:
                out += std::to_string(LoadInt(p, f.width, f.kind == Kind::Int));
                break;
            case Kind::Float: {
                double d;
                if (f.width == sizeof(float)) {
                    float x;
                    std::memcpy(&x, p, sizeof(x));
                    d = x;
                } else {
                    std::memcpy(&d, p, sizeof(d));
                }
                std::ostringstream s;
                // Default stream precision is six significant digits: a float 0.1 prints as 0.1,
                // but 1234567 prints as 1.23457e+06.
                s << d;
                out += s.str();
                break;
            }
            case Kind::Text:
                // strnlen stops at the field's width, since a text may fill its whole field with
                // no terminator.
                out += jsonText(std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), f.width)).c_str());
                break;
            case Kind::HeapText: {
                const char *text;
                std::memcpy(&text, p, sizeof text);
                // Keeps a null pointer (null) distinct from an empty text ("").
                out += text != nullptr ? jsonText(text) : std::string("null");
                break;
            }
            case Kind::Words:
                out += "[";
                // Writes all f.width words as signed numbers, unset ones included, so 0xFFFFFFFF
                // shows as -1.
                for (size_t i = 0; i < f.width; ++i) {
                    out += (i ? "," : "") + std::to_string(LoadInt(p + 4 * i, 4, true));
                }
                out += "]";
                break;
            case Kind::List:
                // The cast is needed because dumpList takes a non-const list for the Quil loop
                // calls.
                out += dumpList(*f.element, reinterpret_cast<stru_QUIL_LIST *>(const_cast<unsigned char *>(p)));
                break;
            case Kind::Link:
                break;
        }
    }
    return out + "}";
}

std::string dumpList(const RecordType &type, stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return "null";
    }
    std::string out = "[";
    stru_QUIL_LIST_ITER it;
    bool first = true;
    for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
        out += (first ? "" : ",") + dump(type, rec);
        first = false;
    }
    return out + "]";
}

void freeFields(const RecordType &type, void *rec) {
    for (const Field &f : type.fields) {
        if (f.kind == Kind::List) {
            auto *head = reinterpret_cast<stru_QUIL_LIST *>(At(rec, f));
            FreeRecords(*f.element, head);
            // The head would still point at freed records. Clearing it, like the text pointer
            // below, makes a second call on the same record harmless.
            std::memset(head, 0, sizeof(*head));
        } else if (f.kind == Kind::HeapText) {
            char *text;
            std::memcpy(&text, At(rec, f), sizeof text);
            std::free(text);
            std::memset(At(rec, f), 0, sizeof text);
        }
    }
}

namespace {
// Releases a record's own lists and texts before the record, because their pointers live inside
// it. The head is left as it was, for the caller to clear or free.
void FreeRecords(const RecordType &type, stru_QUIL_LIST *list) {
    stru_QUIL_LIST_ITER it;
    for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
        freeFields(type, rec);
        std::free(rec);
    }
}
}  // namespace

// Also frees the head, so it suits heap lists only; a head embedded in a record goes through
// freeFields.
void freeList(const RecordType &type, stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return;
    }
    FreeRecords(type, list);
    std::free(list);
}

// Falls back to the current directory when ORV_SOURCE_DIR is unset. A missing file and an empty
// one look the same to the caller.
std::string fixtureText(const std::string &name) {
    const char *src = std::getenv("ORV_SOURCE_DIR");
    std::ifstream in(std::string(src != nullptr ? src : ".") + "/tests/fixtures/client-library/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace nqd
