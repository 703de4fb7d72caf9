// The two registrations of a job the SDK reports on through its file and progress slots (a download by time, a
// memory-card conversion): the file results as text, the progress as counts, both under the job's id and owned by
// the job's private part, which the functions keep alive.
#ifndef WFILEREPORTS_H
#define WFILEREPORTS_H

#include <memory>
#include <string>

#include "WCallbackCenter.h"

namespace orvel {

// Private has onFile(int, const WCallback<std::string> &) and onProgress(int, const WMediaDownloadCallback &).
template <typename Private>
void addFileReports(const std::shared_ptr<Private> &d, int id) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    centre->addCallback(
        id, WCallbackInterface<std::string>(d.get(), [d, id](WCallback<std::string> r) { d->onFile(id, r); }));
    centre->addCallback(id, WCallbackInterface<WMediaDownloadCallback>(
                                d.get(), [d, id](WCallback<WMediaDownloadCallback> r) { d->onProgress(id, r.data); }));
}

}  // namespace orvel

#endif
