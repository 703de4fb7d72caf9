/* What the AI requests read from the device configuration store (kept apart: the store's header and the account
 * header are not included together). */
#ifndef ACCSVC_DEVCFG_H
#define ACCSVC_DEVCFG_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the device has a configuration node whose AI labels hold the label with that picture, else 0. */
int AccSvc_DeviceHoldsFace(const char *pcDid, const char *pcLabelId, const char *pcPicId);

#ifdef __cplusplus
}
#endif

#endif /* ACCSVC_DEVCFG_H */
