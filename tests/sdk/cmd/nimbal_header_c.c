/* The public header is a C interface: this file only has to compile. The sizes need the records complete in C. */
#include "nimbal.h"

int nimbal_header_c_sizes(void) {
    return (int)(sizeof(stru_NQ_WIFI_INFO[NQ_WIFI_LIST_MAX]) + sizeof(stru_NQ_NETWORK_INFO));
}
