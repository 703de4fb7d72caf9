// The Kesta_Json_ calls: a NULL-safe layer over cJSON with one result convention (0 success, 1 failure; NULL for
// handles) and the number readers that accept numbers sent as strings.
#include <cstdlib>

#include "json_internal.h"

using kesta::json::ToCjson;
using kesta::json::ToHandle;

namespace kesta::json {
// Printed text is allocated through this pair in PrintTree and freed through it in
// Kesta_Json_DePrint. Kesta_Json_InitHooks sets it together with cJSON's own hooks, so the two
// must stay equal.
Hooks g_hooks = {std::malloc, std::free};
}  // namespace kesta::json

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

// cJSON keeps flags such as cJSON_IsReference above the low byte of type, so a comparison without
// the mask would miss flagged items.
int Kind(const cJSON *item) { return item->type & 0xFF; }

unsigned char FoldAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Member names match without regard to ASCII case only: cJSON's own lookup folds through tolower(), which follows
// the process locale.
bool SameName(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) {
            return false;
        }
    }
    // The loop stops at the first NUL, so this is true only if both names end together: "ab"
    // against "abc" compares NUL with 'c' and fails.
    return *a == *b;
}

// The first match in list order wins, so with members "Id" and "ID" a lookup of "id" returns
// whichever was added earlier. Nameless members are skipped because SameName reads both pointers.
cJSON *FindMember(const cJSON *object, const char *name) {
    for (cJSON *member = object->child; member != nullptr; member = member->next) {
        if (member->string != nullptr && SameName(member->string, name)) {
            return member;
        }
    }
    return nullptr;
}

// Whether target lies in the tree below root; adding root there would make a cycle.
bool Holds(const cJSON *root, const cJSON *target, bool *failed) {
    // Only root's descendants go on the stack. Root itself is never compared with target, which is
    // why CanAdopt tests item == parent on its own.
    kesta::json::ItemStack pending;
    for (const cJSON *child = root->child; child != nullptr; child = child->next) {
        if (!pending.Push(child)) {
            *failed = true;
            return false;
        }
    }
    while (!pending.Empty()) {
        const cJSON *item = pending.Pop();
        if (item == target) {
            return true;
        }
        for (const cJSON *child = item->child; child != nullptr; child = child->next) {
            if (!pending.Push(child)) {
                *failed = true;
                return false;
            }
        }
    }
    return false;
}

// An item may join a parent only while it has none (cJSON links every child into a ring through prev) and when the
// parent is not inside it.
bool CanAdopt(const cJSON *parent, const cJSON *item) {
    if (item == parent || item->prev != nullptr || item->next != nullptr) {
        return false;
    }
    bool failed = false;
    // A leaf cannot contain the parent, so the walk is skipped for it. If the walk runs out of
    // memory the answer is unknown and the item is refused, since a cycle would make later walks
    // endless.
    return item->child == nullptr || (!Holds(item, parent, &failed) && !failed);
}

// Frees a detached tree without recursion (cJSON_Delete recurses once per level): each container's children are
// spliced into the chain behind it, so cJSON only ever frees leaves.
void DeleteTree(cJSON *item) {
    while (item != nullptr) {
        // The children of a reference item belong to another tree, so they are left out of the
        // chain and survive.
        if (item->child != nullptr && (item->type & cJSON_IsReference) == 0) {
            cJSON *last = item->child;
            while (last->next != nullptr) {
                last = last->next;
            }
            // For an object holding a = [1, 2], freeing the object leaves the chain a; freeing a
            // then leaves 1, 2. Each child list is scanned once, so the work grows linearly with
            // the number of items.
            last->next = item->next;
            item->next = item->child;
        }
        // cJSON_Delete follows both child and next. Both must be cleared first, or it would free
        // items that this loop still has to visit.
        item->child = nullptr;
        cJSON *next = item->next;
        item->next = nullptr;
        item->prev = nullptr;
        cJSON_Delete(item);
        item = next;
    }
}

}  // namespace

// Like the other Create calls, this returns an item without a parent, or NULL when memory runs
// out. The caller owns it until an Add call succeeds.
ST_KESTA_JSON *Kesta_Json_CreateObject(void) { return ToHandle(cJSON_CreateObject()); }

ST_KESTA_JSON *Kesta_Json_CreateArray(void) { return ToHandle(cJSON_CreateArray()); }

ST_KESTA_JSON *Kesta_Json_CreateString(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    return ToHandle(cJSON_CreateString(text));
}

ST_KESTA_JSON *Kesta_Json_CreateNumber(double value) { return ToHandle(cJSON_CreateNumber(value)); }

// The result is a string item holding FormatNumber's text: 3.0 becomes "3", 0.5 becomes "0.500000"
// and 1e-7 becomes "1.000000e-07".
ST_KESTA_JSON *Kesta_Json_CreateStrWithNum(double value) {
    char text[kesta::json::kNumberTextSize];
    kesta::json::FormatNumber(value, text);
    return ToHandle(cJSON_CreateString(text));
}

ST_KESTA_JSON *Kesta_Json_CreateBool(int value) { return ToHandle(cJSON_CreateBool(value != 0)); }

ST_KESTA_JSON *Kesta_Json_CreateTrue(void) { return ToHandle(cJSON_CreateTrue()); }

ST_KESTA_JSON *Kesta_Json_CreateFalse(void) { return ToHandle(cJSON_CreateFalse()); }

ST_KESTA_JSON *Kesta_Json_CreateNull(void) { return ToHandle(cJSON_CreateNull()); }

// On success the parent owns the item; on failure it stays with the caller. A member of the same
// name is not replaced: the new one goes to the end, and FindMember keeps returning the older one.
int Kesta_Json_AddItemToObject(ST_KESTA_JSON *object, const char *name, ST_KESTA_JSON *item) {
    if (object == nullptr || name == nullptr || item == nullptr) {
        return kFailed;
    }
    cJSON *parent = ToCjson(object);
    cJSON *child = ToCjson(item);
    // The kind is checked here because cJSON would link a child under an item of any type.
    if (Kind(parent) != cJSON_Object || !CanAdopt(parent, child)) {
        return kFailed;
    }
    return cJSON_AddItemToObject(parent, name, child) ? kOk : kFailed;
}

int Kesta_Json_AddItemToArray(ST_KESTA_JSON *array, ST_KESTA_JSON *item) {
    if (array == nullptr || item == nullptr) {
        return kFailed;
    }
    cJSON *parent = ToCjson(array);
    cJSON *child = ToCjson(item);
    if (Kind(parent) != cJSON_Array || !CanAdopt(parent, child)) {
        return kFailed;
    }
    return cJSON_AddItemToArray(parent, child) ? kOk : kFailed;
}

int Kesta_Json_DeleteItemFromObject(ST_KESTA_JSON *object, const char *name) {
    if (object == nullptr || name == nullptr || Kind(ToCjson(object)) != cJSON_Object) {
        return kFailed;
    }
    cJSON *member = FindMember(ToCjson(object), name);
    // A missing name still counts as success, and with duplicates only the first match goes.
    // Detaching relinks the siblings and clears the member's own links, so DeleteTree cannot run
    // on into the rest of the object.
    if (member != nullptr) {
        DeleteTree(cJSON_DetachItemViaPointer(ToCjson(object), member));
    }
    return kOk;
}

int Kesta_Json_DeleteItemFromArray(ST_KESTA_JSON *array, int index) {
    if (array == nullptr || Kind(ToCjson(array)) != cJSON_Array) {
        return kFailed;
    }
    // An index outside the array is also success: a negative one is skipped here, and one past the
    // end detaches NULL, on which DeleteTree does nothing.
    if (index >= 0) {
        DeleteTree(cJSON_DetachItemFromArray(ToCjson(array), index));
    }
    return kOk;
}

// The item must be a root. DeleteTree follows next and does not update a parent's links, so
// members and elements are removed through the DeleteItemFrom calls instead.
void Kesta_Json_Delete(ST_KESTA_JSON *item) {
    if (item != nullptr) {
        DeleteTree(ToCjson(item));
    }
}

ST_KESTA_JSON *Kesta_Json_Parse(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    return ToHandle(cJSON_Parse(text));
}

// The text needs no NUL at its end, as the parser stops at length.
ST_KESTA_JSON *Kesta_Json_ParseWithLength(const char *text, size_t length) {
    if (text == nullptr || length == 0) {
        return nullptr;
    }
    return ToHandle(cJSON_ParseWithLength(text, length));
}

// The caller owns the returned text and gives it back through Kesta_Json_DePrint, because it comes
// from the hook allocator and not necessarily from malloc.
char *Kesta_Json_Print(const ST_KESTA_JSON *item) {
    if (item == nullptr) {
        return nullptr;
    }
    return kesta::json::PrintTree(ToCjson(item));
}

void Kesta_Json_DePrint(char *text) {
    if (text != nullptr) {
        kesta::json::g_hooks.release(text);
    }
}

// The returned item still belongs to the object and must not be deleted by the caller.
ST_KESTA_JSON *Kesta_Json_GetObjectItem(const ST_KESTA_JSON *object, const char *name) {
    if (object == nullptr || name == nullptr || Kind(ToCjson(object)) != cJSON_Object) {
        return nullptr;
    }
    return ToHandle(FindMember(ToCjson(object), name));
}

int Kesta_Json_GetArraySize(const ST_KESTA_JSON *array) {
    if (array == nullptr) {
        return 0;
    }
    const int kind = Kind(ToCjson(array));
    if (kind != cJSON_Array && kind != cJSON_Object) {
        return 0;
    }
    return cJSON_GetArraySize(ToCjson(array));
}

// Objects are accepted too, so members can be read by position. cJSON walks the list from its
// start on each call; stepping with Kesta_Json_GetChild and Kesta_Json_GetNext avoids that in long
// loops.
ST_KESTA_JSON *Kesta_Json_GetArrayItem(const ST_KESTA_JSON *array, int index) {
    if (array == nullptr || index < 0) {
        return nullptr;
    }
    const int kind = Kind(ToCjson(array));
    if (kind != cJSON_Array && kind != cJSON_Object) {
        return nullptr;
    }
    return ToHandle(cJSON_GetArrayItem(ToCjson(array), index));
}

ST_KESTA_JSON *Kesta_Json_GetChild(const ST_KESTA_JSON *item) {
    return item != nullptr ? ToHandle(ToCjson(item)->child) : nullptr;
}

ST_KESTA_JSON *Kesta_Json_GetNext(const ST_KESTA_JSON *item) {
    return item != nullptr ? ToHandle(ToCjson(item)->next) : nullptr;
}

ST_KESTA_JSON *Kesta_Json_GetPrev(const ST_KESTA_JSON *item) {
    if (item == nullptr) {
        return nullptr;
    }
    // cJSON keeps the last sibling in the first child's prev, so a prev whose next is not this item means "first".
    const cJSON *self = ToCjson(item);
    const cJSON *prev = self->prev;
    // In [a, b, c], a's prev is c, whose next is NULL, so a gives NULL, while b's prev is a, whose
    // next is b. An only child points to itself and also gives NULL.
    return (prev != nullptr && prev->next == self) ? ToHandle(prev) : nullptr;
}

int Kesta_Json_GetType(const ST_KESTA_JSON *item) {
    if (item == nullptr) {
        return KESTA_JSON_NONE;
    }
    switch (Kind(ToCjson(item))) {
        case cJSON_False:
            return KESTA_JSON_FALSE;
        case cJSON_True:
            return KESTA_JSON_TRUE;
        case cJSON_NULL:
            return KESTA_JSON_NULL;
        case cJSON_Number:
            return KESTA_JSON_NUMBER;
        case cJSON_String:
            return KESTA_JSON_STRING;
        case cJSON_Array:
            return KESTA_JSON_ARRAY;
        case cJSON_Object:
            return KESTA_JSON_OBJECT;
        default:
            return KESTA_JSON_NONE;
    }
}

// The name stays owned by the item. An item without one, such as a fresh root, gives NULL in *name
// and still returns success.
int Kesta_Json_GetName(const ST_KESTA_JSON *item, const char **name) {
    if (item == nullptr || name == nullptr) {
        return kFailed;
    }
    *name = ToCjson(item)->string;
    return kOk;
}

int Kesta_Json_GetString(const ST_KESTA_JSON *item, const char **text) {
    if (text == nullptr) {
        return kFailed;
    }
    // Static storage keeps the pointer valid after a failed call, so a caller that ignores the
    // result can still read *text.
    static const char kEmpty[] = "";
    *text = kEmpty;
    if (item == nullptr || Kind(ToCjson(item)) != cJSON_String || ToCjson(item)->valuestring == nullptr) {
        return kFailed;
    }
    *text = ToCjson(item)->valuestring;
    return kOk;
}

// *value receives the KESTA_JSON_ type code and is written before the check, so after a failure on
// another kind it holds that kind's code.
int Kesta_Json_GetBool(const ST_KESTA_JSON *item, int *value) {
    if (item == nullptr || value == nullptr) {
        return kFailed;
    }
    *value = Kesta_Json_GetType(item);
    return (*value == KESTA_JSON_FALSE || *value == KESTA_JSON_TRUE) ? kOk : kFailed;
}

// Accepts number items only and leaves *value unchanged on failure, whereas
// Kesta_Json_GetIntegerEx zeroes it first. cJSON's valueint drops the fraction and is clamped to
// int's range: 2.9 reads as 2, 3e9 as INT_MAX.
int Kesta_Json_GetInteger(const ST_KESTA_JSON *item, int *value) {
    if (item == nullptr || value == nullptr || Kind(ToCjson(item)) != cJSON_Number) {
        return kFailed;
    }
    *value = ToCjson(item)->valueint;
    return kOk;
}

int Kesta_Json_GetIntegerEx(const ST_KESTA_JSON *item, int *value) {
    if (value == nullptr) {
        return kFailed;
    }
    *value = 0;
    if (item == nullptr) {
        return kFailed;
    }
    const cJSON *json = ToCjson(item);
    switch (Kind(json)) {
        case cJSON_Number:
            *value = json->valueint;
            return kOk;
        case cJSON_True:
            *value = 1;
            return kOk;
        case cJSON_False:
            return kOk;
        case cJSON_String: {
            int32_t read = 0;
            // Text wraps where number items clamp: "4294967295" accumulates to 0xFFFFFFFF and
            // reads as -1. "12a" or a leading space fails and leaves *value at 0.
            if (json->valuestring == nullptr || !kesta::json::ReadStrictInteger(json->valuestring, &read)) {
                return kFailed;
            }
            *value = read;
            return kOk;
        }
        default:
            return kFailed;
    }
}

int Kesta_Json_GetDouble(const ST_KESTA_JSON *item, double *value) {
    if (value == nullptr) {
        return kFailed;
    }
    *value = 0.0;
    if (item == nullptr) {
        return kFailed;
    }
    const cJSON *json = ToCjson(item);
    switch (Kind(json)) {
        case cJSON_Number:
            *value = json->valuedouble;
            return kOk;
        case cJSON_True:
            *value = 1.0;
            return kOk;
        case cJSON_False:
            return kOk;
        case cJSON_String:
            if (json->valuestring == nullptr) {
                return kFailed;
            }
            *value = kesta::json::ReadDouble(json->valuestring);
            return kOk;
        default:
            return kFailed;
    }
}

// Call this before creating items or printing text, since blocks taken from the previous allocator
// would otherwise be released through the new one. If either hook is NULL, both stay as they were.
void Kesta_Json_InitHooks(void *(*alloc_hook)(size_t size), void (*free_hook)(void *block)) {
    if (alloc_hook == nullptr || free_hook == nullptr) {
        return;
    }
    cJSON_Hooks hooks = {alloc_hook, free_hook};
    cJSON_InitHooks(&hooks);
    kesta::json::g_hooks = {alloc_hook, free_hook};
}
