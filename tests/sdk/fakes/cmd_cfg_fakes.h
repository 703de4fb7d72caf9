// Recording fakes of the commands the configuration store sends after a sync (the command client's slots).
#ifndef CMD_CFG_FAKES_H
#define CMD_CFG_FAKES_H

namespace nqfake {

// Fills the command seam's store slots with recorders; each call is added to Calls() as
// "Cmd_SetPeerInIotProp(did,type,id,channel,prop)", "Cmd_SetPeerZoneAndTime(did,time,zone,sync,dst,area,mode)" or
// "setIPCAlarmPolicy(did,type,id,policy)" or "Cmd_GetAllSubDevInfo(did)". RemoveCmdCfgSlots empties them again.
void InstallCmdCfgSlots();
void RemoveCmdCfgSlots();

}  // namespace nqfake

#endif  // CMD_CFG_FAKES_H
