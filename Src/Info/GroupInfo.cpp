/*
 * Registers the group record by name, for queued connections to look up.
 */
#include "Info/GroupInfo.h"

void GroupInfo::registerMetaType() { qRegisterMetaType<GroupInfo>("GroupInfo"); }
