// The display-adapter probe: PCI devices of the display class, read from sysfs.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "quil_display.h"
#include "quil_internal.h"

namespace {

// Counts the PCI display adapters of the machine and describes as many as the caller has room for.
// Quil_SysGetDisplayAdapters copies the paths under g_pci_mutex, walks the device folder in sorted
// order, keeps entries of the display class and asks IdsName for a label, falling back to the bare
// numbers. Quil_TestSetPciPaths swaps the paths under the same mutex, so one probe works with one
// consistent set.
std::mutex g_pci_mutex;
std::string g_devices;  // empty: the system's
std::string g_ids;
// Kept apart from g_ids so that an override naming no file, which turns name lookup off, differs
// from no override, which uses kSystemIds.
bool g_ids_set = false;

const char *const kSystemIds[] = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"};

// The first line of a sysfs attribute as a number ("0x030000"); -1 when it can't be read.
long ReadHex(const std::string &path) {
    std::ifstream in(path);
    std::string text;
    if (!in || !std::getline(in, text)) {
        return -1;
    }
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 16);
    // Without any digits end stays at the start of the text, and that must not pass for a valid 0.
    return end == text.c_str() ? -1 : value;
}

// "vendor device" from a pci.ids file, or "" when it has no entry.
std::string IdsName(const std::string &file, unsigned vendor, unsigned device) {
    std::ifstream in(file);
    if (!in) {
        return "";
    }
    char vend[8];
    char dev[8];
    // Four lower-case digits with leading zeros, as the file writes them: 0x2 becomes 0002, so the
    // comparisons below can be textual.
    std::snprintf(vend, sizeof(vend), "%04x", vendor);
    std::snprintf(dev, sizeof(dev), "%04x", device);
    std::string line;
    std::string vendorName;
    bool inVendor = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] != '\t') {
            if (inVendor) {
                break;
            }
            // Four digits and two spaces stand before the name, hence offset 6; a device line has
            // a tab in front, hence 7.
            if (line.compare(0, 4, vend) == 0 && line.size() > 6) {
                inVendor = true;
                vendorName = line.substr(6);
            } else if (line.rfind("C ", 0) == 0) {
                break;  // the class list follows the vendors
            }
        } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, dev) == 0) {
            return vendorName + " " + line.substr(7);
        }
    }
    // A known vendor with an unlisted device still gets the vendor name alone.
    return inVendor ? vendorName : "";
}

}  // namespace

extern "C" {

// Returns the number of adapters found, which may exceed uiMax; only the first uiMax are filled
// in. A null pstruOut with uiMax 0 therefore just asks for the count.
QUIL_API int Quil_SysGetDisplayAdapters(stru_QUIL_DISPLAY_ADAPTER *pstruOut, uint32_t uiMax) {
    std::string root;
    std::vector<std::string> idsFiles;
    {
        std::lock_guard<std::mutex> lock(g_pci_mutex);
        root = g_devices.empty() ? "/sys/bus/pci/devices" : g_devices;
        if (g_ids_set) {
            if (!g_ids.empty()) {
                idsFiles.push_back(g_ids);
            }
        } else {
            idsFiles.assign(std::begin(kSystemIds), std::end(kSystemIds));
        }
    }
    if (pstruOut == nullptr && uiMax != 0) {
        quil::LogBadArg(__func__);
        return 0;
    }
    DIR *dir = opendir(root.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());  // domain:bus:slot.function, fixed-width hex: text order is address order
    uint32_t count = 0;
    for (const std::string &name : names) {
        std::string base = root + "/" + name + "/";
        long cls = ReadHex(base + "class");
        // The base class is the top byte of the 24-bit code: 0x030200 >> 16 is 0x03, so every
        // display subclass passes.
        if (cls < 0 || ((cls >> 16) & 0xFF) != 0x03) {
            continue;
        }
        long vendor = ReadHex(base + "vendor");
        long device = ReadHex(base + "device");
        if (vendor < 0 || device < 0) {
            continue;
        }
        if (count < uiMax) {
            stru_QUIL_DISPLAY_ADAPTER &out = pstruOut[count];
            out.iKind = vendor == 0x10de ? 2 : vendor == 0x8086 ? 1 : 0;
            std::string label;
            // The first file that gives a label wins, even when it knows just the vendor.
            for (const std::string &ids : idsFiles) {
                label = IdsName(ids, static_cast<unsigned>(vendor), static_cast<unsigned>(device));
                if (!label.empty()) {
                    break;
                }
            }
            if (label.empty()) {
                char text[32];
                std::snprintf(text, sizeof(text), "PCI %04lx:%04lx", vendor & 0xFFFF, device & 0xFFFF);
                label = text;
            }
            std::snprintf(out.acName, sizeof(out.acName), "%s", label.c_str());
        }
        ++count;
    }
    return static_cast<int>(count);
}

QUIL_API void Quil_TestSetPciPaths(const char *pcDevices, const char *pcIds) {
    std::lock_guard<std::mutex> lock(g_pci_mutex);
    g_devices = pcDevices != nullptr ? pcDevices : "";
    g_ids_set = pcIds != nullptr;
    g_ids = pcIds != nullptr ? pcIds : "";
    // Going back to the system's devices drops the pcIds override too, whatever was passed.
    if (pcDevices == nullptr) {
        g_ids_set = false;
    }
}

}  // extern "C"
