/*
 * Builds channel messages, puts a slot on one end of a Unix socket pair and lets the test play the
 * device on the other. Bytes go in through Feed, which writes them and runs the reader, and come
 * out through Drain, which flushes the slot and cuts the bytes into messages. Accepted makes the
 * slot; Outgoing and Used take such a slot and move it to a later stage. The current second is
 * passed in, so the test decides how time runs.
 */
#include "legacy_fixture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace legacytest {

std::vector<uint8_t> Make(uint8_t ucType, uint8_t ucSub, const std::vector<uint8_t> &body, uint16_t usStream) {
    // The total counts the 8 header bytes and is written high byte first: a 176-byte body gives
    // 184, stored as 00 B8.
    size_t total = 8 + body.size();
    std::vector<uint8_t> m = {0x23,
                              0x00,
                              ucType,
                              ucSub,
                              static_cast<uint8_t>(total >> 8),
                              static_cast<uint8_t>(total & 0xFF),
                              static_cast<uint8_t>(usStream >> 8),
                              static_cast<uint8_t>(usStream & 0xFF)};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

std::vector<uint8_t> Body(size_t uiTotal, std::initializer_list<std::pair<size_t, std::string>> texts) {
    // The header is not part of the result, so a text at message offset 12 lands at index 4.
    // uiTotal must be at least 8 and each text must end within it.
    std::vector<uint8_t> b(uiTotal - 8, 0);
    for (const auto &t : texts) {
        std::memcpy(b.data() + t.first - 8, t.second.data(), t.second.size());
    }
    return b;
}

std::string Field(const std::vector<uint8_t> &m, size_t at, size_t width) {
    // A field filled to its last byte has no zero in it and comes back whole.
    std::string s(reinterpret_cast<const char *>(m.data() + at), width);
    return s.substr(0, strnlen(s.c_str(), width));
}

void LegacyTest::SetUp() {
    PeerTest::SetUp();
    TrasOld_Install();
    nqfake::GetState().userId = "user0001";
}

void LegacyTest::TearDown() {
    // The base fixture is torn down while the legacy module is still installed.
    PeerTest::TearDown();
    TrasOld_Uninstall();
}

stru_TRAS_OLD_SLOT *LegacyTest::Accepted(int *piFar, int64_t llNow) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        return nullptr;
    }
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    m_fds.push_back(sv[1]);
    *piFar = sv[1];
    stru_QUIL_ADDR a = {};
    Quil_InetAddr("127.0.0.4", 40000, &a);
    return TrasOld_AcceptSlot(sv[0], &a, llNow);
}

stru_TRAS_OLD_SLOT *LegacyTest::Outgoing(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, uint8_t ucState) {
    stru_TRAS_OLD_SLOT *s = Accepted(piFar);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    p->ucType = ucType;
    p->pstruOwner = n;
    p->ucState = ucState;
    return s;
}

stru_TRAS_OLD_SLOT *LegacyTest::Used(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, int64_t llNow) {
    // One step at llNow takes the slot from tested to used; the drain then drops whatever that
    // step sent, so a test's own Drain starts empty.
    stru_TRAS_OLD_SLOT *s = Outgoing(n, ucType, piFar, TRAS_OLD_ST_TESTED);
    Tras_SlotProcessState(s, llNow);
    Drain(s, *piFar);
    return s;
}

std::vector<Msg> LegacyTest::Drain(stru_TRAS_OLD_SLOT *s, int iFar) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; ++i) {
        int n = TrasOld_Flush(s);
        std::vector<uint8_t> got = ReadAll(iFar);
        bytes.insert(bytes.end(), got.begin(), got.end());
        // Checked after the read, so the bytes of the last flush are kept.
        if (n <= 0) {
            break;
        }
    }
    std::vector<Msg> out;
    size_t i = 0;
    while (i + 8 <= bytes.size()) {
        size_t total = (static_cast<size_t>(bytes[i + 4]) << 8) | bytes[i + 5];
        // A total of 0 would never move i forward. An incomplete message at the end is dropped.
        if (total < 8 || i + total > bytes.size()) {
            break;
        }
        Msg m;
        m.ucType = bytes[i + 2];
        m.ucSub = bytes[i + 3];
        m.usStream = static_cast<uint16_t>((bytes[i + 6] << 8) | bytes[i + 7]);
        m.bytes.assign(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + total));
        out.push_back(m);
        i += total;
    }
    return out;
}

void LegacyTest::Feed(stru_TRAS_OLD_SLOT *s, int iFar, const std::vector<uint8_t> &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        size_t chunk = bytes.size() - off < 2048 ? bytes.size() - off : 2048;
        ssize_t n = write(iFar, bytes.data() + off, chunk);
        if (n <= 0) {
            break;
        }
        off += static_cast<size_t>(n);
        // Reading after each write keeps the socket from filling: 4096 bytes go in as two writes
        // of 2048.
        TrasOld_TcpRecv(s);
    }
    TrasOld_TcpRecv(s);
}

void LegacyTest::Steps(int64_t llNow, int iTimes) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    for (int i = 0; i < iTimes; ++i) {
        uint32_t uiCounter = 0;
        TrasBase_SendOldSlots(&uiCounter);
        Quil_MutexLock(b->hOldSlotListMutex);
        stru_QUIL_LIST_ITER it;
        for (auto *s = static_cast<stru_TRAS_OLD_SLOT *>(Quil_ListLoopHead(&b->struOldSlots, &it)); s != nullptr;
             s = static_cast<stru_TRAS_OLD_SLOT *>(Quil_ListLoopNext(&b->struOldSlots, &it))) {
            stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
            // Stands in for the receive side; the mark is set before the processing step, which
            // can then release the closed slot.
            if (p != nullptr && p->ucState == TRAS_OLD_ST_CLOSE) {
                p->ucRecvSawClose = 1;
            }
        }
        Quil_MutexUnLock(b->hOldSlotListMutex);
        TrasBase_ProcOldSlots(llNow);
    }
}

}  // namespace legacytest
