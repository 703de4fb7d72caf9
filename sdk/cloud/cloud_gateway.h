/*
 * The console-gateway queries' pieces that tests and the fuzz target reach.
 */
#ifndef CLOUD_GATEWAY_H
#define CLOUD_GATEWAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Splits the ability-platform host "h" or "h:port" into the host and the port (443 without ':', 0 when nothing
 * or no number follows it); 0, or -1 for an empty host or one that does not fit. */
int Gateway_SplitHost(const char *pcAddr, char *pcHost, uint32_t uiHostSize, uint16_t *pusPort);
/* Reads a gateway answer of uiLen bytes: *piCode its "CODE" (-1 when missing or not JSON), *piValue the BODY's
 * member pcValueKey when the code is 0, else 0. */
void Gateway_ReadAnswer(const char *pcText, uint32_t uiLen, const char *pcValueKey, int *piValue, int *piCode);

#ifdef __cplusplus
}
#endif

#endif /* CLOUD_GATEWAY_H */
