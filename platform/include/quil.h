/*
 * quil: the operating-system layer under the SDK and the client library.
 *
 * The only code of the project that calls the operating system. A flat C interface: every call checks its handle and
 * arguments first and returns the neutral value named in its comment (-1, NULL or 0) for a NULL or foreign argument.
 * Handles are released only by their matching Delete, Free or Clear call. Unless a comment says otherwise a call is
 * thread-safe; lists carry no lock of their own.
 */
#ifndef QUIL_H
#define QUIL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#if defined(QUIL_BUILDING)
#define QUIL_API __attribute__((visibility("default")))
#else
#define QUIL_API
#endif

#if defined(__GNUC__)
#define QUIL_PRINTF(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#else
#define QUIL_PRINTF(fmt_index, args_index)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- common types ---- */

/* Generic opaque handle. */
typedef void *QUIL_HANDLE;

typedef struct stru_QUIL_MUTEX_OBJ *QUIL_MUTEX;       /* Quil_MutexCreate / Quil_MutexCreateRecursive */
typedef struct stru_QUIL_THREAD_OBJ *QUIL_THREAD;     /* Quil_ThreadCreate */
typedef struct stru_QUIL_MSGQUEUE_OBJ *QUIL_MSGQUEUE; /* Quil_MsgQueueCreate */
typedef struct stru_QUIL_MEMOWNER_OBJ *QUIL_MEMOWNER; /* Quil_MemOwnerCreate */

/* List link, embedded in its record; it knows its record (the owner) and the list it is on (NULL when unlinked). */
typedef struct stru_QUIL_LIST_NODE {
    struct stru_QUIL_LIST_NODE *pstruNext;
    struct stru_QUIL_LIST_NODE *pstruPrev;
    void *pvOwner;
    struct stru_QUIL_LIST *pstruList;
} stru_QUIL_LIST_NODE;

/* List head. All-zero bytes are a valid empty list. The first word is the record count (uiReserved stays 0, so the
 * first pointer-sized word reads as the count too). */
typedef struct stru_QUIL_LIST {
    unsigned int uiCount;
    unsigned int uiReserved;
    stru_QUIL_LIST_NODE *pstruHead;
    stru_QUIL_LIST_NODE *pstruTail;
} stru_QUIL_LIST;

/* Caller-owned walk state: three pointer-sized words. The next link is remembered before a record is handed out, so
 * the current record may be unlinked or freed before the following step. */
typedef struct stru_QUIL_LIST_ITER {
    stru_QUIL_LIST_NODE *pstruCur;
    stru_QUIL_LIST_NODE *pstruNext;
    void *pvReserved;
} stru_QUIL_LIST_ITER;

/* Network address: family 0 IPv4 (first 4 bytes of aucAddr) or 1 IPv6 (16 bytes), port in host order. 20 bytes. */
#define QUIL_AF_INET 0
#define QUIL_AF_INET6 1
typedef struct stru_QUIL_ADDR {
    uint16_t usFamily;
    uint16_t usPort;
    uint8_t aucAddr[16];
} stru_QUIL_ADDR;

/* Host list: a 32-bit count followed by 20-byte address records. */
#define QUIL_HOST_LIST_MAX 64
typedef struct stru_QUIL_HOST_LIST {
    uint32_t uiCount;
    stru_QUIL_ADDR astruAddr[QUIL_HOST_LIST_MAX];
} stru_QUIL_HOST_LIST;

/* Local calendar time, 16-bit fields; wMonth 1..12, wDay 1..31, wDayOfWeek 0 = Sunday. */
typedef struct stru_QUIL_SYSTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
    uint16_t wDayOfWeek;
} stru_QUIL_SYSTIME;

/* Thread body: gets the argument given to Quil_ThreadCreate; its result is ignored. */
typedef int (*QUIL_THREAD_FUNC)(void *pvArg);

/* Log sink: gets every written line (without the trailing newline) with its level; called under the log lock, so it
 * must not log itself. */
typedef void (*QUIL_LOG_SINK)(void *pvUser, int iLevel, const char *pcLine);

/* ---- life ---- */

/* Starts the layer with the work folder: makes it (one level, mode 0700) when missing, registers it as a data root
 * and stores it. 0, or -1 for a NULL, empty or too long path, or a folder that can't be made or registered. A second
 * call replaces the stored folder. */
QUIL_API int Quil_SysInit(const char *pcWorkPath);
/* The work folder given to Quil_SysInit, "" before it; owned by the layer, valid until the next Quil_SysInit. */
QUIL_API const char *Quil_GetWorkPath(void);
/* Selects the log levels written: 0 = every level (the default); otherwise a mask of 1 error, 2 warning,
 * 4 information (levels 17 and 68 count as 1 and 4). Returns 0. */
QUIL_API int Quil_SysSetDMode(int iMode);
/* Ends the layer: forgets the work folder and every data root (Quil_DirAddDataRoot), drops the log sink, restores
 * the debug mode. */
QUIL_API void Quil_SysDestroy(void);
/* Class of the computer, from the CPUs this process may use and the memory the kernel reports (MemTotal):
 * 2 (strong) with 8 or more CPUs and at least 7 GiB, 1 (medium) with 4 or more CPUs and at least 3 GiB, else 0. */
QUIL_API int Quil_SysGetDeviceAbility(void);

/* ---- memory ---- */

/* A zero-filled block of iSize bytes, freed with free(); NULL for size 0 or when memory is exhausted. */
QUIL_API void *Quil_MallocClr(size_t iSize);
/* A named memory pool that hands out at most uiBytes in total (0 = no cap); iType must be 0. Returns the handle
 * (release with Quil_MemOwnerDelete) or NULL. */
QUIL_API QUIL_MEMOWNER Quil_MemOwnerCreate(int iType, const char *pcName, size_t uiBytes);
/* Releases a pool; blocks still held stay valid and are freed by Quil_MemFree. */
QUIL_API void Quil_MemOwnerDelete(QUIL_MEMOWNER hOwner);
/* A zero-filled block from the pool (NULL owner = the general pool, no cap); NULL for size 0, when the pool's cap
 * would be passed, or when memory is exhausted. Free with Quil_MemFree. */
QUIL_API void *Quil_MemAlloc(QUIL_MEMOWNER hOwner, size_t uiSize);
/* Returns a block of Quil_MemAlloc to its pool; NULL is ignored. */
QUIL_API void Quil_MemFree(void *pvMem);
/* Bytes the pool hands out now (0 for NULL). */
QUIL_API size_t Quil_MemOwnerUsed(QUIL_MEMOWNER hOwner);

/* ---- lists (no lock: the caller serialises) ---- */

/* Makes an unlinked link owned by pvOwner; once per record, before adding. */
QUIL_API void Quil_list_NodeInit(stru_QUIL_LIST_NODE *pstruNode, void *pvOwner);
/* Appends; 0, or -1 for NULL arguments or a link already on a list. */
QUIL_API int Quil_List_NodeAddTail(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode);
/* Prepends; 0, or -1 for NULL arguments or a link already on a list. */
QUIL_API int Quil_List_NodeAddHead(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode);
/* Links pstruNode just before pstruBefore (which is on the list); 0, or -1 for NULL arguments, a pstruBefore not on
 * this list, or a pstruNode already on a list. */
QUIL_API int Quil_list_NodeInsertBefore(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruBefore,
                                        stru_QUIL_LIST_NODE *pstruNode);
/* Unlinks a link of this list; 0, or -1 for NULL arguments or a link not on this list. */
QUIL_API int Quil_list_NodeRmv(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode);
/* Unlinks the first link; returns its record, or NULL for an empty or NULL list. */
QUIL_API void *Quil_list_NodeRmvHead(stru_QUIL_LIST *pstruList);
/* Starts a forward walk: the first record, or NULL when empty or for NULL arguments. */
QUIL_API void *Quil_ListLoopHead(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter);
/* The record after the last one returned, or NULL at the end (and for an iterator no Quil_ListLoopHead or
 * Quil_ListLoopTail of this list started). */
QUIL_API void *Quil_ListLoopNext(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter);
/* Starts a backward walk: the last record, or NULL when empty or for NULL arguments. */
QUIL_API void *Quil_ListLoopTail(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter);
/* The record before the last one returned (backward walk), or NULL at the start (and for an iterator of another
 * list). */
QUIL_API void *Quil_ListLoopNextRev(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter);
/* Unlinks the record last returned by the walk, which goes on with the next one; 0, or -1 when there is none. The
 * record stays the caller's. */
QUIL_API int Quil_ListLoopRmv(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter);

/* ---- mutexes ---- */

/* A plain mutex (the owner must not take it again); 0 and the handle in *phMutex, or -1. */
QUIL_API int Quil_MutexCreate(QUIL_MUTEX *phMutex);
/* A recursive mutex (its owner may take it again, and unlocks as often); 0 and the handle in *phMutex, or -1. */
QUIL_API int Quil_MutexCreateRecursive(QUIL_MUTEX *phMutex);
/* Takes the mutex, waiting for it; 0, or -1 for NULL. */
QUIL_API int Quil_MutexLock(QUIL_MUTEX hMutex);
/* Releases the mutex (the caller must own it); 0, or -1 for NULL. */
QUIL_API int Quil_MutexUnLock(QUIL_MUTEX hMutex);
/* Destroys an unlocked mutex; NULL is ignored. */
QUIL_API void Quil_MutexDelete(QUIL_MUTEX hMutex);

/* ---- threads ---- */

/* Starts a thread named pcName (cut to 15 characters) with a stack of uiStackSize bytes (0 = the system default;
 * raised to the system minimum); the priority is ignored and iReserved must be 0. Returns 0 with the handle in
 * *phThread, or -1. */
QUIL_API int Quil_ThreadCreate(const char *pcName, int iPriority, size_t uiStackSize, QUIL_THREAD_FUNC pfunEntry,
                               void *pvArg, int iReserved, QUIL_THREAD *phThread);
/* Waits until the thread has ended and releases the handle; 0, or -1 for NULL or the calling thread itself (then the
 * handle is released when the thread ends). */
QUIL_API int Quil_ThreadDelete(QUIL_THREAD hThread);
/* Sleeps uiMs milliseconds of real time (not the test clock). */
QUIL_API void Quil_Sleep(unsigned int uiMs);

/* ---- message queues (of pointers) ---- */

/* A queue of up to uiCapacity pointers (0 = no limit); mode 0: pop returns NULL when empty; mode 1: pop waits for a
 * push or a wake. Returns the handle (release with Quil_MsgQueueDelete) or NULL. */
QUIL_API QUIL_MSGQUEUE Quil_MsgQueueCreate(int iMode, unsigned int uiCapacity);
/* Queues pvItem (not NULL); 0 when queued (the queue owns it), -1 when full or for NULL (the item stays the
 * caller's). */
QUIL_API int Quil_MsgQueuePush(QUIL_MSGQUEUE hQueue, void *pvItem);
/* The oldest item (the caller owns it), or NULL when empty (mode 0), after a wake (mode 1), or for NULL. */
QUIL_API void *Quil_MsgQueuePop(QUIL_MSGQUEUE hQueue);
/* Items queued now; 0 for NULL. */
QUIL_API unsigned int Quil_MsgQueueGetCount(QUIL_MSGQUEUE hQueue);
/* Releases waiting pops (mode 1) with NULL: iAll 1 every waiting pop, 0 one of them; when none waits, the next pop
 * that finds the queue empty returns NULL at once. 0, or -1 for NULL. */
QUIL_API int Quil_MsgQueueWake(QUIL_MSGQUEUE hQueue, int iAll);
/* Destroys the queue; items still queued are released with free(). No pop may be waiting. NULL is ignored. */
QUIL_API void Quil_MsgQueueDelete(QUIL_MSGQUEUE hQueue);

/* ---- time (one clock behind every call; tests may drive it) ---- */

/* Seconds since 1970-01-01 UTC. */
QUIL_API int64_t Quil_Time(void);
/* Milliseconds of a monotonic tick, wrapping at 2^32: take differences in unsigned 32-bit arithmetic. */
QUIL_API uint32_t Quil_GetTickCount(void);
/* Fills *pstruTime with the local date and time now; 0, or -1 for NULL. */
QUIL_API int Quil_GetSysTime(stru_QUIL_SYSTIME *pstruTime);
/* Seconds since 1970-01-01 UTC of a local date and time (wDayOfWeek and wMilliseconds are not read); -1 for NULL or
 * fields out of range (month 1..12, day 1..days of the month, hour < 24, minute < 60, second < 61, year >= 1970). */
QUIL_API int64_t Quil_SysTimetoTime(const stru_QUIL_SYSTIME *pstruTime);
/* Fills *pstruTime with the local date and time of llTime (seconds since 1970 UTC; wMilliseconds 0); 0, or -1 for
 * NULL or a time that can't be converted. */
QUIL_API int Quil_TimetoSysTime(int64_t llTime, stru_QUIL_SYSTIME *pstruTime);
/* Test only: stops the real clock and sets the time to llEpochMs milliseconds since 1970 UTC; the tick goes on from
 * its current value. */
QUIL_API void Quil_TestClockSet(int64_t llEpochMs);
/* Test only: stops the real clock (if not stopped yet) and sets the tick to uiTick. */
QUIL_API void Quil_TestClockSetTick(uint32_t uiTick);
/* Test only: stops the real clock (if not stopped yet) and moves time and tick on by llMs milliseconds. */
QUIL_API void Quil_TestClockAdvance(int64_t llMs);
/* Test only: back to the real clock. */
QUIL_API void Quil_TestClockReset(void);

/* ---- ids and random text ---- */

/* A new session id, 1 to 2^31-1, never 0; unique until 2^31-1 ids have been drawn (then it wraps back to 1). */
QUIL_API uint32_t Quil_GetSessionId(void);
/* Writes iLen random letters and digits (from the kernel's random source) and a NUL to pcOut, which holds iLen + 1
 * bytes; 0, or -1 for NULL, a negative length or a random source failure (then pcOut is ""). */
QUIL_API int Quil_GetRandomString(int iLen, char *pcOut);

/* ---- text (NULL reads as "") ---- */

/* vsnprintf that always terminates (when uiSize > 0) and cuts; returns, as C's vsnprintf does, the length the whole
 * text needs (without the NUL), so a result >= uiSize means the text was cut; -1 for NULL arguments, size 0 or a
 * formatting failure (then pcBuf is ""). */
QUIL_API int Quil_Vsnprintf(char *pcBuf, size_t uiSize, const char *pcFormat, va_list args);
/* As Quil_Vsnprintf, with the arguments inline. */
QUIL_API int Quil_Snprintf(char *pcBuf, size_t uiSize, const char *pcFormat, ...) QUIL_PRINTF(3, 4);
/* strcmp order (<0, 0, >0) with NULL as "". */
QUIL_API int Quil_StrNullCmp(const char *pcA, const char *pcB);
/* strncmp order (<0, 0, >0) over at most uiLen characters, NULL as "". */
QUIL_API int Quil_StrNullNCmp(const char *pcA, const char *pcB, size_t uiLen);
/* The first occurrence of pcNeedle in pcHay (a pointer into pcHay), or NULL; NULL for a NULL pcHay; a NULL or empty
 * needle matches at the start. */
QUIL_API char *Quil_NullStrStr(const char *pcHay, const char *pcNeedle);
/* The last occurrence of pcNeedle in pcHay (a pointer into pcHay), or NULL; NULL for a NULL pcHay or an empty
 * needle. */
QUIL_API char *Quil_StrStrTail(const char *pcHay, const char *pcNeedle);
/* A heap copy of pcSrc (free with free()); NULL for NULL or when memory is exhausted. */
QUIL_API char *Quil_StrCpyAlloc(const char *pcSrc);
/* A heap copy of pcSrc with every occurrence of pcFrom replaced by pcTo (NULL pcTo as ""); free with free(). NULL for
 * a NULL pcSrc, an empty pcFrom, or when memory is exhausted. */
QUIL_API char *Quil_StrReplaceAlloc(const char *pcSrc, const char *pcFrom, const char *pcTo);

/* ---- log ---- */

#define QUIL_LOG_ERR 1
#define QUIL_LOG_WARN 2
#define QUIL_LOG_INFO 4
#define QUIL_LOG_ERR_REPEAT 17  /* an error on a busy path: one line in 35 per call site */
#define QUIL_LOG_INFO_REPEAT 68 /* information on a busy path: one line in 35 per call site */

/* Writes one line "YYYY-MM-DD hh:mm:ss.mmm [level] [module] function:line text" (local time) to the sink, or to
 * stderr when none is set, if the debug mode selects the level. Lines are cut at 4095 characters. */
QUIL_API void Quil_LogPrintf(const char *pcFunc, int iLine, const char *pcModule, int iLevel, const char *pcFormat, ...)
    QUIL_PRINTF(5, 6);
/* Sets the one log sink (NULL = back to stderr); pvUser is passed to it unchanged. */
QUIL_API void Quil_LogSetSink(QUIL_LOG_SINK pfunSink, void *pvUser);
/* Copies JSON text (or text that is meant to be JSON, broken, cut, or nested as an escaped string) to pcOut with the
 * value of every member whose name contains, ignoring case, token, password, pwd, pswd, secret, key, EncLoad, EncLv,
 * BindCode, VerifyCode or AuthCode replaced by "***" (a whole object or array value too; when the text is broken
 * right after such a value, the rest of the enclosing object as well), and every http(s) URL without its query and
 * fragment; always terminates when uiSize > 0. Returns the length of the whole masked text (above uiSize - 1 when
 * cut), or -1 for NULL arguments. */
QUIL_API int Quil_LogMaskJson(const char *pcIn, char *pcOut, size_t uiSize);
/* As Quil_LogMaskJson, into a heap copy (free with free()); NULL for NULL or when memory is exhausted. */
QUIL_API char *Quil_LogMaskJsonAlloc(const char *pcIn);
/* Copies a URL to pcOut without its query and fragment (from the first '?' or '#'); always terminates when
 * uiSize > 0. Returns the length of the whole result, or -1 for NULL arguments. */
QUIL_API int Quil_LogUrl(const char *pcUrl, char *pcOut, size_t uiSize);

/* ---- identifier validator ---- */

#define QUIL_ID_DEVICE 1   /* device id: letters, digits, '_' and '-', 1..31 characters ("DID_N" included) */
#define QUIL_ID_GROUP 2    /* group id: as a device id */
#define QUIL_ID_USER 3     /* user id: as a device id */
#define QUIL_ID_CHANNEL 4  /* channel number: 1..10 decimal digits, value 0..2147483647, no sign */
#define QUIL_ID_DAY 5      /* day "YYYY-MM-DD", a real calendar day, year 1970 or later */
#define QUIL_ID_FILENAME 6 /* one path component: 1..255 bytes, not "." or "..", no '/', '\\' or control character */
#define QUIL_ID_URLPATH 7  /* URL path: 1..1023 bytes, no control character, space, CR, LF or DEL */

/* 0 when pcText is a valid identifier of kind iKind, -1 when it isn't, is NULL, or the kind is unknown. */
QUIL_API int Quil_IdCheck(int iKind, const char *pcText);

/* ---- network, files, folders, secrets (quil-io) ---- */

/* -- byte order -- */

/* The value in network byte order (big-endian). */
QUIL_API uint16_t Quil_InetHtons(uint16_t usHost);
/* The value in network byte order (big-endian). */
QUIL_API uint32_t Quil_InetHtonl(uint32_t uiHost);
/* The value in host byte order. */
QUIL_API uint16_t Quil_InetNtohs(uint16_t usNet);
/* The value in host byte order. */
QUIL_API uint32_t Quil_InetNtohl(uint32_t uiNet);

/* -- addresses -- */

#define QUIL_ADDR_TEXT_LEN 46 /* room for any address text and its NUL */
#define QUIL_SOCK_UDP 0       /* socket kind of Quil_SocketOpen and Quil_InetGetAddrInfo */
#define QUIL_SOCK_TCP 1
#define QUIL_AI_ANY 0 /* family choice of Quil_InetGetAddrInfo and Quil_InetGetLocalAddrs */
#define QUIL_AI_IPV4 1
#define QUIL_AI_IPV6 2

/* Fills *pstruAddr from an IPv4 ("a.b.c.d") or IPv6 address text and a host-order port (no name is looked up);
 * 0, or -1 for NULL arguments or a text that is no address. */
QUIL_API int Quil_InetAddr(const char *pcIp, uint16_t usPort, stru_QUIL_ADDR *pstruAddr);
/* Writes the address text of *pstruAddr (without its port) to pcBuf and returns pcBuf; pcBuf holds "" for an unknown
 * family or a buffer too small for the text (QUIL_ADDR_TEXT_LEN always fits). NULL for NULL arguments or size 0. */
QUIL_API char *Quil_InetAddrNtoa(const stru_QUIL_ADDR *pstruAddr, char *pcBuf, size_t uiSize);
/* Resolves pcHost (a name or an address text; NULL or "" = the wildcard addresses, for binding) with port usPort for
 * sockets of kind iSockType (QUIL_SOCK_TCP or QUIL_SOCK_UDP) and the families of iFamilies (QUIL_AI_*). 0 with up to
 * QUIL_HOST_LIST_MAX records in *pstruList (the resolver's order, no repeats, count >= 1), or -1 with count 0 when
 * nothing resolves or for a bad argument. The list is the caller's; Quil_InetClearHostList empties it. */
QUIL_API int Quil_InetGetAddrInfo(const char *pcHost, uint16_t usPort, int iSockType, int iFamilies,
                                  stru_QUIL_HOST_LIST *pstruList);
/* Empties a host list (count 0, records zeroed); NULL is ignored. */
QUIL_API void Quil_InetClearHostList(stru_QUIL_HOST_LIST *pstruList);
/* Resolves a host name or address text to its IPv4 and IPv6 addresses (port 0); the count (>= 1) with the records in
 * *pstruList, or -1 with count 0 when nothing resolves or for NULL/empty arguments. */
QUIL_API int Quil_InetGetHostByName(const char *pcHost, stru_QUIL_HOST_LIST *pstruList);
/* The addresses (port 0) of the interfaces that are up, loopback included, of the families of iFamilies (QUIL_AI_*),
 * or the test list (Quil_TestSetLocalAddrs) when one is set. The count (0 when there is none) with the records in
 * *pstruList, or -1 for a bad argument or when the interfaces can't be read. */
QUIL_API int Quil_InetGetLocalAddrs(int iFamilies, stru_QUIL_HOST_LIST *pstruList);
/* Writes one local IPv4 address as text to pcOut: the first that is not loopback, else the loopback one. 0, or -1
 * (pcOut "" when it has room) when there is none, for NULL or for a buffer below 16 bytes. */
QUIL_API int Quil_InetGetOneLocalIp(char *pcOut, size_t uiSize);
/* The destination of limited broadcasts: 255.255.255.255, or the test address (Quil_TestSetBroadcastAddr), with port
 * usPort; 0, or -1 for NULL. */
QUIL_API int Quil_InetGetBroadcastAddr(uint16_t usPort, stru_QUIL_ADDR *pstruAddr);
/* The destination of a send to multicast group pcGroup: the group itself, or the test address
 * (Quil_TestSetMulticastAddr), with port usPort; 0, or -1 for NULL or a group text that is no address. */
QUIL_API int Quil_InetGetMulticastAddr(const char *pcGroup, uint16_t usPort, stru_QUIL_ADDR *pstruAddr);
/* Test only: the local-address calls report these uiCount address texts in place of the interfaces (NULL or count 0:
 * the interfaces again). 0, or -1 (list unchanged) for a text that is no address or more than QUIL_HOST_LIST_MAX. */
QUIL_API int Quil_TestSetLocalAddrs(const char *const *ppcIps, uint32_t uiCount);
/* Test only: broadcasts go to pcIp (IPv4) in place of 255.255.255.255 (NULL: back to it); 0, or -1 for a bad text. */
QUIL_API int Quil_TestSetBroadcastAddr(const char *pcIp);
/* Test only: multicast sends go to pcIp in place of their group (NULL: back to the group); 0, or -1 for a bad text. */
QUIL_API int Quil_TestSetMulticastAddr(const char *pcIp);

/* -- sockets (descriptors; they never raise SIGPIPE) -- */

#define QUIL_EAGAIN 11 /* Quil_SocketGetLastError: the call would block; retry later */

/* Opens a socket of family QUIL_AF_INET or QUIL_AF_INET6 and kind QUIL_SOCK_TCP or QUIL_SOCK_UDP (iProtocol must be
 * 0), non-blocking when iNonBlock is 1. The descriptor (close with Quil_SocketClose), or -1. */
QUIL_API int Quil_SocketOpen(int iFamily, int iSockType, int iProtocol, int iNonBlock);
/* Closes the socket; 0, or -1 for a negative or unknown descriptor. */
QUIL_API int Quil_SocketClose(int iSock);
/* Starts a connection to *pstruAddr: 0 with *piDone 1 when connected at once; 0 with *piDone 0 while it goes on (wait
 * until writable, then Quil_SocketGetPendingError: error 0 means connected); -1 on failure or for bad arguments. */
QUIL_API int Quil_SocketConnect(int iSock, const stru_QUIL_ADDR *pstruAddr, int *piDone);
/* Reads and clears the socket's pending error (SO_ERROR) into *piError (0 after a connect: connected); 0, or -1 when
 * it can't be read or for bad arguments. */
QUIL_API int Quil_SocketGetPendingError(int iSock, int *piError);
/* Sends up to uiLen bytes: the count sent (> 0, flag 0); 0 with flag 1 when it would block (retry later, last error
 * 11); -1 with flag 0 on failure (the connection is gone, or a bad argument). piFlag may be NULL. */
QUIL_API int Quil_SocketSend(int iSock, const void *pvBuf, uint32_t uiLen, int *piFlag);
/* Receives up to uiLen bytes: the count (> 0, flag 0); 0 with flag 0 when nothing is there yet (last error 11);
 * 0 with flag 1 at the end of the stream and -1 with flag 1 on failure (connection failed); -1 with flag 0 for a bad
 * argument. piFlag may be NULL. */
QUIL_API int Quil_SocketRecv(int iSock, void *pvBuf, uint32_t uiLen, int *piFlag);
/* Receives one datagram (cut to uiLen) with its sender in *pstruFrom (may be NULL); results as Quil_SocketRecv, an
 * empty datagram reading as "nothing there". */
QUIL_API int Quil_SocketRecvFrom(int iSock, void *pvBuf, uint32_t uiLen, stru_QUIL_ADDR *pstruFrom, int *piFlag);
/* Sends one datagram to *pstruTo; results as Quil_SocketSend (the count is uiLen). */
QUIL_API int Quil_SocketSendTo(int iSock, const void *pvBuf, uint32_t uiLen, const stru_QUIL_ADDR *pstruTo,
                               int *piFlag);
/* Takes a pending connection: the new socket (non-blocking; close with Quil_SocketClose) with the peer in *pstruPeer
 * (may be NULL), or -1 (last error 11 when none is pending). */
QUIL_API int Quil_SocketAccept(int iSock, stru_QUIL_ADDR *pstruPeer);
/* Binds to *pstruAddr (port 0: any free port; a TCP socket may take a port still in TIME_WAIT); 0 or -1. */
QUIL_API int Quil_SocketBind(int iSock, const stru_QUIL_ADDR *pstruAddr);
/* Starts listening with a backlog of iBacklog (<= 0: the system's maximum); 0 or -1. */
QUIL_API int Quil_SocketListen(int iSock, int iBacklog);
/* The local address the socket is bound to (with its port); 0, or -1. */
QUIL_API int Quil_SocketGetLocalAddr(int iSock, stru_QUIL_ADDR *pstruAddr);
/* Sets the receive buffer size in bytes (the kernel may double it); 0 or -1. */
QUIL_API int Quil_SocketSetRecvBufSize(int iSock, int iBytes);
/* Sets the send buffer size in bytes (the kernel may double it); 0 or -1. */
QUIL_API int Quil_SocketSetSendBufSize(int iSock, int iBytes);
/* TCP only: iOn 1 sends small writes at once (no Nagle delay), 0 lets the kernel gather them; 0 or -1. */
QUIL_API int Quil_SocketSetNoDelay(int iSock, int iOn);
/* Blocking mode: iBlocking 1 makes calls wait, 0 makes them non-blocking; 0 or -1. */
QUIL_API int Quil_SocketSetBlocking(int iSock, int iBlocking);
/* Time-out of blocking sends in milliseconds (0: none); 0 or -1. */
QUIL_API int Quil_SocketSetSendTimeOut(int iSock, uint32_t uiTimeoutMs);
/* Time-out of blocking receives in milliseconds (0: none); 0 or -1. */
QUIL_API int Quil_SocketSetRecvTimeOut(int iSock, uint32_t uiTimeoutMs);
/* Shuts the connection down: iHow 0 receiving, 1 sending, 2 both ways; 0 or -1. */
QUIL_API int Quil_SocketShutDown(int iSock, int iHow);
/* Allows (1) or forbids (0) sends to broadcast addresses; 0 or -1. */
QUIL_API int Quil_SocketSetBroadcast(int iSock, int iOn);
/* Joins the IPv4 multicast group pcGroup on any interface; 0, or -1 (last error tells why). */
QUIL_API int Quil_SocketJoinMulticast(int iSock, const char *pcGroup);
/* Sets the time-to-live of IPv4 multicast sends (1..255); 0 or -1. */
QUIL_API int Quil_SocketSetMulticastTtl(int iSock, int iTtl);
/* The error number (errno) of the last failed socket call of this thread (QUIL_EAGAIN: would block); 0 when none
 * failed yet. TLS calls of other libraries do not set it. */
QUIL_API int Quil_SocketGetLastError(void);

/* -- select over descriptor sets (no upper bound on descriptor numbers) -- */

typedef struct stru_QUIL_FDSET_OBJ *QUIL_FDSET;

/* An empty descriptor set (release with Quil_InetFDDelete), or NULL when memory is exhausted. */
QUIL_API QUIL_FDSET Quil_InetFDCreate(void);
/* Releases a set; NULL is ignored. */
QUIL_API void Quil_InetFDDelete(QUIL_FDSET hSet);
/* Adds descriptor iFd; 0, or -1 for a negative descriptor, NULL or exhausted memory. */
QUIL_API int Quil_InetFDSet(int iFd, QUIL_FDSET hSet);
/* Removes descriptor iFd; 0, or -1 for a negative descriptor or NULL. */
QUIL_API int Quil_InetFDClr(int iFd, QUIL_FDSET hSet);
/* 1 when descriptor iFd is in the set, else 0 (also for NULL or a negative descriptor). */
QUIL_API int Quil_InetFDIsSet(int iFd, QUIL_FDSET hSet);
/* Empties the set; NULL is ignored. */
QUIL_API void Quil_InetFDZero(QUIL_FDSET hSet);
/* Waits up to iTimeoutMs milliseconds of real time (negative: no limit) until a descriptor below iMaxFd is readable
 * (data, end of stream or error) in hRead, writable (or failed) in hWrite, or has urgent data in hExcept; any set may
 * be NULL. Returns the number of ready entries (> 0) and leaves only those in the sets; 0 at the time-out (sets
 * emptied); -1 on failure, e.g. a closed descriptor in a set (sets unchanged, last error tells why). */
QUIL_API int Quil_SocketSelect(int iMaxFd, QUIL_FDSET hRead, QUIL_FDSET hWrite, QUIL_FDSET hExcept, int iTimeoutMs);

/* -- files (new files and folders are the user's only: 0600 and 0700) -- */

typedef struct stru_QUIL_FILE_OBJ *QUIL_FILE;

#define QUIL_FILE_READ 65        /* an existing file, for reading */
#define QUIL_FILE_WRITE 66       /* created or truncated, for writing */
#define QUIL_FILE_UPDATE 68      /* an existing file, for reading and writing, not truncated */
#define QUIL_FILE_CREATE 74      /* as QUIL_FILE_WRITE */
#define QUIL_FILE_CREATE_RDWR 76 /* created or truncated, for writing and reading */
#define QUIL_SEEK_SET 0
#define QUIL_SEEK_CUR 1
#define QUIL_SEEK_END 2
#define QUIL_FILE_TYPE_REGULAR 0 /* uiType of stru_QUIL_FILE_STAT */
#define QUIL_FILE_TYPE_FOLDER 1
#define QUIL_FILE_TYPE_OTHER 2

typedef struct stru_QUIL_FILE_STAT {
    uint32_t uiType;  /* QUIL_FILE_TYPE_* */
    uint32_t uiMode;  /* permission bits, e.g. 0600 */
    uint64_t ullSize; /* bytes */
    int64_t llMtime;  /* last change, seconds since 1970 UTC */
} stru_QUIL_FILE_STAT;

/* Opens pcPath with one of the QUIL_FILE_* modes (65, 66, 68, 74, 76); the handle (close with Quil_FileClose), or
 * NULL on failure, for another mode or for a folder. */
QUIL_API QUIL_FILE Quil_FileOpen(const char *pcPath, int iMode);
/* Closes the file; 0, or -1 when buffered data could not be written (the handle is released either way) or for NULL. */
QUIL_API int Quil_FileClose(QUIL_FILE hFile);
/* Reads up to uiLen bytes: the count (0 at the end, then Quil_FileEof is 1), or -1 on failure or for bad arguments. */
QUIL_API int Quil_FileRead(QUIL_FILE hFile, void *pvBuf, uint32_t uiLen);
/* Writes uiLen bytes: uiLen, or -1 when not all could be written or for bad arguments. */
QUIL_API int Quil_FileWrite(QUIL_FILE hFile, const void *pvBuf, uint32_t uiLen);
/* Moves to llOffset from the start (origin 0), the current place (1) or the end (2); 0, or -1. Clears the end mark. */
QUIL_API int Quil_FileSeek(QUIL_FILE hFile, int64_t llOffset, int iOrigin);
/* The current place in bytes from the start, or -1. */
QUIL_API int64_t Quil_FileTell(QUIL_FILE hFile);
/* 1 once a read has met the end of the file (and for NULL), else 0. */
QUIL_API int Quil_FileEof(QUIL_FILE hFile);
/* 0 with the status of pcPath (links followed) in *pstruStat, or -1 when there is nothing or for bad arguments. */
QUIL_API int Quil_FileStat(const char *pcPath, stru_QUIL_FILE_STAT *pstruStat);
/* The size in bytes of the regular file pcPath, or -1. */
QUIL_API int64_t Quil_FileSize(const char *pcPath);
/* 1 when pcPath is a regular file (links followed), else 0. */
QUIL_API int Quil_FileExists(const char *pcPath);
/* Removes the file (or link) pcPath, never a folder; 0, or -1. */
QUIL_API int Quil_FileRemove(const char *pcPath);
/* Renames pcFrom to pcTo, replacing a file there; 0, or -1. */
QUIL_API int Quil_FileRename(const char *pcFrom, const char *pcTo);
/* Appends uiLen bytes to pcPath (created when missing); 0, or -1. */
QUIL_API int Quil_FileAppend(const char *pcPath, const void *pvData, uint32_t uiLen);
/* Reads the whole file: its length (> 0) with a heap copy in *ppcOut, NUL-terminated behind the length (free with
 * free()); 0 for an empty file and -1 on failure or for bad arguments, both with *ppcOut NULL. */
QUIL_API int Quil_FileLoad(const char *pcPath, char **ppcOut);
/* 1 when a file can be made in the folder pcDir: a new file of a unique name is made there exclusively and removed
 * again (nothing that was there is opened or touched); 0 when it can't; -1 for NULL or "". */
QUIL_API int Quil_DirIsWritable(const char *pcDir);
/* Replaces pcPath with uiLen bytes through a temporary file in the same folder, flushed to disk and renamed over it,
 * so a save cut short leaves the old file whole. The folder must exist. 0, or -1 (the old file unchanged, or, when
 * only the folder's flush after the rename failed, the new data in place but not yet sure to last). */
QUIL_API int Quil_FileSave(const char *pcPath, const void *pvData, uint32_t uiLen);

/* -- folders -- */

typedef struct stru_QUIL_DIR_OBJ *QUIL_DIR;

typedef struct stru_QUIL_DIRENT {
    char acName[256];
    uint32_t uiIsDir; /* 1 for a folder (a link to a folder is not one) */
} stru_QUIL_DIRENT;

/* Makes one folder level with mode 0700, whatever uiMode asks (folders hold tokens and keys); 0 when made or already
 * a folder, -1 otherwise (a missing parent included). */
QUIL_API int Quil_DirMake(const char *pcPath, uint32_t uiMode);
/* 1 when pcPath is a folder (links followed), else 0. */
QUIL_API int Quil_DirExists(const char *pcPath);
/* Opens a folder for reading its entries; the handle (close with Quil_DirClose), or NULL. */
QUIL_API QUIL_DIR Quil_DirOpen(const char *pcPath);
/* The next entry ("." and ".." skipped) in *pstruEnt: 1, or 0 at the end, or -1 on failure or for bad arguments. */
QUIL_API int Quil_DirRead(QUIL_DIR hDir, stru_QUIL_DIRENT *pstruEnt);
/* Closes the folder handle; NULL is ignored. */
QUIL_API void Quil_DirClose(QUIL_DIR hDir);
/* Bytes of all regular files below the folder pcPath (links not followed), or -1 when it is no folder. */
QUIL_API int64_t Quil_DirSize(const char *pcPath);
/* Registers a folder under which Quil_DirRecurRmv may remove (it need not exist yet; a relative path is taken from
 * the current folder); 0, or -1 for NULL, "" or "/". */
QUIL_API int Quil_DirAddDataRoot(const char *path);
/* Removes pcPath and all it holds, where pcPath resolves (parents' links followed) to a place strictly inside a data
 * root; links inside, and pcPath itself when it is one, are removed, never followed. 0 when removed or not there, -1
 * when refused (empty, "/", a root itself, outside every root) or when something could not be removed. */
QUIL_API int Quil_DirRecurRmv(const char *pcPath);

/* -- digests -- */

/* The MD5 digest of uiLen bytes (pvData may be NULL when uiLen is 0) in aucDigest; 0, or -1 for bad arguments. */
QUIL_API int Quil_MD5(const void *pvData, uint32_t uiLen, uint8_t aucDigest[16]);
/* The MD5 digest of the file pcPath in aucDigest; 0, or -1 when it can't be read. */
QUIL_API int Quil_MD5File(const char *pcPath, uint8_t aucDigest[16]);

/* -- protection of stored secrets -- */

#define QUIL_SECRET_PREFIX "qp1:" /* a protected value starts with it */

/* Protects a clear text for storing (authenticated encryption under the user's key, "<work>/.secret.key", made with
 * mode 0600 on first use): 0 with a heap text "qp1:..." in *ppcOut (free with free()), or -1 with *ppcOut NULL (no
 * work folder, no key, bad arguments). */
QUIL_API int Quil_SecretProtect(const char *pcClear, char **ppcOut);
/* Reads a stored value: a protected one is checked and deciphered, a clear one (from an older file) is copied as it
 * is. 0 with the heap text in *ppcOut (free with free()), or -1 with *ppcOut NULL when a protected value was altered,
 * the key is missing or for bad arguments. */
QUIL_API int Quil_SecretUnprotect(const char *pcStored, char **ppcOut);
/* 1 when pcStored carries the protected prefix (a clear value should be protected at its next save), else 0. */
QUIL_API int Quil_SecretIsProtected(const char *pcStored);

/* ---- end quil-io ---- */

#ifdef __cplusplus
}
#endif

#endif /* QUIL_H */
