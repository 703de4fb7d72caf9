// The request bodies of the QR sign-in, apart from the readers: they take the deployment's identity values.
#include <QJsonDocument>
#include <QJsonObject>

#include "Manager/ConfigManager.h"
#include "Utils/JsonUtils.h"

// Reads the identity values from ConfigManager on each call, so a body reflects the configuration
// at that moment.
QString JsonUtils::getQrLoginBody() {
    ConfigManager *config = ConfigManager::instance();
    QJsonObject login;
    login.insert("app_id", config->getAppId());
    login.insert("company_id", config->getAppKey());
    login.insert("mode", "term");
    login.insert("product_id", config->getProductId());
    QJsonObject body;
    body.insert("client_id", config->getQrClientId());
    // Inserting copies the object, so login must be complete by now; members added to it
    // afterwards would not reach the body.
    body.insert("login", login);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented));
}

QString JsonUtils::getAccessTokenBody(const QString &code) {
    QJsonObject body;
    // Comes from the same getter as the client_id in getQrLoginBody(), which keeps both requests
    // under one client.
    body.insert("client_id", ConfigManager::instance()->getQrClientId());
    body.insert("code", code);
    body.insert("grant_type", "qr_code");
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented));
}
