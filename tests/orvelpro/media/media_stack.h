#pragma once
// The media end-to-end programs' sign-in: an account of one camera scripted into the fake cloud, the library started
// against it and the account signed in through the SDK bridge.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "Manager/SdkManager.h"
#include "orvtest.h"
#include "real_stack.h"

namespace mediastack {

// The account's user is "U" with one group "g1" holding the camera deviceId ("D1"). False when a step failed.
inline bool signIn(realstack::Cloud &cloud, const QString &deviceId, const QString &token,
                   QMap<QString, QString> deployment = {}) {
    const QJsonObject account{
        {"user", QJsonObject{{"id", "U"}, {"account", "media@e2e.test"}, {"password", "PW-media-7741"}}},
        {"owners", QJsonArray{QJsonObject{{"id", "U"}, {"nickname", "Owner"}}}},
        {"groups", QJsonArray{QJsonObject{
                       {"id", "g1"}, {"owner", "U"}, {"members", QJsonArray{"U"}}, {"devices", QJsonArray{deviceId}}}}},
        {"devices", QJsonObject{{deviceId, QJsonObject{{"Device", QJsonObject{{"DevName", "D1"}, {"DevType", 0}}},
                                                       {"Camera", QJsonObject{{"StreamCount", 1}}}}}}}};
    const QString file = QDir::homePath() + "/media-account.json";
    orvtest::writeFile(file, QJsonDocument(account).toJson());
    if (!cloud.start() || !cloud.scriptAccount(file, token)) return false;
    cloud.pointAtIt(deployment);
    SdkManager *sdk = SdkManager::instance();
    sdk->initSdk();
    QSignalSpy finished(sdk, &SdkManager::sendLoginFinished);
    // The library takes a sign-in once its link to the cloud is up.
    if (!QTest::qWaitFor([sdk] { return sdk->lastServerStatus() == 2; }, 20000)) return false;
    sdk->userLogin("media@e2e.test", "PW-media-7741");
    return QTest::qWaitFor([&finished] { return finished.count() >= 1; }, 20000);
}

}  // namespace mediastack
