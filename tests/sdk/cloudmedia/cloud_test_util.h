// Shared fixture of the cloud media tests: a cache folder, the recording seams, the answer registry, the test clock
// at 2024-05-10 12:00:00 UTC and the cloud context initialised (threads not started: tests step the passes).
#ifndef CLOUD_TEST_UTIL_H
#define CLOUD_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_cache.h"
#include "media/media_seam.h"
#include "seam_fakes.h"
#include "shell_output.h"
#include "transport/tras_rsp.h"

namespace cltest {

constexpr int64_t kNowMs = 1715342400000LL;  // 2024-05-10 12:00:00 UTC

using sdktest::Sh;

// jq over a JSON text.
inline std::string JqText(const std::string &filter, const std::string &text) {
    // mkstemp overwrites the six X characters with a unique name, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/orv-cloud-jq.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return "";
    FILE *f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered text; jq, a separate process, would otherwise find an empty or
    // partial file.
    fclose(f);
    // The filter sits between single quotes in the shell, so it must not contain one itself.
    // Errors from jq join the result, which makes a bad filter show up in the failed comparison.
    std::string r = Sh("jq -c '" + filter + "' '" + tmpl + "' 2>&1");
    std::remove(tmpl);
    return r;
}

// The cloud index file as the outside reader sees it (JSON), filtered by jq.
inline std::string Db(const std::string &kind, const std::string &path, const std::string &filter = ".") {
    // The redirection belongs to jq alone; what the Python reader writes to its error stream is
    // not part of the returned text.
    return Sh("python3 '" CLOUD_DB_PY "' " + kind + " '" + path + "' | jq -c '" + filter + "' 2>&1");
}

inline void WriteFile(const std::string &path, const std::string &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Opening truncates, so a second write replaces the file. The temporary stream closes at the
    // end of the statement, and the data is in the file on return.
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // A missing file reads as an empty string, the same as an empty one.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A 104-byte record as the files hold it.
inline std::string Rec(const std::string &start, const std::string &end, const std::string &fid, uint32_t dur) {
    std::string r(104, '\0');
    // The duration takes the first four bytes, low byte first: 300 is 0x12C and gives 2C 01 00 00.
    // The texts start at 4, 36 and 68; keep them to 31, 31 and 35 characters so that a zero byte
    // still ends each.
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>(dur >> (8 * i));
    r.replace(4, start.size(), start);
    r.replace(36, end.size(), end);
    r.replace(68, fid.size(), fid);
    return r;
}

struct Answer {
    uint32_t uiReqId;
    std::vector<std::string> items;  // days, "StartTime|Duration" or "StartTime|FileID"
    // Tells a null list from an empty one, since items is empty for both.
    bool bList;
    int iCode;
};

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Local time must equal UTC before the modules start, so that day boundaries do not depend
        // on the machine running the test.
        setenv("TZ", "UTC", 1);
        tzset();
        char tmpl[] = "/tmp/orv-cloud-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_cache = tmpl;
        // Seams, cache path and clock are set before the init calls below, so an init that reads
        // them finds the test's values.
        nqfake::InstallSeams();
        nqfake::GetState().bLinkAuthorised = true;
        nqfake::GetState().cachePath = m_cache;
        Quil_TestClockSet(kNowMs);
        ASSERT_EQ(Tras_RspInit(), 0);
        ASSERT_EQ(Md_PlayCacheInit(), 0);
        ASSERT_EQ(Md_Cloud_Init(), 0);
        // The vector is static and outlives a single test, so answers of the previous one are
        // dropped here.
        Answers().clear();
        Md_Cloud_SetMediaAxisCbs(OnCal, OnList);
        Md_Cloud_SetFileInfCbs(OnJpgCal, OnJpgList);
    }
    void TearDown() override {
        // The cloud context goes first, while its callbacks, the play cache and the answer
        // registry still exist.
        Md_Cloud_Destroy();
        Md_Cloud_SetMediaAxisCbs(nullptr, nullptr);
        Md_Cloud_SetFileInfCbs(nullptr, nullptr);
        Md_PlayCacheDestroy();
        Tras_RspDestroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
        std::error_code ec;
        // The error_code overload reports failure without throwing out of TearDown.
        std::filesystem::remove_all(m_cache, ec);
    }

    // Restarts the context: memory forgets every day node, the files stay.
    void Restart() {
        Md_Cloud_Destroy();
        ASSERT_EQ(Md_Cloud_Init(), 0);
    }

    // The callbacks are plain function pointers with no fixture argument, so they collect into
    // this static.
    static std::vector<Answer> &Answers() {
        static std::vector<Answer> v;
        return v;
    }
    // Copies the list into text, so a test can compare it after the records are gone; it frees
    // nothing. The kind must match the callback, because it selects the type each record is cast
    // to.
    static void Take(uint32_t id, stru_QUIL_LIST *l, int code, int kind) {
        Answer a{id, {}, l != nullptr, code};
        stru_QUIL_LIST_ITER it;
        for (void *p = Quil_ListLoopHead(l, &it); p != nullptr; p = Quil_ListLoopNext(l, &it)) {
            if (kind == 0) {
                a.items.emplace_back(static_cast<stru_NQ_CALENDER_NODE *>(p)->acDay);
            } else if (kind == 1) {
                auto *n = static_cast<stru_NQ_MEDIA_SLICE_NODE *>(p);
                a.items.push_back(std::string(n->StartTime) + "|" + std::to_string(n->Duration));
            } else {
                auto *n = static_cast<stru_NQ_CLOUD_FILE_NODE *>(p);
                a.items.push_back(std::string(n->StartTime) + "|" + n->FileID);
            }
        }
        Answers().push_back(a);
    }
    static void OnCal(uint32_t id, stru_QUIL_LIST *l, int c) { Take(id, l, c, 0); }
    static void OnList(uint32_t id, stru_QUIL_LIST *l, int c) { Take(id, l, c, 1); }
    static void OnJpgCal(uint32_t id, stru_QUIL_LIST *l, int c) { Take(id, l, c, 0); }
    static void OnJpgList(uint32_t id, stru_QUIL_LIST *l, int c) { Take(id, l, c, 2); }

    // Bodies sent to the platform since the last call.
    static std::vector<std::string> Sent() {
        auto v = nqfake::GetState().linkBodies;
        // Cleared after copying, so a body is returned once.
        nqfake::GetState().linkBodies.clear();
        return v;
    }

    // Hands an answer to the handler registered for the SEQID; false when none waits.
    static bool Reply(uint32_t seq, const std::string &json) {
        PFUN_TRAS_RSP_CB cb = Tras_TakeRspCbNode(seq);
        if (cb == nullptr) return false;
        // The handler runs inside this call, so what it reports can be checked as soon as Reply
        // returns.
        cb(seq, Kesta_Json_Parse(json.c_str()));
        return true;
    }

    static void Passes(int n = 1) {
        for (int i = 0; i < n; ++i) Md_Cloud_UnBlockPass();
    }
    static void Advance(int64_t seconds) { Quil_TestClockAdvance(seconds * 1000); }

    // A negative channel leaves the channel folder out, because 0 is a real channel: D1 with day
    // 2024-05-10 gives cloud/D1/2024-05-10, and with channel 0 cloud/D1/0/2024-05-10.
    std::string DayDir(const std::string &did, const std::string &day, int ch = -1) {
        return m_cache + "/cloud/" + did + (ch >= 0 ? "/" + std::to_string(ch) : "") + "/" + day;
    }

    std::string m_cache;
};

}  // namespace cltest

#endif  // CLOUD_TEST_UTIL_H
