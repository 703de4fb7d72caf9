// The SDK records that liborvel's public records hold or point at.
#ifndef WSDKRECORDS_H
#define WSDKRECORDS_H

#include <nimbal.h>
#include <quil.h>

// Records reached only through pointers: a declaration is enough.
struct stru_NQ_AiFaceLabel_Node;
struct stru_NQ_MEDIA_SLICE_NODE;
struct stru_NQ_IOT_STATUS_NODE;

// Two records are held by value (the Wi-Fi list and the network answer). Until nimbal.h completes them they are
// completed here, field for field as the SDK's command answers fill them; the build defines ORV_SDK_HAS_<record> once
// the header has its own. The SDK test double, which may include nimbal.h alone, keeps the same stand-in under the
// same guard; both go when nimbal.h completes the records.
extern "C" {
#if !defined(ORV_SDK_HAS_stru_NQ_WIFI_INFO) && !defined(ORV_PENDING_NQ_WIFI_INFO)
#define ORV_PENDING_NQ_WIFI_INFO
struct stru_NQ_WIFI_INFO {
    int Signal;
    int InUse;
    char SSID[32];
    int Security;
    int WifiType;
    char BluetoothSN[32];
};
#endif
#if !defined(ORV_SDK_HAS_stru_NQ_NETWORK_INFO) && !defined(ORV_PENDING_NQ_NETWORK_INFO)
#define ORV_PENDING_NQ_NETWORK_INFO
struct stru_NQ_NETWORK_INFO {
    int NetType;
    int SignalType;
    int Signal;
    char SIMCard[64];
    char IPAddr[64];
    char MacAddr[64];
    char SSID[64];
    int Reserved[24];
};
#endif
}

#endif
