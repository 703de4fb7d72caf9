/*
 * HTTP(S) client of the SDK: asynchronous POST and GET requests over TLS, multiplexed by one thread,
 * HttpClientThread, that connects, handshakes, sends, parses the answer and calls the request's callbacks.
 *
 * Every callback runs on HttpClientThread with no client lock held, so a callback may queue or cancel requests.
 * Each request that was queued ends in exactly one call: the finished callback, or the failed callback with a code
 * below, unless it was cancelled first. The data callback may run several times before either.
 */
#ifndef TRAS_HTTP_H
#define TRAS_HTTP_H

#include <stdint.h>

#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TRAS_HTTP_LOG_MODULE "TRAS_HTTP"

/* Failure codes handed to the failed callback. */
#define TRAS_HTTP_ERR_PARSE 4        /* the answer could not be parsed; also requests still open at destruction */
#define TRAS_HTTP_ERR_CANCELLED 5    /* never reaches a callback: a cancel clears the callbacks */
#define TRAS_HTTP_ERR_TIMEOUT 6      /* connected, but no complete answer in time */
#define TRAS_HTTP_ERR_STATUS 7       /* HTTP status above 299 */
#define TRAS_HTTP_ERR_CONNECT 8      /* the connection or the TLS handshake (incl. verification) failed */
#define TRAS_HTTP_ERR_CONNECT_TIME 9 /* the TCP connect did not finish in time */
#define TRAS_HTTP_ERR_RECV 10        /* receive error, or the connection closed before the answer was complete */

#define TRAS_HTTP_PATH_MAX 3000     /* longest request path */
#define TRAS_HTTP_HOST_MAX 255      /* longest host name */
#define TRAS_HTTP_POST_TIMEOUT_S 30 /* POST: from the request's creation */
#define TRAS_HTTP_GET_TIMEOUT_S 15  /* GET: from the last byte received (or the creation, before any) */

/* A piece of the answer body (valid during the call only). */
typedef void (*PFUN_TRAS_HTTP_DATA)(const uint8_t *pucData, uint32_t uiLen, void *pvUser);
/* The answer is complete (status 2xx, the whole body delivered). */
typedef void (*PFUN_TRAS_HTTP_FINISHED)(void *pvUser);
/* The request failed with one of the TRAS_HTTP_ERR_* codes. */
typedef void (*PFUN_TRAS_HTTP_FAILED)(void *pvUser, uint32_t uiCode);

/* Creates the client and starts HttpClientThread (a second call changes nothing); 0, or -1 when it can't be made.
 * The life-cycle table calls it from NQ_Init. */
int Tras_Httpclient_Init(void);
/* Stops and joins HttpClientThread, calls the failed callback (4) of every request still open on the calling thread,
 * then frees everything; no callback runs after it returns. 0, or -1 when there is no client or when called from a
 * callback (HttpClientThread itself). */
int Tras_Httpclient_Destroy(void);

/* Queues an HTTPS POST of uiBodyLen bytes of pcBody (copied) to pstruAddr with Host pcHost (also the name the
 * server's certificate is checked against) and path pcPath. 0 with the request handle in *puiHandle (may be NULL);
 * -1 and no callback ever when the client is not running, an argument is NULL, the path is empty, longer than
 * TRAS_HTTP_PATH_MAX or holds a space or control byte, the host is empty, too long or holds such a byte, the body
 * is empty, or no request can be made (socket or memory). The callbacks may be NULL; pvUser is handed to them. */
int Tras_Httpsclient_SendAsyncPostRequest(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath,
                                          const char *pcBody, uint32_t uiBodyLen, PFUN_TRAS_HTTP_DATA pfunData,
                                          PFUN_TRAS_HTTP_FINISHED pfunFinished, PFUN_TRAS_HTTP_FAILED pfunFailed,
                                          void *pvUser, uint32_t *puiHandle);
/* Queues an HTTPS GET of pcPath (a path, or a whole "https://" URL sent as the absolute-form target), as the POST
 * without a body; results as for the POST. */
int Tras_Httpsclient_SendAsyncGetRequest(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath,
                                         PFUN_TRAS_HTTP_DATA pfunData, PFUN_TRAS_HTTP_FINISHED pfunFinished,
                                         PFUN_TRAS_HTTP_FAILED pfunFailed, void *pvUser, uint32_t *puiHandle);
/* Cancels the open request with this handle: it loses its callbacks and none of them is called from now on (a
 * callback of it that is running right now on HttpClientThread still ends). -1 in every case (callers ignore it). */
int Tras_HttpClientSlot_SetCancel(uint32_t uiHandle);
/* The next request handle (1 .. 2147483646, then 1 again); 0 without a client. */
uint32_t Tras_HttpCreateSyncHandleID(void);

/* Test only: the next handle Tras_HttpCreateSyncHandleID returns (1 .. 2147483646); 0, or -1 without a client or
 * for a value out of range. */
int TrasHttp_TestSetHandleCounter(uint32_t uiNext);
/* Test only: parses an answer from uiCount pieces as the receive step does, without socket or thread, then the end
 * of the stream when iClosed is nonzero; pfunData gets the body. The slot's state: 2 still open, 3 finished, or a
 * failure code (TRAS_HTTP_ERR_PARSE, _STATUS, _RECV); -1 for NULL arrays. */
int TrasHttp_TestFeedAnswer(const char *const *ppcPieces, const uint32_t *puiLens, uint32_t uiCount, int iClosed,
                            PFUN_TRAS_HTTP_DATA pfunData, void *pvUser);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_HTTP_H */
