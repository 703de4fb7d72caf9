// The SDK's media exports as the media classes call them: those nimbal.h does not declare yet are weak references
// (orvel_sdk_calls.h), so liborvel.so loads against an SDK without them and orvel::sdkHas() tells the call site,
// which treats a missing one as a refusal.
#ifndef WMEDIASDK_H
#define WMEDIASDK_H

#include "WMediaTypes.h"
#include "orvel_sdk_calls.h"

#endif
