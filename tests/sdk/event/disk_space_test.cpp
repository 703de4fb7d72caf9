// The disk-space task: measuring past days of the cache and cleaning days older than an age, channel folders of
// recorders included, links neither measured through nor followed.
#include <fstream>
#include <vector>

#include "event/disk_space.h"
#include "event_test_util.h"

namespace {

using evtest::EventTest;
using evtest::Sh;

// Checks the disk-space task against a real folder tree under m_cache, with 2024-05-10 as today.
// Tests build day folders, push a measure or clean request and mostly run it on their own thread
// with DiskSpace_Drain, then compare the result with what find and ls report. The two callbacks
// turn answers into text in this shared list, such as size:5:67 or common:9:0. A request has no
// effect before the drain, so the checks must follow it.
std::vector<std::string> g_answers;

void OnSize(uint32_t uiReqId, uint32_t uiKiB) {
    g_answers.push_back("size:" + std::to_string(uiReqId) + ":" + std::to_string(uiKiB));
}
void OnCommon(uint32_t uiReqId, int iCode) {
    g_answers.push_back("common:" + std::to_string(uiReqId) + ":" + std::to_string(iCode));
}

class DiskSpaceTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        // The list is global because the callbacks are plain functions, so answers from an earlier
        // test have to be cleared.
        g_answers.clear();
        ASSERT_EQ(DiskSpace_Init(m_cache.c_str()), 0);
        NQ_SetGetLocalCacheSizeCbFunc(OnSize);
        NQ_SetDeviceCommonRspFun(OnCommon);
    }
    // Undoes SetUp in reverse order, so no callback is left installed and the module is gone
    // before the base fixture is torn down.
    void TearDown() override {
        NQ_SetGetLocalCacheSizeCbFunc(nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        DiskSpace_Destroy();
        EventTest::TearDown();
    }
    // Creates missing parent folders, then sets the length without writing data. An existing file
    // is replaced, so BuildTree turns the 50000-byte a.mp4 of 2024-05-10 into one of 10000 bytes.
    void File(const std::string &rel, int size) {
        const std::string p = m_cache + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary).close();
        std::filesystem::resize_file(p, static_cast<uintmax_t>(size));
    }
    // Fills ten days for a plain device and for channel 2 of a recorder. Sizes grow with the day,
    // so a skipped day changes the byte total.
    void BuildTree() {
        for (int d = 1; d <= 10; ++d) {
            char day[16];
            snprintf(day, sizeof(day), "2024-05-%02d", d);
            const std::string s(day);
            File("record/DID1/" + s + "/a.mp4", 1000 * d);
            File("event/DID1/" + s + "/cloud/" + s + "_v2.event", 300 + d);
            File("event/DID1/" + s + "/local/" + s + "_v2.event", 200 + d);
            File("event/NVR1/2/" + s + "/cloud/" + s + "_v2.event", 100 + d);
            File("cloud/NVR1/2/" + s + "/x.db", 2048 + d);
        }
        File("event/DID1/cloud_calender.des", 32);
    }
    // Adds the bytes first and rounds down once. For BuildTree the nine past days hold 69012
    // bytes, which gives 67 KiB; rounding each file down first would give only 54. By default find
    // does not follow links, so the value still holds after links are added.
    std::string Expected() {
        return Sh("find '" + m_cache +
                   "' -path '*/2024-05-0[1-9]/*' -type f -printf '%s\\n' | awk '{s+=$1} END{print int(s/1024)}'");
    }
    // Returns the last answer, or an empty text if none came, so a missing callback fails the
    // comparison instead of reading an empty list.
    std::string Measure(uint32_t id = 1) {
        g_answers.clear();
        EXPECT_EQ(DiskSpace_PushGetSizeMsg(id), 0);
        DiskSpace_Drain();
        return g_answers.empty() ? "" : g_answers.back();
    }
};

TEST_F(DiskSpaceTest, MeasureCountsPastDaysOnlyChannelFoldersIncluded) {
    File("record/DID1/2024-05-10/a.mp4", 50000);
    File("event/NVR1/2/2024-05-10/cloud/x", 50000);
    EXPECT_EQ(Measure(), "size:1:0");  // only today
    File("record/DID1/2024-05-09/a.mp4", 1024);
    EXPECT_EQ(Measure(), "size:1:1");
    BuildTree();
    EXPECT_EQ(Measure(5), "size:5:" + Expected());
    // A link to a folder outside is not measured through.
    char outside[] = "/tmp/orv-event-outside.XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    Sh(std::string("truncate -s 10000000 ") + outside + "/big");
    // This link lies inside a past day; measuring through it would add 10000000 bytes and give
    // 9833 KiB instead of 67.
    std::filesystem::create_directory_symlink(outside, m_cache + "/record/DID1/2024-05-02/link");
    std::filesystem::create_directory_symlink(outside, m_cache + "/record/DID2");
    EXPECT_EQ(Measure(5), "size:5:" + Expected());
    // ... nor followed by a clean, which removes the links only.
    ASSERT_EQ(DiskSpace_PushCleanMsg(0, "", 0, 255), 0);
    DiskSpace_Drain();
    EXPECT_TRUE(std::filesystem::exists(std::string(outside) + "/big"));
    // The folder is outside the cache, so the test has to remove it itself.
    std::filesystem::remove_all(outside);
}

TEST_F(DiskSpaceTest, CleanKeepsTheLatestDaysInChannelFoldersToo) {
    BuildTree();
    ASSERT_EQ(DiskSpace_PushCleanMsg(0, "", 3, 255), 0);
    DiskSpace_Drain();
    EXPECT_TRUE(g_answers.empty());  // request id 0: no answer
    // Keeping 3 days counts today: the 8th, 9th and 10th stay and the 1st to 7th must be gone at
    // every depth.
    EXPECT_EQ(Sh("find '" + m_cache + "' -type d -name '2024-05-0[1-7]'"), "");
    EXPECT_EQ(Sh("ls '" + m_cache + "/event/NVR1/2' | tr '\\n' ' '"), "2024-05-08 2024-05-09 2024-05-10");
    EXPECT_EQ(Sh("ls '" + m_cache + "/record/DID1' | tr '\\n' ' '"), "2024-05-08 2024-05-09 2024-05-10");
    EXPECT_EQ(Sh("ls '" + m_cache + "/cloud/NVR1/2' | tr '\\n' ' '"), "2024-05-08 2024-05-09 2024-05-10");
    // Nothing is old enough to remove any more, and a request with an id is still answered with
    // code 0.
    ASSERT_EQ(DiskSpace_PushCleanMsg(9, "", 3, 255), 0);
    DiskSpace_Drain();
    EXPECT_EQ(g_answers, (std::vector<std::string>{"common:9:0"}));
}

TEST_F(DiskSpaceTest, CleanOfOneDevicesCloudEventsDropsItsDaysAndTheLocalMemoryOfThoseDates) {
    BuildTree();
    // Local days of another device cached in memory for one of the dates.
    stru_QUIL_LIST in = {};
    Quil_List_NodeAddTail(&in, &Ev("a", "2024-05-04 10:00:00")->struNode);
    // The store is changed and read only between lock and unlock, here and in the check below.
    EventStore_Lock();
    Event_Store_MergeEventList("DID9", -1, "2024-05-04", EVENT_ROUTE_LOCAL, &in);
    EventStore_Unlock();
    ASSERT_EQ(DiskSpace_PushCleanMsg(7, "DID1", 0, DISK_CLEAN_EVENT), 0);
    DiskSpace_Drain();
    EXPECT_EQ(g_answers, (std::vector<std::string>{"common:7:0"}));
    // Age 0 removes today as well, and ls -A shows that the calendar file beside the day folders
    // is gone too.
    EXPECT_EQ(Sh("ls -A '" + m_cache + "/event/DID1' | wc -l"), "0");
    EXPECT_EQ(Sh("ls '" + m_cache + "/event/NVR1/2' | wc -l"), "10");
    EXPECT_EQ(Sh("ls '" + m_cache + "/record/DID1' | wc -l"), "10");
    EventStore_Lock();
    // The clean named DID1, yet the cached local day of DID9 is dropped: memory is cleared by
    // date, not by device.
    EXPECT_EQ(Event_Store_PeekDayNode("DID9", -1, "2024-05-04", EVENT_ROUTE_LOCAL), nullptr);
    EventStore_Unlock();
    // An id that would lead out of its folder is refused by the push itself, so no drain is needed
    // to see the error.
    EXPECT_EQ(DiskSpace_PushCleanMsg(1, "../DID1", 0, 255), -1);
}

TEST_F(DiskSpaceTest, RequestsWaitAfterStopAndFailAfterDestroy) {
    ASSERT_EQ(DiskSpace_Start(), 0);
    ASSERT_EQ(DiskSpace_Stop(), 0);
    EXPECT_EQ(DiskSpace_PushGetSizeMsg(3), 0);
    // The stopped task left the request in the queue; the drain handles it here and returns 1 for
    // it.
    EXPECT_EQ(DiskSpace_Drain(), 1);
    EXPECT_EQ(DiskSpace_PushGetSizeMsg(3), 0);  // left for destroy to free
    DiskSpace_Destroy();
    EXPECT_EQ(DiskSpace_PushGetSizeMsg(3), -1);
    // Leaves the module initialised again for TearDown, which destroys it.
    ASSERT_EQ(DiskSpace_Init(m_cache.c_str()), 0);
}

}  // namespace
