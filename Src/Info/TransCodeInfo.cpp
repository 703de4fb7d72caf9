/*
 * Runs one conversion job and turns its callbacks into signals with the task id. setTransInfo must
 * come before startTransCode, which passes the stored paths on. Each ending, good or bad, first
 * pays the progress notice still owed.
 */
#include "Info/TransCodeInfo.h"

#include <QFileInfo>

TransCodeInfo::TransCodeInfo(int id, QObject *parent) : QObject(parent), m_id(id) {}

TransCodeInfo::~TransCodeInfo() { stopTrans(); }

void TransCodeInfo::setTransInfo(const QString &filePath, const QString &outputDir) {
    m_filePath = filePath;
    m_outputDir = outputDir;
    // Kept apart from the path because the finish and failure signals carry it: "card/a.ps" gives
    // "a.ps".
    m_fileName = QFileInfo(filePath).fileName();
}

QString TransCodeInfo::getFileName() const { return m_fileName; }

bool TransCodeInfo::startTransCode() {
    m_notice.reset();
    // The library takes a list of inputs; this task gives it exactly one.
    return videoTransCodingToMap4({m_filePath.toUtf8().toStdString()}, m_outputDir.toUtf8().toStdString());
}

void TransCodeInfo::notifyProgress() { emit sendTaskProgressChange(m_id); }

void TransCodeInfo::onProgressChange() {
    m_notice.deliver(this, [this] { notifyProgress(); });
}

void TransCodeInfo::onFileFinish(std::string path) {
    m_notice.payOwed([this] { notifyProgress(); });
    emit sendTaskFileFinished(m_id, QString::fromUtf8(path.data(), int(path.size())));
}

void TransCodeInfo::onFinished() {
    m_notice.payOwed([this] { notifyProgress(); });
    emit sendTaskFinished(m_id, m_fileName);
}

void TransCodeInfo::onTransFailed() {
    m_notice.payOwed([this] { notifyProgress(); });
    emit sendTransFailed(m_id, m_fileName);
}
