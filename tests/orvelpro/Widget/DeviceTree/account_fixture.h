#pragma once
// Accounts for the device-tree widgets, filled into the SDK double's stores: cameras and recorders in one cloud
// group of the signed-in user "U", or shared by another owner.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "double_stack.h"
#include "orvtest.h"

namespace fixture {

struct Device {
    QString id;
    QString name;
    int channels = 0;  // a recorder when above 0
    QString owner = "U";
};

// Replaces the double's account with these devices and resets the models, which load it on their next instance().
inline void loadAccount(const QList<Device> &devices) {
    orvtest::clearHome();
    nqd::reset();
    nqd::clearDevices();
    stack::signIn("U");
    QMap<QString, QStringList> byOwner;
    for (const Device &d : devices) byOwner[d.owner] << d.id;
    QString groups = "[";
    int n = 0;
    for (auto it = byOwner.begin(); it != byOwner.end(); ++it, ++n) {
        QStringList list;
        for (const QString &id : it.value()) list << QString(R"({"uiUseFlag":1,"acDid":"%1"})").arg(id);
        groups += QString(R"(%1{"uiUseFlag":1,"acGroupId":"g%2","acOwnerId":"%3","struDevList":[%4]})")
                      .arg(n ? "," : "")
                      .arg(n)
                      .arg(it.key(), list.join(","));
    }
    groups += "]";
    std::string error;
    QVERIFY2(nqd::setGroups(groups.toStdString(), &error), error.c_str());
    n = 0;
    for (auto it = byOwner.begin(); it != byOwner.end(); ++it, ++n) {
        for (const QString &id : it.value()) {
            const Device *d = nullptr;
            for (const Device &x : devices)
                if (x.id == id) d = &x;
            QJsonObject info{{"DevName", d->name}, {"GroupId", QString("g%1").arg(n)}};
            if (d->channels > 0) info["DevType"] = 4;
            const QByteArray json = QJsonDocument(info).toJson(QJsonDocument::Compact);
            QVERIFY2(nqd::setDeviceInfo(id.toStdString(), json.toStdString(), &error), error.c_str());
            if (d->channels > 0) {
                QStringList subs;
                for (int c = 1; c <= d->channels; ++c) subs << QString(R"({"ChannelNum":%1,"State":1})").arg(c);
                QVERIFY2(nqd::setSubDevices(id.toStdString(), ("[" + subs.join(",") + "]").toStdString(), &error),
                         error.c_str());
            } else {
                QVERIFY2(nqd::setCamera(id.toStdString(), 0, R"({"StreamCount":2})", &error), error.c_str());
            }
        }
    }
    GroupManager::release();
    DeviceManager::release();
}

// A local group by that name, its id.
inline int addGroup(const QString &name) {
    GroupInfo g;
    g.Name = name;
    GroupManager::instance()->addGroup(g);
    return g.Id;
}

}  // namespace fixture
