/*
 * Reads and deletes a device's time-album entries through the SDK, and finds out whether the
 * device has an album by looking for its event in the device's algorithm list. Apart from that
 * lookup, each request method goes through PostRequest and returns nothing, so data and refusals
 * can reach the caller only through cb. The lambdas capture by reference and so must run before
 * the method that made them returns.
 */
#include "WTimeAlbum.h"

#include <ctime>

#include "WConverters.h"
#include "WDevicePrivate.h"

namespace {

constexpr int kAlbumEvent = 300007;
constexpr const char *kCalendarFrom = "2024-01-01";

std::string Today() {
    const time_t now = time(nullptr);
    struct tm local;
    // A date takes ten characters and a terminator, which fit; if the local time cannot be had,
    // the text stays empty.
    char text[16] = "";
    if (localtime_r(&now, &local) != nullptr) {
        strftime(text, sizeof(text), "%Y-%m-%d", &local);
    }
    return text;
}

}  // namespace

// The values stand in the class; before C++17 such constants also need this definition once
// something binds a reference to them.
constexpr int WTimeAlbum::kDeletePictures;
constexpr int WTimeAlbum::kDeleteDay;

WTimeAlbum::WTimeAlbum(const std::string &deviceId) : deviceId_(deviceId) {}

bool WTimeAlbum::isSupported() {
    // Answers at once, without a request; no list and a list without kAlbumEvent both mean false.
    const stru_NQ_ALGORITHM_INFO *events = NQ_GetAlgorithmEvents(deviceId_.c_str());
    if (events == nullptr) {
        return false;
    }
    for (const win::DeviceEventTypeInfo &event : orvel::toDeviceEventTypeInfoList(&events->struEventList, false)) {
        if (event.eventId == kAlbumEvent) {
            return true;
        }
    }
    return false;
}

void WTimeAlbum::getAlbumCalendar(win::AlbumType type, const WCallbackInterface<std::vector<std::string>> &cb) {
    // The calendar ends at today by the local clock, so days before kCalendarFrom or after today
    // are not asked for.
    const std::string today = Today();
    orvel::PostRequest(cb, [&](uint32_t r) {
        return NQ_GetAIBumCanlender(r, deviceId_.c_str(), kCalendarFrom, today.c_str(), static_cast<int>(type));
    });
}

void WTimeAlbum::getAlbumList(win::AlbumType type, int pageNo, int pageSize, int sortType, int picSize,
                              const std::string &fromDate,
                              const WCallbackInterface<std::vector<win::AlbumVideoNode>> &cb) {
    orvel::PostRequest(cb, [&](uint32_t r) {
        return NQ_GetAIBumList(r, deviceId_.c_str(), fromDate.c_str(), static_cast<int>(type), sortType, picSize,
                               pageNo, pageSize);
    });
}

void WTimeAlbum::getAlbumPicList(win::AlbumType type, int pageNo, int pageSize, int sortType, const std::string &date,
                                 const WCallbackInterface<std::vector<win::AlbumFileNode>> &cb) {
    orvel::PostRequest(cb, [&](uint32_t r) {
        return NQ_GetAIBumPicList(r, deviceId_.c_str(), date.c_str(), static_cast<int>(type), sortType, pageNo,
                                  pageSize);
    });
}

void WTimeAlbum::deleteAlbum(const std::string &date, const WCallbackInterface<int> &cb) {
    // The SDK sends the date only for a command type other than pictures by file id.
    orvel::PostRequest(
        cb, [&](uint32_t r) { return NQ_DeleteAIBum(r, deviceId_.c_str(), kDeleteDay, date.c_str(), nullptr); });
}

void WTimeAlbum::deleteAlbumPic(const std::string &date, std::vector<win::AlbumFileNode> pictures,
                                const WCallbackInterface<int> &cb) {
    orvel::PostRequest(cb, [&](uint32_t r) {
        // The id list lives for this one call. If it cannot be built, -1 stands in for the SDK's
        // code, so the request counts as failed and nothing is deleted.
        stru_QUIL_LIST *ids = orvel::toQuilAlbumFileIdList(pictures);
        if (ids == nullptr) {
            return -1;
        }
        const int rc = NQ_DeleteAIBum(r, deviceId_.c_str(), kDeletePictures, date.c_str(), ids);
        orvel::freeQuilList(ids);
        return rc;
    });
}
