/* The public header is a C interface: this file only has to compile. */
#include "nimbal.h"

static stru_NQ_WIFI_INFO g_astruWifi[NQ_WIFI_LIST_MAX];
static stru_NQ_NETWORK_INFO g_struNet;

int nimbal_header_c_sizes(void) { return (int)(sizeof(g_astruWifi) + sizeof(g_struNet)); }
