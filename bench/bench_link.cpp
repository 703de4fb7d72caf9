// Server link: a request queued with TrasLink_SendMsg until its answer reaches the registered callback, through the
// running transport threads, against an in-process link server that answers at once. The lookup is answered by a
// stand-in of the HTTP client, so only the link's own path is timed. The median should stay under 50 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "nimbal.h"
#include "seam_fakes.h"
#include "transport/link_seam.h"
#include "transport/tras_frame.h"
#include "transport/tras_link.h"
#include "transport/tras_rsp.h"

namespace {

// The benchmark thread, the SDK's transport threads and the server's own thread pass one request
// round in a loop. InstantPost gives the SDK the loopback port and key, LinkServer decrypts what
// arrives and echoes its SEQID, and OnAnswer publishes that number under g_mutex to wake the
// benchmark thread. The server must be listening, and the lookup replaced, before NQ_Start.
// Teardown stops the SDK first, while the server and the fakes still exist.
const char kKey[] = "benchlinkkey0123";
const char kIv[] = "benchlinkiv01234";

// Answers every frame that has a body: 4116 with a 4117 (CODE 0), any other request with its answer command.
class LinkServer {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // socket listens and the key is set before the thread starts, so an early connection waits in
    // the backlog.
    LinkServer() {
        m_iListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        bind(m_iListen, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        listen(m_iListen, 4);
        getsockname(m_iListen, reinterpret_cast<sockaddr *>(&a), &len);
        m_usPort = ntohs(a.sin_port);
        Tras_EncInfoSet(&m_struEnc, TRAS_ENC_AES, kKey, kIv);
        m_thread = std::thread([this] { Run(); });
    }
    // shutdown wakes a thread blocked in accept, which close alone may not do. The socket and the
    // key are released only after the join, because the thread uses both.
    ~LinkServer() {
        m_bStop = true;
        shutdown(m_iListen, SHUT_RDWR);
        m_thread.join();
        close(m_iListen);
        Tras_EncInfoClear(&m_struEnc);
    }
    uint16_t Port() const { return m_usPort; }

private:
    void Answer(int iConn, uint8_t ucClass, uint8_t ucCmd, std::string body) {
        size_t uiSeq = body.find("\"SEQID\":\"");
        // 9 is the length of "SEQID":" with its quotes and colon, so the copy runs from the first
        // digit to the closing quote. A request without the field is answered with 0.
        std::string seq =
            uiSeq == std::string::npos ? "0" : body.substr(uiSeq + 9, body.find('"', uiSeq + 9) - uiSeq - 9);
        char acMethod[8];
        // The answer command is the request's plus one: 41 42 gives METHOD 4143.
        std::snprintf(acMethod, sizeof(acMethod), "%02X%02X", ucClass, ucCmd + 1);
        std::string answer = std::string("{\"METHOD\":\"") + acMethod + "\",\"SEQID\":\"" + seq + "\",\"CODE\":\"0\"";
        // The key pair handed out here is the one m_struEnc already holds, so the server never has
        // to switch keys.
        if (ucCmd == 0x16) {
            answer += std::string(",\"BODY\":{\"TimeOut\":\"30\",\"EncType\":\"49\",\"EncKey\":\"") + kKey +
                      "\",\"EncLoad\":\"" + kIv + "\"}";
        }
        answer += "}";
        std::vector<uint8_t> out(answer.size() + 64);
        int iLen = Tras_MsgBuildFrame(out.data(), out.size(), ucClass, static_cast<uint8_t>(ucCmd + 1), answer.data(),
                                      static_cast<uint32_t>(answer.size()), &m_struEnc);
        if (iLen > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process.
            send(iConn, out.data(), static_cast<size_t>(iLen), MSG_NOSIGNAL);
        }
    }
    void Serve(int iConn) {
        std::string pending;
        char acBuf[8192];
        while (!m_bStop) {
            pollfd p = {iConn, POLLIN, 0};
            // The 100 ms limit only bounds how late m_bStop is noticed; arriving data ends the
            // poll at once and adds no delay to the timing.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            ssize_t n = recv(iConn, acBuf, sizeof(acBuf), 0);
            if (n <= 0) {
                return;
            }
            pending.append(acBuf, static_cast<size_t>(n));
            // TCP keeps no frame borders, so one read may hold several frames or part of one; the
            // rest stays in pending. Bytes 4 and 5 are the body length, high byte first: 0x01 0x20
            // means 288, so the frame is complete at 296 bytes.
            while (pending.size() >= 8) {
                auto *puc = reinterpret_cast<uint8_t *>(&pending[0]);
                size_t uiBody = (static_cast<size_t>(puc[4]) << 8) | puc[5];
                if (pending.size() < 8 + uiBody) {
                    break;
                }
                // Frames without a body are consumed unanswered.
                if (uiBody > 0) {
                    std::vector<uint8_t> body(puc + 8, puc + 8 + uiBody);
                    Tras_DecMsgBody(puc[6], body.data(), static_cast<uint32_t>(uiBody), &m_struEnc);
                    Answer(iConn, puc[2], puc[3], std::string(body.begin(), body.end()));
                }
                pending.erase(0, 8 + uiBody);
            }
        }
    }
    // Serves one connection at a time, and ends when accept fails, as it does after the
    // destructor's shutdown.
    void Run() {
        while (!m_bStop) {
            int iConn = accept(m_iListen, nullptr, nullptr);
            if (iConn < 0) {
                return;
            }
            Serve(iConn);
            close(iConn);
        }
    }

    int m_iListen = -1;
    uint16_t m_usPort = 0;
    std::atomic<bool> m_bStop{false};
    stru_TRAS_ENC_INFO m_struEnc = {};
    std::thread m_thread;
};

uint16_t g_usLinkPort = 0;

// The lookup answered at once, on the caller's thread.
int InstantPost(const stru_QUIL_ADDR *, const char *, const char *, const char *pcBody, uint32_t uiLen,
                PFUN_TRAS_LINK_HTTP_DATA pfunData, PFUN_TRAS_LINK_HTTP_DONE pfunDone, PFUN_TRAS_LINK_HTTP_FAIL,
                void *pvUser, uint32_t *puiHandle) {
    std::string request(pcBody, uiLen);
    size_t uiSeq = request.find("\"SEQID\":\"");
    std::string seq = request.substr(uiSeq + 9, request.find('"', uiSeq + 9) - uiSeq - 9);
    std::string answer =
        "{\"CODE\":0,\"SEQID\":\"" + seq +
        "\",\"BODY\":{\"Domain\":\"\",\"IPv4\":\"127.0.0.1\",\"IPv6\":\"\",\"Port\":" + std::to_string(g_usLinkPort) +
        ",\"EncType\":49,\"EncKey\":\"" + kKey + "\",\"EncLoad\":\"" + kIv + "\"}}";
    *puiHandle = 1;
    // Both callbacks run before this function returns, so the local answer string outlives their
    // use of it.
    pfunData(answer.data(), static_cast<uint32_t>(answer.size()), pvUser);
    pfunDone(pvUser);
    return 0;
}
// Nothing is left to cancel, since InstantPost finishes within the call.
void NoCancel(uint32_t) {}

std::mutex g_mutex;
std::condition_variable g_cond;
// Guarded by g_mutex; holds the SEQID answered last.
uint32_t g_uiAnswered = 0;

// The callback owns the message tree and must free it.
int OnAnswer(uint32_t uiSeq, ST_KESTA_JSON *pstruMsg) {
    Kesta_Json_Delete(pstruMsg);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_uiAnswered = uiSeq;
    g_cond.notify_all();
    return 0;
}

void BM_LinkRequestToAnswer(benchmark::State &state) {
    LinkServer server;
    g_usLinkPort = server.Port();
    char acDir[] = "/tmp/bench-link-XXXXXX";
    if (mkdtemp(acDir) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    nqfake::InstallSeams();
    nqfake::GetState().userToken = "bench-token-0123456789";
    stru_TRAS_LINK_HTTP_OPS struOps = {InstantPost, NoCancel};
    TrasLink_SetHttpOps(&struOps);
    NQ_Init(acDir, acDir);
    NQ_SetLocalSignAddr("localhost:1");
    NQ_SetNetStatus(2);
    NQ_Start();
    // Waits up to 5 s (500 x 10 ms), outside the timed loop, so signing in does not count.
    for (int i = 0; i < 500 && TrasLink_IsAuthorised() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After SkipWithError the loop below runs no iterations, and control still reaches the
    // teardown.
    if (TrasLink_IsAuthorised() != 1) {
        state.SkipWithError("the link did not sign in");
    }
    uint32_t uiSeq = 1000000;
    for (auto _ : state) {
        ++uiSeq;
        // Registered before sending, because the answer may arrive before TrasLink_SendMsg
        // returns.
        Tras_AddRspCbNode(uiSeq, OnAnswer);
        std::string body = "{\"METHOD\":\"4142\",\"SEQID\":\"" + std::to_string(uiSeq) + "\",\"BODY\":{}}";
        TrasLink_SendMsg(0x41, 0x42, body.c_str(), static_cast<uint32_t>(body.size()));
        std::unique_lock<std::mutex> lock(g_mutex);
        // The predicate is checked under the lock before sleeping, so an answer that came before
        // the wait is not missed.
        if (!g_cond.wait_for(lock, std::chrono::seconds(2), [&] { return g_uiAnswered == uiSeq; })) {
            state.SkipWithError("no answer within 2 s");
            break;
        }
    }
    NQ_Stop();
    NQ_Destroy();
    TrasLink_SetHttpOps(nullptr);
    nqfake::RemoveSeams();
    std::string cmd = std::string("rm -rf '") + acDir + "'";
    (void)std::system(cmd.c_str());
}
// The benchmark thread sleeps while it waits, so only real time shows the delay.
BENCHMARK(BM_LinkRequestToAnswer)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
