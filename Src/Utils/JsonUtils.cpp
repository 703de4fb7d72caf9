/*
 * Converts between the program's maps and lists and JSON text, and picks the needed members out of
 * QR sign-in replies. The list writers wrap an array under one root key through listText(), and
 * their readers fetch it back through listOf() with the same key, so a key has to change in both
 * at once. Reading relies on Qt's defaults: a missing or wrongly typed member becomes an empty
 * string, 0 or an empty array instead of an error.
 */
#include "Utils/JsonUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString indented(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson()); }

QString listText(const char *key, const QJsonArray &array) {
    QJsonObject root;
    root.insert(key, array);
    return indented(root);
}

// Text that doesn't parse, or whose root is an array, gives an empty object here, so the readers
// need no error branch.
QJsonObject rootObject(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

QJsonArray listOf(const QString &text, const char *key) {
    if (text.isEmpty()) return QJsonArray();
    return rootObject(text).value(key).toArray();
}

}  // namespace

QString JsonUtils::writeDeviceData(const QMap<QString, int> &devices) {
    QJsonArray array;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        array.append(QJsonObject{{"DeviceId", it.key()}, {"GroupId", it.value()}});
    return listText("DeviceIdList", array);
}

QMap<QString, int> JsonUtils::readDeviceData(const QString &text) {
    QMap<QString, int> devices;
    for (const QJsonValue &v : listOf(text, "DeviceIdList")) {
        const QJsonObject o = v.toObject();
        // A repeated DeviceId keeps the GroupId of its last entry; an entry without a numeric
        // GroupId gets 0.
        devices.insert(o.value("DeviceId").toString(), o.value("GroupId").toInt());
    }
    return devices;
}

QString JsonUtils::writeGroupData(const QList<GroupInfo> &groups) {
    QJsonArray array;
    for (const GroupInfo &g : groups) array.append(QJsonObject{{"Id", g.Id}, {"Name", g.Name}});
    return listText("groupList", array);
}

QList<GroupInfo> JsonUtils::readGroupData(const QString &text) {
    // Unlike the device and window maps, the list keeps the file's order and any repeated Id.
    QList<GroupInfo> groups;
    for (const QJsonValue &v : listOf(text, "groupList")) {
        const QJsonObject o = v.toObject();
        GroupInfo g;
        g.Id = o.value("Id").toInt();
        g.Name = o.value("Name").toString();
        groups.append(g);
    }
    return groups;
}

QString JsonUtils::writePlayWindowData(const QMap<int, QString> &panes) {
    QJsonArray array;
    for (auto it = panes.cbegin(); it != panes.cend(); ++it)
        array.append(QJsonObject{{"DeviceId", it.value()}, {"WindowId", it.key()}});
    return listText("ReviewPlayWindow", array);
}

QMap<int, QString> JsonUtils::readPlayWindowData(const QString &text) {
    QMap<int, QString> panes;
    for (const QJsonValue &v : listOf(text, "ReviewPlayWindow")) {
        const QJsonObject o = v.toObject();
        // The pane number is the key although the file stores it as a plain member: two entries
        // with WindowId 2 leave only the later device, and an entry without a WindowId counts as
        // pane 0.
        panes.insert(o.value("WindowId").toInt(), o.value("DeviceId").toString());
    }
    return panes;
}

QString JsonUtils::dataMapToJson(const QMap<QString, QString> &map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), it.value());
    return indented(object);
}

QMap<QString, QString> JsonUtils::jsonToDataMap(const QString &text) {
    QMap<QString, QString> map;
    if (text.isEmpty()) return map;
    const QJsonObject object = rootObject(text);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue v = it.value();
        // Six significant digits: 1000 becomes "1000", but 1234567 becomes "1.23457e+06", so
        // longer numbers survive only when stored as strings. Booleans, nulls, arrays and objects
        // keep their key with an empty value.
        if (v.isDouble())
            map.insert(it.key(), QString::number(v.toDouble(), 'g', 6));
        else if (v.isString())
            map.insert(it.key(), v.toString());
        else
            map.insert(it.key(), QString());
    }
    return map;
}

// ---- QR sign-in ----

namespace {
QJsonObject replyObject(const QString &reply) { return QJsonDocument::fromJson(reply.toUtf8()).object(); }
}  // namespace

QrLoginReply JsonUtils::parseQrLoginReply(const QString &reply) {
    QrLoginReply links;
    // Links are matched by their "rel" text, not by position, so their order doesn't matter and
    // other kinds are skipped. If a kind occurs twice the last one wins; one that is absent leaves
    // its field empty.
    for (const QJsonValue &item : replyObject(reply).value("login").toArray()) {
        const QJsonObject link = item.toObject();
        const QString rel = link.value("rel").toString();
        if (rel == QLatin1String("self"))
            links.loginHref = link.value("href").toString();
        else if (rel == QLatin1String("query"))
            links.queryHref = link.value("href").toString();
    }
    return links;
}

int JsonUtils::getQrLoginCode(const QString &reply, QString &code) {
    const QJsonObject object = replyObject(reply);
    // On -1 the caller's code keeps its earlier value, so the return value has to be checked
    // first.
    if (!object.contains("code")) return -1;
    code = object.value("code").toString();
    return 0;
}

LoginTokenInfo JsonUtils::getTokenInfo(const QString &reply) {
    const QJsonObject object = replyObject(reply);
    // Filled by position, so the order must follow the fields of LoginTokenInfo; both are strings
    // and a swap would still compile.
    return {object.value("access_token").toString(), object.value("openid").toString()};
}
