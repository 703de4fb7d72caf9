#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>

// Every file and folder chooser of the program goes through these, so that tests can answer in place of Qt's own
// dialog (which would block them): with a script set, each call takes the next scripted answer instead of
// opening a dialog (an exhausted script answers like a cancelled dialog) and records what it was asked.
class FileDialogs {
public:
    static QString getExistingDirectory(QWidget *parent = nullptr, const QString &caption = QString(),
                                        const QString &dir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    static QString getOpenFileName(QWidget *parent = nullptr, const QString &caption = QString(),
                                   const QString &dir = QString(), const QString &filter = QString(),
                                   QString *selectedFilter = nullptr, QFileDialog::Options options = {});
    static QStringList getOpenFileNames(QWidget *parent = nullptr, const QString &caption = QString(),
                                        const QString &dir = QString(), const QString &filter = QString(),
                                        QString *selectedFilter = nullptr, QFileDialog::Options options = {});
    static QString getSaveFileName(QWidget *parent = nullptr, const QString &caption = QString(),
                                   const QString &dir = QString(), const QString &filter = QString(),
                                   QString *selectedFilter = nullptr, QFileDialog::Options options = {});

    // What a scripted call was asked.
    struct Request {
        QString kind;  // "existingDirectory", "openFileName", "openFileNames", "saveFileName"
        QString caption;
        QString dir;
        QString filter;
    };
    // Test use: the answers in call order (a single-path call takes the first entry of its answer; an empty
    // answer is a cancel). Replaces any earlier script and clears the recorded requests.
    static void setScript(const QList<QStringList> &answers);
    static void clearScript();
    static bool isScripted();
    static QList<Request> requests();
};
