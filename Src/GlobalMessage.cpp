/*
 * Creates the shared signal hub on first use and returns it afterwards.
 */
#include "GlobalMessage.h"

GlobalMessage *GlobalMessage::instance() {
    static GlobalMessage *hub = new GlobalMessage;
    return hub;
}
