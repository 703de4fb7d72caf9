// The light settings of a lamp device: its own light (brightness, colour temperature), up to six stored modes and
// which is current, held as the "Buss" of its lamp entry (AI/IoT type 1007).
#ifndef WLAMPLIGHTBUSS_H
#define WLAMPLIGHTBUSS_H

#include <memory>
#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WExport.h"
#include "WFeatureRecords.h"

class WLampLightBussPrivate;

// Reads the device's settings once, when made; everything until save is local. Copies share one state: a change
// through one is seen by the other, and the state lives as long as the last object that refers to it. Mode ids are
// texts: "0" is the lamp's own light, modes the library adds get "1" to "5". One thread at a time.
class WIN_EXPORT WLampLightBuss {
public:
    explicit WLampLightBuss(const std::string &deviceId);
    WLampLightBuss(const WLampLightBuss &other);
    WLampLightBuss &operator=(const WLampLightBuss &other);
    ~WLampLightBuss();

    // Writes the whole document back as the lamp entry's "Buss"; cb hears the answer (-102 for a refusal).
    void save(const WCallbackInterface<int> &cb);
    win::LightBrightnessProp getCurBrightnessProp() const;
    void setCurBrightnessProp(const win::LightBrightnessProp &prop);
    // The current mode's light, or the lamp's own when the current mode is "0" or missing.
    win::LightBrightnessProp getDisplayBrightnessProp() const;
    // Makes the mode of that id current with the light, or the lamp's own light ("0") for an id no mode has.
    void setDisplayBrightnessProp(const std::string &modeId, const win::LightBrightnessProp &prop);
    std::string getCurModeId() const;
    void setCurModeId(const std::string &modeId);
    // A copy of the first mode of that id; a mode of empty texts and zeros without one.
    win::LampLightBussModeNode getBrightnessNode(const std::string &modeId) const;
    // Overwrites the mode of that id, or appends the mode under a new id (written into it); false when no id is free.
    bool setBrightnessNode(const std::string &modeId, win::LampLightBussModeNode &mode);
    // Appends the mode under a new id (written into it; "0" and false when no id is free: six modes, or "1" to "5"
    // taken).
    bool appendBrightnessNode(win::LampLightBussModeNode &mode);
    // Removes the first mode of that id; the current mode id stays.
    void deleteBrightnessMode(const std::string &modeId);
    // Whether a mode has exactly that light.
    bool exitBrightnessNode(const win::LightBrightnessProp &prop) const;
    std::vector<win::LampLightBussModeNode> getLampLightBussModeList() const;

private:
    std::shared_ptr<WLampLightBussPrivate> d_;
};

#endif
