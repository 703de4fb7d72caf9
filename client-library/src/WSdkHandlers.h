// The static handlers that the SDK calls through its callback slots. Each turns the SDK's arguments into a WCallback
// of its result type and delivers it through the centre's map of that type; none keeps state, each is safe on any
// thread, and each returns only after the receiving function has returned, so SDK records stay valid for it.
//
// The handlers take the SDK callbacks' argument lists. Those whose setter is not exported by the SDK yet are compiled
// all the same (their arguments are plain values, texts and lists) and installed once the setter is there.
//
// Codes: where the SDK callback has a code argument the handler passes it on, and data that depends on success is
// filled only for code 0 (the PTZ status and the SMS and 4G package answers too: a failure is never reported as
// success). Callbacks without a code argument (memory card, work-order list and detail, product report, SIM list)
// deliver code 0. The IoT status answer delivers code 0 and says a failure in `failed`; the network answer gives -1
// for any failure.
#ifndef WSDKHANDLERS_H
#define WSDKHANDLERS_H

#include <cstdint>

#include <nimbal.h>

struct stru_NQ_AiFaceLabel_Node;

namespace orvel {
namespace handlers {

// Answers to one request (erased after delivery, so a second answer is dropped).
void OnCommonAnswer(uint32_t reqId, int code);
void OnListPointerAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code);
// The four slots of NQ_SetEventCbFuncs: the event calendar (day texts), a day's events (converted on code 0), the
// day-updated report (OnIgnoredDayUpdate, below) and each new event of a device (kept monitor -103).
void OnEventCalendarAnswer(int reqId, stru_QUIL_LIST *days, int code);
void OnEventListAnswer(int reqId, stru_QUIL_LIST *events, int code);
void OnEventNotice(const char *deviceId, const stru_EVENT_NODE *event);
void OnLabelPointerAnswer(uint32_t reqId, const stru_NQ_AiFaceLabel_Node *label, int code);
void OnTextAnswerA(uint32_t reqId, const char *text, int code);  // the text whatever the code
void OnTextAnswerB(uint32_t reqId, int code, const char *text);  // the text only with code 0
void OnTextAnswerC(uint32_t reqId, int code, const char *text);  // the text whatever the code
void OnZoneAnswer(uint32_t reqId, const char *time, int zone, int syncFlag, const char *dstArea, const char *dstZone,
                  int code);
void OnNetworkAnswer(uint32_t reqId, const stru_NQ_NETWORK_INFO *info, int code);
void OnWifiAnswer(uint32_t reqId, const stru_NQ_WIFI_INFO *list, int count, int code);
void OnIotStatusAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code);
void OnCalendarAnswer(uint32_t reqId, stru_QUIL_LIST *dates, int code);
void OnSliceAnswer(uint32_t reqId, stru_QUIL_LIST *slices, int code);
void OnFileListAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code);
void OnPtzStatusAnswer(uint32_t reqId, int code, int status);
void OnTfCardAnswer(uint32_t reqId, int storageAbility, int totalSize, int freeSize, int cardStatus);
void OnGroupTokenAnswer(uint32_t reqId, const char *groupId, const char *groupToken, int code);
void OnSmsPackageAnswer(uint32_t reqId, int total, int remain, int code);
void OnBindCodeAnswer(uint32_t reqId, const char *bindCode, int lifeTime, int code);
void OnCardPackageAnswer(uint32_t reqId, int code, int status, uint64_t total, uint64_t remain, const char *expireDate,
                         int platCard, int buyFlag, int pendFlag);
void OnVersionAnswer(uint32_t reqId, int code, int updateFlag, const char *version, const char *descUrl);
void OnDeviceIdAnswer(uint32_t reqId, const char *deviceId, const char *owner, int presence, int code);
void OnPictureAnswer(uint32_t reqId, const char *jpg, int length, int code);
void OnUserCardAnswer(uint32_t reqId, const stru_NQ_USER_VCARD *card, int code);
void OnSoundFileAnswer(uint32_t reqId, int code, int totalSize, int freeSize, stru_QUIL_LIST *files, int count);
void OnAlbumDayAnswer(uint32_t reqId, int code, stru_QUIL_LIST *days);
void OnAlbumPictureAnswer(uint32_t reqId, int code, stru_QUIL_LIST *pictures);
void OnAccessTokenAnswer(uint32_t reqId, int code, const char *accessToken, int expires, const char *paasHost);
void OnLicenceAnswer(uint32_t reqId, const char *ctei, const char *firmwareAuthId, int code);
void OnLicenceAuthAnswer(uint32_t reqId, int code, const char *text);
void OnProductReportAnswer(uint32_t reqId, int spendTime, int passedNum, int failedNum, int totalProduceNum,
                           int licenseTotalNum, int licenseRemainNum);
void OnProductCfgAnswer(uint32_t reqId, const char *cfgJson, const char *cfgMd5, const char *cfgTemplate, int code);
void OnLicenceListAnswer(uint32_t reqId, int code, stru_QUIL_LIST *codes);
void OnChargeListAnswer(uint32_t reqId, int autoPayStatus, int dayExpireFlag, int eventExpireFlag,
                        stru_QUIL_LIST *packages, int code);
void OnOrderListAnswer(uint32_t reqId, stru_QUIL_LIST *orders);
void OnOrderInfoAnswer(uint32_t reqId, const stru_NQ_WORK_ORDER_INFO *info);
void OnSimListAnswer(uint32_t reqId, stru_QUIL_LIST *cards);
void OnPrintedLicenceAnswer(uint32_t reqId, int code, stru_QUIL_LIST *batches);

// Reports that keep their request's entry (it ends when its owner removes it, or, for the upgrade, at Rate 99).
void OnFileDownloadResult(uint32_t reqId, const char *path, int code);
void OnDownloadProgress(uint32_t reqId, int current, int total);
void OnUpgradeStatus(const char *deviceId, int updateStatus, int rate);

// Monitors (fixed ids, kept).
void OnBindResult(const char *bindCode, const char *owner, const char *deviceId, int code);
void OnLanSearch(const char *groupId, const char *ctei, const char *deviceId, const char *ip, uint32_t osType,
                 uint32_t devType);
void OnCustomData(const char *deviceId, const uint8_t *data, uint16_t length);
void OnServerStatus(int status, int reason);
void OnDeviceStatus(const char *groupId, const char *deviceId, uint32_t status);
void OnChannelStatus(const char *recorderId, int channel, int status);
void OnConfigChange(const char *deviceId, int32_t confType);
void OnGroupUpdate(void);

// Every function of the play-status map, outside its lock.
void OnPlayStatus(int playId, int status, int value);

// Slots whose reports the library does not use.
void OnIgnoredList(uint32_t reqId, stru_QUIL_LIST *list, int code);
void OnIgnoredDayUpdate(const char *deviceId, int count, const char *day, int route);

}  // namespace handlers
}  // namespace orvel

#endif
