/*
 * Parses an SVG into a DOM tree, optionally swaps one colour there, and turns the tree back into
 * bytes for QSvgRenderer. Failure travels as an empty document, which then renders to a null
 * pixmap.
 */
#include "Utils/SvgUtils.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Walks the whole tree below the element. Colours are compared as text in the "#rrggbb" form of
// QColor::name, so "#5A80E5" matches in either case, but a colour word or a style attribute does
// not.
void recolour(QDomElement element, const QString &from, const QString &to) {
    for (const char *attribute : {"fill", "stroke"})
        if (element.attribute(attribute).compare(from, Qt::CaseInsensitive) == 0) element.setAttribute(attribute, to);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        recolour(child, from, to);
}

}  // namespace

QDomDocument SvgUtils::loadAndModifySvg(const QString &path, const QColor &from, const QColor &to) {
    QDomDocument document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QDomDocument();
    if (!document.setContent(&file)) return QDomDocument();
    if (from != to && from.isValid() && to.isValid())
        recolour(document.documentElement(), from.name(), to.name());
    return document;
}

QPixmap SvgUtils::renderSvgToPixmap(const QDomDocument &document, const QSize &size) {
    QSvgRenderer renderer(document.toByteArray(1));
    if (!renderer.isValid()) return QPixmap();
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, and the drawing may not cover all of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    return pixmap;
}
