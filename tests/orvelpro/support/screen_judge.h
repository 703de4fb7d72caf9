#pragma once
// Judging what a virtual X screen shows, as a person would see it: whole-screen shots (ImageMagick's import), the
// mean colour and the mean difference of areas, and the colour a view shows for a flat area of a yuv420p source.
// Also the external tools' runner the end-to-end programs share.
#include <QColor>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QtDebug>
#include <QtGlobal>

#include <cmath>

namespace screenjudge {

inline bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    const QByteArray out = p.readAll();
    if (output) *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << out.right(2000);
        return false;
    }
    return true;
}

inline bool ffmpeg(const QStringList &args) {
    return run("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

// A whole-screen shot (the virtual X server's root window), saved under the test's screenshots.
inline QString screenShot(const QString &name) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ORV_SCREENSHOT_DIR"));
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    return run("import", {"-window", "root", path}) ? path : QString();
}

inline QString geometry(const QRect &r) {
    return QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The mean colour of an area of a picture (ImageMagick's own average).
inline QColor meanColour(const QString &picture, const QRect &r) {
    QByteArray out;
    run("convert", {picture, "-crop", geometry(r), "+repage", "-resize", "1x1!", "-depth", "8", "txt:-"}, &out);
    const QRegularExpressionMatch m = QRegularExpression("#([0-9A-Fa-f]{6})").match(QString(out));
    return m.hasMatch() ? QColor("#" + m.captured(1)) : QColor();
}

// The mean absolute difference of two pictures' areas, 0 to 1.
inline double meanDifference(const QString &a, const QString &b, const QRect &r) {
    QProcess p;
    p.start("compare", {"-metric", "MAE", "(", a, "-crop", geometry(r), "+repage", ")", "(", b, "-crop", geometry(r),
                        "+repage", ")", "null:"});
    p.waitForFinished(60000);
    const QRegularExpressionMatch m =
        QRegularExpression("\\(([0-9.e-]+)\\)").match(QString::fromLocal8Bit(p.readAllStandardError()));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

inline double distance(const QColor &a, const QColor &b) {
    return std::sqrt(std::pow(a.red() - b.red(), 2) + std::pow(a.green() - b.green(), 2) +
                     std::pow(a.blue() - b.blue(), 2));
}

// The colour a view shows for a flat area of colour c in ffmpeg's yuv420p (BT.601, limited range), by the views'
// formula (Y at full range, U and V less 0.5).
inline QColor shownColour(const QColor &c) {
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    const double y = (16 + 65.481 * r + 128.553 * g + 24.966 * b) / 255;
    const double u = (128 - 37.797 * r - 74.203 * g + 112 * b) / 255 - 0.5;
    const double v = (128 + 112 * r - 93.786 * g - 18.214 * b) / 255 - 0.5;
    auto channel = [](double f) { return int(qBound(0.0, f, 1.0) * 255 + 0.5); };
    return QColor(channel(y + 1.13983 * v), channel(y - 0.39465 * u - 0.58060 * v), channel(y + 2.03211 * u));
}

}  // namespace screenjudge
