// A device's AI time album on the platform: the days with entries, the album entries and pictures of a day, and
// deleting a day or chosen pictures. Every request answers once through its callback, on an SDK thread; a request the
// SDK refuses gets -102 "Signal transmission failure" about 20 ms later from another thread, and one with a time-out
// -1001 from a timer thread when no answer comes in time.
#ifndef WTIMEALBUM_H
#define WTIMEALBUM_H

#include <cstdint>
#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WEventRecords.h"
#include "WExport.h"

namespace win {

// The album a query is about, sent unchanged as the number "AlbumType": its values are the platform's.
enum AlbumType : int32_t {
    AlbumTypeDefault = 0,
};

}  // namespace win

class WIN_EXPORT WTimeAlbum {
public:
    // The command types of an album deletion: a list of pictures by their file ids, or a whole day by its date.
    static constexpr int kDeletePictures = 0;
    static constexpr int kDeleteDay = 1;

    explicit WTimeAlbum(const std::string &deviceId);

    // The device's algorithm events include the time album (event type 300007).
    bool isSupported();

    // Dates ("yyyy-MM-dd") with entries, from 2024-01-01 to today's local date.
    void getAlbumCalendar(win::AlbumType type, const WCallbackInterface<std::vector<std::string>> &cb);
    void getAlbumList(win::AlbumType type, int pageNo, int pageSize, int sortType, int picSize,
                      const std::string &fromDate, const WCallbackInterface<std::vector<win::AlbumVideoNode>> &cb);
    void getAlbumPicList(win::AlbumType type, int pageNo, int pageSize, int sortType, const std::string &date,
                         const WCallbackInterface<std::vector<win::AlbumFileNode>> &cb);
    // The platform's code.
    void deleteAlbum(const std::string &date, const WCallbackInterface<int> &cb);
    void deleteAlbumPic(const std::string &date, std::vector<win::AlbumFileNode> pictures,
                        const WCallbackInterface<int> &cb);

private:
    std::string deviceId_;
};

#endif
