/*
 * Keeps a device's lamp settings in memory: the constructor reads them from the device's entries,
 * the accessors work on that record, and save() sends all of it back as one document. Setters
 * change nothing on the device until save() is called. Copies of an object share one record, so a
 * change through one shows in the others. The light to display comes from a stored mode or from
 * the lamp's own values, and the current mode id decides which. No lock guards the record, so
 * threads must take turns.
 */
#include "WLampLightBuss.h"

#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"

namespace {

// Picks the entry to read and the one to write, so loading and saving stay on the same document.
constexpr uint32_t kLamp = 1007;
// Checked before the ids are: a list of six read from a device takes no new mode, even if its
// modes use other ids and "1" is free.
constexpr size_t kMaxModes = 6;
// Has two uses: as the current mode id it means that no stored mode applies, and as the result of
// newModeId that no id is free.
const char *const kOwnLight = "0";

}  // namespace

class WLampLightBussPrivate {
public:
    explicit WLampLightBussPrivate(std::string id) : deviceId(std::move(id)) {}

    // Gives the first match. The pointer goes into the mode vector, so adding or deleting a mode
    // may leave it dangling; use it at once.
    win::LampLightBussModeNode *find(const std::string &modeId) {
        for (win::LampLightBussModeNode &mode : settings.modeList) {
            if (mode.modeId == modeId) {
                return &mode;
            }
        }
        return nullptr;
    }

    // The first of "1" .. "5" no mode uses; "0" with six modes or more, or when all five are taken.
    std::string newModeId() {
        if (settings.modeList.size() >= kMaxModes) {
            return kOwnLight;
        }
        // Ids of deleted modes are used again: with "1", "2" and "4" held the result is "3".
        for (const char *id : {"1", "2", "3", "4", "5"}) {
            if (find(id) == nullptr) {
                return id;
            }
        }
        return kOwnLight;
    }

    std::string deviceId;
    LampModeSettings settings;
};

WLampLightBuss::WLampLightBuss(const std::string &deviceId) : d_(std::make_shared<WLampLightBussPrivate>(deviceId)) {
    for (const stru_CFG_AIIOT_NODE *node : WDevicePrivate(deviceId).getInnerIotList()) {
        if (node->AIIoTType == kLamp && node->Buss != nullptr) {
            // A text that does not parse leaves the settings empty.
            LampModeSettings read;
            WJsonUtils::jsonToLampModes(orvel::sdkText(node->Buss, node->uiBussLen), read);
            d_->settings = std::move(read);
            break;
        }
    }
}

WLampLightBuss::WLampLightBuss(const WLampLightBuss &other) = default;
WLampLightBuss &WLampLightBuss::operator=(const WLampLightBuss &other) = default;
WLampLightBuss::~WLampLightBuss() = default;

void WLampLightBuss::save(const WCallbackInterface<int> &cb) {
    WDevicePrivate(d_->deviceId).setInIotBuss(kLamp, WJsonUtils::lampModesToJson(d_->settings), cb);
}

win::LightBrightnessProp WLampLightBuss::getCurBrightnessProp() const { return d_->settings.curBrightness; }
void WLampLightBuss::setCurBrightnessProp(const win::LightBrightnessProp &prop) { d_->settings.curBrightness = prop; }

win::LightBrightnessProp WLampLightBuss::getDisplayBrightnessProp() const {
    const std::string &current = d_->settings.curModeId;
    if (current != kOwnLight) {
        if (const win::LampLightBussModeNode *mode = d_->find(current)) {
            return {mode->brightness, mode->colorTemperature};
        }
    }
    // Also reached when the current id names a mode that is no longer in the list.
    return d_->settings.curBrightness;
}

// An unknown id is no error: the values then go to the lamp's own light and the current mode
// becomes "0".
void WLampLightBuss::setDisplayBrightnessProp(const std::string &modeId, const win::LightBrightnessProp &prop) {
    win::LampLightBussModeNode *mode = modeId != kOwnLight ? d_->find(modeId) : nullptr;
    if (mode != nullptr) {
        mode->brightness = prop.brightness;
        mode->colorTemperature = prop.colorTemperature;
        d_->settings.curModeId = modeId;
        return;
    }
    d_->settings.curBrightness = prop;
    d_->settings.curModeId = kOwnLight;
}

std::string WLampLightBuss::getCurModeId() const { return d_->settings.curModeId; }
void WLampLightBuss::setCurModeId(const std::string &modeId) { d_->settings.curModeId = modeId; }

win::LampLightBussModeNode WLampLightBuss::getBrightnessNode(const std::string &modeId) const {
    const win::LampLightBussModeNode *mode = d_->find(modeId);
    return mode != nullptr ? *mode : win::LampLightBussModeNode();
}

bool WLampLightBuss::setBrightnessNode(const std::string &modeId, win::LampLightBussModeNode &mode) {
    if (win::LampLightBussModeNode *held = d_->find(modeId)) {
        *held = mode;
        return true;
    }
    // The requested modeId is not used for a new mode. The id chosen is written into the caller's
    // mode.
    return appendBrightnessNode(mode);
}

bool WLampLightBuss::appendBrightnessNode(win::LampLightBussModeNode &mode) {
    // The id is set before the check, so on false the caller's mode is left with "0".
    mode.modeId = d_->newModeId();
    if (mode.modeId == kOwnLight) {
        return false;
    }
    d_->settings.modeList.push_back(mode);
    return true;
}

void WLampLightBuss::deleteBrightnessMode(const std::string &modeId) {
    auto &modes = d_->settings.modeList;
    for (auto it = modes.begin(); it != modes.end(); ++it) {
        if (it->modeId == modeId) {
            modes.erase(it);
            // Leave at once, as erase has invalidated the iterator. curModeId is not touched here.
            return;
        }
    }
}

bool WLampLightBuss::exitBrightnessNode(const win::LightBrightnessProp &prop) const {
    for (const win::LampLightBussModeNode &mode : d_->settings.modeList) {
        if (mode.brightness == prop.brightness && mode.colorTemperature == prop.colorTemperature) {
            return true;
        }
    }
    return false;
}

std::vector<win::LampLightBussModeNode> WLampLightBuss::getLampLightBussModeList() const {
    return d_->settings.modeList;
}
