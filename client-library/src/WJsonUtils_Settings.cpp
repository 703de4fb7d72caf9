// Device-setting documents: key-value maps, camera lists (scan frequency, privacy masks, dynamic range), robot
// commands and lamp modes.
#include <charconv>

#include "WJsonText.h"
#include "WJsonUtils.h"

using orvel::json::Finish;
using orvel::json::Node;
using orvel::json::MemberNumber;
using orvel::json::MemberText;
using orvel::json::Present;
using orvel::json::Writer;

namespace {

// {"CamList":[{"CamId":id, ...}, ...]} in ascending camera id; fill writes the camera's other members, which sort
// after "CamId".
template <typename Map, typename Fill>
std::string CameraList(const Map &cameras, size_t bytesPerCamera, Fill fill) {
    // Handled apart because the loop below would give an empty array, not null.
    if (cameras.empty()) {
        return "{\"CamList\":null}\n";
    }
    std::string out;
    // bytesPerCamera is a guess at the size, not a limit: four cameras at 40 reserve 16 + 160 =
    // 176 bytes.
    out.reserve(16 + cameras.size() * bytesPerCamera);
    Writer w(&out);
    w.beginObject();
    w.key("CamList");
    w.beginArray();
    for (const auto &camera : cameras) {
        w.beginObject();
        w.key("CamId");
        w.number(camera.first);
        // fill runs while the camera's object is open, so it must close every array and object it
        // opens itself; the endObject that follows belongs to the camera.
        fill(w, camera.second);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return Finish(std::move(out));
}

// Fixed-point text with six digits after the point, cut after the fourth; a text without a point (inf, nan) stays
// whole. std::to_chars ignores the locale, so a decimal-comma locale changes nothing.
std::string Coordinate(double value) {
    // Large enough for every double: up to 309 digits before the point, a sign, the point and six
    // decimals make 317 characters. This is why the error code of to_chars needs no check.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    std::string text(buffer, result.ptr);
    const size_t point = text.find('.');
    // Cutting is not rounding: "0.123456" has its point at 1 and 8 characters, so it is resized to
    // 6 and gives "0.1234". The rounding to six digits comes first, so 0.9999999 becomes
    // "1.000000" and then "1.0000".
    if (point != std::string::npos && text.size() > point + 5) {
        text.resize(point + 5);
    }
    return text;
}

// False makes jsonToLampModes reject the whole text, so one mode with a wrong member type also
// discards the modes read before it.
bool ReadMode(const Node &element, win::LampLightBussModeNode *mode) {
    if (!element.isObject()) {
        return true;  // a mode of empty texts and zeros
    }
    return MemberText(element, "ModeId", &mode->modeId) && MemberText(element, "Name", &mode->name) &&
           MemberNumber(element, "Brightness", &mode->brightness) &&
           MemberNumber(element, "ColorTemperature", &mode->colorTemperature);
}

}  // namespace

std::string WJsonUtils::mapToJson(const std::map<std::string, std::string> &values) {
    if (values.empty()) {
        return "null\n";
    }
    std::string out;
    Writer w(&out);
    w.beginObject();
    for (const auto &entry : values) {
        w.key(entry.first);
        // Values are written as JSON strings even when they look like numbers or JSON themselves.
        w.text(entry.second);
    }
    w.endObject();
    return Finish(std::move(out));
}

std::string WJsonUtils::voltageToJson(const std::map<int32_t, int32_t> &scanFrequencies) {
    return CameraList(scanFrequencies, 40, [](Writer &w, int32_t frequency) {
        // The key is part of the document format. Keep its spelling, since a reader would take a
        // changed one for a different member.
        w.key("ScanFrequery");
        w.number(frequency);
    });
}

std::string WJsonUtils::whdrModeToJson(const std::map<int32_t, int32_t> &modes) {
    // One stored value feeds both keys, so the two cannot differ: camera 0 with mode 1 gives
    // "CamId":"0","HDRMode":"1","WDRMode":"1".
    return CameraList(modes, 48, [](Writer &w, int32_t mode) {
        w.key("HDRMode");
        w.number(mode);
        w.key("WDRMode");
        w.number(mode);
    });
}

std::string WJsonUtils::privacyMaskToJson(const std::map<int32_t, win::PrivacyMaskInfo> &masks) {
    return CameraList(masks, 600, [](Writer &w, const win::PrivacyMaskInfo &mask) {
        w.key("PrivacyList");
        w.beginArray();
        // A camera without regions gets an empty "PrivacyList" and a region without points an
        // empty "RegionPoints"; null appears only when there are no cameras at all.
        for (const win::PrivacyMaskRegion &region : mask.regions) {
            w.beginObject();
            w.key("RegionID");
            w.number(region.regionId);
            w.key("RegionPoints");
            w.beginArray();
            for (const win::PointF &point : region.points) {
                w.beginObject();
                w.key("X");
                w.text(Coordinate(point.x));
                w.key("Y");
                w.text(Coordinate(point.y));
                w.endObject();
            }
            w.endArray();
            w.endObject();
        }
        w.endArray();
    });
}

std::string WJsonUtils::robotCtrlToJson(int32_t ctrlType, const std::string &module) {
    std::string out;
    Writer w(&out);
    w.beginObject();
    w.key("CtrlType");
    w.number(ctrlType);
    if (!module.empty()) {
        w.key("Module");
        w.text(module);
    }
    w.endObject();
    return Finish(std::move(out));
}

bool WJsonUtils::jsonToLampModes(const std::string &text, LampModeSettings &settings) {
    return orvel::json::ReadInto(text, settings, [](const Node &doc, LampModeSettings &copy) {
        // The top-level pair is the lamp's own light, kept in curBrightness apart from the values
        // of the modes.
        if (!MemberNumber(doc, "Brightness", &copy.curBrightness.brightness) ||
            !MemberNumber(doc, "ColorTemperature", &copy.curBrightness.colorTemperature)) {
            return false;
        }
        // Devices have written both spellings; the lower-case one is the current.
        const char *curKey = Present(doc, "curModeId") != nullptr ? "curModeId" : "CurModeId";
        // With neither spelling in the text this read finds nothing and curModeId keeps its value.
        if (!MemberText(doc, curKey, &copy.curModeId)) {
            return false;
        }
        const Node *modes = Present(doc, "ModeList");
        if (modes != nullptr && modes->isArray()) {
            for (const Node &element : *modes) {
                win::LampLightBussModeNode mode;
                if (!ReadMode(element, &mode)) {
                    return false;
                }
                // Appending adds to modes already held, so a caller that wants only the text's
                // modes passes an empty record, as the WLampLightBuss constructor does.
                copy.modeList.push_back(std::move(mode));
            }
        }
        return true;
    });
}

std::string WJsonUtils::lampModesToJson(const LampModeSettings &settings) {
    std::string out;
    out.reserve(128 + settings.modeList.size() * 96);
    Writer w(&out);
    w.beginObject();
    w.key("Brightness");
    w.number(settings.curBrightness.brightness);
    w.key("ColorTemperature");
    w.number(settings.curBrightness.colorTemperature);
    // "DefaultSetFlag" here and "OpenFlag" below are constants. jsonToLampModes does not read
    // them, so a document that is read and written again carries "1" for both, whatever it held.
    w.key("DefaultSetFlag");
    w.number(1);
    w.key("ModeList");
    w.beginArray();
    for (const win::LampLightBussModeNode &mode : settings.modeList) {
        w.beginObject();
        w.key("Brightness");
        w.number(mode.brightness);
        w.key("ColorTemperature");
        w.number(mode.colorTemperature);
        w.key("ModeId");
        w.text(mode.modeId);
        w.key("Name");
        w.text(mode.name);
        w.endObject();
    }
    w.endArray();
    w.key("OpenFlag");
    w.number(1);
    // Last because lower-case letters sort after upper-case ones in byte order. A text read with
    // "CurModeId" is written back with this spelling.
    w.key("curModeId");
    w.text(settings.curModeId);
    w.endObject();
    return Finish(std::move(out));
}
