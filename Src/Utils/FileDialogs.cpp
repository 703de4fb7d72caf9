/*
 * Puts a scriptable answer in front of Qt's static file dialogs. Each chooser packs its question
 * into a Request and hands it to takeScripted(); a true result means the script has answered,
 * otherwise the same arguments go on to QFileDialog. The script is one process-wide state behind a
 * mutex, so setScript() must run before the calls it is meant to answer.
 */
#include "Utils/FileDialogs.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The mutex guards the other three members. The active flag is separate from the answers because a
// script with none left still keeps real dialogs from opening.
struct Script {
    QMutex mutex;
    bool active = false;
    QList<QStringList> answers;
    QList<FileDialogs::Request> requests;
};

Script &script() {
    static Script s;
    return s;
}

// True when scripted: *answer is then the next answer (empty once the script is used up).
bool takeScripted(const FileDialogs::Request &request, QStringList *answer) {
    Script &s = script();
    // One lock covers the check, the record and the take, so two threads can't get the same
    // answer. It is released on return, before a real dialog runs its event loop, where another
    // chooser may be called.
    QMutexLocker lock(&s.mutex);
    if (!s.active) return false;
    // Recorded even when no answer is left: one answer and two calls leave two requests, the
    // second call getting an empty list.
    s.requests << request;
    *answer = s.answers.isEmpty() ? QStringList() : s.answers.takeFirst();
    return true;
}

QString first(const QStringList &answer) { return answer.isEmpty() ? QString() : answer.first(); }

}  // namespace

QString FileDialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                          QFileDialog::Options options) {
    QStringList answer;
    if (takeScripted({"existingDirectory", caption, dir, QString()}, &answer)) return first(answer);
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString FileDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter, QFileDialog::Options options) {
    QStringList answer;
    // A scripted answer leaves selectedFilter untouched; only Qt's dialog is given it.
    if (takeScripted({"openFileName", caption, dir, filter}, &answer)) return first(answer);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QStringList FileDialogs::getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter, QString *selectedFilter,
                                          QFileDialog::Options options) {
    QStringList answer;
    if (takeScripted({"openFileNames", caption, dir, filter}, &answer)) return answer;
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
}

QString FileDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter, QString *selectedFilter, QFileDialog::Options options) {
    QStringList answer;
    if (takeScripted({"saveFileName", caption, dir, filter}, &answer)) return first(answer);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

void FileDialogs::setScript(const QList<QStringList> &answers) {
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers = answers;
    s.requests.clear();
}

void FileDialogs::clearScript() {
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = false;
    s.answers.clear();
    // The record goes with the script, so requests() has to be read before this call.
    s.requests.clear();
}

bool FileDialogs::isScripted() {
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    return s.active;
}

QList<FileDialogs::Request> FileDialogs::requests() {
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    return s.requests;
}
