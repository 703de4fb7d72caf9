#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "Info/GroupInfo.h"

// The access token and the user id a confirmed QR sign-in is traded for.
struct LoginTokenInfo {
    QString access_token;
    QString openid;
};

// The links of a QR sign-in answer: the login link (the QR code's content), the link to poll, and a member the
// answer does not fill.
struct QrLoginReply {
    QString loginHref;
    QString queryHref;
    QString reserved;
};

// The formats of the per-user data files, as indented JSON text:
//   device.data      {"DeviceIdList": [{"DeviceId": "...", "GroupId": 1000}]}
//   group.data       {"groupList": [{"Id": 1000, "Name": "..."}]}
//   playWindow.data  {"ReviewPlayWindow": [{"DeviceId": "...", "WindowId": 0}]}
// Readers never fail: malformed text gives an empty or partial result.
class JsonUtils : public QObject {
    Q_OBJECT
public:
    static QString writeDeviceData(const QMap<QString, int> &devices);
    static QMap<QString, int> readDeviceData(const QString &text);
    static QString writeGroupData(const QList<GroupInfo> &groups);
    static QList<GroupInfo> readGroupData(const QString &text);
    static QString writePlayWindowData(const QMap<int, QString> &panes);
    static QMap<int, QString> readPlayWindowData(const QString &text);
    // One object of string members; numbers read back in the 'g' form of 6 digits, other kinds as "".
    static QString dataMapToJson(const QMap<QString, QString> &map);
    static QMap<QString, QString> jsonToDataMap(const QString &text);

    // The QR sign-in exchange with the web service. Bodies are indented JSON with sorted keys; a reply that is not
    // a JSON object reads as an object without members.
    static QString getQrLoginBody();
    static QString getAccessTokenBody(const QString &code);
    static QrLoginReply parseQrLoginReply(const QString &reply);
    // 0 and the code when the reply has a "code" member of text, -1 otherwise.
    static int getQrLoginCode(const QString &reply, QString &code);
    static LoginTokenInfo getTokenInfo(const QString &reply);
};
