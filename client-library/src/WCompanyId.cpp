/*
 * Hands out the company id fixed at build time.
 */
#include "WDevicePrivate.h"

#ifndef ORVEL_COMPANY_ID
#error "ORVEL_COMPANY_ID (the application key of the build) is not set"
#endif

const char *orvel::appCompanyId() { return ORVEL_COMPANY_ID; }
