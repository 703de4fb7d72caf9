#pragma once

#include <QColor>
#include <QDomDocument>
#include <QObject>
#include <QPixmap>
#include <QSize>

// Loads and renders the SVG icons.
class SvgUtils : public QObject {
    Q_OBJECT
public:
    // The file as an XML document (empty when it can't be opened or parsed). Two equal colours return it as read;
    // otherwise every fill and stroke of the first colour takes the second.
    static QDomDocument loadAndModifySvg(const QString &path, const QColor &from, const QColor &to);
    // A transparent pixmap of the size with the document painted over it; null for a document that doesn't render.
    static QPixmap renderSvgToPixmap(const QDomDocument &document, const QSize &size);
};
