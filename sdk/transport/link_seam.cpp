// Server link seam: forwards to the link module's slots, or takes the failure path until the module is present.
#include "transport/link_seam.h"

#include "transport/seam_util.h"

namespace {
// Routes calls about the server link through one table of function pointers that Link_FillSlots
// sets or empties. Calls with a result return a fallback while their slot is empty; void calls
// then do nothing, and the caller isn't told.
stru_LINK_SLOTS g_struLinkSlots;
}

void Link_FillSlots(const stru_LINK_SLOTS *pstruSlots) { SEAM_FILL(g_struLinkSlots, pstruSlots); }

int TrasLink_SendMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    SEAM_FORWARD(g_struLinkSlots.pfunSendMsg, -1, ucClass, ucCmd, pcBody, uiLen);
}

int TrasLink_SendUnAuthMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    SEAM_FORWARD(g_struLinkSlots.pfunSendUnAuthMsg, -1, ucClass, ucCmd, pcBody, uiLen);
}

// -1 lies outside the defined states, so a missing link can't be read as 0, no address.
int TrasLink_GetStatus(void) { SEAM_FORWARD(g_struLinkSlots.pfunGetStatus, -1); }

// The fallback is 0 because a caller testing for non-zero would take -1 as authorised.
int TrasLink_IsAuthorised(void) { SEAM_FORWARD(g_struLinkSlots.pfunIsAuthorised, 0); }

void TrasLink_SetResetRequest(void) { SEAM_RUN(g_struLinkSlots.pfunSetResetRequest); }

void TrasLink_Reconnect(uint8_t ucNow) { SEAM_RUN(g_struLinkSlots.pfunReconnect, ucNow); }

void TrasLink_ClearHeartbeatCount(void) { SEAM_RUN(g_struLinkSlots.pfunClearHeartbeatCount); }

void TrasLink_ClearUserToken(void) { SEAM_RUN(g_struLinkSlots.pfunClearUserToken); }

void TrasLink_SetSuspendFlag(uint8_t ucFlag) { SEAM_RUN(g_struLinkSlots.pfunSetSuspendFlag, ucFlag); }

void TrasLink_CancelLookup(void) { SEAM_RUN(g_struLinkSlots.pfunCancelLookup); }
