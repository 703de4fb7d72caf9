/*
 * Ends an object's registrations on request and when it is destroyed.
 */
#include "WCallbackObject.h"

#include "WCallbackCenter.h"

WCallbackObject::~WCallbackObject() { WCallbackCenter::instance()->removeOwner(this); }

void WCallbackObject::removeCallback() { WCallbackCenter::instance()->removeOwner(this); }
