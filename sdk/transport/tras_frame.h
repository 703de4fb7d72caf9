/*
 * "#$" frames: the 8-byte header, the body padding, the two body ciphers with their cipher record, and the placing of
 * frames into a chain of 4096-byte send chunks.
 *
 * Every JSON message to the platform, to peers and on the local network travels as header + body, the body padded to
 * a multiple of 16 bytes and enciphered as header byte 6 says. The ciphers are weak (two-round Blowfish in ECB,
 * AES-128-CBC with a fixed IV, no integrity) and are kept only because the other side speaks them: nothing new may
 * use them, and where this side chooses a cipher it chooses AES (0x31), never Blowfish (0x30).
 */
#ifndef TRAS_FRAME_H
#define TRAS_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "kesta.h"
#include "transport/tras_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TRAS_MSG_HEAD_LEN 8
#define TRAS_MSG_MAGIC0 0x23 /* '#' */
#define TRAS_MSG_MAGIC1 0x24 /* '$' */
/* The length field is 16 bits: the largest padded body a frame can carry. */
#define TRAS_MSG_BODY_MAX 0xFFF0u

/* Cipher types: EncType of a record, byte 6 of a header. */
#define TRAS_ENC_NONE 0
#define TRAS_ENC_BLOWFISH 48 /* "0"; only for peers that speak nothing else */
#define TRAS_ENC_AES 49      /* "1" */

/* Texts of a cipher record: 24 bytes in memory, at most 20 characters kept from a peer's or server's JSON. */
#define TRAS_ENC_TEXT_SIZE 24
#define TRAS_ENC_TEXT_MAX 20

/* Results of Tras_EncMsgBody and Tras_DecMsgBody. */
#define TRAS_ENC_OK 0
#define TRAS_ENC_PLAIN (-1)   /* nothing to cipher (type 0 or empty body): the body goes or is handed on as it is */
#define TRAS_ENC_REFUSED (-2) /* the cipher can't run: the frame must be dropped, never sent or read in the clear */

/* Frame header as it is on the wire. */
typedef struct stru_TRAS_MSG_HEAD {
    uint8_t ucMagic0;  /* '#' */
    uint8_t ucMagic1;  /* '$' */
    uint8_t ucClass;   /* message class */
    uint8_t ucCmd;     /* command; answers are the request's command plus one */
    uint8_t aucLen[2]; /* padded body length, big-endian; 0 without body */
    uint8_t ucEncType; /* cipher of the body: 0, 0x30 or 0x31 */
    uint8_t ucRes;     /* 0 */
} stru_TRAS_MSG_HEAD;

/* Cipher values of a link, slot or media connection. The Blowfish context is made from EncKey on first use, in
 * either direction, and deleted whenever the values change, so change them only through Tras_EncInfoSet and
 * Tras_EncInfoClear. The owner serialises changes against use; first use itself may race (the context is published
 * once). */
typedef struct stru_TRAS_ENC_INFO {
    int32_t EncType;                  /* TRAS_ENC_NONE, TRAS_ENC_BLOWFISH or TRAS_ENC_AES */
    char EncKey[TRAS_ENC_TEXT_SIZE];  /* key text: AES takes its first 16 bytes, Blowfish all up to the NUL */
    char EncLoad[TRAS_ENC_TEXT_SIZE]; /* AES IV text (first 16 bytes); unused by Blowfish */
    ST_KESTA_CRYPTO *pstruBfCtx;      /* Blowfish context, NULL until first use */
} stru_TRAS_ENC_INFO;

/* Padded body length P = (L + 16) & ~15 for L > 0 (1 to 16 bytes added), 0 for L = 0. */
uint32_t Tras_MsgPadLen(uint32_t uiBodyLen);
/* Whole frame size 8 + P for a body of uiBodyLen bytes; -1 when P would not fit the 16-bit length field. */
int Tras_MsgFrameLen(uint32_t uiBodyLen);

/* Fills an 8-byte header ("#$", class, command, big-endian length, cipher byte 0, 0). No result. */
void Tras_MsgHeadInit(stru_TRAS_MSG_HEAD *pstruHead, uint8_t ucClass, uint8_t ucCmd, uint16_t usLen);
/* The header's body length field. 0 for NULL. */
uint16_t Tras_MsgHeadGetLen(const stru_TRAS_MSG_HEAD *pstruHead);
/* Reads a header at the start of uiLen bytes: 8 + body length when the whole frame is present, -1 when more bytes
 * are needed (also for NULL), -2 when the bytes do not start with "#$". The header is copied into *pstruHead when it
 * is not NULL and 8 bytes are present. */
int Tras_MsgHeadParse(const uint8_t *pucBuf, size_t uiLen, stru_TRAS_MSG_HEAD *pstruHead);

/* Replaces a record's values (texts cut to 20 characters; NULL as ""); the Blowfish context is deleted when any of
 * the three values changes. No result; NULL record is ignored. */
void Tras_EncInfoSet(stru_TRAS_ENC_INFO *pstruEnc, int32_t iEncType, const char *pcKey, const char *pcLoad);
/* Deletes the Blowfish context and zeroes the record (no cipher). NULL is ignored. */
void Tras_EncInfoClear(stru_TRAS_ENC_INFO *pstruEnc);

/* Enciphers a padded body in place with the record and writes its type into header byte 6.
 * TRAS_ENC_OK: enciphered. TRAS_ENC_PLAIN: EncType 0 or an empty body; header and body unchanged (the frame goes out
 * plain). TRAS_ENC_REFUSED: the cipher can't run (an unknown type, an empty key, a length that is not a multiple of
 * 16, a Blowfish context that can't be made, NULL arguments); header byte 6 stays 0 and the caller must drop the
 * frame. */
int Tras_EncMsgBody(stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen, stru_TRAS_ENC_INFO *pstruEnc);
/* Deciphers a received body in place as header byte ucEncType says, with the record's key and IV; the padding stays.
 * TRAS_ENC_OK: deciphered. TRAS_ENC_PLAIN: type 0 or an empty body, handed on as it is. TRAS_ENC_REFUSED: it can't
 * be deciphered (an unknown type, an empty key, a length that is not a multiple of 16, no context, NULL arguments);
 * the caller drops the frame. */
int Tras_DecMsgBody(uint8_t ucEncType, uint8_t *pucBody, uint32_t uiLen, stru_TRAS_ENC_INFO *pstruEnc);

/* Writes one whole frame (header, body, padding, enciphered with the record; NULL record = plain) to pucOut, which
 * holds uiCap bytes; pvBody may lie anywhere, even inside pucOut. Returns the frame size 8 + P; -1 when it does not
 * fit uiCap or the 16-bit length, for NULL arguments, or when the record's cipher can't run (then nothing counts as
 * written). */
int Tras_MsgBuildFrame(uint8_t *pucOut, size_t uiCap, uint8_t ucClass, uint8_t ucCmd, const void *pvBody,
                       uint32_t uiBodyLen, stru_TRAS_ENC_INFO *pstruEnc);

/* Places one frame (built as Tras_MsgBuildFrame does) behind the data of the last chunk of a send chain; the caller
 * holds the chain owner's send mutex (the chunk pool's mutex is taken inside, as the lock order wants). A frame that
 * fits the free space of the last chunk is written in place. A larger one is built in a heap buffer and copied
 * across the free space and as many new chunks from the pool as it needs, when iMaySpan is 1; with iMaySpan 0 it is
 * refused. Returns the frame size 8 + P when queued; 0 when it does not fit and iMaySpan is 0 (nothing queued); -1
 * for NULL arguments, a body whose padded length exceeds 65535, a cipher that can't run, or no memory or chunks
 * (nothing queued in every case). */
int Tras_MsgPutToChain(stru_TRAS_SOCK_BUF *pstruChain, uint8_t ucClass, uint8_t ucCmd, const void *pvBody,
                       uint32_t uiBodyLen, stru_TRAS_ENC_INFO *pstruEnc, int iMaySpan);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_FRAME_H */
