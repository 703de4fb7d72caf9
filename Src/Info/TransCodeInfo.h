#pragma once

#include <QObject>
#include <QString>

#include <WVideoTransCoding.h>

#include "Utils/ProgressNotice.h"

// One conversion of a recording file copied from a memory card (".ps" or ".data") into an MP4 file in an output
// folder: the library's job, whose callbacks (on the library's media thread) become this object's signals carrying
// the task id. The transcoding manager makes, starts, stops and deletes the tasks; the windows only read them.
// Progress and total are the library's (bytes of the file); notices are thinned to at most one per 40 ms, the last
// value always sent before the file, the finish or the failure.
class TransCodeInfo : public QObject, public WVideoTransCoding {
    Q_OBJECT
public:
    explicit TransCodeInfo(int id, QObject *parent = nullptr);
    // Stops the job first: once that returns no callback runs or starts, so none reaches a half-destroyed task.
    ~TransCodeInfo() override;

    void setTransInfo(const QString &filePath, const QString &outputDir);
    int getId() const { return m_id; }
    QString getFilePath() const { return m_filePath; }
    QString getOutputDir() const { return m_outputDir; }
    // The file-name part of the input, for the page's rows and the signals' info.
    QString getFileName() const;
    // The library's start with the one input; false when it refused or a job of this task is held.
    bool startTransCode();

signals:
    void sendTaskProgressChange(int tId);
    void sendTaskFileFinished(int tId, QString filePath);
    void sendTaskFinished(int tId, QString info);
    void sendTransFailed(int tId, QString info);

protected:
    void onProgressChange() override;
    void onFileFinish(std::string path) override;
    void onFinished() override;
    void onTransFailed() override;

private:
    void notifyProgress();

    const int m_id;
    QString m_filePath;
    QString m_outputDir;
    QString m_fileName;
    ProgressNotice m_notice;
};
