/*
 * Registers the object as handler for three URL schemes, stores the URLs it receives, and
 * unregisters the schemes on destruction.
 */
#include "UrlCapture.h"

#include <QDesktopServices>

static const char *const kSchemes[] = {"file", "http", "https"};

UrlCapture::UrlCapture() {
    for (const char *scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

UrlCapture::~UrlCapture() {
    for (const char *scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCapture::openUrl(const QUrl &url) { m_urls << url; }
