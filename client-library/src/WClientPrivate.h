// The process-wide part behind WClient.
#ifndef WCLIENTPRIVATE_H
#define WCLIENTPRIVATE_H

#include <string>

class WClientPrivate {
public:
    static WClientPrivate *instance();
    // Logs the version and build stamp, then starts the SDK; true when NQ_Start returned 0.
    bool start();

    // The compiler's date form ("Jan  4 2026") as year, month and day, "%02d%02d%02d" (eight digits for a four-digit
    // year); "" when the text has no month name.
    static std::string buildStamp(const char *compilerDate);

private:
    WClientPrivate() = default;
};

#endif
