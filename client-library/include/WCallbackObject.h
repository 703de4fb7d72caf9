// The base class of every object that receives asynchronous results.
#ifndef WCALLBACKOBJECT_H
#define WCALLBACKOBJECT_H

#include "WExport.h"

// An object passes `this` as the owner of its requests (WCallbackInterface::owner). Destroying it, or calling
// removeCallback(), drops every request and monitor bound to it without delivering anything.
//
// The destructor is not virtual and runs after the derived part is gone, while a result function of this owner may
// still be running on an SDK or timer thread. A class whose result functions touch its own members calls
// removeCallback() first thing in its own destructor: that takes each callback map's lock in turn, so it waits for a
// delivery that is running on another thread and no later one reaches the object.
//
// Neither call may be made from inside a result function of another map than the one delivering (see WCallbackMap.h
// for the lock order); hand such work to another thread.
class WIN_EXPORT WCallbackObject {
public:
    WCallbackObject() = default;
    // Copying an owner copies none of its registrations.
    WCallbackObject(const WCallbackObject &) {}
    WCallbackObject &operator=(const WCallbackObject &) { return *this; }
    ~WCallbackObject();

    // Drops this owner's registrations now; requests registered afterwards bind to it again.
    void removeCallback();
};

#endif
