// Internal log hooks of the library.
#ifndef ORVEL_LOG_H
#define ORVEL_LOG_H

namespace orvel {

// Where a log line goes when no log monitor is set: stderr, or a test's sink. Null restores stderr.
using LogSink = void (*)(const char *line);
void setLogSink(LogSink sink);

}  // namespace orvel

#endif
