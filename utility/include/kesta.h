/*
 * kesta: the utility library under the SDK and the client library.
 *
 * A flat C interface. Every call checks its arguments first and returns the neutral value named in its comment for a
 * NULL or foreign argument. Handles are released only by their matching Free, Delete or Destroy call.
 */
#ifndef KESTA_H
#define KESTA_H

#include <stddef.h>
#include <stdint.h>

#if defined(KESTA_BUILDING)
#define KESTA_API __attribute__((visibility("default")))
#else
#define KESTA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- JSON (kesta-json) ---- */
/*
 * JSON documents. Integer results are 0 on success and 1 on failure (a NULL argument or an item of the wrong type);
 * handle results are NULL on failure. No call logs. An item made by a Create or Parse call belongs to the caller
 * until it is added to an array or object, and from then on to that parent. Distinct trees may be used from
 * different threads at once; one tree is never changed while another thread uses it.
 */
typedef struct ST_KESTA_JSON ST_KESTA_JSON;

/* Type codes of Kesta_Json_GetType. */
#define KESTA_JSON_FALSE 0
#define KESTA_JSON_TRUE 1
#define KESTA_JSON_NULL 2
#define KESTA_JSON_NUMBER 3
#define KESTA_JSON_STRING 4
#define KESTA_JSON_ARRAY 5
#define KESTA_JSON_OBJECT 6
#define KESTA_JSON_NONE 0xFFFF

/* New empty object owned by the caller (free with Kesta_Json_Delete), or NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateObject(void);
/* New empty array owned by the caller (free with Kesta_Json_Delete), or NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateArray(void);
/* New string item holding a copy of text, owned by the caller; NULL for a NULL text or without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateString(const char *text);
/* New number item owned by the caller; its integer value is the double truncated toward zero (saturated outside the
 * 32-bit range); NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateNumber(double value);
/* New STRING item, owned by the caller, whose text is value as Kesta_Json_Print writes numbers: "0" for zero, "%d"
 * for whole values in the signed 32-bit range, "%.0f" for other whole values below 1e60, "%e" below 1e-6 or above
 * 1e9 in magnitude, else "%f"; always with "." as decimal point. NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateStrWithNum(double value);
/* New true item when value is nonzero, else a false item, owned by the caller; NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateBool(int value);
/* New true item owned by the caller; NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateTrue(void);
/* New false item owned by the caller; NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateFalse(void);
/* New null item owned by the caller; NULL without memory. */
KESTA_API ST_KESTA_JSON *Kesta_Json_CreateNull(void);

/* 0: item becomes the object's last member under a copy of name (replacing a name it had), and belongs to the
 * object. 1 and nothing added when an argument is NULL, object is not an object, or item already has a parent or
 * holds object; the item then stays with the caller. */
KESTA_API int Kesta_Json_AddItemToObject(ST_KESTA_JSON *object, const char *name, ST_KESTA_JSON *item);
/* 0: item becomes the array's last element and belongs to the array. 1 and nothing added when an argument is NULL,
 * array is not an array, or item already has a parent or holds array; the item then stays with the caller. */
KESTA_API int Kesta_Json_AddItemToArray(ST_KESTA_JSON *array, ST_KESTA_JSON *item);
/* Frees the first member whose name equals name without regard to ASCII case. 0, also when none matched; 1 for a
 * NULL argument or when object is not an object. */
KESTA_API int Kesta_Json_DeleteItemFromObject(ST_KESTA_JSON *object, const char *name);
/* Frees the element at the zero-based index. 0, also when the index is out of range; 1 for a NULL array or when it
 * is not an array. */
KESTA_API int Kesta_Json_DeleteItemFromArray(ST_KESTA_JSON *array, int index);
/* Frees item and everything below it; NULL is ignored. Never call it on an item that belongs to a parent. */
KESTA_API void Kesta_Json_Delete(ST_KESTA_JSON *item);

/* Tree of the NUL-terminated text, owned by the caller (free with Kesta_Json_Delete); NULL for a NULL or invalid
 * text, and then nothing stays allocated. Leading white space is skipped; text behind the first value is ignored. */
KESTA_API ST_KESTA_JSON *Kesta_Json_Parse(const char *text);
/* As Kesta_Json_Parse for the first length bytes of text, which need no NUL: never reads past length, and ignores
 * what follows the first value (such as frame padding). NULL for a NULL text, a zero length or invalid text. */
KESTA_API ST_KESTA_JSON *Kesta_Json_ParseWithLength(const char *text, size_t length);
/* Compact NUL-terminated text of the tree (no white space between tokens, members in the order added, numbers as
 * Kesta_Json_CreateStrWithNum writes them, non-finite numbers as null), owned by the caller, who frees it with
 * Kesta_Json_DePrint. NULL for a NULL item or without memory. */
KESTA_API char *Kesta_Json_Print(const ST_KESTA_JSON *item);
/* Frees text from Kesta_Json_Print with the library's free hook; NULL is ignored. */
KESTA_API void Kesta_Json_DePrint(char *text);

/* First member of object whose name equals name without regard to ASCII case, still owned by the tree; NULL when
 * none, for a NULL argument or when object is not an object. */
KESTA_API ST_KESTA_JSON *Kesta_Json_GetObjectItem(const ST_KESTA_JSON *object, const char *name);
/* Number of elements of an array (members of an object); 0 for NULL or any other item. */
KESTA_API int Kesta_Json_GetArraySize(const ST_KESTA_JSON *array);
/* Element at the zero-based index of an array (member of an object), owned by the tree; NULL for NULL, another
 * kind of item, a negative index or one past the end. */
KESTA_API ST_KESTA_JSON *Kesta_Json_GetArrayItem(const ST_KESTA_JSON *array, int index);
/* First child of an array or object, owned by the tree; NULL for NULL or when there is none. */
KESTA_API ST_KESTA_JSON *Kesta_Json_GetChild(const ST_KESTA_JSON *item);
/* Next sibling, owned by the tree; NULL for NULL or the last one. */
KESTA_API ST_KESTA_JSON *Kesta_Json_GetNext(const ST_KESTA_JSON *item);
/* Previous sibling, owned by the tree; NULL for NULL or the first one. */
KESTA_API ST_KESTA_JSON *Kesta_Json_GetPrev(const ST_KESTA_JSON *item);
/* Type code KESTA_JSON_FALSE .. KESTA_JSON_OBJECT (0 to 6); KESTA_JSON_NONE (0xFFFF) for a NULL item. */
KESTA_API int Kesta_Json_GetType(const ST_KESTA_JSON *item);
/* 0 and *name = the item's member name (NULL for an array element or a root), valid while the item lives; 1 for a
 * NULL argument. */
KESTA_API int Kesta_Json_GetName(const ST_KESTA_JSON *item, const char **name);
/* *text = "" first (never NULL, so it can be used unchecked); then 0 and *text = the item's own text, valid while
 * the item lives, for a string item; 1 for any other item or NULL. 1 without writing for a NULL text. */
KESTA_API int Kesta_Json_GetString(const ST_KESTA_JSON *item, const char **text);
/* *value = the item's type code: 0 with 0 or 1 for a false or true item; 1 with the code of any other item; 1
 * without writing for a NULL argument. */
KESTA_API int Kesta_Json_GetBool(const ST_KESTA_JSON *item, int *value);
/* 0 and *value = the integer value of a number item; 1 and *value untouched otherwise. */
KESTA_API int Kesta_Json_GetInteger(const ST_KESTA_JSON *item, int *value);
/* 0 with *value from a number item (its integer value), a true or false item (1 or 0), or a string of an optional
 * sign and decimal digits, read in wrapping 32-bit arithmetic ("4294967295" gives -1, a lone sign gives 0); 1 with
 * *value = 0 for other text, other items or NULL; 1 without writing for a NULL value. */
KESTA_API int Kesta_Json_GetIntegerEx(const ST_KESTA_JSON *item, int *value);
/* 0 with *value from a number item, a true or false item (1.0 or 0.0), or a string item read as by atof in the C
 * locale (text without a number gives 0.0, still result 0); 1 with *value = 0.0 for other items or NULL; 1 without
 * writing for a NULL value. */
KESTA_API int Kesta_Json_GetDouble(const ST_KESTA_JSON *item, double *value);
/* Sets the allocator of items, names, texts and printed text when both hooks are non-NULL; otherwise does nothing.
 * Call it before any item exists; what was made under one pair must be freed under the same pair. Not safe against
 * concurrent use of the other calls. The C runtime's malloc and free are in force until then. */
KESTA_API void Kesta_Json_InitHooks(void *(*alloc_hook)(size_t size), void (*free_hook)(void *block));
/* ---- end JSON ---- */

/* ---- Ciphers, digests and encodings (kesta-crypto) ---- */
/*
 * Ciphers, digests and encodings. All calls are re-entrant; a cipher context is read-only after creation and may
 * be used by several threads at once. A refused call prints one line naming the function on standard output.
 * Message bodies use two-round Blowfish in ECB and AES-128-CBC because the peers speak them: neither hides
 * patterns or detects changes, so do not use them for anything new.
 */

/* Cipher context: a plain block whose contents depend on the mode it was made with (it does not record the mode).
 * Mode 0: Blowfish P-array and S-boxes (only P[0] to P[3] are keyed and used). Mode 1: DES encryption subkeys and
 * the same in reverse round order for decryption, two words per round. Mode 2: three-key triple DES (EDE), the
 * same for three key schedules. The DES tables are what Kesta_Des_Crypt and Kesta_TDes_Crypt take. */
typedef struct ST_KESTA_CRYPTO {
    union {
        struct {
            uint32_t P[18];
            uint32_t S[4][256];
        } bf;
        struct {
            uint32_t EncKeys[32];
            uint32_t DecKeys[32];
        } des;
        struct {
            uint32_t EncKeys[96];
            uint32_t DecKeys[96];
        } tdes;
    } u;
} ST_KESTA_CRYPTO;

/* New context owned by the caller (free with Kesta_DeleteCrypto). Mode 0 keys two-round Blowfish with all key
 * bytes; mode 1 takes the first 8 bytes as the DES key; mode 2 takes K1, K2, K3 from bytes 0-7, 8-15, 16-23; any
 * other mode gives a zeroed context with no key (key is not read). NULL when memory runs out, or in modes 0 to 2
 * when key is NULL or key_len is 0 or below, below 8 (mode 1) or below 24 (mode 2). */
KESTA_API ST_KESTA_CRYPTO *Kesta_CreateCrypto(const unsigned char *key, int key_len, int mode);
/* Clears and frees a context; NULL is ignored. */
KESTA_API void Kesta_DeleteCrypto(ST_KESTA_CRYPTO *ctx);
/* Enciphers buf in place with two-round Blowfish (mode-0 context), ECB. A length that is not a multiple of 8 is
 * first filled with spaces (0x20) up to the next multiple, so buf needs room for 7 bytes behind len. Returns the
 * enciphered length; 0 for a NULL context or buffer or a len of 0 or below. */
KESTA_API int Kesta_CryptoBF_Encr(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len);
/* Deciphers buf in place with two-round Blowfish; removes nothing. Returns 0; -1 for a NULL context or buffer or
 * a len that is negative or not a multiple of 8 (buf unchanged). */
KESTA_API int Kesta_CryptoBF_Decr(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len);
/* Pads buf in place (PKCS #5: 1 to 8 bytes, each the count added, so buf needs room for 8 bytes behind len) and
 * enciphers it with the cipher of mode (0 Blowfish, 1 DES, 2 triple DES; the context must have been made with that
 * mode). Returns the padded length; 0 for a NULL context or buffer, a len of 0 or below, or another mode (buf
 * unchanged). */
KESTA_API int Kesta_CryptoBF_EncrEx(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len, int mode);
/* Two-round Blowfish key schedule into ctx (cycling through the key bytes). Returns 0; -1 for a NULL context or
 * key or a key_len of 0 or below (ctx unchanged). */
KESTA_API int Kesta_BF_Set_Key(ST_KESTA_CRYPTO *ctx, const unsigned char *key, int key_len);
/* Enciphers / deciphers one block given as its two 32-bit halves (the big-endian words of bytes 0-3 and 4-7),
 * updated in place. Does nothing when an argument is NULL. */
KESTA_API void Kesta_BF_Encrypt(const ST_KESTA_CRYPTO *ctx, uint32_t *left, uint32_t *right);
KESTA_API void Kesta_BF_Decrypt(const ST_KESTA_CRYPTO *ctx, uint32_t *left, uint32_t *right);
/* DES key schedule of an 8-byte key into a 32-word encryption subkey table. Returns 0; -1 when an argument is
 * NULL. */
KESTA_API int Kesta_Des_Main_Key(uint32_t subkeys[32], const unsigned char key[8]);
/* One DES block with a 32-word subkey table (encryption or decryption keys of a context decide the direction).
 * Returns 0; -1 when an argument is NULL. in and out may be the same. */
KESTA_API int Kesta_Des_Crypt(const uint32_t subkeys[32], const unsigned char in[8], unsigned char out[8]);
/* One triple-DES block with a 96-word subkey table of a mode-2 context. Returns 0; -1 when an argument is NULL. */
KESTA_API int Kesta_TDes_Crypt(const uint32_t subkeys[96], const unsigned char in[8], unsigned char out[8]);
/* Does nothing; returns 0. */
KESTA_API int Kesta_Des_Ecb_Encrypt(void);

/* AES-128-CBC of len bytes with a 16-byte key and a 16-byte IV (copied: the caller's IV never changes); in and out
 * may be the same buffer. No padding is added or removed. Returns 0; -1 when an argument is NULL or len is
 * negative or not a multiple of 16 (out unwritten). */
KESTA_API int Kesta_Aec_Encrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                                unsigned char *out, int len);
KESTA_API int Kesta_Aec_Decrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                                unsigned char *out, int len);
/* The same with a key of key_bits (128, 192 or 256) bits; -1 also for another key size. */
KESTA_API int Kesta_Aec_Encrypt_Ex(const unsigned char *key, int key_bits, const unsigned char *iv,
                                   const unsigned char *in, unsigned char *out, int len);
KESTA_API int Kesta_Aec_Decrypt_Ex(const unsigned char *key, int key_bits, const unsigned char *iv,
                                   const unsigned char *in, unsigned char *out, int len);
/* AES-128-ECB of the NUL-terminated text in 16-byte blocks; the bytes behind the NUL in the last block are
 * enciphered as they stand, so text and out must both hold strlen(text) rounded up to 16. Returns 0; -1 when an
 * argument is NULL. */
KESTA_API int Kesta_Aec_Ecb_Encrypt(const unsigned char *key, const char *text, unsigned char *out);

/* HMAC-SHA1 of msg under key (both by strlen) as 28 Base64 characters and a NUL. Returns out_size; 0 when an
 * argument is NULL or out_size is below 29 (nothing written). */
KESTA_API int Kesta_HmacSha1_ToBase64(const char *msg, char *out, int out_size, const char *key);
/* HMAC-SHA256 of msg under key (both by strlen) as upper-case hex, as many whole byte pairs as fit with the NUL
 * (64 characters when out_size is 65 or more). Returns out_size; 0 when an argument is NULL or out_size is 0 or
 * below (nothing written). */
KESTA_API int Kesta_HmacSha256_Encrypt(const char *msg, char *out, int out_size, const char *key);
/* SHA-1 of the NUL-terminated text as 40 lower-case hex characters and a NUL (out holds 41 bytes). Returns 0; -1
 * when an argument is NULL. */
KESTA_API int Kesta_Sha1_Encrypt(const char *text, char *out);
/* Standard Base64 with "=" padding, no line breaks, NUL-terminated: out holds 4 characters per started 3 bytes
 * and the NUL. Does nothing when out is NULL, len is negative, or in is NULL and len is not 0. */
KESTA_API void Kesta_Base64_Enc(const unsigned char *in, int len, char *out);
/* Decodes whole groups of four characters of a NUL-terminated text (a character outside the alphabet counts as
 * "/"; "=" in the third or fourth place ends decoding; a NUL inside a group ends it after the bytes its
 * characters complete). out holds 3 bytes per group. Returns the number of bytes written; 0 for a NULL argument. */
KESTA_API int Kesta_Base64_Dec(const char *text, unsigned char *out);
/* Form encoding (application/x-www-form-urlencoded) of exactly len input bytes into out, always NUL-terminated
 * when out_size is above 0. Returns the characters written without the NUL; 0 when text or out is NULL, len or
 * out_size is 0 or below, or a "%XX" triple did not fit (out then holds the text up to it). A plain character
 * that does not fit ends the text early with the length written. */
KESTA_API int Kesta_Https_URLEncode(const char *text, int len, char *out, int out_size);
/* RSA PKCS#1 v1.5 encryption of msg (by strlen) under a PEM public key; out receives one block of the modulus
 * length (256 bytes for a 2048-bit key) and must hold it. Prints whether the key imported. Returns the modulus
 * length in bytes; 0 when an argument is NULL, the key does not parse, the message is too long or the random
 * source fails. */
KESTA_API int Kesta_RsaPublic_Enc(const char *msg, unsigned char *out, const char *pem);
/* Checks a PKCS#1 v1.5 signature of sig_len bytes with an MD5 DigestInfo over the MD5 of msg_len bytes of msg,
 * under a PEM public key of pem_len bytes (a terminating NUL may be included or not). Prints whether the key
 * imported and the verdict. Returns 1 when the signature verifies, else 0. */
KESTA_API int Kesta_Public_Verify(const unsigned char *msg, int msg_len, const unsigned char *sig, int sig_len,
                                  const char *pem, int pem_len);
/* ---- end ciphers ---- */

/* ---- TLS client sessions (kesta-tls) ---- */
/*
 * TLS 1.2 client sessions over a TCP socket that the caller has already connected; the socket stays the caller's
 * (never connected, shut down or closed here) and outlives the session. Integer results are 0 on success and 1 on
 * failure unless stated; every call on a NULL, foreign or destroyed handle returns 1 and touches nothing. The server
 * is always verified: its chain against the trust anchors (Debian's system bundle, or the file of
 * Kesta_SSL_SetCaFile) and its certificate against the host name, which must not be empty and must be a DNS name
 * (an IP address is not matched against the certificate's addresses: use "localhost", not "127.0.0.1"). One handle
 * is used by one thread at a time; different handles may be used on different threads at once. Socket I/O never
 * raises SIGPIPE.
 */
typedef struct ST_KESTA_SSL ST_KESTA_SSL;

/* Results of Kesta_SSL_GetLastError besides the raw value. */
#define KESTA_SSL_WANT_READ 258  /* no data yet, or the waiting receive timed out: try again later */
#define KESTA_SSL_WANT_WRITE 259 /* the socket's send buffer is full: try again later */

/* Process-wide set-up and tear-down; nothing to do. Both return 0. */
KESTA_API int Kesta_SSL_Init(void);
KESTA_API int Kesta_SSL_DeInit(void);
/* Process-wide trust anchors for sessions configured from now on: the PEM file at path (copied; read at each
 * Kesta_SSL_SetClientMode), or Debian's system bundle "/etc/ssl/certs/ca-certificates.crt" for NULL or "". 0; 1 for
 * a path of 4096 bytes or more (the setting is then unchanged). Safe to call from any thread. */
KESTA_API int Kesta_SSL_SetCaFile(const char *path);
/* New session over the connected socket sock, seeded from the system entropy source; *handle = the session, owned
 * by the caller (free with Kesta_SSL_Destroy), or NULL on failure. 1 for a NULL handle, a negative socket, a
 * failed seeding or without memory. */
KESTA_API int Kesta_SSL_Create(int sock, ST_KESTA_SSL **handle);
/* client nonzero: client configuration (TLS 1.2 defaults, server certificate required, trust anchors loaded now,
 * read time-out 100 ms); zero: server defaults only (a session that can't be connected). 1 for a bad handle, trust
 * anchors that can't be read, or a second call on one handle. */
KESTA_API int Kesta_SSL_SetClientMode(ST_KESTA_SSL *handle, int client);
/* Binds the configuration and the host name (name indication and certificate check) and sets socket I/O whose
 * receive waits up to the read time-out; prints "ssl set hostname failed %d" when the name is refused. 1 for a bad
 * handle, a NULL or empty host, no client mode, or a handshake already started. */
KESTA_API int Kesta_SSL_SetPeerHost(ST_KESTA_SSL *handle, const char *host);
/* As Kesta_SSL_SetPeerHost, with socket I/O that never waits, whatever mode the socket is in: a handshake step or
 * read that finds no complete record gives KESTA_SSL_WANT_READ (258) at once and keeps the bytes it got for the
 * next call, so the caller waits for the socket itself (select or poll). For callers that serve many sessions on
 * one thread. Results as Kesta_SSL_SetPeerHost. */
KESTA_API int Kesta_SSL_SetPeerHostNoWait(ST_KESTA_SSL *handle, const char *host);
/* Binds the configuration and host name with non-waiting socket I/O and runs the handshake: up to 5 x timeout_s
 * steps (at least 5), waiting at most 200 ms between steps and no longer than the socket takes to become ready.
 * 0 when the handshake completed and the server verified; 1 otherwise ("ssl handshake failed %d" with the code),
 * also for a bad handle, a NULL or empty host (before any byte is sent), no client mode or a handshake already
 * started. After a 1 the handle is only good for Destroy. */
KESTA_API int Kesta_SSL_Connect(ST_KESTA_SSL *handle, const char *host, int timeout_s);
/* One handshake step of a session bound by Kesta_SSL_SetPeerHost or Kesta_SSL_Connect; 0 only when the handshake
 * has completed, else 1 (Kesta_SSL_GetLastError tells whether to try again). */
KESTA_API int Kesta_SSL_Handshake(ST_KESTA_SSL *handle);
/* One TLS read of at most size bytes into buf; *count = bytes read. 0 when at least one byte was read; 1 with
 * *count = 0 when size is not positive (the socket is not touched), before a completed handshake, on an error, no
 * data yet (after Kesta_SSL_SetPeerHost: none within 100 ms), or the end of the stream; 1 without writing for a
 * bad handle or a NULL buf or count. */
KESTA_API int Kesta_SSL_Read(ST_KESTA_SSL *handle, void *buf, int size, int *count);
/* Writes len bytes in pieces of at most 16000 bytes; *count = bytes written. A len of at most 8192 takes one
 * piece; a larger one goes on piece by piece until all is written or 10 s have passed (then 0 with the count so
 * far). 1 with the count written so far when a piece fails (Kesta_SSL_GetLastError gives 259 for a full send
 * buffer: call again later with the bytes from *count on, more may follow them; the held piece goes first and is
 * counted once); 1 without writing for a bad handle, a NULL buf or count, a negative len or no completed
 * handshake. A len of 0 gives 0. */
KESTA_API int Kesta_SSL_Write(ST_KESTA_SSL *handle, const void *buf, int len, int *count);
/* One TLS write of at most 16000 bytes of buf; *count = bytes written. 0 when at least one byte went out; else 1
 * with *count = 0 (after a 259 call again with the same bytes). 1 without writing for a bad handle, a NULL buf or
 * count, or a len not positive. */
KESTA_API int Kesta_SSL_WriteAsync(ST_KESTA_SSL *handle, const void *buf, int len, int *count);
/* KESTA_SSL_WANT_READ (258) when the last handshake, read or write step found no data or the waiting receive
 * timed out; KESTA_SSL_WANT_WRITE (259) when it would block on a full send buffer; else that step's raw result (a
 * byte count, 0, or a negative mbed TLS code). 1 for a bad handle. */
KESTA_API int Kesta_SSL_GetLastError(ST_KESTA_SSL *handle);
/* Checks the handle only (the close-notify is sent by Destroy; to unblock a reader, shut the socket down): 0 for
 * a live handle, else 1. */
KESTA_API int Kesta_SSL_ShutDown(ST_KESTA_SSL *handle);
/* Sends the close-notify alert of a connected session (without waiting), frees the session and the handle. 0; 1
 * for a NULL, foreign or already destroyed handle. */
KESTA_API int Kesta_SSL_Destroy(ST_KESTA_SSL *handle);
/* ---- end TLS ---- */

/* ---- UPnP port forwarding ---- */

/* Outcome of a port-forward request, called once on the request's worker thread: result (0 mapped and read back,
 * 1 no UPnP device, 2 no gateway, -1 bad arguments or protocol, -2 the gateway refused or lost the mapping), this
 * machine's LAN address ("unset" when discovery failed), the gateway's external address ("" when no mapping was
 * tried, "127.0.0.1" when it failed), external port, internal port, the caller's user value. The texts are valid
 * during the call only. */
typedef void (*PFUN_KESTA_UPNP_RESULT)(int iResult, const char *pcLanAddr, const char *pcExtAddr, int iExtPort,
                                       int iInPort, uint32_t uiUser);
/* Lease of every mapping: the caller renews it within this time, and it ends by itself when nobody does. */
#define KESTA_UPNP_LEASE_S 7200
/* Maps iPort (external and internal) for protocol "TCP" or "UDP" (any case) to this machine on the gateway, with a
 * lease of KESTA_UPNP_LEASE_S seconds, on a detached worker thread (64 KiB stack); iUnused is not read. 1 when the
 * worker started (pfunCb, which may be NULL, is called once), 0 when it could not (no callback then). */
KESTA_API int Kesta_UpnpDetectAndPortForward(const char *pcProto, int iPort, int iUnused, uint32_t uiUser,
                                             PFUN_KESTA_UPNP_RESULT pfunCb);
/* Removes the mapping of iPort and protocol on the gateway, on a worker thread as above; the callback gets 0 when
 * removed, 1 / 2 as above, -1 bad arguments, -2 when the gateway refused. 1 when the worker started, else 0. */
KESTA_API int Kesta_UpnpRemovePortForward(const char *pcProto, int iPort, uint32_t uiUser,
                                          PFUN_KESTA_UPNP_RESULT pfunCb);
/* Test only: iOff 1 skips the gateway search (SSDP does not pass the OS layer's test guard): every request reports
 * 1, "unset", "" at once. */
KESTA_API void Kesta_UpnpTestSetSearchOff(int iOff);
/* Test only: iFail 1 makes the next worker threads fail to start. */
KESTA_API void Kesta_UpnpTestFailThreads(int iFail);
/* ---- end UPnP ---- */

/* ---- Audio and video decoders, picture scaler, audio resampler (over FFmpeg) ---- */

/* Video codec types: 1 H.264, 2 MPEG-4 Part 2, 3 H.265 (HEVC), 4 Motion JPEG. Audio codec types: 1 AAC, 2 MP3.
 * Pixel format codes: 1 YUV420P, 2 YUYV422, 3 NV12, 4 NV21, 5 RGB24, 6 BGR24, 7 ARGB, 8 RGBA, 9 ABGR, 10 BGRA,
 * 11 RGB565BE, 12 RGB565LE, 13 BGR565BE, 14 BGR565LE. Sample format codes: 1 U8, 2 S16, 3 S32, 4 FLT, 5 DBL
 * (interleaved), 6 U8P, 7 S16P, 8 S32P, 9 FLTP, 10 DBLP (planar). Resampler channel codes: 1 mono, 2 stereo.
 * A handle is used by one thread at a time; different handles may work on different threads. Messages go to
 * standard output. */
typedef struct ST_KESTA_AV_DECODER ST_KESTA_AV_DECODER;
typedef struct ST_KESTA_AV_SCALER ST_KESTA_AV_SCALER;

/* A video decoder of the codec type, or NULL ("not support, uiVideoType[%d]\n" for another type). */
KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Video_DecoderAlloc(unsigned int uiVideoType);
/* A video decoder by FFmpeg decoder name (hardware decoders included), or NULL when the build has none of that
 * name or it does not open. */
KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Video_DecoderAllocEx(const char *pcName);
/* Decodes one compressed frame (1 to 2048000 bytes). On a picture: the three plane pointers and line sizes (the
 * decoder's own memory, valid until the next call on the handle or its free), width, height and pixel format
 * code (these three may be NULL), and the result is the length. A picture in a format outside the code table is
 * converted to YUV420P (code 1) into a buffer the handle owns; full-range 4:2:0 (Motion JPEG) is code 1 as is.
 * -1 bad handle, -2 no codec context, -3 no frame, -4 bad input, 0 the decoder refused the data, -5 no picture
 * came out (a picture the decoder still holds comes with the next call). The handle stays usable after errors. */
KESTA_API int Kesta_Ffmpeg_Video_DecodeFrame(ST_KESTA_AV_DECODER *pstHandle, const unsigned char *pucInFrameBuf,
                                             unsigned int uiInFrameLen, unsigned char *apucOutPlane[3],
                                             int aiOutLineSize[3], int *piWidth, int *piHeight, int *piPixFmt);
/* 1 after freeing; -1 for a NULL, foreign or already freed handle. */
KESTA_API int Kesta_Ffmpeg_Video_DecoderFree(ST_KESTA_AV_DECODER *pstHandle);

/* An audio decoder of the codec type, or NULL. */
KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Audio_DecoderAlloc(int iAudioType);
/* Decodes one packet: up to four plane pointers (valid as for video), samples per channel, sample rate, channel
 * count and sample format code (the last four may be NULL). The length on success, 0 when decoding fails, -1 for
 * a bad handle, codec context or frame. */
KESTA_API int Kesta_Ffmpeg_Audio_DecodeFrame(ST_KESTA_AV_DECODER *pstHandle, const unsigned char *pucInBuf,
                                             int iInLen, unsigned char *apucOutPlane[4], int *piSamples,
                                             int *piSampleRate, int *piChannels, int *piSampleFmt);
/* 1 after freeing; -1 for a bad handle. */
KESTA_API int Kesta_Ffmpeg_Audio_DecoderFree(ST_KESTA_AV_DECODER *pstHandle);

/* A picture scaler and converter (fast bilinear) between sizes and pixel format codes, or NULL. A code outside
 * 1-14 prints "not support, uiPixFmt[%d]\n" and is taken as YUV420P. */
KESTA_API ST_KESTA_AV_SCALER *Kesta_Ffmpeg_Video_ScaleAlloc(unsigned int uiSrcW, unsigned int uiSrcH,
                                                            unsigned int uiSrcPixFmt, unsigned int uiDstW,
                                                            unsigned int uiDstH, unsigned int uiDstPixFmt);
/* Converts one whole picture; the height of the output, or -1 for a bad handle. */
KESTA_API int Kesta_Ffmpeg_Video_ScaleFrame(ST_KESTA_AV_SCALER *pstHandle, const unsigned char *const apucSrc[],
                                            const int aiSrcLineSize[], unsigned char *const apucDst[],
                                            const int aiDstLineSize[]);
/* 1, or -1 for a bad handle. */
KESTA_API int Kesta_Ffmpeg_Video_ScaleFree(ST_KESTA_AV_SCALER *pstHandle);

/* An audio resampler between channel codes, sample format codes and rates, or NULL. */
KESTA_API ST_KESTA_AV_SCALER *Kesta_Ffmpeg_Audio_ScaleAlloc(int iSrcChannel, int iSrcSampleFmt, int iSrcSampleRate,
                                                            int iDstChannel, int iDstSampleFmt, int iDstSampleRate);
/* Converts iSrcSamples samples per channel into one interleaved target buffer of iDstCapacity samples per channel;
 * the samples per channel written (also stored in *piDstSamples, which may be NULL), or -1. */
KESTA_API int Kesta_Ffmpeg_Audio_ScaleFrame(ST_KESTA_AV_SCALER *pstHandle, const unsigned char *const apucSrc[],
                                            int iSrcSamples, unsigned char *pucDst, int iDstCapacity,
                                            int *piDstSamples);
/* 1, or -1 for a bad handle. */
KESTA_API int Kesta_Ffmpeg_Audio_ScaleFree(ST_KESTA_AV_SCALER *pstHandle);
/* ---- end decoders ---- */

/* ---- Media conversion: G.711, AAC (vo-aacenc), H.264 (x264), Motion JPEG to H.264 ---- */

/* G.711 in its common public reference form. Encoding takes the length of the 16-bit samples in BYTES and
 * writes and returns length / 2 code bytes; decoding writes count samples and returns count * 2 (bytes); the
 * A-law/mu-law conversions return count. */
KESTA_API int Kesta_G711_EncAlaw(const short *psPcm, unsigned int uiLen, char *pcOut);
KESTA_API int Kesta_G711_EncUlaw(const short *psPcm, unsigned int uiLen, char *pcOut);
KESTA_API int Kesta_G711_DecAlaw(const char *pcIn, unsigned int uiLen, short *psOut);
KESTA_API int Kesta_G711_DecUlaw(const char *pcIn, unsigned int uiLen, short *psOut);
KESTA_API int Kesta_G711_Alaw2Ulaw(const char *pcIn, unsigned int uiLen, char *pcOut);
KESTA_API int Kesta_G711_Ulaw2Alaw(const char *pcIn, unsigned int uiLen, char *pcOut);

typedef struct ST_KESTA_VOAAC ST_KESTA_VOAAC;
/* Most frame sizes one Kesta_Voaac_EncodeFrame call records; frames beyond are written and counted, not listed. */
#define KESTA_VOAAC_MAX_FRAMES 32
/* An AAC-LC encoder with ADTS headers, or NULL (bits other than 16 included). */
KESTA_API ST_KESTA_VOAAC *Kesta_Voaac_EncoderAlloc(unsigned int uiChannels, unsigned int uiSampleRate,
                                                   unsigned int uiBitsPerSample, unsigned int uiBitRate);
/* Encodes 16-bit PCM; the encoder keeps what does not fill a frame for the next call. Writes whole ADTS frames
 * one after another and returns their bytes; puiFrameSize (NULL, or KESTA_VOAAC_MAX_FRAMES entries, the first
 * set to 0 when nothing came out) gets each frame's size. -1 on an encoder error or a bad handle. */
KESTA_API int Kesta_Voaac_EncodeFrame(ST_KESTA_VOAAC *pstHandle, const unsigned char *pucPcm, unsigned int uiPcmLen,
                                      unsigned char *pucOut, unsigned int uiOutSize, unsigned int *puiFrameSize);
/* 0; -1 for a bad handle. */
KESTA_API int Kesta_Voaac_EncoderFree(ST_KESTA_VOAAC *pstHandle);

typedef struct ST_KESTA_G711_AAC ST_KESTA_G711_AAC;
/* Input type 1 16-bit PCM, 2 A-law, 4 mu-law; mono; 32000 bit/s AAC at the output rate, resampled when the rates
 * differ. NULL for another type, bits other than 16 or when the encoder can't be made. */
KESTA_API ST_KESTA_G711_AAC *Kesta_Format_G711ToAacAlloc(unsigned int uiInType, unsigned int uiInRate,
                                                         unsigned int uiOutRate, unsigned int uiChannels,
                                                         unsigned int uiBitsPerSample);
/* Converts up to 2048 input bytes. The output holds zero, one or more whole ADTS frames (the MP4 writer splits
 * them by the ADTS frame length); *piAacLen gets their bytes. 0 after a conversion; -1 for a bad handle or
 * argument, an input above 2048 bytes, or when the encoder fails (*piAacLen is then -1). */
KESTA_API int Kesta_Format_G711ToAac(ST_KESTA_G711_AAC *pstHandle, const unsigned char *pucIn, unsigned int uiInLen,
                                     unsigned char *pucOut, unsigned int uiOutSize, int *piAacLen);
/* 0, or -1 for a bad handle. */
KESTA_API int Kesta_Format_G711ToAacFree(ST_KESTA_G711_AAC *pstHandle);

typedef struct ST_KESTA_X264_ENCODER ST_KESTA_X264_ENCODER;
/* Most NAL units one picture gives. */
#define KESTA_X264_NAL_CAP 8
/* A baseline H.264 encoder (ultrafast, zero latency, intra refresh, 2 threads, average bit rate in bit/s). Input
 * pixel format codes of its own: 1 I420, 2 YV12, 3 NV12, 4 NV21 (one buffer, planes tightly packed). NULL for
 * another code or when x264 refuses; *piNalCap (may be NULL) gets KESTA_X264_NAL_CAP. */
KESTA_API ST_KESTA_X264_ENCODER *Kesta_X264EncoderAlloc(int iWidth, int iHeight, unsigned int uiInPixFmt,
                                                        int iFrameRate, int iBitRate, int iKeyFrameInterval,
                                                        int *piNalCap);
/* Encodes one picture; an IDR picture is requested when iForceKey is set and otherwise every key-frame interval
 * + 1 pictures. Hands out up to KESTA_X264_NAL_CAP NAL pointers (x264's memory, valid until the next call) and
 * sizes, their count and (piKeyFrame may be NULL) 1 when an IDR slice is among them. The total bytes (above 0);
 * 0 or below when nothing came out; -1 bad handle; -2 unsupported input format. */
KESTA_API int Kesta_X264EncodeFrame(ST_KESTA_X264_ENCODER *pstHandle, int iForceKey, const unsigned char *pucPicture,
                                    unsigned char *apucNal[KESTA_X264_NAL_CAP], int aiNalSize[KESTA_X264_NAL_CAP],
                                    int *piNalCount, int *piKeyFrame);
/* Queues a new bit rate and key-frame interval for the next picture: 1; 0 while an earlier change is pending;
 * -1 for a bad handle. */
KESTA_API int Kesta_X264EncoderReSet(ST_KESTA_X264_ENCODER *pstHandle, int iBitRate, int iKeyFrameInterval);
/* 1, or -1 for a bad handle. */
KESTA_API int Kesta_X264EncoderFree(ST_KESTA_X264_ENCODER *pstHandle);

typedef struct ST_KESTA_MP4_FORMAT ST_KESTA_MP4_FORMAT;
/* A transcoder to H.264 from input codec type 2 Motion JPEG, 3 H.264 or 4 H.265 (not the decoder's codes);
 * iUnused is not read. NULL for another type or when a part can't be made. */
KESTA_API ST_KESTA_MP4_FORMAT *Kesta_Mp4FormatInit(int iInType, int iUnused, int iWidth, int iHeight);
/* Transcodes one frame into *ppucOut (malloc'ed; grown with realloc-free-malloc to hold the result, a NULL
 * buffer counts as capacity 0; *puiOutCap follows it). The bytes of H.264 written, 0 when the frame gave no
 * picture, or the encoder's non-positive result; -1 for a bad handle or argument. */
KESTA_API int Kesta_Mp4MjpegToH264(ST_KESTA_MP4_FORMAT *pstHandle, const unsigned char *pucFrame, unsigned int uiLen,
                                   unsigned char **ppucOut, unsigned int *puiOutCap);
/* Frees the transcoder: 0 (-1 for a bad handle). */
KESTA_API int Kesta_Mp4FormatRelease(ST_KESTA_MP4_FORMAT *pstHandle);
/* Kept for callers of an older interface: MP4 files are written by the SDK's media engine. Init gives 1, the
 * others do nothing and give 0. */
KESTA_API int Kesta_Mp4MuxerInit(void);
KESTA_API int Kesta_Mp4MuxerDeInit(void);
KESTA_API int Kesta_Mp4FileOpen(const char *pcPath);
KESTA_API int Kesta_Mp4FileClose(void *pvFile);
KESTA_API int Kesta_Mp4SetAudioParm(void *pvFile, int iSampleRate, int iChannels, int iBits);
KESTA_API int Kesta_Mp4WriteAudio(void *pvFile, const unsigned char *pucData, unsigned int uiLen);
KESTA_API int Kesta_Mp4WriteVideo(void *pvFile, const unsigned char *pucData, unsigned int uiLen, int iKeyFrame);
/* ---- end conversion ---- */

/* ---- Parameter-set parsers (re-entrant; bytes past the end read as zero bits) ---- */

/* H.264 SPS NAL unit with its one-byte header (no start code): width, height and integer frame rate (all set to
 * 0 first; the rate stays 0 without timing information). 0 on success; 1 for a NULL argument, a zero length, a
 * NAL type other than 7 or a rejected field (more than 255 reference-frame offsets, an Exp-Golomb code of more
 * than 31 leading zeros). */
KESTA_API int h264_decode_sps(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight,
                              int *piFps);
/* H.265 SPS payload behind the two-byte NAL header: the coded luma width and height (conformance window not
 * applied). 0 when luma and chroma bit depths are equal; 1 otherwise or on a rejected field. Unlike the H.264
 * parser, success is 0 here and 1 in h265_decode_sps. */
KESTA_API int H265_Decode_sps_Ex(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight);
/* The same payload: 1 when the bit depths are equal; -1 otherwise, on a rejected field, or for fewer than 20
 * bytes (outputs then unset). */
KESTA_API int h265_decode_sps(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight);
/* ---- end parsers ---- */

#ifdef __cplusplus
}
#endif

#endif /* KESTA_H */
