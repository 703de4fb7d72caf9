// Value records of alarm events, time albums and sound files.
#ifndef WEVENTRECORDS_H
#define WEVENTRECORDS_H

#include <map>
#include <string>
#include <vector>

namespace win {

struct IdentifyNode {
    double confidence = 0;
    std::map<int, std::string> names;  // the entry's Name texts by their number
    std::string name;                  // the text for the library's language
};

// One recognised face or object of an event picture.
struct EventPictureNode {
    int picIndex = 0;
    int correctFlag = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::string fileId;
    std::string labelId;
    std::string labelName;
    std::string groupId;
    std::vector<IdentifyNode> identifyList;  // by falling confidence
};

// One alarm event of a device.
struct DeviceEventInfo {
    int eventId = 0;
    int duration = 0;
    int customType = 0;
    int showFlag = 0;
    bool isCloudEvent = false;  // eid is the cloud event id, else the local one
    std::string eid;
    std::string createTime;
    std::string customMsg;
    std::vector<EventPictureNode> pictureList;
};

// One time-album picture.
struct AlbumFileNode {
    std::string fileId;
    std::string startTime;
    std::string downloadUrl;
};

// One time-album day.
struct AlbumVideoNode {
    std::string date;
    std::string fileId;
    std::string downloadUrl;
    std::string iconDownloadUrl;
    int duration = 0;
    int picTotalCount = 0;
    std::vector<AlbumFileNode> pictureList;
};

struct SoundFileNode {
    std::string name;
    std::string fileId;
};

// A device's or the cloud's sound files.
struct SoundFileNamePage {
    int totalSize = 0;  // 0 for the cloud list
    int freeSize = 0;   // 0 for the cloud list
    std::vector<SoundFileNode> fileList;
};

}  // namespace win

#endif
