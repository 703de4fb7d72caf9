// The SDK records that liborvel's public records hold or point at.
#ifndef WSDKRECORDS_H
#define WSDKRECORDS_H

#include <nimbal.h>
#include <quil.h>

// Records reached only through pointers: a declaration is enough.
struct stru_NQ_AiFaceLabel_Node;
struct stru_NQ_MEDIA_SLICE_NODE;
struct stru_NQ_IOT_STATUS_NODE;

// Two records are held by value (the Wi-Fi list and the network answer); nimbal.h completes them.

#endif
