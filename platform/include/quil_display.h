/* The display-adapter probe of the OS layer: the stand-in for the system's video-controller query. Part of libquil;
 * kept apart from quil.h since only the decoders' adapter choice reads it. */
#ifndef QUIL_DISPLAY_H
#define QUIL_DISPLAY_H

#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_QUIL_DISPLAY_ADAPTER {
    int iKind;        /* 2 NVIDIA (vendor 0x10de), 1 Intel (0x8086), 0 any other maker */
    char acName[256]; /* "vendor device" from the system's pci.ids, else "PCI vvvv:dddd" */
} stru_QUIL_DISPLAY_ADAPTER;

/* The display adapters (PCI class 0x03xxxx) under /sys/bus/pci/devices, in PCI address order; writes at most uiMax
 * of them to pstruOut (which may be NULL with uiMax 0) and gives how many there are: 0 for an unreadable folder. */
QUIL_API int Quil_SysGetDisplayAdapters(stru_QUIL_DISPLAY_ADAPTER *pstruOut, uint32_t uiMax);
/* Test only: scan pcDevices in place of /sys/bus/pci/devices and take names from pcIds in place of the system's
 * pci.ids ("" for none); NULL for pcDevices goes back to the system's folder and files. */
QUIL_API void Quil_TestSetPciPaths(const char *pcDevices, const char *pcIds);

#ifdef __cplusplus
}
#endif

#endif /* QUIL_DISPLAY_H */
