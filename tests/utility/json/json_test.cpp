// Tests of the Kesta_Json_ calls through the public header. Printed text is judged by jq and Python's json module.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kesta.h"

namespace {

// Owns a tree for the length of a test.
struct Tree {
    // Takes over the item, which may be null. An item that was added to a parent belongs to that
    // parent and must not sit in a Tree as well, or it would be deleted twice.
    explicit Tree(ST_KESTA_JSON *item) : item(item) {}
    ~Tree() { Kesta_Json_Delete(item); }
    // A copy would hold the same pointer, and both destructors would delete it.
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
    ST_KESTA_JSON *item;
};

std::string Printed(const ST_KESTA_JSON *item) {
    // The text is copied and handed back through Kesta_Json_DePrint, because it was allocated by
    // whatever hooks are installed. A failed print gives a marker that matches no expected text,
    // so the comparison fails instead of crashing.
    char *text = Kesta_Json_Print(item);
    if (text == nullptr) {
        return "<NULL>";
    }
    std::string copy(text);
    Kesta_Json_DePrint(text);
    return copy;
}

std::string StringOf(const ST_KESTA_JSON *item) {
    const char *text = nullptr;
    // The marker keeps a missing member or a wrong type visible in the failed comparison, since
    // GetString itself would only leave an empty text.
    if (Kesta_Json_GetString(item, &text) != 0) {
        return "<not a string>";
    }
    return text;
}

// A temporary folder, removed with what it holds.
struct TempDir {
    TempDir() {
        // mkdtemp changes the pattern in place, so it has to be an array and not a pointer to a
        // literal. On failure path stays empty, which the tests assert against before they use it.
        char pattern[] = "/tmp/kesta-json-XXXXXX";
        const char *made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~TempDir() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
};

// Runs a fixed command line and gives its standard output; *status gets the exit status.
std::string RunCommand(const std::string &command, int *status) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        // Callers see -1 when the command could not be started, which no successful run gives.
        return output;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, got);
    }
    *status = pclose(pipe);
    // The status is the raw value of pclose, not a decoded exit code. It is 0 just when the
    // command exited with 0, and that is what the callers compare.
    return output;
}

// Counts live blocks of the hook allocator, and can refuse the n-th allocation from now.
struct AllocCounter {
    static inline long live = 0;
    static inline long fail_countdown = -1;  // -1: never fail
    static void *Alloc(size_t size) {
        // The countdown stays at 0 once it gets there, so every later allocation fails too until a
        // test resets it. A start value of 2 lets two allocations through and refuses from the
        // third on.
        if (fail_countdown == 0) {
            return nullptr;
        }
        if (fail_countdown > 0) {
            --fail_countdown;
        }
        void *block = std::malloc(size);
        // Only blocks really handed out are counted, so a refused allocation does not look like a
        // leak.
        if (block != nullptr) {
            ++live;
        }
        return block;
    }
    static void Free(void *block) {
        // Freeing null is allowed and releases nothing. Counting it would push live below the true
        // number.
        if (block != nullptr) {
            --live;
        }
        std::free(block);
    }
};

// Installs the counting hooks for one test and puts the C runtime's back afterwards.
class CountedHooks : public ::testing::Test {
protected:
    // The counters are static and outlive a test, so they are reset before the hooks go in. From
    // here live is exactly what the test itself holds.
    void SetUp() override {
        AllocCounter::live = 0;
        AllocCounter::fail_countdown = -1;
        Kesta_Json_InitHooks(AllocCounter::Alloc, AllocCounter::Free);
    }
    // Local trees are destroyed when the test body ends, which is before this runs, so their
    // blocks still go back through the counting Free.
    void TearDown() override { Kesta_Json_InitHooks(std::malloc, std::free); }
};

// ---- Number text ----

struct NumberCase {
    double value;
    const char *text;
};

// The same text must come out of a number sent as a string and of a number item printed.
TEST(KestaJsonNumbers, StringNumbersAndPrintedNumbersFollowTheFiveRules) {
    // The pairs stand on both sides of each change of format. 0.000001 keeps six decimals while
    // 0.0000005 takes an exponent, and 999999999.5 keeps its decimals while 3000000000.5 turns
    // into 3.000000e+09 and loses the half. Whole numbers are written out in full, as 1e20 shows,
    // but 1e60 is not. Minus zero drops its sign.
    const NumberCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {5, "5"},
        {-3, "-3"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {2147483648.0, "2147483648"},
        {-2147483649.0, "-2147483649"},
        {4294967295.0, "4294967295"},
        {4294967296.0, "4294967296"},
        {1e9, "1000000000"},
        {123.25, "123.250000"},
        {1e-7, "1.000000e-07"},
        {2.5, "2.500000"},
        {1.5, "1.500000"},
        {0.0000005, "5.000000e-07"},
        {-0.0000005, "-5.000000e-07"},
        {3000000000.5, "3.000000e+09"},
        {1e100, "1.000000e+100"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {1e60, "1.000000e+60"},
        {999999999.5, "999999999.500000"},
        {0.000001, "0.000001"},
    };
    for (const NumberCase &c : cases) {
        Tree as_string(Kesta_Json_CreateStrWithNum(c.value));
        EXPECT_EQ(Kesta_Json_GetType(as_string.item), KESTA_JSON_STRING) << c.text;
        // The string is read directly and not printed, since printing would put quotes around it
        // and hide that both texts are equal.
        EXPECT_EQ(StringOf(as_string.item), c.text) << "CreateStrWithNum(" << c.value << ")";
        Tree as_number(Kesta_Json_CreateNumber(c.value));
        EXPECT_EQ(Printed(as_number.item), c.text) << "Print(CreateNumber(" << c.value << "))";
    }
}

TEST(KestaJsonNumbers, PresetPointPrintsZAndFocalLengthAsWrittenNumbers) {
    Tree point(Kesta_Json_CreateObject());
    ASSERT_EQ(Kesta_Json_AddItemToObject(point.item, "X", Kesta_Json_CreateStrWithNum(120)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(point.item, "Y", Kesta_Json_CreateStrWithNum(-35)), 0);
    // X and Y go in as text and print with quotes, while Z and FocalLen are numbers and print
    // bare. 1.5 gets six decimals, but 4.0 is whole and prints as 4.
    ASSERT_EQ(Kesta_Json_AddItemToObject(point.item, "Z", Kesta_Json_CreateNumber(1.5)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(point.item, "FocalLen", Kesta_Json_CreateNumber(4.0)), 0);
    EXPECT_EQ(Printed(point.item), R"({"X":"120","Y":"-35","Z":1.500000,"FocalLen":4})");
}

TEST(KestaJsonNumbers, NonFiniteNumbersPrintAsNull) {
    Tree array(Kesta_Json_CreateArray());
    ASSERT_EQ(Kesta_Json_AddItemToArray(array.item, Kesta_Json_CreateNumber(NAN)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(array.item, Kesta_Json_CreateNumber(-INFINITY)), 0);
    // JSON has no spelling for NaN or infinity, so null keeps the printed text readable for any
    // parser.
    EXPECT_EQ(Printed(array.item), "[null,null]");
}

// Qt installs the user's locale; numbers must still use "." both ways. The locale is compiled into a temporary
// folder, since the test machine has only C locales installed.
TEST(KestaJsonNumbers, CommaLocaleChangesNeitherWrittenNorReadNumbers) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    int status = 0;
    // The status is only kept for the skip message. Whether the locale can be used is decided by
    // the probe below, not by what localedef returned.
    RunCommand("localedef -i de_DE -f UTF-8 '" + dir.path + "/de_DE.utf8' 2>&1", &status);
    const char *old_path = std::getenv("LOCPATH");
    // The value is copied now because setenv may invalidate the pointer from getenv. Later the old
    // pointer is used only to tell whether the variable was set at all.
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("LOCPATH", dir.path.c_str(), 1);
    // The C library looks up LOCPATH during this call, so the variable has to be set before it.
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    char probe[32];
    // Shows what the C library itself prints now: a comma here proves that the locale is really in
    // force for the calls below.
    std::snprintf(probe, sizeof(probe), "%f", 2.5);

    Tree as_string(Kesta_Json_CreateStrWithNum(2.5));
    Tree as_number(Kesta_Json_CreateNumber(1e-7));
    Tree text(Kesta_Json_CreateString("2.75"));
    // A reader that followed the locale would stop at the point and give 0 instead of 0.5.
    Tree parsed(Kesta_Json_Parse("{\"Z\":0.5}"));
    double read = 0;
    const int read_result = Kesta_Json_GetDouble(text.item, &read);
    double parsed_z = 0;
    Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(parsed.item, "Z"), &parsed_z);
    const std::string written = StringOf(as_string.item);
    const std::string printed = Printed(as_number.item);

    // All results are collected first, and the locale and environment are restored before anything
    // is checked, so neither a failure nor the skip can leave the comma locale to later tests.
    std::setlocale(LC_ALL, "C");
    if (old_path != nullptr) {
        setenv("LOCPATH", saved_path.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    // Without the comma locale the checks would pass and prove nothing, so the test reports itself
    // as skipped.
    if (!switched || std::string(probe) != "2,500000") {
        GTEST_SKIP() << "could not build and switch to a de_DE locale (localedef status " << status << ")";
    }
    EXPECT_EQ(written, "2.500000");
    EXPECT_EQ(printed, "1.000000e-07");
    EXPECT_EQ(read_result, 0);
    EXPECT_EQ(read, 2.75);
    EXPECT_EQ(parsed_z, 0.5);
}

// ---- Readers ----

enum class Source { kString, kNumber, kTrue, kFalse, kNull, kObject, kArray, kNone };

// Lets a table row name the kind of item it needs. The text counts only for strings and the number
// only for numbers. kNone gives null, for the calls without an item. The caller owns the result.
ST_KESTA_JSON *Make(Source source, const char *text, double number) {
    switch (source) {
        case Source::kString:
            return Kesta_Json_CreateString(text);
        case Source::kNumber:
            return Kesta_Json_CreateNumber(number);
        case Source::kTrue:
            return Kesta_Json_CreateTrue();
        case Source::kFalse:
            return Kesta_Json_CreateFalse();
        case Source::kNull:
            return Kesta_Json_CreateNull();
        case Source::kObject:
            return Kesta_Json_CreateObject();
        case Source::kArray:
            return Kesta_Json_CreateArray();
        case Source::kNone:
            return nullptr;
    }
    return nullptr;
}

struct IntegerCase {
    Source source;
    const char *text;
    double number;
    int result;
    int value;
};

TEST(KestaJsonReaders, IntegerExReadsNumbersBooleansAndStrictDecimalText) {
    // Text beyond the int range wraps modulo 2^32 and still succeeds: 4294967295 gives -1. Number
    // items are cut toward zero and saturate instead, so 1e12 gives INT_MAX. A lone sign counts as
    // 0, but an empty text, spaces, a fraction, an exponent or a hex prefix is refused.
    const IntegerCase cases[] = {
        {Source::kString, "42", 0, 0, 42},
        {Source::kString, "-7", 0, 0, -7},
        {Source::kString, "+7", 0, 0, 7},
        {Source::kString, "007", 0, 0, 7},
        {Source::kString, "-", 0, 0, 0},
        {Source::kString, "+", 0, 0, 0},
        {Source::kString, "2147483647", 0, 0, INT_MAX},
        {Source::kString, "-2147483648", 0, 0, INT_MIN},
        {Source::kString, "2147483648", 0, 0, INT_MIN},
        {Source::kString, "4294967295", 0, 0, -1},
        {Source::kString, "4294967296", 0, 0, 0},
        {Source::kString, "99999999999999999999", 0, 0, 1661992959},
        {Source::kString, "", 0, 1, 0},
        {Source::kString, " 12", 0, 1, 0},
        {Source::kString, "12 ", 0, 1, 0},
        {Source::kString, "1.5", 0, 1, 0},
        {Source::kString, "12a", 0, 1, 0},
        {Source::kString, "1e3", 0, 1, 0},
        {Source::kString, "0x10", 0, 1, 0},
        {Source::kString, "--1", 0, 1, 0},
        {Source::kNumber, nullptr, 3.9, 0, 3},
        {Source::kNumber, nullptr, -3.9, 0, -3},
        {Source::kNumber, nullptr, 1e12, 0, INT_MAX},  // cJSON saturates the integer value
        {Source::kTrue, nullptr, 0, 0, 1},
        {Source::kFalse, nullptr, 0, 0, 0},
        {Source::kNull, nullptr, 0, 1, 0},
        {Source::kObject, nullptr, 0, 1, 0},
        {Source::kArray, nullptr, 0, 1, 0},
        {Source::kNone, nullptr, 0, 1, 0},
    };
    for (const IntegerCase &c : cases) {
        Tree item(Make(c.source, c.text, c.number));
        int value = 12345;  // must be overwritten in every case
        EXPECT_EQ(Kesta_Json_GetIntegerEx(item.item, &value), c.result)
            << "text '" << (c.text ? c.text : "") << "' number " << c.number;
        EXPECT_EQ(value, c.value) << "text '" << (c.text ? c.text : "") << "' number " << c.number;
    }
    Tree item(Kesta_Json_CreateString("5"));
    // With nowhere to store the value the call fails, even though the text could be read.
    EXPECT_EQ(Kesta_Json_GetIntegerEx(item.item, nullptr), 1);
}

TEST(KestaJsonReaders, UnsignedIdsRoundTripThroughTheirText) {
    for (uint32_t id : {0u, 1u, 2147483647u, 2147483648u, 3000000000u, 4294967295u}) {
        Tree envelope(Kesta_Json_CreateObject());
        ASSERT_EQ(Kesta_Json_AddItemToObject(envelope.item, "SEQID", Kesta_Json_CreateStrWithNum(id)), 0);
        const std::string text = Printed(envelope.item);
        Tree parsed(Kesta_Json_Parse(text.c_str()));
        int value = 0;
        ASSERT_EQ(Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(parsed.item, "SEQID"), &value), 0) << id;
        // Works because of the wrap: "3000000000" is read as -1294967296, and the cast back to
        // unsigned gives 3000000000 again. A reader that saturated would lose every id above
        // INT_MAX.
        EXPECT_EQ(static_cast<uint32_t>(value), id);
    }
}

struct DoubleCase {
    Source source;
    const char *text;
    double number;
    int result;
    double value;
};

TEST(KestaJsonReaders, DoubleReadsTextAsAtofAndSucceedsForAnyString) {
    // Leading spaces are skipped and reading stops at the first character that does not fit, so "
    // -1.25e2xyz" gives -125. "abc" succeeds with 0.0, which a caller cannot tell from a real
    // zero.
    const DoubleCase cases[] = {
        {Source::kString, "2.5", 0, 0, 2.5}, {Source::kString, "abc", 0, 0, 0.0},
        {Source::kString, "", 0, 0, 0.0},    {Source::kString, "  -1.25e2xyz", 0, 0, -125.0},
        {Source::kString, "7", 0, 0, 7.0},   {Source::kNumber, nullptr, -0.75, 0, -0.75},
        {Source::kTrue, nullptr, 0, 0, 1.0}, {Source::kFalse, nullptr, 0, 0, 0.0},
        {Source::kNull, nullptr, 0, 1, 0.0}, {Source::kArray, nullptr, 0, 1, 0.0},
        {Source::kNone, nullptr, 0, 1, 0.0},
    };
    for (const DoubleCase &c : cases) {
        Tree item(Make(c.source, c.text, c.number));
        // The start value matches no expected one, so a refused item is seen to store 0.0 and not
        // to leave the variable alone.
        double value = 99.0;
        EXPECT_EQ(Kesta_Json_GetDouble(item.item, &value), c.result) << (c.text ? c.text : "");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "");
    }
}

// The type codes are ours, not cJSON's bit flags.
TEST(KestaJsonReaders, TypeCodesAndTheReadersThatDependOnThem) {
    // The elements stand in the order of the type codes, so each index is also the expected code:
    // false is 0, true is 1, and so on up to 6 for the object.
    Tree parsed(Kesta_Json_Parse(R"([false,true,null,3.9,"s",[],{}])"));
    ASSERT_EQ(Kesta_Json_GetArraySize(parsed.item), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Kesta_Json_GetType(Kesta_Json_GetArrayItem(parsed.item, i)), i);
    }
    // A null item gets a value outside the codes 0 to 6, so it cannot be taken for a type.
    EXPECT_EQ(Kesta_Json_GetType(nullptr), 0xFFFF);

    int flag = -1;
    EXPECT_EQ(Kesta_Json_GetBool(Kesta_Json_GetArrayItem(parsed.item, 0), &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Kesta_Json_GetBool(Kesta_Json_GetArrayItem(parsed.item, 1), &flag), 0);
    EXPECT_EQ(flag, 1);
    // A refused GetBool still writes to its out value, namely the type code it found. A caller
    // that ignores the result would read 3 here and take it for true.
    EXPECT_EQ(Kesta_Json_GetBool(Kesta_Json_GetArrayItem(parsed.item, 3), &flag), 1);
    EXPECT_EQ(flag, KESTA_JSON_NUMBER);

    int integer = -1;
    EXPECT_EQ(Kesta_Json_GetInteger(Kesta_Json_GetArrayItem(parsed.item, 3), &integer), 0);
    EXPECT_EQ(integer, 3);
    // Set back so that a write by the failing call would show. GetIntegerEx differs here: it
    // stores 0 when it refuses.
    integer = -1;
    EXPECT_EQ(Kesta_Json_GetInteger(Kesta_Json_GetArrayItem(parsed.item, 4), &integer), 1);
    EXPECT_EQ(integer, -1) << "a failed GetInteger leaves the out value alone";

    const char *text = nullptr;
    EXPECT_EQ(Kesta_Json_GetString(Kesta_Json_GetArrayItem(parsed.item, 3), &text), 1);
    // On failure the pointer is set to an empty text and not to null, so code that ignores the
    // result can still read it.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    text = nullptr;
    EXPECT_EQ(Kesta_Json_GetString(nullptr, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Kesta_Json_GetString(Kesta_Json_GetArrayItem(parsed.item, 4), &text), 0);
    EXPECT_STREQ(text, "s");
}

// ---- Building and finding ----

TEST(KestaJsonObjects, MembersMatchWithoutCaseAndTheFirstOfOneNameWins) {
    // Three names differ only in case, to show which one a lookup finds. The escaped name is
    // decoded to the UTF-8 bytes c3 89, a capital letter whose small form is c3 a9.
    Tree parsed(Kesta_Json_Parse(R"({"seqid":"1","Code":"a","CODE":"b","code":"c","\u00c9":"e"})"));
    ASSERT_NE(parsed.item, nullptr);
    EXPECT_EQ(StringOf(Kesta_Json_GetObjectItem(parsed.item, "SEQID")), "1");
    EXPECT_EQ(StringOf(Kesta_Json_GetObjectItem(parsed.item, "code")), "a");
    EXPECT_EQ(Kesta_Json_GetObjectItem(parsed.item, "\xc3\xa9"), nullptr) << "only ASCII letters fold";
    // One letter less and one letter more both miss, so the whole name has to match and not just a
    // beginning.
    EXPECT_EQ(Kesta_Json_GetObjectItem(parsed.item, "cod"), nullptr);
    EXPECT_EQ(Kesta_Json_GetObjectItem(parsed.item, "codes"), nullptr);

    const char *name = nullptr;
    EXPECT_EQ(Kesta_Json_GetName(Kesta_Json_GetObjectItem(parsed.item, "CODE"), &name), 0);
    // The name comes back as the document spelled it and not as the lookup did.
    EXPECT_STREQ(name, "Code");
    // Starting from a non-null pointer shows that the call really stores null, and it counts as
    // success.
    name = "x";
    EXPECT_EQ(Kesta_Json_GetName(parsed.item, &name), 0);
    EXPECT_EQ(name, nullptr) << "a root has no name";

    // Only the first match is removed, so the next member of that name answers the following
    // lookup. Code that wants the name gone has to repeat the call.
    EXPECT_EQ(Kesta_Json_DeleteItemFromObject(parsed.item, "cOdE"), 0);
    EXPECT_EQ(StringOf(Kesta_Json_GetObjectItem(parsed.item, "code")), "b");
    // Deleting a member that is not there is success, unlike a null object or name, which gives 1.
    EXPECT_EQ(Kesta_Json_DeleteItemFromObject(parsed.item, "absent"), 0);
    EXPECT_EQ(Printed(parsed.item), "{\"seqid\":\"1\",\"CODE\":\"b\",\"code\":\"c\",\"\xc3\x89\":\"e\"}");
}

TEST(KestaJsonObjects, RefusedAddsLeaveParentAndItemAsTheyWere) {
    Tree object(Kesta_Json_CreateObject());
    Tree array(Kesta_Json_CreateArray());
    // The item stays in its Tree through all the refused calls. If one of them kept it after all,
    // it would be deleted twice at the end of the test.
    Tree loose(Kesta_Json_CreateString("v"));

    EXPECT_EQ(Kesta_Json_AddItemToObject(object.item, "a", nullptr), 1);
    EXPECT_EQ(Kesta_Json_AddItemToArray(array.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_AddItemToObject(nullptr, "a", loose.item), 1);
    EXPECT_EQ(Kesta_Json_AddItemToObject(object.item, nullptr, loose.item), 1);
    EXPECT_EQ(Kesta_Json_AddItemToArray(nullptr, loose.item), 1);
    EXPECT_EQ(Kesta_Json_AddItemToObject(array.item, "a", loose.item), 1) << "not an object";
    EXPECT_EQ(Kesta_Json_AddItemToArray(object.item, loose.item), 1) << "not an array";
    EXPECT_EQ(Kesta_Json_AddItemToArray(array.item, array.item), 1) << "itself";
    EXPECT_EQ(Printed(object.item), "{}");
    EXPECT_EQ(Printed(array.item), "[]");

    // An item that already has a parent, and a parent that lies inside the item, would corrupt both trees.
    ST_KESTA_JSON *inner = Kesta_Json_CreateArray();
    // From here inner belongs to object and is freed with it, so it is held by a plain pointer.
    ASSERT_EQ(Kesta_Json_AddItemToObject(object.item, "inner", inner), 0);
    EXPECT_EQ(Kesta_Json_AddItemToArray(array.item, inner), 1);
    ST_KESTA_JSON *deep = Kesta_Json_CreateObject();
    ASSERT_EQ(Kesta_Json_AddItemToArray(inner, deep), 0);
    // object contains inner and inner contains deep, so this add would close a ring that neither
    // printing nor deleting could finish.
    EXPECT_EQ(Kesta_Json_AddItemToObject(deep, "loop", object.item), 1);
    EXPECT_EQ(Printed(object.item), R"({"inner":[{}]})");
    EXPECT_EQ(Printed(array.item), "[]");

    // A nested add whose create call gave NULL degrades to a missing member.
    EXPECT_EQ(Kesta_Json_AddItemToObject(object.item, "s", Kesta_Json_CreateString(nullptr)), 1);
    EXPECT_EQ(Kesta_Json_GetArraySize(object.item), 1);
}

TEST(KestaJsonObjects, WalkingSiblingsBothWaysStopsAtTheEnds) {
    Tree parsed(Kesta_Json_Parse("[10,20,30]"));
    ST_KESTA_JSON *first = Kesta_Json_GetChild(parsed.item);
    ST_KESTA_JSON *last = Kesta_Json_GetArrayItem(parsed.item, 2);
    EXPECT_EQ(Kesta_Json_GetPrev(first), nullptr) << "the first element has no previous one";
    EXPECT_EQ(Kesta_Json_GetNext(last), nullptr);
    std::vector<int> backwards;
    // The loop depends on the null checked above: cJSON may link the first element back to the
    // last one, and passing that link on would make this walk circle forever.
    for (ST_KESTA_JSON *item = last; item != nullptr; item = Kesta_Json_GetPrev(item)) {
        int value = 0;
        Kesta_Json_GetInteger(item, &value);
        backwards.push_back(value);
    }
    EXPECT_EQ(backwards, (std::vector<int>{30, 20, 10}));

    // A lone element is first and last at once, so a link back to the last element would lead to
    // itself.
    Tree single(Kesta_Json_Parse("[1]"));
    EXPECT_EQ(Kesta_Json_GetPrev(Kesta_Json_GetChild(single.item)), nullptr);

    EXPECT_EQ(Kesta_Json_GetArrayItem(parsed.item, -1), nullptr);
    EXPECT_EQ(Kesta_Json_GetArrayItem(parsed.item, 3), nullptr);
    // A number has no elements, so its size is 0 and not an error.
    EXPECT_EQ(Kesta_Json_GetArraySize(Kesta_Json_GetChild(parsed.item)), 0);

    EXPECT_EQ(Kesta_Json_DeleteItemFromArray(parsed.item, 1), 0);
    // An index outside the array removes nothing and still gives 0. By then the array holds two
    // elements, so 7 is past its end.
    EXPECT_EQ(Kesta_Json_DeleteItemFromArray(parsed.item, 7), 0);
    EXPECT_EQ(Kesta_Json_DeleteItemFromArray(parsed.item, -1), 0);
    EXPECT_EQ(Printed(parsed.item), "[10,30]");
}

TEST(KestaJsonObjects, NullArgumentsGiveTheNeutralResult) {
    Tree object(Kesta_Json_CreateObject());
    const char *text = "x";
    int integer = 5;
    double real = 5.0;
    EXPECT_EQ(Kesta_Json_CreateString(nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_DeleteItemFromObject(nullptr, "a"), 1);
    EXPECT_EQ(Kesta_Json_DeleteItemFromObject(object.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_DeleteItemFromArray(nullptr, 0), 1);
    // These void calls have no result to compare, so they pass by not crashing.
    Kesta_Json_Delete(nullptr);
    EXPECT_EQ(Kesta_Json_Parse(nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_ParseWithLength(nullptr, 4), nullptr);
    EXPECT_EQ(Kesta_Json_ParseWithLength("{}", 0), nullptr);
    EXPECT_EQ(Kesta_Json_Print(nullptr), nullptr);
    Kesta_Json_DePrint(nullptr);
    EXPECT_EQ(Kesta_Json_GetObjectItem(nullptr, "a"), nullptr);
    // A null name finds nothing even though the object is valid, so a lookup whose name is missing
    // acts like one for an absent member.
    EXPECT_EQ(Kesta_Json_GetObjectItem(object.item, nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_GetArraySize(nullptr), 0);
    EXPECT_EQ(Kesta_Json_GetArrayItem(nullptr, 0), nullptr);
    EXPECT_EQ(Kesta_Json_GetChild(nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_GetNext(nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_GetPrev(nullptr), nullptr);
    EXPECT_EQ(Kesta_Json_GetName(nullptr, &text), 1);
    EXPECT_EQ(Kesta_Json_GetName(object.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_GetString(object.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_GetBool(nullptr, &integer), 1);
    EXPECT_EQ(Kesta_Json_GetBool(object.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_GetInteger(nullptr, &integer), 1);
    EXPECT_EQ(Kesta_Json_GetInteger(object.item, nullptr), 1);
    EXPECT_EQ(Kesta_Json_GetDouble(object.item, nullptr), 1);
    // Still the start value, so none of the refused calls with a null item wrote to it.
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(real, 5.0);
    EXPECT_STREQ(text, "x");
}

// ---- Printing ----

TEST(KestaJsonPrint, CompactMembersInTheOrderAdded) {
    Tree object(Kesta_Json_CreateObject());
    ST_KESTA_JSON *list = Kesta_Json_CreateArray();
    ASSERT_EQ(Kesta_Json_AddItemToObject(object.item, "zeta", Kesta_Json_CreateString("a b")), 0);
    // The array is added while it is still empty and filled afterwards. The printed text shows the
    // later elements, so the object holds this very item and not a copy.
    ASSERT_EQ(Kesta_Json_AddItemToObject(object.item, "alpha", list), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateStrWithNum(7)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateArray()), 0);
    // Any non-zero value makes true, not only 1.
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateBool(3)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateBool(0)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateNull()), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(object.item, "mid", Kesta_Json_CreateObject()), 0);
    EXPECT_EQ(Printed(object.item), R"({"zeta":"a b","alpha":["7",[],true,false,null],"mid":{}})");
    // A member printed alone is a root: neither its name nor its siblings are part of the text.
    EXPECT_EQ(Printed(list), R"(["7",[],true,false,null])");
}

TEST(KestaJsonPrint, TreesDeeperThanAnyStackPrint) {
    Tree root(Kesta_Json_CreateArray());
    ST_KESTA_JSON *level = root.item;
    // At a million levels even a few dozen bytes of stack for each would need tens of megabytes,
    // far more than a thread normally gets, so a recursive printer would crash here.
    constexpr int kDepth = 1000000;
    // The root is the first level, so the loop starts at 1 to reach exactly kDepth brackets. It
    // always adds to the innermost array and so needs no recursion of its own.
    for (int i = 1; i < kDepth; ++i) {
        ST_KESTA_JSON *next = Kesta_Json_CreateArray();
        ASSERT_EQ(Kesta_Json_AddItemToArray(level, next), 0);
        level = next;
    }
    const std::string text = Printed(root.item);
    EXPECT_EQ(text, std::string(kDepth, '[') + std::string(kDepth, ']'));
    // Deleting the tree (when root goes out of scope) must not recurse either.
}

// Every kind of value and every escape, printed by us and read back by two outside parsers.
TEST(KestaJsonPrint, JqAndPythonReadThePrintedTextAsBuilt) {
    Tree root(Kesta_Json_CreateObject());
    ST_KESTA_JSON *body = Kesta_Json_CreateObject();
    ST_KESTA_JSON *list = Kesta_Json_CreateArray();
    ASSERT_EQ(Kesta_Json_AddItemToObject(root.item, "METHOD", Kesta_Json_CreateString("3415")), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(root.item, "SEQID", Kesta_Json_CreateStrWithNum(4294967295.0)), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(root.item, "BODY", body), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(body, "quote\"back\\slash", Kesta_Json_CreateString("a\"b\\c/d")), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(body, "ctl", Kesta_Json_CreateString("\b\f\n\r\t\x01\x1f\x7f")), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(body, "utf8", Kesta_Json_CreateString("caf\xc3\xa9 \xe2\x82\xac")), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(body, "", Kesta_Json_CreateString("")), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(body, "list", list), 0);
    // 3000000000.5 is printed with six decimals and an exponent, so both parsers are expected to
    // read it back as 3000000000.
    for (double value : {0.0, -3.0, 1.5, 1e-7, 3000000000.5, 2147483648.0, 123.25}) {
        ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateNumber(value)), 0);
    }
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateTrue()), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateFalse()), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateNull()), 0);
    ASSERT_EQ(Kesta_Json_AddItemToArray(list, Kesta_Json_CreateObject()), 0);
    ASSERT_EQ(Kesta_Json_AddItemToObject(root.item, "CODE", Kesta_Json_CreateStrWithNum(0)), 0);

    const std::string printed = Printed(root.item);
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string file = dir.path + "/printed.json";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the commands below open it.
    std::ofstream(file, std::ios::binary) << printed;

    // Python keeps member order (as pairs) and shows each value as it read it.
    int status = 0;
    const std::string python = RunCommand(
        "/usr/bin/python3 -c 'import json,sys; "
        "o=json.load(open(sys.argv[1],encoding=\"utf-8\"),object_pairs_hook=list); "
        "print(json.dumps(o,ensure_ascii=False))' '" +
            file + "'",
        &status);
    ASSERT_EQ(status, 0) << "python3 refused: " << printed;
    // With the pairs hook each object shows as a list of pairs, so the empty object at the end
    // appears as []. Python reads a number with an exponent as a float, hence 3000000000.0 beside
    // the whole 2147483648.
    EXPECT_EQ(python, R"([["METHOD", "3415"], ["SEQID", "4294967295"], ["BODY", [["quote\"back\\slash", "a\"b\\c/d"], )"
                      R"(["ctl", "\b\f\n\r\t\u0001\u001f)"
                      "\x7f"
                      R"("], ["utf8", "café €"], ["", ""], ["list", [0, -3, 1.5, 1e-07, 3000000000.0, 2147483648, )"
                      R"(123.25, true, false, null, []]]]], ["CODE", "0"]])"
                      "\n");

    const std::string jq =
        RunCommand("jq -c '[.BODY.list[], .BODY.ctl, (.BODY|keys_unsorted)]' '" + file + "'", &status);
    ASSERT_EQ(status, 0) << "jq refused: " << printed;
    // jq makes no difference between whole and floating numbers, so 3000000000 has no decimals
    // here. It also writes 0x7f as an escape of its own, and keys_unsorted keeps the order of the
    // members.
    EXPECT_EQ(jq, R"([0,-3,1.5,1e-07,3000000000,2147483648,123.25,true,false,null,{},"\b\f\n\r\t\u0001\u001f\u007f",)"
                  R"(["quote\"back\\slash","ctl","utf8","","list"]])"
                  "\n");
}

// ---- Parsing ----

TEST(KestaJsonParse, TextBehindTheFirstValueIsIgnoredAndBrokenTextGivesNull) {
    Tree trailing(Kesta_Json_Parse("  \r\n\t{} and more"));
    ASSERT_NE(trailing.item, nullptr);
    EXPECT_EQ(Kesta_Json_GetType(trailing.item), KESTA_JSON_OBJECT);
    // Text after a complete value is ignored, but a value that never closes is refused and not
    // returned in part.
    EXPECT_EQ(Kesta_Json_Parse("{\"a\":1"), nullptr);
    EXPECT_EQ(Kesta_Json_Parse(""), nullptr);
    EXPECT_EQ(Kesta_Json_Parse("{\"a\":01x}"), nullptr);
    Tree numbers(Kesta_Json_Parse(R"({"n":-12.5e1})"));
    double value = 0;
    EXPECT_EQ(Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(numbers.item, "n"), &value), 0);
    EXPECT_EQ(value, -125.0);
}

// Places bytes at the very end of a readable page with an inaccessible page behind it, so any read past the given
// length faults, inside cJSON too (ASan does not see into the uninstrumented library).
class GuardedBuffer {
public:
    GuardedBuffer() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            base_ = static_cast<char *>(map);
            // Without the inaccessible page the buffer would catch nothing, so a failure here
            // unmaps both pages and leaves base_ null, which ok() reports.
            if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
                munmap(base_, 2 * page_);
                base_ = nullptr;
            }
        }
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) {
            munmap(base_, 2 * page_);
        }
    }
    // Has to be checked before Place, which computes addresses from base_ without looking at it.
    bool ok() const { return base_ != nullptr; }
    // Copies the bytes so that the last one is the last readable byte; returns where they start.
    const char *Place(const std::string &bytes) {
        // With a page of 4096 bytes, a text of 100 bytes starts at offset 3996 and ends right
        // before the second page. The text must fit in one page. Every call writes over the same
        // end of it, so a pointer from an earlier call no longer shows its old text.
        char *start = base_ + page_ - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    std::size_t page_ = 0;
    char *base_ = nullptr;
};

TEST(KestaJsonParse, WithLengthNeverReadsPastTheLengthAndIgnoresFramePadding) {
    GuardedBuffer guard;
    ASSERT_TRUE(guard.ok());
    const std::string document = R"({"METHOD":"3415","BODY":{"DID":"abc","List":[1,-2.5e3,"x\u00e9\"",true,null]}})";

    const char *whole = guard.Place(document);
    Tree parsed(Kesta_Json_ParseWithLength(whole, document.size()));
    ASSERT_NE(parsed.item, nullptr);
    EXPECT_EQ(Printed(parsed.item),
              "{\"METHOD\":\"3415\",\"BODY\":{\"DID\":\"abc\",\"List\":[1,-2500,\"x\xc3\xa9\\\"\",true,null]}}");

    // Every cut of the document ends at the guard page: each is refused, none reads on.
    for (std::size_t cut = 1; cut < document.size(); ++cut) {
        // The document is one object whose closing brace is its last character, so no shorter
        // prefix is complete.
        const std::string prefix = document.substr(0, cut);
        EXPECT_EQ(Kesta_Json_ParseWithLength(guard.Place(prefix), prefix.size()), nullptr) << prefix;
    }
    // Scalars that end exactly at the length.
    for (const char *scalar : {"12", "-0.5e+2", "true", "null", "\"s\""}) {
        // For a number only the next character could show that it has ended, and here that
        // character lies on the inaccessible page. The parser has to stop by the length alone.
        Tree item(Kesta_Json_ParseWithLength(guard.Place(scalar), std::strlen(scalar)));
        EXPECT_NE(item.item, nullptr) << scalar;
    }

    // A frame body padded to a multiple of 16 with bytes of the pad count, as it arrives deciphered.
    std::string framed = document;
    // Always rounds up to a higher multiple: 81 bytes give 96, and so do 80, which gain a full
    // sixteen. The padding is therefore never empty.
    const std::size_t padded = (framed.size() + 16) & ~static_cast<std::size_t>(15);
    framed.append(padded - document.size(), static_cast<char>(padded - document.size()));
    Tree from_frame(Kesta_Json_ParseWithLength(guard.Place(framed), framed.size()));
    ASSERT_NE(from_frame.item, nullptr);
    // The padding behaves like any text behind the first value, so the tree matches the one parsed
    // without it.
    EXPECT_EQ(Printed(from_frame.item), Printed(parsed.item));

    // The length, not a NUL, ends the text: a value cut short by the length is refused even with more behind it.
    const std::string longer = R"({"a":"bc"}    )";
    // The first six characters end just after the quote that opens the value, so the string is
    // still open there.
    EXPECT_EQ(Kesta_Json_ParseWithLength(longer.c_str(), 6), nullptr);
    // The explicit count of 10 keeps the three NUL bytes in the string: seven characters of JSON
    // and then padding.
    Tree zero_padded(Kesta_Json_ParseWithLength(std::string("{\"a\":1}\0\0\0", 10).c_str(), 10));
    EXPECT_NE(zero_padded.item, nullptr);
}

// ---- Allocation ----

TEST_F(CountedHooks, FailedParsesLeaveNothingAllocated) {
    const std::string document = R"({"a":[1,{"b":"cd","e":[true,null,"\u0041"]}],"f":{"g":{}},"h":"ij"})";
    for (std::size_t cut = 0; cut < document.size(); ++cut) {
        // The outermost object closes with the last character, so each cut fails, the empty one at
        // 0 included. Both entry points are tried, and whatever was built before the break has to
        // be freed.
        EXPECT_EQ(Kesta_Json_ParseWithLength(document.data(), cut), nullptr);
        const std::string prefix = document.substr(0, cut);
        EXPECT_EQ(Kesta_Json_Parse(prefix.c_str()), nullptr);
        EXPECT_EQ(AllocCounter::live, 0) << "after parsing " << prefix;
    }
    for (const char *broken : {R"({"a":1,})", R"({"a" 1})", R"(["\u12"])", R"({"a":tru})", "[1,2", "{\"a\":\"x"}) {
        EXPECT_EQ(Kesta_Json_Parse(broken), nullptr) << broken;
        EXPECT_EQ(AllocCounter::live, 0) << broken;
    }
    // The hooks carry a good parse, its printed text and its release as well.
    ST_KESTA_JSON *tree = Kesta_Json_Parse(document.c_str());
    ASSERT_NE(tree, nullptr);
    // Shows that parsing really goes through the hooks. If it did not, the zero counts above would
    // say nothing about leaks.
    EXPECT_GT(AllocCounter::live, 0);
    char *text = Kesta_Json_Print(tree);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, R"({"a":[1,{"b":"cd","e":[true,null,"A"]}],"f":{"g":{}},"h":"ij"})");
    Kesta_Json_DePrint(text);
    Kesta_Json_Delete(tree);
    // Text and tree are separate allocations, so both releases are needed to get back to zero.
    EXPECT_EQ(AllocCounter::live, 0);
}

TEST_F(CountedHooks, AllocationFailuresGiveNullAndLeakNothing) {
    const std::string document = R"({"a":[1,{"b":"cd"}],"name":"value"})";
    bool parsed_once = false;
    // Each round lets one more allocation succeed before they start to fail. The first parse that
    // succeeds ends the loop, and by then every allocation of a parse has been the failing one
    // once.
    for (long fail_at = 0; !parsed_once; ++fail_at) {
        AllocCounter::fail_countdown = fail_at;
        ST_KESTA_JSON *tree = Kesta_Json_Parse(document.c_str());
        // Switched off again at once, so that nothing but the parse runs under the failing
        // allocator.
        AllocCounter::fail_countdown = -1;
        parsed_once = tree != nullptr;
        Kesta_Json_Delete(tree);
        ASSERT_EQ(AllocCounter::live, 0) << "parse failing at allocation " << fail_at;
        // A parse that never succeeded would keep the loop going forever, so the number of rounds
        // is limited.
        ASSERT_LT(fail_at, 100);
    }
    Tree tree(Kesta_Json_Parse(document.c_str()));
    AllocCounter::fail_countdown = 0;
    EXPECT_EQ(Kesta_Json_Print(tree.item), nullptr);
    EXPECT_EQ(Kesta_Json_CreateObject(), nullptr);
    EXPECT_EQ(Kesta_Json_CreateStrWithNum(1.0), nullptr);
    // The create call fails first and hands null to the add, which refuses it.
    EXPECT_EQ(Kesta_Json_AddItemToObject(tree.item, "x", Kesta_Json_CreateNull()), 1);
    AllocCounter::fail_countdown = -1;
    // Made while allocation still works, so in the next add the item is fine and only the name's
    // copy fails. After the refusal it still belongs to this Tree.
    Tree kept(Kesta_Json_CreateNull());
    AllocCounter::fail_countdown = 0;  // the copy of the name cannot be made
    EXPECT_EQ(Kesta_Json_AddItemToObject(tree.item, "x", kept.item), 1);
    AllocCounter::fail_countdown = -1;
    EXPECT_EQ(Kesta_Json_GetObjectItem(tree.item, "x"), nullptr);

    // Half-set hooks are refused: the counting pair stays in force.
    Kesta_Json_InitHooks(nullptr, std::free);
    Kesta_Json_InitHooks(std::malloc, nullptr);
    // tree and kept are still alive here, so the count is compared with this value and not with
    // zero.
    const long before = AllocCounter::live;
    Tree counted(Kesta_Json_CreateNull());
    // A null item takes one block. Had either half-set pair been accepted in part, this allocation
    // would have gone to malloc uncounted, or the counts would no longer match later.
    EXPECT_EQ(AllocCounter::live, before + 1);
}

}  // namespace
