// A record-slice answer as the SDK hands it over from a device or the cloud (each node a 32-byte start text and a
// length in seconds; a leading byte per node picks the source), turned into segments and run through the day's list
// rules: whatever the texts hold, merging and combining give ordered lists without overlaps and clipping stays
// inside its range.
#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Manager/RecordSliceRules.h"
#include "fuzz_util.h"

namespace {
constexpr size_t kNode = 1 + 32 + 4;

bool ordered(const QList<RecordVideoInfo> &list) {
    for (int i = 1; i < list.size(); ++i)
        if (!(list[i].startTime > list[i - 1].endTime)) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QList<RecordVideoInfo> device, cloud;
    for (size_t at = 0; at + kNode <= size; at += kNode) {
        char text[32];
        std::memcpy(text, data + at + 1, sizeof text);
        uint32_t duration;
        std::memcpy(&duration, data + at + 33, sizeof duration);
        duration %= 86400 * 2;  // a slice longer than two days is not one the rules have to order
        const bool fromCloud = data[at] & 1;
        RecordVideoInfo s;
        if (RecordSliceRules::segmentFromSlice("D1", fromCloud ? win::PlayStreamCloud : win::PlayStreamRecord, text,
                                               sizeof text, duration, &s))
            (fromCloud ? cloud : device) << s;
        RecordSliceRules::parseDay(text, sizeof text);
    }
    const QList<RecordVideoInfo> d = RecordSliceRules::merge(device), c = RecordSliceRules::merge(cloud);
    FUZZ_CHECK(ordered(d) && ordered(c), "a merged list overlaps (%d, %d segments)", int(d.size()), int(c.size()));
    const QList<RecordVideoInfo> both = RecordSliceRules::combine(d, c);
    FUZZ_CHECK(ordered(both), "the combined list overlaps (%d segments)", int(both.size()));
    if (!both.isEmpty()) {
        const QDateTime from = both.first().startTime.addSecs(30), to = both.last().endTime.addSecs(-30);
        for (const RecordVideoInfo &r : RecordSliceRules::clip(both, from, to))
            FUZZ_CHECK(r.startTime >= from && r.endTime <= to, "a range passes its bounds");
        RecordVideoInfo out;
        if (RecordSliceRules::findAtOrAfter(both, from, &out)) FUZZ_CHECK(out.endTime > from, "found a past segment");
    }
    return 0;
}
