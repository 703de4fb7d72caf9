// The SDK callback handlers: every handler fired on the SDK thread that calls it, with records that are freed right
// after the call, and its delivery checked (map, id, code, data, erase or keep).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"
#include "orvel_test_util.h"
#include "sdk_lists.h"

namespace {

using namespace orvel::handlers;
using orvtest::SdkHeap;
using orvtest::SetText;

// One registration in a map, recording what reaches it. Removed when it goes.
template <typename T, typename Tag = void>
class Probe {
public:
    // Registers a function that keeps a pointer to this probe, so a probe must not be copied or
    // moved while it is registered. got and threads are filled on the firing thread; On() waits
    // for that thread, so the test may read them without a lock afterwards.
    Probe(WCallbackMap<T, Tag> &map, int id) : map_(map), id_(id) {
        map_.addCallback(id_, WCallbackInterface<T>([this](WCallback<T> r) {
                             got.push_back(r);
                             threads.push_back(orvtest::ThreadName());
                         }));
    }
    // Uses the centre's shared map for T. A map with a tag of its own, such as the one for group
    // updates, has to be passed to the other constructor.
    explicit Probe(int id) : Probe(WCallbackCenter::instance()->map<T>(), id) {}
    // Runs for one-shot answers too, whose entry is already gone by then, so removing an absent id
    // has to do nothing. Without it a later delivery under the id would reach a destroyed probe.
    ~Probe() { map_.remove(id_); }
    // Tells a one-shot registration, gone after its delivery, from a monitor, which stays.
    bool kept() { return map_.contains(id_); }
    // The size check does not stop the test, so there must be something to return when nothing
    // arrived: a static empty result, which later checks can read without touching an empty
    // vector. Otherwise the reference points into got and is valid until the next delivery is
    // stored.
    const WCallback<T> &only() {
        EXPECT_EQ(got.size(), 1u);
        static const WCallback<T> none{};
        return got.empty() ? none : got.back();
    }

    std::vector<WCallback<T>> got;
    std::vector<std::string> threads;

private:
    WCallbackMap<T, Tag> &map_;
    int id_;
};

// Runs fn on a thread named like the SDK's, waits for it, then frees the records it was handed.
void On(const char *thread, SdkHeap &heap, const std::function<void()> &fn) {
    // Releasing straight after the call means that a handler which kept a pointer instead of a
    // copy can be caught when the test reads the data, above all in the ASan tree. It also means
    // that texts taken from the heap are gone: a second On() with the same heap needs new ones.
    nqd::fireOn(thread, fn);
    heap.release();
}

// Answers travel under uint32_t request ids while the maps use int, hence the casts at the probes.
// A row with several handlers takes one id per registration, so that an answer can be traced to
// its own probe.
uint32_t Id() { return nqd::NextId() + 1000000u; }

struct Row {
    const char *name;
    std::function<void()> check;
};

// The rows are closures, so building the table fires nothing; the loop at the end runs them in
// order. A row sets up probes, fires handlers on a thread named like the SDK's through On(), and
// reads the probes after the SDK memory is gone.
TEST(SdkHandlers, EveryHandlerDeliversAsItsRowSays) {
    const std::vector<Row> rows = {
        {"common answer",
         [] {
             SdkHeap heap;
             uint32_t id = Id();
             Probe<int> p(static_cast<int>(id));
             On("command", heap, [&] { OnCommonAnswer(id, 5); });
             EXPECT_EQ(p.only().code, 5);
             EXPECT_EQ(p.only().data, 5);
             EXPECT_FALSE(p.kept());
             // The first answer took the entry out, so a second one under the same id finds no
             // function and must vanish quietly.
             On("command", heap, [&] { OnCommonAnswer(id, 0); });
             EXPECT_EQ(p.got.size(), 1u) << "a second answer is dropped";
             EXPECT_EQ(p.threads[0], "command");
         }},
        {"list and label pointer answers",
         [] {
             SdkHeap heap;
             uint32_t a = Id(), b = Id();
             Probe<stru_QUIL_LIST *> list(static_cast<int>(a));
             Probe<stru_NQ_AiFaceLabel_Node *> label(static_cast<int>(b));
             stru_QUIL_LIST *given = heap.list();
             auto *labelRecord = reinterpret_cast<const stru_NQ_AiFaceLabel_Node *>(heap.text("label"));
             On("transport", heap, [&] {
                 OnListPointerAnswer(a, given, 3);
                 OnLabelPointerAnswer(b, labelRecord, 0);
             });
             EXPECT_EQ(list.only().code, 3);
             // After On() the list has been freed, so the address is compared and nothing behind
             // it is read.
             EXPECT_EQ(list.only().data, given) << "the pointer whatever the code";
             EXPECT_EQ(label.only().data, labelRecord);
         }},
        {"text answers A, B and C",
         [] {
             struct Case {
                 void (*fire)(uint32_t, const char *, int);
                 const char *text;
                 int code;
                 std::string data;
             };
             // The handlers take text and code in different orders: A has the text first, B and C
             // the code. The small functions bring them to one signature, and since they capture
             // nothing they convert to the function pointer in Case.
             auto A = [](uint32_t id, const char *t, int c) { OnTextAnswerA(id, t, c); };
             auto B = [](uint32_t id, const char *t, int c) { OnTextAnswerB(id, c, t); };
             auto C = [](uint32_t id, const char *t, int c) { OnTextAnswerC(id, c, t); };
             // A and C hand on the text with both codes tried here; B keeps it for code 0, so
             // "file" with code 5 arrives as an empty string. A null text becomes an empty string
             // in all three.
             const std::vector<Case> cases = {
                 {A, nullptr, 0, ""}, {A, "uid", 0, "uid"}, {A, "uid", 5, "uid"}, {A, nullptr, 5, ""},
                 {B, nullptr, 0, ""}, {B, "file", 0, "file"}, {B, "file", 5, ""}, {B, nullptr, 5, ""},
                 {C, nullptr, 0, ""}, {C, "{}", 0, "{}"}, {C, "{\"e\":1}", 5, "{\"e\":1}"}, {C, nullptr, 5, ""},
             };
             for (size_t i = 0; i < cases.size(); ++i) {
                 SCOPED_TRACE(i);
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<std::string> p(static_cast<int>(id));
                 // The text is copied into the heap that On() frees, so the result must own its
                 // string. A null case reaches the handler as null.
                 const char *text = cases[i].text != nullptr ? heap.text(cases[i].text) : nullptr;
                 On("transport", heap, [&] { cases[i].fire(id, text, cases[i].code); });
                 EXPECT_EQ(p.only().code, cases[i].code);
                 EXPECT_EQ(p.only().data, cases[i].data);
                 EXPECT_FALSE(p.kept());
             }
         }},
        {"zone answer: data only with code 0",
         [] {
             // With code 5 the same values are passed in, yet the record must keep its defaults:
             // zone 0 instead of 8, empty texts instead of EU and CET.
             for (int code : {0, 5}) {
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<WDeviceZoomCallback> p(static_cast<int>(id));
                 const char *time = heap.text("2024-05-01 08:00:00");
                 const char *area = heap.text("EU");
                 const char *zone = heap.text("CET");
                 On("command", heap, [&] { OnZoneAnswer(id, time, 8, 1, area, zone, code); });
                 EXPECT_EQ(p.only().code, code);
                 EXPECT_EQ(p.only().data.time, code == 0 ? "2024-05-01 08:00:00" : "");
                 EXPECT_EQ(p.only().data.zone, code == 0 ? 8 : 0);
                 EXPECT_EQ(p.only().data.syncFlag, code == 0 ? 1 : 0);
                 EXPECT_EQ(p.only().data.dstArea, code == 0 ? "EU" : "");
                 EXPECT_EQ(p.only().data.dstZone, code == 0 ? "CET" : "");
             }
         }},
        {"network answer: -1 for any failure",
         [] {
             stru_NQ_NETWORK_INFO info{};
             info.NetType = 2;
             info.Signal = 70;
             // Fills the name up to the last byte but one; the final byte stays 0 from the
             // initialiser, so the text is as long as the field allows and still ends.
             memset(info.SSID, 's', sizeof(info.SSID) - 1);
             struct Case {
                 bool record;
                 int code;
                 int delivered;
             };
             // Two ways to fail: code 5 with a record, and code 0 without one. Both arrive as -1
             // with an empty record, so the receiver does not see the 5.
             for (const Case &c : std::vector<Case>{{true, 0, 0}, {true, 5, -1}, {false, 0, -1}}) {
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<stru_NQ_NETWORK_INFO> p(static_cast<int>(id));
                 const stru_NQ_NETWORK_INFO *given = c.record ? heap.record(info) : nullptr;
                 On("command", heap, [&] { OnNetworkAnswer(id, given, c.code); });
                 EXPECT_EQ(p.only().code, c.delivered);
                 stru_NQ_NETWORK_INFO empty{};
                 const stru_NQ_NETWORK_INFO &want = c.delivered == 0 ? info : empty;
                 EXPECT_EQ(memcmp(&p.only().data, &want, sizeof(want)), 0);
             }
         }},
        {"Wi-Fi answer: count entries copied",
         [] {
             // The array is exactly NQ_WIFI_LIST_MAX long, so reading one entry more would leave
             // it. The index in each name shows later that the entries kept their order.
             std::vector<stru_NQ_WIFI_INFO> array(NQ_WIFI_LIST_MAX);
             for (int i = 0; i < NQ_WIFI_LIST_MAX; ++i) {
                 array[i].Signal = i;
                 SetText(array[i].SSID, "net" + std::to_string(i));
             }
             struct Case {
                 int count;
                 int code;
                 size_t entries;
             };
             // The count is held between 0 and the maximum: NQ_WIFI_LIST_MAX + 8 gives the
             // maximum, -3 gives 0. With code 5 nothing is copied although the count is 2. The
             // delivered count field has to equal the number of entries, not the number passed in.
             for (const Case &c : std::vector<Case>{{2, 0, 2}, {0, 0, 0}, {NQ_WIFI_LIST_MAX, 0, NQ_WIFI_LIST_MAX},
                                                    {NQ_WIFI_LIST_MAX + 8, 0, NQ_WIFI_LIST_MAX}, {2, 5, 0},
                                                    {-3, 0, 0}}) {
                 SCOPED_TRACE(c.count);
                 nqd::FireArena arena;
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<WDeviceWifiCallback> p(static_cast<int>(id));
                 const stru_NQ_WIFI_INFO *given = arena.copyArray(array);
                 On("command", heap, [&] { OnWifiAnswer(id, given, c.count, c.code); });
                 // The array goes before the checks, so the names read below must be in the
                 // record's own copies.
                 arena.release();
                 EXPECT_EQ(p.only().code, c.code);
                 EXPECT_EQ(p.only().data.wifiList.size(), c.entries);
                 EXPECT_EQ(p.only().data.count, static_cast<int>(c.entries));
                 for (size_t i = 0; i < p.only().data.wifiList.size(); ++i) {
                     EXPECT_EQ(std::string(p.only().data.wifiList[i].SSID), "net" + std::to_string(i));
                 }
             }
         }},
        {"IoT status: the pointers in order, failed for a non-zero result",
         [] {
             // The SDK's result does not become the code here: 7 arrives as code 0 with failed
             // set, and the nodes are delivered in both cases.
             for (int code : {0, 7}) {
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<WAiIotStatusCallback> p(static_cast<int>(id));
                 stru_QUIL_LIST *list = heap.list();
                 stru_NQ_IOT_STATUS_NODE node{};
                 std::vector<void *> given;
                 for (int i = 0; i < 2; ++i) {
                     node.AIIoTType = 1000 + i;
                     given.push_back(heap.add(list, node));
                 }
                 std::vector<uint32_t> typesSeen;
                 // Registering again under the same id replaces the probe's function, otherwise
                 // got would hold two results. The new one reads the nodes during the call, since
                 // they are freed before On() returns, and then stores the result in the probe as
                 // before.
                 WCallbackCenter::instance()->map<WAiIotStatusCallback>().addCallback(
                     static_cast<int>(id), WCallbackInterface<WAiIotStatusCallback>([&](WCallback<WAiIotStatusCallback> r) {
                         for (auto *n : r.data.iotList) {
                             typesSeen.push_back(n->AIIoTType);  // read while the call runs
                         }
                         p.got.push_back(r);
                     }));
                 On("command", heap, [&] { OnIotStatusAnswer(id, list, code); });
                 EXPECT_EQ(p.only().code, 0);
                 EXPECT_EQ(p.only().data.failed, code != 0);
                 // Compared as plain addresses, because the nodes are freed by now; the order of
                 // the list is part of the check.
                 std::vector<void *> seen(p.only().data.iotList.begin(), p.only().data.iotList.end());
                 EXPECT_EQ(seen, given);
                 EXPECT_EQ(typesSeen, (std::vector<uint32_t>{1000, 1001}));
             }
         }},
        {"calendar, slice and file-list answers",
         [] {
             for (int code : {0, 5}) {
                 SdkHeap heap;
                 uint32_t a = Id(), b = Id(), c = Id(), d = Id();
                 Probe<std::vector<std::string>> calendar(static_cast<int>(a));
                 Probe<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> slices(static_cast<int>(b));
                 Probe<stru_QUIL_LIST *> files(static_cast<int>(c));
                 Probe<std::vector<std::string>> licences(static_cast<int>(d));
                 stru_QUIL_LIST *dates = heap.list();
                 stru_CMD_DATE_NODE date{};
                 SetText(date.acDate, "2024-05-01");
                 heap.add(dates, date);
                 SetText(date.acDate, "2024-05-03");
                 heap.add(dates, date);
                 stru_QUIL_LIST *axis = heap.list();
                 stru_CMD_RECORD_AXIS_NODE slice{};
                 void *s1 = heap.add(axis, slice);
                 void *s2 = heap.add(axis, slice);
                 // One list serves two handlers here, so they must read it without changing it:
                 // dates goes to the calendar and the licence answer, axis to the slices and the
                 // file list. On() frees both after the fourth call.
                 On("media", heap, [&] {
                     OnCalendarAnswer(a, dates, code);
                     OnSliceAnswer(b, axis, code);
                     OnFileListAnswer(c, axis, code);
                     OnLicenceListAnswer(d, code, dates);
                 });
                 EXPECT_EQ(calendar.only().code, code);
                 const std::vector<std::string> days = {"2024-05-01", "2024-05-03"};
                 EXPECT_EQ(calendar.only().data, code == 0 ? days : std::vector<std::string>());
                 EXPECT_EQ(licences.only().data, calendar.only().data);
                 std::vector<void *> seen(slices.only().data.begin(), slices.only().data.end());
                 const std::vector<void *> both = {s1, s2};
                 // With code 5 the vectors are empty and the list pointer is null, so a receiver
                 // that looks at the data alone finds nothing.
                 EXPECT_EQ(seen, code == 0 ? both : std::vector<void *>());
                 EXPECT_EQ(files.only().data, code == 0 ? axis : nullptr);
             }
             SdkHeap heap;
             uint32_t id = Id();
             Probe<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> slices(static_cast<int>(id));
             On("media", heap, [&] { OnSliceAnswer(id, nullptr, 0); });
             EXPECT_TRUE(slices.only().data.empty());
         }},
        {"charge list, work orders, SIM list and printed licences",
         [] {
             for (int code : {0, 6}) {
                 SCOPED_TRACE(code);
                 SdkHeap heap;
                 uint32_t c = Id(), l = Id(), i = Id(), s = Id(), p = Id();
                 Probe<WDevicePackagesInfoCallback> charge(static_cast<int>(c));
                 Probe<std::vector<WIN_Product::ProductOrderNode>> orders(static_cast<int>(l));
                 Probe<WIN_Product::ProductOrderInfo> detail(static_cast<int>(i));
                 Probe<std::vector<win::SimCardInfo>> sims(static_cast<int>(s));
                 Probe<std::vector<WPrintedLicensePageCallback>> printed(static_cast<int>(p));
                 stru_QUIL_LIST *packages = heap.list();
                 stru_NQ_PACKAGE_NODE pkg{};
                 // The package with iStatus 2 is what sets hasStatus2Package in the result; with
                 // code 6 no package is delivered and the flag stays false.
                 pkg.iStatus = 2;
                 heap.add(packages, pkg);
                 stru_QUIL_LIST *orderList = heap.list();
                 stru_NQ_WORK_ORDER_NODE order{};
                 SetText(order.acWorkOrderID, "W1");
                 heap.add(orderList, order);
                 stru_NQ_WORK_ORDER_INFO info{};
                 info.iTotalNumber = 12;
                 const stru_NQ_WORK_ORDER_INFO *record = heap.record(info);
                 stru_QUIL_LIST *cards = heap.list();
                 stru_NQ_SIMCARD_NODE card{};
                 SetText(card.acSimId, "8986");
                 heap.add(cards, card);
                 stru_QUIL_LIST *batches = heap.list();
                 stru_NQ_CTEI_BATCH_NODE batch{};
                 SetText(batch.acCreatTime, "t");
                 heap.add(batches, batch);
                 On("transport", heap, [&] {
                     // The numbers 1, 0 and 3 become the flags true, false and true, so 3 counts
                     // as set just like 1.
                     OnChargeListAnswer(c, 1, 0, 3, packages, code);
                     // The order list, order detail and SIM list handlers get no code. The rounds
                     // differ for them just in the detail record, which is null in the second and
                     // must then give a default record with code 0.
                     OnOrderListAnswer(l, orderList);
                     OnOrderInfoAnswer(i, code == 0 ? record : nullptr);
                     OnSimListAnswer(s, cards);
                     OnPrintedLicenceAnswer(p, code, batches);
                 });
                 EXPECT_EQ(charge.only().code, code);
                 EXPECT_EQ(charge.only().data.packages.size(), code == 0 ? 1u : 0u);
                 EXPECT_EQ(charge.only().data.hasStatus2Package, code == 0);
                 EXPECT_EQ(charge.only().data.autoPayStatus, code == 0);
                 EXPECT_FALSE(charge.only().data.dayExpireFlag);
                 EXPECT_EQ(charge.only().data.eventExpireFlag, code == 0);
                 EXPECT_EQ(orders.only().code, 0);
                 // A failed ASSERT leaves the row's function, so the element access below is not
                 // reached, and the loop goes on with the next row.
                 ASSERT_EQ(orders.only().data.size(), 1u);
                 EXPECT_EQ(orders.only().data[0].workOrderId, "W1");
                 EXPECT_EQ(detail.only().code, 0);
                 EXPECT_EQ(detail.only().data.totalNumber, code == 0 ? 12 : 0) << "a null detail gives defaults";
                 ASSERT_EQ(sims.only().data.size(), 1u);
                 EXPECT_EQ(sims.only().data[0].iccid, "8986");
                 EXPECT_EQ(printed.only().code, code);
                 EXPECT_EQ(printed.only().data.size(), code == 0 ? 1u : 0u);
                 EXPECT_FALSE(charge.kept() || orders.kept() || detail.kept() || sims.kept() || printed.kept());
             }
         }},
        {"PTZ status passes the SDK code",
         [] {
             struct Case {
                 int code, status, delivered;
                 bool data;
             };
             // A non-zero code wins over the status: 7 with status 1 gives false. With code 0 the
             // status decides, 1 giving true and 0 giving false.
             for (const Case &c : std::vector<Case>{{7, 1, 7, false}, {0, 1, 0, true}, {0, 0, 0, false}}) {
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<bool> p(static_cast<int>(id));
                 On("command", heap, [&] { OnPtzStatusAnswer(id, c.code, c.status); });
                 EXPECT_EQ(p.only().code, c.delivered);
                 EXPECT_EQ(p.only().data, c.data);
             }
         }},
        {"memory card and product report: code 0, values in order",
         [] {
             SdkHeap heap;
             uint32_t a = Id(), b = Id();
             Probe<WTfCardInfoCallback> card(static_cast<int>(a));
             Probe<WProductReportCallback> report(static_cast<int>(b));
             On("command", heap, [&] {
                 OnTfCardAnswer(a, 1, 64000, 32000, NQ_TFCARD_STATUS_ERROR);
                 // Six different values, so two swapped fields in the record would show in the
                 // comparison.
                 OnProductReportAnswer(b, 1, 2, 3, 4, 5, 6);
             });
             EXPECT_EQ(card.only().code, 0);
             EXPECT_EQ(card.only().data.storageAbility, 1);
             EXPECT_EQ(card.only().data.totalSize, 64000);
             EXPECT_EQ(card.only().data.freeSize, 32000);
             // The SDK's error constant has to come through as a negative number, so the field
             // must be signed.
             EXPECT_EQ(card.only().data.cardStatus, -1);
             const WProductReportCallback &r = report.only().data;
             EXPECT_EQ(std::vector<int>({r.spendTime, r.passedNum, r.failedNum, r.totalProduceNum, r.licenseTotalNum,
                                         r.licenseRemainNum}),
                       std::vector<int>({1, 2, 3, 4, 5, 6}));
         }},
        {"account operations: group token, SMS and 4G packages, bind code",
         [] {
             SdkHeap heap;
             uint32_t g = Id(), s0 = Id(), s5 = Id(), c0 = Id(), c5 = Id(), b0 = Id(), b5 = Id();
             Probe<WTokenCallback> group(static_cast<int>(g));
             auto &packages = WCallbackCenter::instance()->map<WUserPackagesInfoCallback>();
             Probe<WUserPackagesInfoCallback> sms0(packages, static_cast<int>(s0)), sms5(packages, static_cast<int>(s5));
             Probe<WUserPackagesInfoCallback> card0(packages, static_cast<int>(c0)),
                 card5(packages, static_cast<int>(c5));
             Probe<win::DeviceBindCodeNode> bind0(static_cast<int>(b0)), bind5(static_cast<int>(b5));
             // 1099511627776 needs more than 32 bits: cut to an int, the total would become 0 and
             // the remainder, one less, would become -1.
             const uint64_t big = 1ULL << 40;
             const char *expire = heap.text("2025-01-01");
             const char *code = heap.text("BC123");
             On("transport", heap, [&] {
                 OnGroupTokenAnswer(g, nullptr, nullptr, 3);
                 OnSmsPackageAnswer(s0, 100, 37, 0);
                 // The same amounts as above with code 5: the result must carry the 5 and the
                 // record's defaults of 1 and 1, not 100 and 37. A receiver has to look at the
                 // code, because 1 and 1 look like real amounts.
                 OnSmsPackageAnswer(s5, 100, 37, 5);
                 OnCardPackageAnswer(c0, 0, 0, big, big - 1, expire, 1, 0, 2);
                 OnCardPackageAnswer(c5, 5, 0, big, big, expire, 1, 1, 1);
                 OnBindCodeAnswer(b0, code, 300, 0);
                 OnBindCodeAnswer(b5, code, 300, 5);
             });
             EXPECT_EQ(group.only().code, 3);
             EXPECT_TRUE(group.only().data.groupId.empty() && group.only().data.groupToken.empty());
             EXPECT_EQ(sms0.only().code, 0);
             EXPECT_EQ(sms0.only().data.total, 100);
             EXPECT_EQ(sms0.only().data.remain, 37);
             EXPECT_EQ(sms5.only().code, 5) << "a failure is not reported as success";
             EXPECT_EQ(sms5.only().data.total, 1);
             EXPECT_EQ(sms5.only().data.remain, 1);
             const WUserPackagesInfoCallback &c = card0.only().data;
             EXPECT_EQ(card0.only().code, 0);
             EXPECT_EQ(c.total, static_cast<int64_t>(big));
             EXPECT_EQ(c.remain, static_cast<int64_t>(big - 1));
             EXPECT_EQ(c.statusNormal, 1);
             EXPECT_TRUE(c.platCard);
             EXPECT_FALSE(c.buyFlag);
             EXPECT_TRUE(c.pendFlag);
             EXPECT_EQ(c.expireDate, "2025-01-01");
             EXPECT_EQ(card5.only().code, 5);
             EXPECT_EQ(card5.only().data.total, 1);
             EXPECT_TRUE(card5.only().data.expireDate.empty());
             EXPECT_EQ(bind0.only().data.bindCode, "BC123");
             EXPECT_EQ(bind0.only().data.lifeTime, 300);
             EXPECT_EQ(bind5.only().code, 5);
             EXPECT_TRUE(bind5.only().data.bindCode.empty());
         }},
        {"version, device id, picture, licence answers: values whatever the code",
         [] {
             SdkHeap heap;
             uint32_t v = Id(), d = Id(), j = Id(), l = Id(), a = Id();
             Probe<WDevCheckVersionCallback> version(static_cast<int>(v));
             Probe<WDeviceIdCallback> device(static_cast<int>(d));
             Probe<WAliveJpgCallback> picture(static_cast<int>(j));
             auto &burn = WCallbackCenter::instance()->map<WProductBurnInfoCallback>();
             // Both licence handlers deliver into this map but fill different fields: the plain
             // answer gives licenseCode, the authorisation answer firmwareAuthId. The same text
             // CT1 goes to both, so the fields show which handler ran.
             Probe<WProductBurnInfoCallback> licence(burn, static_cast<int>(l)), auth(burn, static_cast<int>(a));
             const char *ver = heap.text("1.2.3");
             const char *did = heap.text("D1");
             const char *jpg = heap.text("JPEG");
             const char *ctei = heap.text("CT1");
             On("transport", heap, [&] {
                 // The first four handlers get the codes 5, 9, 2 and 6, and the values still come
                 // through beside them, so it is up to the receiver to look at the code. In the
                 // device id answer the 9 is the code, not the 1 before it.
                 OnVersionAnswer(v, 5, 1, ver, nullptr);
                 OnDeviceIdAnswer(d, did, nullptr, 1, 9);
                 OnPictureAnswer(j, jpg, 4, 2);
                 OnLicenceAnswer(l, ctei, nullptr, 6);
                 OnLicenceAuthAnswer(a, 0, ctei);
             });
             EXPECT_EQ(version.only().code, 5);
             EXPECT_EQ(version.only().data.updateFlag, 1);
             EXPECT_EQ(version.only().data.version, "1.2.3");
             EXPECT_EQ(version.only().data.descUrl, "");
             EXPECT_EQ(device.only().code, 9);
             EXPECT_EQ(device.only().data.deviceId, "D1");
             EXPECT_EQ(device.only().data.owner, "");
             EXPECT_EQ(picture.only().code, 2);
             EXPECT_EQ(picture.only().data.jpgLen, 4);
             // The picture is handed on by address and not copied, so a receiver must use it
             // within the call; here just the address is compared.
             EXPECT_EQ(picture.only().data.jpgData, jpg);
             EXPECT_EQ(licence.only().code, 6);
             EXPECT_EQ(licence.only().data.licenseCode, "CT1");
             EXPECT_EQ(auth.only().data.licenseCode, "");
             EXPECT_EQ(auth.only().data.firmwareAuthId, "CT1");
         }},
        {"user card, access token, sound files and album: data only with code 0",
         [] {
             for (int code : {0, 5}) {
                 SdkHeap heap;
                 uint32_t u = Id(), t = Id(), s = Id(), day = Id(), pic = Id();
                 Probe<win::UserVcardInfo> card(static_cast<int>(u));
                 Probe<win::PaasPlatAssesTokenNode> token(static_cast<int>(t));
                 Probe<win::SoundFileNamePage> sounds(static_cast<int>(s));
                 Probe<std::vector<win::AlbumVideoNode>> days(static_cast<int>(day));
                 Probe<std::vector<win::AlbumFileNode>> pictures(static_cast<int>(pic));
                 stru_NQ_USER_VCARD vcard{};
                 memset(vcard.acNickName, 'n', sizeof(vcard.acNickName));  // a name that fills its field
                 SetText(vcard.acEmail, "a@b.c");
                 const stru_NQ_USER_VCARD *given = heap.record(vcard);
                 const char *access = heap.text("tok");
                 const char *host = heap.text("paas.example");
                 stru_QUIL_LIST *files = heap.list();
                 stru_NQ_SOUND_FILE_NODE file{};
                 SetText(file.FileID, "f1");
                 SetText(file.Name, "bark");
                 heap.add(files, file);
                 stru_QUIL_LIST *dayList = heap.list();
                 stru_NQ_AIBUM_DAY_NODE dayNode{};
                 SetText(dayNode.Date, "2024-05-02");
                 dayNode.pstruPictures = heap.list();
                 // heap.add() stores a copy of the node and returns it; the copy has the same
                 // pstruPictures pointer, so the picture added through it belongs to the day and
                 // can also be fired as a list of its own.
                 stru_NQ_AIBUM_DAY_NODE *added = heap.add(dayList, dayNode);
                 stru_NQ_AIBUM_PIC_NODE picNode{};
                 SetText(picNode.FileID, "p1");
                 heap.add(added->pstruPictures, picNode);
                 On("transport", heap, [&] {
                     OnUserCardAnswer(u, given, code);
                     OnAccessTokenAnswer(t, code, access, 7200, host);
                     OnSoundFileAnswer(s, code, 100, 40, files, 1);
                     OnAlbumDayAnswer(day, code, dayList);
                     OnAlbumPictureAnswer(pic, code, added->pstruPictures);
                 });
                 bool ok = code == 0;
                 EXPECT_EQ(card.only().code, code);
                 // The field is filled without a closing zero, so the handler has to stop at the
                 // field's 256 characters; reading on to the next zero would pull in the bytes
                 // that follow.
                 EXPECT_EQ(card.only().data.nickname, ok ? std::string(256, 'n') : "");
                 EXPECT_EQ(card.only().data.email, ok ? "a@b.c" : "");
                 EXPECT_EQ(token.only().code, code);
                 EXPECT_EQ(token.only().data.accessToken, ok ? "tok" : "");
                 EXPECT_EQ(token.only().data.accessTokenExpires, ok ? 7200 : 0);
                 EXPECT_EQ(token.only().data.paasHost, ok ? "paas.example" : "");
                 EXPECT_EQ(sounds.only().data.totalSize, ok ? 100 : 0);
                 EXPECT_EQ(sounds.only().data.freeSize, ok ? 40 : 0);
                 EXPECT_EQ(sounds.only().data.fileList.size(), ok ? 1u : 0u);
                 EXPECT_EQ(days.only().data.size(), ok ? 1u : 0u);
                 if (ok) {
                     EXPECT_EQ(days.only().data[0].pictureList.at(0).fileId, "p1");
                 }
                 EXPECT_EQ(pictures.only().data.size(), ok ? 1u : 0u);
             }
             SdkHeap heap;
             uint32_t u = Id();
             Probe<win::UserVcardInfo> card(static_cast<int>(u));
             // A null card with code 0 is still delivered as a success, with a default record.
             On("transport", heap, [&] { OnUserCardAnswer(u, nullptr, 0); });
             EXPECT_EQ(card.only().code, 0);
             EXPECT_TRUE(card.only().data.nickname.empty());
         }},
        {"product configuration: the record, items from the template",
         [] {
             for (int code : {0, 4}) {
                 SdkHeap heap;
                 uint32_t id = Id();
                 Probe<WIN_Product::ProductCfgInfo> p(static_cast<int>(id));
                 const char *cfg = heap.text(R"({"provider":"P","k":"1"})");
                 const char *md5 = heap.text("abc");
                 // The configuration holds the chosen values and the template describes the
                 // choices. For key k the configuration has 1, and the template names the value 1
                 // as one, so the joined item gets valueName one.
                 const char *templ = heap.text(
                     R"({"provider":"P","providerName":"Prov","itemList":[{"key":"k","keyName":"K","valueType":"0",)"
                     R"("valueArray":[{"value":"1","valueName":"one"}]}]})");
                 On("transport", heap, [&] { OnProductCfgAnswer(id, cfg, md5, templ, code); });
                 const WIN_Product::ProductCfgInfo &info = p.only().data;
                 EXPECT_EQ(p.only().code, code);
                 EXPECT_EQ(info.cfgJson, code == 0 ? R"({"provider":"P","k":"1"})" : "");
                 EXPECT_EQ(info.cfgMd5, code == 0 ? "abc" : "");
                 EXPECT_EQ(info.providerName, code == 0 ? "Prov" : "");
                 ASSERT_EQ(info.itemList.size(), code == 0 ? 1u : 0u);
                 if (code == 0) {
                     EXPECT_EQ(info.itemList.front().valueName, "one");
                 }
             }
             SdkHeap heap;
             uint32_t id = Id();
             Probe<WIN_Product::ProductCfgInfo> p(static_cast<int>(id));
             const char *cfg = heap.text(R"({"provider":"P"})");
             // The template breaks off in the middle of its JSON. It must leave the item list
             // empty without stopping the delivery, since the request would otherwise never get
             // its answer.
             On("transport", heap, [&] { OnProductCfgAnswer(id, cfg, nullptr, heap.text("[1,"), 0); });
             EXPECT_EQ(p.only().code, 0) << "delivered whatever the join gives";
             EXPECT_TRUE(p.only().data.itemList.empty());
         }},
        {"file download result and download progress are kept",
         [] {
             SdkHeap heap;
             uint32_t f = Id(), g = Id();
             Probe<std::string> file(static_cast<int>(f));
             Probe<WMediaDownloadCallback> progress(static_cast<int>(g));
             const char *path = heap.text("/tmp/a.mp4");
             On("media", heap, [&] {
                 // Neither the last progress report, 100 of 100, nor the file result ends the
                 // registration, so the receiver has to remove it. A result with code -1 arrives
                 // with an empty text even though a path was passed.
                 OnDownloadProgress(g, 10, 100);
                 OnDownloadProgress(g, 100, 100);
                 OnFileDownloadResult(f, path, 0);
                 OnFileDownloadResult(f, path, -1);
             });
             ASSERT_EQ(progress.got.size(), 2u);
             EXPECT_EQ(progress.got[1].data.current, 100);
             EXPECT_EQ(progress.got[1].data.total, 100);
             EXPECT_TRUE(progress.kept());
             ASSERT_EQ(file.got.size(), 2u);
             EXPECT_EQ(file.got[0].data, "/tmp/a.mp4");
             EXPECT_EQ(file.got[1].code, -1);
             EXPECT_EQ(file.got[1].data, "");
             EXPECT_TRUE(file.kept());
         }},
        {"monitors: bind result, LAN discovery, custom data, server, device and channel status, changes",
         [] {
             SdkHeap heap;
             Probe<win::DeviceBindResultNode> bind(WMONITOR_BIND_RESULT);
             Probe<WSearchDeviceCallback> lan(WMONITOR_LAN_DISCOVERY);
             Probe<WCustomDataCallback> custom(WMONITOR_CUSTOM_DATA);
             Probe<WSeverStateCallback> server(WMONITOR_SERVER_STATUS);
             Probe<WDeviceStatueCallback> status(WMONITOR_DEVICE_STATUS);
             Probe<WDeviceConfigChangeCallback> change(WMONITOR_CONFIG_CHANGE);
             // Group updates deliver an int, as common answers do, so they have a map of their
             // own, told apart by the tag; the plain probe constructor would pick the shared int
             // map.
             Probe<int, WGroupUpdateTag> group(WCallbackCenter::instance()->groupUpdateMap(), WMONITOR_GROUP_UPDATE);
             const char *bc = heap.text("BC"), *owner = heap.text("U1"), *did = heap.text("D1");
             const char *ip = heap.text("192.168.1.9"), *r1 = heap.text("R1"), *gid = heap.text("G1");
             auto *bytes = reinterpret_cast<const uint8_t *>(heap.text("xyz"));
             std::string customSeen;
             // Replaces the probe's function for this id, so that the bytes can be read while the
             // call runs; data points into memory that On() frees. dataLen gives the length, so no
             // closing zero is relied on. The result still goes to the probe, whose count is
             // checked below.
             WCallbackCenter::instance()->map<WCustomDataCallback>().addCallback(
                 WMONITOR_CUSTOM_DATA, WCallbackInterface<WCustomDataCallback>([&](WCallback<WCustomDataCallback> r) {
                     customSeen.assign(r.data.data, static_cast<size_t>(r.data.dataLen));
                     custom.got.push_back(r);
                 }));
             On("transport", heap, [&] {
                 OnBindResult(bc, owner, did, 4);
                 OnLanSearch(nullptr, nullptr, did, ip, 3, 7);
                 // Two custom data reports are fired, the first without a device id; it must be
                 // dropped, so the probe ends up with one result.
                 OnCustomData(nullptr, bytes, 3);
                 OnCustomData(did, bytes, 3);
                 OnServerStatus(2, 0);
                 OnDeviceStatus(gid, did, 1);
                 // The channel id is put together from the device and the channel number: R1 and 3
                 // give R1_3, with R1 as the parent. A null device still produces a report, with
                 // both ids empty, unlike custom data.
                 OnChannelStatus(r1, 3, 2);
                 OnChannelStatus(nullptr, 3, 2);
                 OnConfigChange(did, 0x40);
                 OnGroupUpdate();
             });
             EXPECT_EQ(bind.only().code, 4);
             EXPECT_EQ(bind.only().data.bindCode, "BC");
             EXPECT_EQ(bind.only().data.deviceId, "D1");
             EXPECT_EQ(bind.only().data.ownerId, "U1");
             const WSearchDeviceCallback &l = lan.only().data;
             EXPECT_EQ(l.groupId, "");
             EXPECT_EQ(l.licenseCode, "");
             EXPECT_EQ(l.deviceId, "D1");
             EXPECT_EQ(l.ipAddress, "192.168.1.9");
             EXPECT_EQ(l.peerFlag, 3);
             EXPECT_EQ(l.deviceType, 7);
             ASSERT_EQ(custom.got.size(), 1u) << "nothing for a null device id";
             EXPECT_EQ(custom.got[0].data.deviceId, "D1");
             EXPECT_EQ(customSeen, "xyz");
             EXPECT_EQ(server.only().data.status, 2);
             // Device and channel reports share this map, told apart by isSubDevice: one from the
             // device, then two from channels, in the order fired.
             ASSERT_EQ(status.got.size(), 3u);
             EXPECT_FALSE(status.got[0].data.isSubDevice);
             EXPECT_EQ(status.got[0].data.parentId, "G1");
             EXPECT_EQ(status.got[0].data.deviceId, "D1");
             EXPECT_EQ(status.got[0].data.status, 1);
             EXPECT_TRUE(status.got[1].data.isSubDevice);
             EXPECT_EQ(status.got[1].data.parentId, "R1");
             EXPECT_EQ(status.got[1].data.deviceId, "R1_3");
             EXPECT_EQ(status.got[1].data.status, 2);
             EXPECT_TRUE(status.got[2].data.isSubDevice);
             EXPECT_TRUE(status.got[2].data.parentId.empty() && status.got[2].data.deviceId.empty());
             EXPECT_EQ(change.only().data.deviceId, "D1");
             EXPECT_EQ(change.only().data.confType, 0x40);
             EXPECT_EQ(group.only().code, 0);
             EXPECT_EQ(group.only().data, 0);
             for (bool kept : {bind.kept(), lan.kept(), custom.kept(), server.kept(), status.kept(), change.kept(),
                               group.kept()}) {
                 EXPECT_TRUE(kept) << "monitors stay registered";
             }
             for (const std::string &t : status.threads) {
                 EXPECT_EQ(t, "transport");
             }
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

TEST(SdkHandlers, UpgradeProgressEndsAtRate99) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    const int id = static_cast<int>(Id());
    // Progress reports carry a device id and no request id, so the centre needs this index entry
    // to find the function. It is made before the first report; without it the report would go to
    // id 0.
    centre->setUpgradeRequest("UPG1", id);
    Probe<WDevUpgradeStatusCallback> p(id);
    SdkHeap heap;
    const char *did = heap.text("UPG1");
    On("transport", heap, [&] { OnUpgradeStatus(did, 2, 98); });
    ASSERT_EQ(p.got.size(), 1u);
    EXPECT_EQ(p.got[0].data.rate, 98);
    EXPECT_EQ(p.got[0].data.updateStatus, 2);
    EXPECT_EQ(p.got[0].data.deviceId, "UPG1");
    EXPECT_TRUE(p.kept());
    // With false the entry is read and left in place: the next report still finds the request.
    EXPECT_EQ(centre->takeUpgradeRequest("UPG1", false), id);

    // The earlier text was freed inside On(), so the next report needs a new one.
    did = heap.text("UPG1");
    On("transport", heap, [&] { OnUpgradeStatus(did, 3, 99); });
    ASSERT_EQ(p.got.size(), 2u);
    EXPECT_EQ(p.got[1].data.rate, 99);
    // Rate 99 ends the upgrade: the function gets this last report, then both its registration and
    // the index entry are gone.
    EXPECT_FALSE(p.kept());
    EXPECT_EQ(centre->takeUpgradeRequest("UPG1", false), 0) << "the index entry went with it";

    // A report after the end (the SDK's rate 100) and one of a device without an upgrade both go to id 0, where
    // nothing is stored: dropped. (A test registration under 0 shows where they went.)
    {
        // The probe on id 0 lives in its own block, so it is removed before the later report,
        // which must reach no function at all.
        Probe<WDevUpgradeStatusCallback> zero(0);
        did = heap.text("UPG1");
        On("transport", heap, [&] { OnUpgradeStatus(did, 5, 100); });
        ASSERT_EQ(zero.got.size(), 1u);
        EXPECT_EQ(zero.got[0].data.rate, 100);
    }
    {
        Probe<WDevUpgradeStatusCallback> zero(0);
        On("transport", heap, [&] { OnUpgradeStatus(nullptr, 5, 10); });
        ASSERT_EQ(zero.got.size(), 1u);
        EXPECT_EQ(zero.got[0].data.deviceId, "");
    }
    did = heap.text("UPG1");
    On("transport", heap, [&] { OnUpgradeStatus(did, 5, 100); });
    EXPECT_EQ(p.got.size(), 2u);

    // A new upgrade of the device replaces the request.
    const int first = static_cast<int>(Id()), second = static_cast<int>(Id());
    centre->setUpgradeRequest("UPG2", first);
    // The second call overwrites the first for the same device, so the report at rate 50 reaches
    // second alone. The function under first stays registered but gets nothing.
    centre->setUpgradeRequest("UPG2", second);
    Probe<WDevUpgradeStatusCallback> a(first), b(second);
    did = heap.text("UPG2");
    On("transport", heap, [&] { OnUpgradeStatus(did, 1, 50); });
    EXPECT_TRUE(a.got.empty());
    EXPECT_EQ(b.got.size(), 1u);
    // Rate 50 did not end this upgrade, so the test takes the entry out itself; the index belongs
    // to the centre and would last into later tests.
    centre->takeUpgradeRequest("UPG2", true);
}

TEST(SdkHandlers, PlayStatusReachesEveryFunctionInIdOrderOutsideTheLock) {
    auto &map = WCallbackCenter::instance()->map<WMediaPlayStatusCallback>();
    std::vector<int> order;
    std::vector<WMediaPlayStatusCallback> seen;
    const int low = 1 << 29, high = low + 5;
    auto record = [&](int who) {
        return WCallbackInterface<WMediaPlayStatusCallback>([&, who](WCallback<WMediaPlayStatusCallback> r) {
            order.push_back(who);
            seen.push_back(r.data);
            if (who == high) {
                // A removal from inside the report could block here if the map held its lock while
                // calling the functions.
                map.remove(high);  // removes itself during the broadcast
            }
        });
    };
    // high is registered before low, so the expected order low, high comes from the ids and not
    // from the order of registration.
    map.addCallback(high, record(high));
    map.addCallback(low, record(low));
    SdkHeap heap;
    On("media", heap, [&] { OnPlayStatus(7, 20, 3); });
    // high has removed itself during the first report, so this one reaches low alone, and the full
    // order is low, high, low.
    On("media", heap, [&] { OnPlayStatus(8, 1, 0); });
    EXPECT_EQ(order, (std::vector<int>{low, high, low}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].playId, 7);
    EXPECT_EQ(seen[1].playId, 7);
    EXPECT_EQ(seen[1].status, 20);
    EXPECT_EQ(seen[1].value, 3);
    EXPECT_EQ(seen[2].playId, 8);
    EXPECT_FALSE(map.contains(high));
    // The map outlives the test, while the function left in it refers to locals of the test, so it
    // has to go before they do.
    map.remove(low);
}

}  // namespace

namespace {

// Null texts, records and lists, empty lists and counts of 0 reach every handler without a fault (the ASan tree runs
// this with every SDK block freed right after its call).
TEST(SdkHandlers, NullsEmptyListsAndZeroCountsAreTakenAsNothing) {
    SdkHeap heap;
    stru_QUIL_LIST *empty = heap.list();
    const uint32_t id = Id();
    // The text probe is the one registration made here. Other result types find no function of
    // this test under the id, so for them the point is that null and empty input is taken without
    // reading through a null pointer.
    Probe<std::string> text(static_cast<int>(id));
    On("transport", heap, [&] {
        for (stru_QUIL_LIST *list : {static_cast<stru_QUIL_LIST *>(nullptr), empty}) {
            OnListPointerAnswer(id, list, 0);
            OnIotStatusAnswer(id, list, 0);
            OnCalendarAnswer(id, list, 0);
            OnSliceAnswer(id, list, 0);
            OnFileListAnswer(id, list, 0);
            OnSoundFileAnswer(id, 0, 0, 0, list, 0);
            OnAlbumDayAnswer(id, 0, list);
            OnAlbumPictureAnswer(id, 0, list);
            OnLicenceListAnswer(id, 0, list);
            OnIgnoredList(id, list, 0);
        }
        OnLabelPointerAnswer(id, nullptr, 0);
        OnTextAnswerA(id, nullptr, 0);
        OnTextAnswerB(id, 0, nullptr);
        OnTextAnswerC(id, 0, nullptr);
        OnZoneAnswer(id, nullptr, 0, 0, nullptr, nullptr, 0);
        OnNetworkAnswer(id, nullptr, 0);
        // The count says 5 but there is no array, so the count alone must not lead to a read.
        OnWifiAnswer(id, nullptr, 5, 0);
        OnWifiAnswer(id, nullptr, 0, 0);
        OnGroupTokenAnswer(id, nullptr, nullptr, 0);
        OnBindCodeAnswer(id, nullptr, 0, 0);
        OnCardPackageAnswer(id, 0, 0, 0, 0, nullptr, 0, 0, 0);
        OnVersionAnswer(id, 0, 0, nullptr, nullptr);
        OnDeviceIdAnswer(id, nullptr, nullptr, 0, 0);
        OnPictureAnswer(id, nullptr, 0, 0);
        OnUserCardAnswer(id, nullptr, 0);
        OnAccessTokenAnswer(id, 0, nullptr, 0, nullptr);
        OnLicenceAnswer(id, nullptr, nullptr, 0);
        OnLicenceAuthAnswer(id, 0, nullptr);
        OnProductCfgAnswer(id, nullptr, nullptr, nullptr, 0);
        OnFileDownloadResult(id, nullptr, 0);
        OnUpgradeStatus(nullptr, 0, 0);
        OnBindResult(nullptr, nullptr, nullptr, 0);
        OnLanSearch(nullptr, nullptr, nullptr, nullptr, 0, 0);
        OnCustomData(nullptr, nullptr, 0);
        OnDeviceStatus(nullptr, nullptr, 0);
        OnChannelStatus(nullptr, 0, 0);
        OnConfigChange(nullptr, 0);
        OnIgnoredDayUpdate(nullptr, 0, nullptr, 0);
    });
    ASSERT_EQ(text.got.size(), 1u) << "the first text answer took the entry; the others were dropped";
    EXPECT_EQ(text.got[0].data, "");
}

}  // namespace

namespace {

// Two players that remove themselves at once, each inside the report of its own thread, do not wait for each other.
TEST(SdkHandlers, TwoFunctionsRemovingThemselvesOnTwoThreadsAtOnceBothGoOn) {
    auto &map = WCallbackCenter::instance()->map<WMediaPlayStatusCallback>();
    const int x = (1 << 29) + 100, y = x + 1;
    std::atomic<int> inside{0};
    auto selfRemoving = [&](int id, int playId) {
        // A play status report reaches both functions, so each acts just on its own play id;
        // otherwise one thread would go through both and the two would not meet.
        return WCallbackInterface<WMediaPlayStatusCallback>([&, id, playId](WCallback<WMediaPlayStatusCallback> r) {
            if (r.data.playId != playId) {
                return;
            }
            ++inside;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Holds each delivery until the other has started, so both removals are asked for
            // while both functions are still running. If remove() waited for the other one to
            // finish, neither would end. The limit of 10 seconds ends this wait if the second
            // report never comes.
            while (inside.load() < 2 && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            map.remove(id);
        });
    };
    map.addCallback(x, selfRemoving(x, 1));
    map.addCallback(y, selfRemoving(y, 2));
    std::thread media([] { nqd::fireOn("media", [] { OnPlayStatus(1, 0, 0); }); });
    std::thread transport([] { nqd::fireOn("transport", [] { OnPlayStatus(2, 0, 0); }); });
    media.join();
    transport.join();
    EXPECT_EQ(inside.load(), 2);
    EXPECT_FALSE(map.contains(x));
    EXPECT_FALSE(map.contains(y));
}

}  // namespace
