// The bridge's account and device operations over the SDK double: what reaches the SDK (the journal), which signal
// each answer gives, refusals, sign-out's bounded wait, and the synchronous device queries.
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTimer>

#include <cstring>

#include "Manager/SdkManager.h"
#include "double_stack.h"
#include "orvtest.h"

using namespace orvel::handlers;

namespace {
// Guards g_log, because messages may be logged from the transport thread as well as from the
// test's own.
QMutex g_logMutex;
QStringList g_log;
// Replaces Qt's own output while installed, so messages of the run are collected here and not
// printed.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_logMutex);
    g_log << message;
}
QString sdkText(const char *key) { return QCoreApplication::translate("SdkManager", key); }
int countOf(const std::string &function) { return int(nqd::calls(function).size()); }
// Reads the latest call, so a loop that repeats an operation sees its own round. The function must
// have been called at least once, since back() on an empty list is undefined.
QString arg(const std::string &function, size_t index) {
    return QString::fromStdString(nqd::calls(function).back().args.at(index));
}
// Plays the library's answer to a group creation. The lambda holds id, groupId and code by
// reference, so it must have run before this function returns.
void token(int id, const char *groupId, int code) {
    nqd::fireOn("transport", [&] { OnGroupTokenAnswer(uint32_t(id), groupId, "tok", code); });
}
}  // namespace

// Most tests follow one path: call an operation, find its request id in the journal, answer that
// id as the library would, then wait for the signal. QTRY is used where the signal may come
// through the event loop, and a plain QCOMPARE where it must be there already.
class TestSdkManagerOps : public QObject {
    Q_OBJECT
private slots:
    // Installed before the first test, so the log of the whole class is there to be searched in
    // cleanupTestCase.
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void cleanupTestCase() {
        // The handler goes before the lock is taken: captureLog locks the same non-recursive
        // mutex, so a message logged by this thread under the lock would hang it.
        qInstallMessageHandler(nullptr);
        // Passwords and verification codes never reach the log.
        QMutexLocker lock(&g_logMutex);
        QVERIFY(g_log.filter("PW-SECRET").isEmpty());
        QVERIFY(g_log.filter("VC-777").isEmpty());
        // Shows that the capture worked at all; with an empty log the two checks above would pass
        // without proving anything.
        QVERIFY(!g_log.filter(QString::fromUtf8("登录账号")).isEmpty());
    }
    // The journal starts empty for each test, so counts such as the single NQ_LogOut need no
    // earlier value taken off.
    void init() {
        nqd::reset();
        stack::loadBasicAccount();
    }

    void signInAnswers() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy finished(sdk, &SdkManager::sendLoginFinished);
        QSignalSpy failed(sdk, &SdkManager::sendLoginFailed);
        const struct {
            int code;
            // A null key marks success and is never read. An empty key, as for 4001, means a
            // failure whose signal carries the code but no text.
            const char *key;
        } cases[] = {{0, nullptr},
                     {2001, "validate_text_account_registered"},
                     {2015, "validate_text_account_format_error"},
                     {2027, "validate_text_account_format_error"},
                     {2016, "validate_text_account_bound"},
                     {2207, "toast_verification_code_wrong"},
                     {4001, ""}};
        for (const auto &c : cases) {
            finished.clear();
            failed.clear();
            sdk->userLogin("a@b.c", "PW-SECRET");
            QCOMPARE(arg("NQ_LoginByEmail", 1), QString("\"a@b.c\""));
            // The id is read from the journal after the call, because each sign-in is a request of
            // its own and the answer must match it.
            stack::answer(stack::requestId("NQ_LoginByEmail"), c.code);
            if (c.code == 0) {
                QTRY_COMPARE(finished.count(), 1);
                QCOMPARE(failed.count(), 0);
            } else {
                QTRY_COMPARE(failed.count(), 1);
                QCOMPARE(failed.at(0), (QVariantList{c.code, *c.key ? sdkText(c.key) : QString()}));
            }
        }
        sdk->userLogin("13800000000", "PW-SECRET");
        QCOMPARE(arg("NQ_LoginByMobile", 1), QString("\"86-13800000000\""));
        SdkManager::loginByQrcode("T", "U");
        QCOMPARE(stack::calls("NQ_SetUserLoginInfByQrcode").last(), QString("NQ_SetUserLoginInfByQrcode(\"T\",\"U\")"));
    }

    void refusedRequestsReportTheNetworkFailure() {
        SdkManager *sdk = SdkManager::instance();
        const struct {
            const char *function;
            std::function<void()> call;
            // The five failure signals share the parameters (int, QString), so one member pointer
            // type serves the whole table.
            void (SdkManager::*signal)(int, QString);
        } cases[] = {
            {"NQ_LoginByEmail", [=] { sdk->userLogin("a@b.c", "PW-SECRET"); }, &SdkManager::sendLoginFailed},
            {"NQ_RegistByEmail", [=] { sdk->registerAccount("a@b.c", "PW-SECRET", "VC-777"); }, &SdkManager::sendRegisterFailed},
            {"NQ_RestPasswordByEmail", [=] { sdk->resetAccountPwd("a@b.c", "PW-SECRET", "VC-777"); }, &SdkManager::sendRetFailed},
            {"NQ_GetVerifyCodeByEmail", [=] { sdk->queryRegisterVerifyCode("a@b.c"); }, &SdkManager::sendRegisterVerifyCodeFailed},
            {"NQ_GetVerifyCodeByEmail", [=] { sdk->queryRetVerifyCode("a@b.c"); }, &SdkManager::sendRetVerifyCodeFailed},
        };
        for (const auto &c : cases) {
            // The double now refuses this function with -1, so no answer will follow and the
            // manager itself must report the failure.
            nqd::scriptResult(c.function, -1);
            QSignalSpy spy(sdk, c.signal);
            c.call();
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0), (QVariantList{-102, sdkText("toast_network_failed")}));
            // Undone in each round: the last two rows use the same function, and the successful
            // requests after the loop need it to be accepted again.
            nqd::scriptResult(c.function, 0);
        }
        // Purposes 0 and 1 of the codes; the answers give the finish signals.
        QSignalSpy reg(sdk, &SdkManager::sendRegisterVerifyCodeFinish), ret(sdk, &SdkManager::sendRetVerifyCodeFinish);
        sdk->queryRegisterVerifyCode("a@b.c");
        stack::answer(stack::requestId("NQ_GetVerifyCodeByEmail"), 0);
        sdk->queryRetVerifyCode("a@b.c");
        stack::answer(stack::requestId("NQ_GetVerifyCodeByEmail"), 0);
        QTRY_COMPARE(reg.count() + ret.count(), 2);
        // The sum above is 2, so one register signal proves one reset signal too; two of the same
        // kind would fail here.
        QCOMPARE(reg.count(), 1);
        // Counting from the end, [1] is the call before last, which is the register request, and
        // back() is the reset request.
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_GetVerifyCodeByEmail").rbegin()[1].args.at(2)), QString("0"));
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_GetVerifyCodeByEmail").back().args.at(2)), QString("1"));
    }

    void userLookUp() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy found(sdk, &SdkManager::sendFindUserInfo);
        QSignalSpy failed(sdk, &SdkManager::sendFindUserInfoFailed);
        nqd::scriptResult("NQ_GetAccountInfoByEmail", -1);
        sdk->getUserInfo("x@b.c");
        QCOMPARE(failed.count(), 1);  // at once
        QCOMPARE(failed.takeFirst(), (QVariantList{-1, "x@b.c"}));
        nqd::scriptResult("NQ_GetAccountInfoByEmail", 0);

        sdk->getUserInfo("x@b.c");
        // An answer with code 0 but an empty user id still counts as not found, and the failure
        // signal carries that 0.
        nqd::fireOn("transport", [&] { OnTextAnswerA(uint32_t(stack::requestId("NQ_GetAccountInfoByEmail", 1)), "", 0); });
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.takeFirst(), (QVariantList{0, "x@b.c"}));

        // The card request follows the account request. Round 5 fails it and expects the code
        // passed on with the account; round 0 succeeds with an empty card.
        for (int cardCode : {5, 0}) {
            const int cards = countOf("NQ_GetUserVCardInfoFromServer");
            sdk->getUserInfo("x@b.c");
            nqd::fireOn("transport", [&] { OnTextAnswerA(uint32_t(stack::requestId("NQ_GetAccountInfoByEmail", 1)), "UID", 0); });
            // The answer sets off a second request, and its id cannot be read until the call is in
            // the journal, hence the wait on the count.
            QTRY_COMPARE(countOf("NQ_GetUserVCardInfoFromServer"), cards + 1);
            QCOMPARE(arg("NQ_GetUserVCardInfoFromServer", 1), QString("\"UID\""));
            stack::answerCard(stack::requestId("NQ_GetUserVCardInfoFromServer"), "", cardCode);
            if (cardCode) {
                QTRY_COMPARE(failed.count(), 1);
                QCOMPARE(failed.takeFirst(), (QVariantList{5, "x@b.c"}));
            } else {
                QTRY_COMPARE(found.count(), 1);
                QCOMPARE(found.takeFirst(), (QVariantList{"x@b.c", "UID"}));  // no nickname: named by account
            }
        }
    }

    void signOutAlwaysEnds() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy logout(sdk, &SdkManager::sendLogout);
        // Answered; a second sign-out while the first waits sends nothing.
        QTimer::singleShot(50, [sdk] {
            // Runs inside the outer logout, which waits with the event loop turning. As this inner
            // call sends no request, the id read next is still the outer one's.
            sdk->logout();
            stack::answer(stack::requestId("NQ_LogOut"), 0);
        });
        // Returns only once the sign-out has ended, so the timer that answers it had to be set
        // beforehand. The signal is already counted on return.
        sdk->logout();
        QCOMPARE(logout.count(), 1);
        QCOMPARE(countOf("NQ_LogOut"), 1);

        // Refused: the library's failure comes 20 ms later.
        nqd::scriptResult("NQ_LogOut", -1);
        QElapsedTimer clock;
        clock.start();
        sdk->logout();
        QVERIFY(clock.elapsed() >= 20);
        QCOMPARE(logout.count(), 2);
        nqd::scriptResult("NQ_LogOut", 0);

        // Never answered: the library's time-out ends it after 5000 ms; a late answer reaches nothing.
        clock.restart();
        sdk->logout();
        // The lower bound leaves 100 ms for timer inaccuracy below 5000; the upper one only shows
        // that the wait is bounded.
        QVERIFY2(clock.elapsed() >= 4900 && clock.elapsed() < 9000, QByteArray::number(clock.elapsed()));
        QCOMPARE(logout.count(), 3);
        stack::answer(stack::requestId("NQ_LogOut"), 0);
        // Gives a signal queued by the late answer time to arrive, so that the unchanged count
        // means something.
        QTest::qWait(50);
        QCOMPARE(logout.count(), 3);
    }

    void addThenRename() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy result(sdk, &SdkManager::sendDeviceAddResult);
        const struct {
            int code;
            const char *name;
            // A rename is expected only when the add succeeds and a name was given: code 0 with
            // Cam gives 1, an empty name or code 5 gives 0.
            int renames;
        } cases[] = {{0, "Cam", 1}, {0, "", 0}, {5, "Cam", 0}};
        for (const auto &c : cases) {
            result.clear();
            const int before = countOf("NQ_SetPeerDevName");
            sdk->addDevice("C9", c.name);
            // The add goes in two steps. The group is created first, and only its token answer
            // leads to NQ_AddDeviceinGroup, so the answers must be given in this order.
            token(stack::requestId("NQ_CreateNewGroup"), "g7", 0);
            QCOMPARE(arg("NQ_AddDeviceinGroup", 2), QString("\"C9\""));
            stack::answer(stack::requestId("NQ_AddDeviceinGroup"), c.code);
            QTRY_COMPARE(result.count(), 1);
            QCOMPARE(result.at(0), (QVariantList{c.code, "C9"}));
            // The result signal does not wait for the rename, so the pause lets a rename that
            // should not happen show up before the count.
            QTest::qWait(50);
            QCOMPARE(countOf("NQ_SetPeerDevName") - before, c.renames);
            if (c.renames) QCOMPARE(arg("NQ_SetPeerDevName", 2), QString("\"Cam\""));
        }
    }

    void addByLicence() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy result(sdk, &SdkManager::sendDeviceLicenseAddResult);
        const QString bound = sdkText("toast_has_bound");
        const struct {
            const char *did, *owner;
            int code;
            // Null means the card is never asked for; an empty string means it is asked for and
            // comes back without a nickname.
            const char *nickname;  // the owner's card, when asked
            int cardCode;
            QVariantList expected;  // empty: nothing emitted
        } cases[] = {
            {"", "", 0, nullptr, 0, {-1, "LIC", QString::fromUtf8("未找到设备对应的设备")}},
            {"C5", "", 9, nullptr, 0, {-1, "LIC", QString::fromUtf8("未找到设备对应的设备")}},
            {"C5", "U", 0, nullptr, 0, {-2, "C5", QString::fromUtf8("该设备已在列表中")}},
            {"C5", "O7", 0, "Neighbour", 0, {-2, "C5", bound.arg("Neighbour")}},
            {"C5", "O7", 0, "", 0, {-2, "C5", bound.arg("O7")}},
            {"C5", "O7", 0, "", 5, {}},
        };
        for (const auto &c : cases) {
            result.clear();
            const int groups = countOf("NQ_CreateNewGroup");
            const int cards = countOf("NQ_GetUserVCardInfoFromServer");
            sdk->addDeviceByLicense("LIC");
            QCOMPARE(arg("NQ_GetDeviceIdByCTEI", 3), QString("\"LIC\""));
            const int id = stack::requestId("NQ_GetDeviceIdByCTEI");
            nqd::fireOn("transport", [&] { OnDeviceIdAnswer(uint32_t(id), c.did, c.owner, 1, c.code); });
            // Tests the pointer, not the text, so the rows with an empty nickname also wait for
            // the card request and answer it.
            if (c.nickname) {
                QTRY_COMPARE(countOf("NQ_GetUserVCardInfoFromServer"), cards + 1);
                stack::answerCard(stack::requestId("NQ_GetUserVCardInfoFromServer"), c.nickname, c.cardCode);
            }
            if (c.expected.isEmpty()) {
                // Silence cannot be waited for with QTRY, so a fixed pause comes before the check
                // that nothing was emitted.
                QTest::qWait(100);
                QCOMPARE(result.count(), 0);
            } else {
                QTRY_COMPARE(result.count(), 1);
                QCOMPARE(result.at(0), c.expected);
            }
            QCOMPARE(countOf("NQ_CreateNewGroup"), groups);  // none of these adds
        }
        // Not bound: the add's own result.
        sdk->addDeviceByLicense("LIC");
        const int id = stack::requestId("NQ_GetDeviceIdByCTEI");
        nqd::fireOn("transport", [&] { OnDeviceIdAnswer(uint32_t(id), "C5", "", 1, 0); });
        // The count is 1 because init cleared the journal and no row above created a group.
        QTRY_COMPARE(countOf("NQ_CreateNewGroup"), 1);
        token(stack::requestId("NQ_CreateNewGroup"), "g8", 0);
        stack::answer(stack::requestId("NQ_AddDeviceinGroup"), 0);
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0), (QVariantList{0, "C5", QString()}));
    }

    void shareSearchAndCommands() {
        SdkManager *sdk = SdkManager::instance();
        QSignalSpy share(sdk, &SdkManager::sendShearDeviceResult);
        nqd::scriptResult("NQ_AddUserToGroupByUserId", -1);
        sdk->shearDeviceToUser("C1", "O9");
        // Checked without waiting: a refused share must report within the call itself.
        QCOMPARE(share.count(), 1);
        QCOMPARE(share.at(0), (QVariantList{-1, QString(), QString()}));

        QElapsedTimer clock;
        clock.start();
        sdk->searchDevice();
        QCOMPARE(countOf("NQ_StartLanSearch"), 1);
        // One search request goes out at once and a second follows by itself; the window around
        // 1.5 s allows for the timer and for the polling of QTRY.
        QTRY_COMPARE_WITH_TIMEOUT(countOf("NQ_StartLanSearch"), 2, 5000);
        QVERIFY2(clock.elapsed() >= 1450 && clock.elapsed() <= 1800, QByteArray::number(clock.elapsed()));

        // Commands without a result function leave nothing registered.
        SdkManager::awakeLowPowerDevice("C1");
        SdkManager::setCamIRMode("C1", 2);
        for (const char *f : {"NQ_SetLowPowerDevAwake", "NQ_SetPeerCamIrRedWorkMode"}) {
            QCOMPARE(countOf(f), 1);
            // An entry left in the map under this id would wait for an answer nobody handles.
            QVERIFY(!WCallbackCenter::instance()->map<int>().contains(stack::requestId(f)));
        }
    }

    void deviceQueries() {
        std::string error;
        // The double's record reader names neither ability: they are set in its record.
        NQ_GetCameraInfo("C2", 0)->HumanRgnAblity = 1;
        NQ_GetCameraInfo("C2", 0)->IRRedAbility = 1;
        nqd::setCameraCount("C2", 1);
        nqd::setCameraCount("C1", 2);
        nqd::setAlgorithmEvents("C2", R"({"struEventList":[{"uiUsed":1,"EventID":100000,"Name":"Own motion"}]})", &error);
        nqd::setInnerIot("C2", "{}", &error);
        // setInnerIot has to come first, as it makes the record whose field is written here
        // through the returned pointer.
        NQ_GetInnerIotInfo("C2")->LampAbility = 1;
        nqd::setDeviceInfo("C64", R"({"CompanyID":"TAIL"})", &error);
        // The pointer leads into the double's own record, so the overwritten name is what
        // getDeviceInfoText reads later.
        stru_NQ_DEVICE_INFO *full = NQ_GetDevInfo("C64");
        QVERIFY(full);
        memset(full->DevName, 'N', sizeof full->DevName);  // a full field: no NUL inside
        // Taken before the queries, so that the later comparison shows whether asking a camera for
        // its channels made a call.
        const int channelCalls = countOf("NQ_GetSubDeviceInfos");
        SdkManager *sdk = SdkManager::instance();
        QVERIFY(SdkManager::isNvrDevice("R1"));
        QVERIFY(!SdkManager::isNvrDevice("C1"));
        QVERIFY(!SdkManager::isNvrDevice("nobody"));
        QVERIFY(SdkManager::isCameraDevice("C1"));
        // The recorder R1 counts as a camera too, so the two predicates do not exclude each other;
        // L1 is not a camera.
        QVERIFY(SdkManager::isCameraDevice("R1"));
        QVERIFY(!SdkManager::isCameraDevice("L1"));
        QCOMPARE(SdkManager::getDeviceInfoText("C2"), QString::fromUtf8("前门"));
        // The name must stop at the 64 characters of the field; reading up to a NUL would run into
        // the bytes behind it.
        QCOMPARE(SdkManager::getDeviceInfoText("C64"), QString(64, 'N'));
        QCOMPARE(SdkManager::getDeviceInfoText("nobody"), QString());
        QVERIFY(sdk->getNvrSubDeviceList("C1").isEmpty());
        QCOMPARE(countOf("NQ_GetSubDeviceInfos"), channelCalls);  // a camera's channels are not asked for
        QCOMPARE(sdk->getNvrSubDeviceList("R1").size(), 4);
        QVERIFY(SdkManager::isSupportPip("C2"));
        QVERIFY(!SdkManager::isSupportPip("C1"));
        QVERIFY(SdkManager::getCameraInfoAbility("C2"));
        QVERIFY(SdkManager::getInnerIotAbility("C2"));
        QVERIFY(!SdkManager::getInnerIotAbility("C1"));
        // A name from the device's own event list goes before the general text. C1 has no such
        // list, so its event falls back to the translated one.
        QCOMPARE(SdkManager::getDeviceEventTypeText("C2", 100000), QString("Own motion"));
        QCOMPARE(SdkManager::getDeviceEventTypeText("C1", 100001), sdkText("columns_event_type_human"));
        QCOMPARE(SdkManager::getEventTypeText(5), sdkText("columns_event_type_unknown"));
        QCOMPARE(SdkManager::getDeviceIdList(), (QStringList{"C1", "C1", "C2", "L1", "R1"}));  // duplicates kept
        // The map holds one entry for each id, so the five ids above become four keys, sorted as
        // QMap keeps them.
        QCOMPARE(SdkManager::getDeviceListAll().keys(), (QStringList{"C1", "C2", "L1", "R1"}));
        QCOMPARE(SdkManager::getDeviceBriefInfo("C1").ownerId, std::string("U"));  // the first entry
        QCOMPARE(SdkManager::getDeviceBriefInfo("nobody").deviceId, std::string());
        const struct {
            const char *text;
            bool ok;
        } hex[] = {{"7FFFFFFFFFFFFFFF", true}, {"8000000000000000", false}, {"", false}, {"g1", false}, {"abCD", true}};
        for (const auto &h : hex) QCOMPARE(SdkManager::hexToLongLong(h.text), h.ok);
    }
};

ORV_QTEST_MAIN(TestSdkManagerOps)
#include "tst_sdkmanager_ops.moc"
