// An old device's event answer on legacy channel 7 on any bytes (no NUL needed): read with its length into the
// calendar or day-list message, which the event task then handles without a waiting request.
#include <filesystem>
#include <string>

#include "event/event_task.h"
#include "fuzz_util.h"

namespace {
bool Init() {
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    const std::string dir = std::filesystem::temp_directory_path().string() + "/fuzz-event-old";
    std::filesystem::create_directories(dir);
    return Event_Init(dir.c_str()) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool bInit = Init();
    if (!bInit) return 0;
    Event_RecvDataFormPeer(7, "OLD1", data, static_cast<uint32_t>(size));
    Event_DrainQueue();
    return 0;
}
