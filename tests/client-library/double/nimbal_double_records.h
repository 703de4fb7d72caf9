// Descriptor tables of the SDK records the double fills from fixtures and writes into its journal: one table per
// record type, fields reached by name and offsetof, never by a raw offset.
#ifndef NIMBAL_DOUBLE_RECORDS_H
#define NIMBAL_DOUBLE_RECORDS_H

#include <cstddef>
#include <string>
#include <vector>

#include <nimbal.h>
#include <quil.h>

namespace nqd {

enum class Kind { Int, Uint, Float, Text, Words, List, Link, HeapText };  // HeapText: a char * of malloc's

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

// Field descriptors by name: a record's text, number, list or list link.
#define NQD_FIELD(rec, field, kind, width) \
    Field { #field, offsetof(rec, field), kind, width, nullptr }
#define NQD_TEXT(rec, field) NQD_FIELD(rec, field, Kind::Text, sizeof(static_cast<rec *>(nullptr)->field))
#define NQD_INT(rec, field) NQD_FIELD(rec, field, Kind::Int, sizeof(static_cast<rec *>(nullptr)->field))
#define NQD_UINT(rec, field) NQD_FIELD(rec, field, Kind::Uint, sizeof(static_cast<rec *>(nullptr)->field))
#define NQD_LIST(rec, field, element) Field { #field, offsetof(rec, field), Kind::List, 0, &(element) }
#define NQD_LINK(rec, field) NQD_FIELD(rec, field, Kind::Link, 0)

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
// A copy of a filled list that freeList releases, for types whose records hold no heap texts (it aborts on one).
stru_QUIL_LIST *cloneList(const RecordType &type, stru_QUIL_LIST *list);
// Reads a fixture file under tests/fixtures/client-library/; "" when it can't be read.
std::string fixtureText(const std::string &name);

}  // namespace nqd

#endif
