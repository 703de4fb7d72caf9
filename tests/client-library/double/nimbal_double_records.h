// Descriptor tables of the SDK records the double fills from fixtures and writes into its journal: one table per
// record type, fields reached by name and offsetof, never by a raw offset.
#ifndef NIMBAL_DOUBLE_RECORDS_H
#define NIMBAL_DOUBLE_RECORDS_H

#include <cstddef>
#include <string>
#include <vector>

#include <nimbal.h>
#include <quil.h>

// Records nimbal.h declares but does not complete yet, field for field as the SDK's command answers fill them. The
// guard is shared with liborvel's WSdkRecords.h, so a test that includes both sees one definition.
extern "C" {
#if !defined(ORV_SDK_HAS_stru_NQ_WIFI_INFO) && !defined(ORV_PENDING_NQ_WIFI_INFO)
#define ORV_PENDING_NQ_WIFI_INFO
struct stru_NQ_WIFI_INFO {
    int Signal;
    int InUse;
    char SSID[32];
    int Security;
    int WifiType;
    char BluetoothSN[32];
};
#endif
#if !defined(ORV_SDK_HAS_stru_NQ_NETWORK_INFO) && !defined(ORV_PENDING_NQ_NETWORK_INFO)
#define ORV_PENDING_NQ_NETWORK_INFO
struct stru_NQ_NETWORK_INFO {
    int NetType;
    int SignalType;
    int Signal;
    char SIMCard[64];
    char IPAddr[64];
    char MacAddr[64];
    char SSID[64];
    int Reserved[24];
};
#endif
}

namespace nqd {

enum class Kind { Int, Uint, Float, Text, Words, List, Link };

struct RecordType;

struct Field {
    const char *name;
    size_t offset;
    Kind kind;
    size_t width;                       // bytes of a number, characters of a text, count of Words
    const RecordType *element = nullptr;  // records of a List field (an embedded stru_QUIL_LIST head)
};

struct RecordType {
    const char *name;
    size_t size;
    std::vector<Field> fields;
    const Field *link() const;  // the list link a record of a Quil list carries, or null
};

const RecordType &WifiInfoType();
const RecordType &NetworkInfoType();
// The type of that name among the double's tables, or null.
const RecordType *FindType(const std::string &name);
// Lets a test describe a record of its own (a list element, say) for fill and dump.
void registerType(const RecordType *type);

// Fills the zeroed record rec of type from a JSON object text. false with the reason in *error for an unknown key
// (named), a wrong value kind or broken JSON. Texts longer than their field are cut and stay terminated; a List field
// comes from an array of objects (heap records, linked into the field's list head).
bool fill(const RecordType &type, const std::string &json, void *rec, std::string *error);
// Builds a heap Quil list of records from a JSON array of objects; null with *error on failure.
stru_QUIL_LIST *fillList(const RecordType &type, const std::string &json, std::string *error);
// The record as a JSON object, field by field in table order (lists walked).
std::string dump(const RecordType &type, const void *rec);
// A list as a JSON array of its records; "null" for null.
std::string dumpList(const RecordType &type, stru_QUIL_LIST *list);
// Frees the records of the List fields of rec (not rec itself).
void freeFields(const RecordType &type, void *rec);
// Frees a list built by fillList, its records' own lists too.
void freeList(const RecordType &type, stru_QUIL_LIST *list);
// Reads a fixture file under tests/fixtures/client-library/; "" when it can't be read.
std::string fixtureText(const std::string &name);

}  // namespace nqd

#endif
