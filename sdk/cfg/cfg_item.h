/*
 * The configuration items beyond Device, Camera and System: their readers and writers, the entry operations they
 * add, the store updates the command client makes after a confirmed setting, and the wiring of all of them into
 * the item table and the command client's slots (CfgItemFamilies_Init / _Destroy, run by the store's own steps).
 *
 * Readers take (record, [device id or node,] Sign pointer, JSON object) and apply the object to the record; a NULL
 * object changes nothing. Writers take (record, Sign) and give a new compact text (free with Kesta_Json_DePrint),
 * NULL without memory. Readers, writers and updates run under the device node's mutex (the updates take it).
 */
#ifndef CFG_ITEM_H
#define CFG_ITEM_H

#include "cfg/cfg_store.h"

/* ---- IoT ---- */
int Cfg_ParseInIotJsonObject(stru_CFG_PEERDEV_NODE *pstruNode, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildInIotJson(const stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiSign);
int Cfg_ParseIotHubJsonObject(stru_CFG_PEERDEV_NODE *pstruNode, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildIotHubJson(const stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiSign);

/* ---- policies ---- */
int Cfg_ParseTimePolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildTimePolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign);
int Cfg_ParseIotPolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildIotPolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign);
int Cfg_ParseScenePolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildScenePolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign);
int Cfg_ParseSceneModeJsonObject(stru_CFG_SCENEMODE_INFO *pstruMode, uint32_t *puiSign,
                                 const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildSceneModeJson(const stru_CFG_SCENEMODE_INFO *pstruMode, uint32_t uiSign);
/* Frees an alarm policy with its events and every entry of their sub-lists (state 0). */
void Cfg_FreeAlarmPolicyEntries(stru_NQ_AlarmPolicy_Node *pstruPolicy);

/* ---- PTZ and server set ---- */
int Cfg_ParsePresetJsonObject(stru_CFG_PEERDEV_NODE *pstruNode, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildPresetJson(const stru_NQ_PTZ_PRESET_INFO *pstruPtz, uint32_t uiSign);
int Cfg_ParseServerSetJsonObject(stru_CFG_SERVERSET_INFO *pstruSet, uint32_t *puiSign,
                                 const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildServerSetJson(const stru_CFG_SERVERSET_INFO *pstruSet, uint32_t uiSign);

/* ---- AI ---- */
/* Sets the item's Sign and, when "Labels" is present, the three AI dirty flags of the node. */
int Cfg_ParseAIJsonObject(stru_NQ_AI_INFO *pstruAi, stru_CFG_PEERDEV_NODE *pstruNode, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildAIJson(const stru_NQ_AI_INFO *pstruAi, uint32_t uiSign);
/* "ailable.db" in the device's folder: 0, or -1 when it can't be opened (or the DID names no folder). */
int Cfg_SaveAiLableFile(const char *pcDid, const stru_NQ_AI_INFO *pstruAi);
int Cfg_LoadAiLableFile(const char *pcDid, stru_NQ_AI_INFO *pstruAi);
#define CFG_AI_LABEL_RECORD 520

/* ---- energy modes and fences ---- */
int Cfg_ParseEnergyModeJsonObject(str_NQ_ENERGYMODEL_INFO *pstruEnergy, uint32_t *puiSign,
                                  const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildEnergyModeJson(const str_NQ_ENERGYMODEL_INFO *pstruEnergy, uint32_t uiSign);
stru_CFG_ENERGY_MODE_NODE *Cfg_FindOrCreatEnergyModeNode(stru_QUIL_LIST *pstruModes, uint32_t uiModeId);
stru_CFG_ACTION_NODE *Cfg_FindOrCreatEnergyActionNode(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId);
/* Under the store mutex (the energy outputs are also printed by the file writer). */
int Cfg_SetEnergyActionOutput(stru_CFG_ACTION_NODE *pstruAction, const char *pcText);
int Cfg_ParseFenceJsonObject(stru_CFG_FENCE_INFO *pstruFence, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildFenceJson(const stru_CFG_FENCE_INFO *pstruFence, uint32_t uiSign);
stru_CFG_FENCE_REGION_NODE *Cfg_AddFenceRegionNode(stru_QUIL_LIST *pstruRegions, uint32_t uiRegionId);
int Cfg_AddFenceRegionPoint(stru_CFG_FENCE_REGION_NODE *pstruRegion, double dX, double dY);

/* ---- GB/T 28181 ---- */
int Cfg_ParseGBInfoJsonObject(stru_ST_NQ_GB_CONFIG *pstruGb, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
/* The item as the device and the platform speak it ("RemotePswd" in clear: never store or log this text). */
char *Cfg_BuildGBInfoJson(const stru_ST_NQ_GB_CONFIG *pstruGb, uint32_t uiSign);
/* The item for "gb.db": "RemotePswd" protected; NULL when it can't be protected. */
char *CfgItems_BuildGBInfoFileJson(const stru_ST_NQ_GB_CONFIG *pstruGb, uint32_t uiSign);

/* ---- algorithms ---- */
int Cfg_ParseAlgorithmJsonObject(stru_NQ_ALGORITHM_INFO *pstruAlg, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildAlgorithmJson(const stru_NQ_ALGORITHM_INFO *pstruAlg, uint32_t uiSign);
stru_CFG_ALG_EVENT_NODE *Cfg_FindOrCreatAlgEventNode(stru_NQ_ALGORITHM_INFO *pstruAlg, uint32_t uiType,
                                                     uint32_t uiEventId);
int Cfg_AddDefaultAlgEvents(stru_NQ_ALGORITHM_INFO *pstruAlg, uint32_t uiSensorType);
int Cfg_Clear433Algorithms(stru_NQ_ALGORITHM_INFO *pstruAlg);

/* ---- channels, app setting, charge list ---- */
int Cfg_ParseChannelJsonObject(stru_CFG_CHANNEL_INFO *pstruChan, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
int parseChannel(stru_CFG_CHANNEL_INFO *pstruChan, const ST_KESTA_JSON *pstruElem);
char *Cfg_BuildChannelJson(const stru_CFG_CHANNEL_INFO *pstruChan, uint32_t uiSign);
/* The channel entry with that number whatever its state, NULL without node or entry. */
stru_CFG_CHANNEL_NODE *Cfg_FindPeerChannelNode(const char *pcDid, int32_t iChanId);
int Cfg_ParseAppSettingJsonObject(stru_NQ_APP_SETTING *pstruApp, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildAppSettingJson(const stru_NQ_APP_SETTING *pstruApp, uint32_t uiSign);
int Cfg_ParseChargeListJsonObject(stru_CFG_CHARGE_INFO *pstruCharge, uint32_t *puiSign,
                                  const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildChargeListJson(const stru_CFG_CHARGE_INFO *pstruCharge, uint32_t uiSign);

/* ---- store updates after a confirmed command (each takes the node mutex; 0, or -1 where stated) ---- */
int Cfg_SetIotHubName(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcName);
int Cfg_SetInIotProp(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcText);
int Cfg_SetInIotOpenFlag(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiFlag);
int Cfg_SetInIotBuss(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcText);
/* The merge of a type-1093 business text into the stored one (node mutex held). */
int Cfg_SetDStatusDetectBuss(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId,
                             const char *pcStored, const char *pcNew);
int Cfg_SetCamIotBuss(const char *pcDid, const char *pcText);
int Cfg_SetDevName(const char *pcDid, const char *pcName);
int Cfg_SetMicStatus(const char *pcDid, int iCamId, uint32_t uiValue);
int Cfg_SetCamStatus(const char *pcDid, int iCamId, uint32_t uiValue);
int Cfg_SetIrMode(const char *pcDid, int iCamId, uint32_t uiValue);
int Cfg_SetInversionType(const char *pcDid, int iCamId, uint32_t uiValue);
int Cfg_SetCamerMirrorType(const char *pcDid, int iCamId, uint32_t uiValue);
/* -1 when the device has no alarm-policy list. The given entry's event ids are rewritten by the offset rule. */
int Cfg_StoreAlarmPolicy(const char *pcDid, stru_NQ_AlarmPolicy_Node *pstruGiven);
/* -1 when the device has no alarm-policy list; 0 also when the policy is not stored. */
int Cfg_DeleteAlarmPolicy(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiPolicyId);

/* ---- wiring (called by the store's init and destroy) ---- */
void CfgItemFamilies_Init(void);
void CfgItemFamilies_Destroy(void);
/* Keeps an entry a reader unlinked (the application may still be walking it) until CfgItemFamilies_Destroy. */
void CfgItem_Retire(void *pv);

#endif /* CFG_ITEM_H */
