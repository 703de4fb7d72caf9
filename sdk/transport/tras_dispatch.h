/*
 * Platform message dispatch: turns a received frame body into a parsed JSON message and routes it by class and
 * command to the answer registry, to a module hook, or to the notices the transport handles itself (link redirect,
 * token invalid, system notice, custom device notice, WeChat follow status, heartbeat answer). What nobody takes is
 * freed, so every message is freed exactly once.
 *
 * Classes 0x33 and 0x37 also arrive from devices over peer slots. Their handlers take the sender's name: only
 * "link_server" may answer registered platform requests or send WeChat notices, a device's custom notice is taken
 * only about that device itself and never as a bind-code notice, and the hooks receive the sender so their owners
 * can check it.
 *
 * Everything here runs on TrasBaseProcThread; callbacks and hooks are called without any transport lock held.
 */
#ifndef TRAS_DISPATCH_H
#define TRAS_DISPATCH_H

#include <stddef.h>
#include <stdint.h>

#include "kesta.h"
#include "transport/tras_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where Tras_ProcPlatMsg sends a (class, command). */
typedef enum en_TRAS_ROUTE {
    TRAS_ROUTE_FREE = 0, /* nobody takes it: freed */
    TRAS_ROUTE_REGISTRY, /* answer: the callback registered for its SEQID */
    TRAS_ROUTE_CFG_HOOK,
    TRAS_ROUTE_CMD_HOOK,
    TRAS_ROUTE_EVENT_DATA_HOOK,
    TRAS_ROUTE_EVENT_CHANGE_HOOK,
    TRAS_ROUTE_EVENT_DAY_HOOK,
    TRAS_ROUTE_CLOUD_SLICE_HOOK,
    TRAS_ROUTE_MEDIA_SERVER_HOOK,
    TRAS_ROUTE_PROXY_NOTICE,    /* relay request of the platform (peers module) */
    TRAS_ROUTE_PREPROXY_NOTICE, /* pre-assigned relay (peers module) */
    TRAS_ROUTE_REDIRECT,
    TRAS_ROUTE_TOKEN_INVALID,
    TRAS_ROUTE_SYSTEM_NOTICE,
    TRAS_ROUTE_CUSTOM_NOTICE,
    TRAS_ROUTE_WECHAT_NOTICE,
    TRAS_ROUTE_HEARTBEAT
} en_TRAS_ROUTE;

/* The route of a platform message of this class and command (TRAS_ROUTE_FREE when no row takes it). */
en_TRAS_ROUTE Tras_GetPlatMsgRoute(uint8_t ucClass, uint8_t ucCmd);

/* Parses uiLen bytes of a deciphered body (padding behind the JSON value is ignored, no NUL is needed) and dispatches
 * it with Tras_ProcPlatMsg. 0 when dispatched, and for an empty body, which is never parsed; -1 when the body is not
 * JSON ("MsgBuf is Null!") or its METHOD disagrees with the header ("Method is Err %s headmethod %s"); the message
 * is then freed. The body stays the caller's. */
int Tras_HandleNetBuf(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);

/* Deciphers a complete received platform frame's body in place with the record and hands it to Tras_HandleNetBuf.
 * An empty body is consumed without dispatch (0). A body that can't be deciphered is dropped with a log line (-1),
 * never read as plain text. Otherwise Tras_HandleNetBuf's result. */
int Tras_RecvPlatFrame(const stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen,
                       stru_TRAS_ENC_INFO *pstruEnc);

/* Routes one parsed platform message (sender "link_server"); the message is handed on or freed. Always 0. */
int Tras_ProcPlatMsg(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Class 0x33 and 0x37 handlers with the sender: "link_server" or the device id of the slot it came over (a text that
 * stays the caller's; hooks get it for the call only). The message is handed on or freed. Always 0. */
int TrasLink_ProcClass3Msg(const char *pcSrc, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int TrasLink_ProcClass7Msg(const char *pcSrc, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* Sends the acknowledgement {METHOD, SEQID, CODE} of a notice on the authorised link; 0 when queued, -1 and "send
 * data to link err" when it can't be queued. */
int Tras_RspCommonNtcMsg(uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, int iCode);

/* ---- the notices the transport handles itself (called by the routing above; each owns and frees the message) ---- */

/* Link redirect (0x32 0x16 and 0x41 0x20): new link address, stored cipher values, region and server id, redirect
 * flag, link reset; acknowledged with "4121". */
void TrasLink_ProcRedirectNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Token invalid (0x41 0x22): acknowledged with "4123"; flags, slots, tokens cleared; status (4, 2008). */
void TrasLink_ProcTokenInvalidNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* System notice (0x41 0x24): acknowledged with "4125" first, then the callback of its type. */
void TrasLink_ProcSystemNotice(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Custom device notice (0x37 0x44) from pcSrc; acknowledged with "3745" to the sender when taken. */
void TrasLink_ProcCustomNtc(const char *pcSrc, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* WeChat follow status (0x37 0x6C, platform only): the callback with the SEQID, acknowledged with "376D". */
void TrasLink_ProcWechatNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* Sends the account acknowledgement {METHOD "41" + command, SEQID, CODE 0} with class 0x41 on the authorised link;
 * the send result (above 0 queued, -1 not). */
int Tras_RspAccountNtcMsg(uint32_t uiSeqId, uint8_t ucCmd);
/* The acknowledgement of Tras_RspCommonNtcMsg sent back to the notice's sender: on the link for "link_server", on
 * the device's peer slot otherwise. 0 when queued, -1 when not. */
int Tras_RspNtcToSender(const char *pcSrc, uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, int iCode);
/* Copies a text from the network for a log line: printable ASCII only (others become '?'), cut to uiSize - 1.
 * Returns pcOut ("" for NULL input). */
const char *Tras_LogSafeText(const char *pcIn, char *pcOut, size_t uiSize);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_DISPATCH_H */
