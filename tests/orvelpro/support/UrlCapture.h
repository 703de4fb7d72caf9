#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// While it lives, QDesktopServices::openUrl hands "file", "http" and "https" URLs to this object instead of the
// desktop: the test reads what the program tried to open.
class UrlCapture : public QObject {
    Q_OBJECT
public:
    UrlCapture();
    ~UrlCapture() override;
    QList<QUrl> urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

public slots:
    void openUrl(const QUrl &url);

private:
    QList<QUrl> m_urls;
};
