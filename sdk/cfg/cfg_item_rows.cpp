// Wires the item families into the store: their readers and writers into the item table's rows, the store updates
// into the command client's slots, the charge-list check into the peer module's slot; and keeps the entries a
// reader unlinks (never freed while the application may still walk them) until the store's teardown.
#include <mutex>
#include <vector>

#include "cfg/cfg_item.h"
#include "cfg/devcfg_seam.h"

// These two are defined in cfg_item_updates.cpp and declared here by hand, so a changed parameter
// list there has to be repeated here or the program no longer links.
void CfgItemSlots_Fill(bool bFill);
int CfgItemSlots_HasChargeInUse(const char *pcDid);

namespace {

// Guards g_retired, since entries can be retired on one thread while another adds its own or tears
// the store down.
std::mutex g_retireMutex;
// The list owns these blocks. They are released with free, so they must come from the malloc
// family, and nodes with destructors would not have them run.
std::vector<void *> g_retired;

// Gives the address of one item's sign in the node, so that a reader can store the sign it finds.
// The index passed must be the one the matching writer uses, or the item is written with another
// item's sign.
#define ROW_SIGN(n, idx) (&(n)->auiSign[idx])

// This adapter and those that follow give the item families one common signature for the row
// table. A reader passes the record and its sign slot, a writer the record and the sign's value.
// They take no lock themselves.
int ReadInIot(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseInIotJsonObject(n, ROW_SIGN(n, CFG_SIGN_INAIIOT), j);
}
char *WriteInIot(const stru_CFG_PEERDEV_NODE *n) { return Cfg_BuildInIotJson(&n->struInIot, n->auiSign[CFG_SIGN_INAIIOT]); }
int ReadHub(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseIotHubJsonObject(n, ROW_SIGN(n, CFG_SIGN_AIIOTHUB), j);
}
char *WriteHub(const stru_CFG_PEERDEV_NODE *n) { return Cfg_BuildIotHubJson(&n->struIotHub, n->auiSign[CFG_SIGN_AIIOTHUB]); }
int ReadTimePolicy(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseTimePolicyJsonObject(&n->struTimePolicyList, ROW_SIGN(n, CFG_SIGN_TIMEPOLICY), j);
}
char *WriteTimePolicy(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildTimePolicyJson(&n->struTimePolicyList, n->auiSign[CFG_SIGN_TIMEPOLICY]);
}
int ReadIotPolicy(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseIotPolicyJsonObject(&n->struAlarmPolicyList, ROW_SIGN(n, CFG_SIGN_IOTPOLICY), j);
}
char *WriteIotPolicy(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildIotPolicyJson(&n->struAlarmPolicyList, n->auiSign[CFG_SIGN_IOTPOLICY]);
}
int ReadScenePolicy(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseScenePolicyJsonObject(&n->struScenePolicyList, ROW_SIGN(n, CFG_SIGN_SCENEPOLICY), j);
}
char *WriteScenePolicy(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildScenePolicyJson(&n->struScenePolicyList, n->auiSign[CFG_SIGN_SCENEPOLICY]);
}
int ReadSceneMode(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseSceneModeJsonObject(&n->struSceneMode, ROW_SIGN(n, CFG_SIGN_SCENEMODE), j);
}
char *WriteSceneMode(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildSceneModeJson(&n->struSceneMode, n->auiSign[CFG_SIGN_SCENEMODE]);
}
// The preset reader gets the whole node because it may also change a camera, whereas the writer
// needs the preset record alone.
int ReadPreset(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParsePresetJsonObject(n, ROW_SIGN(n, CFG_SIGN_PRESET), j);
}
char *WritePreset(const stru_CFG_PEERDEV_NODE *n) { return Cfg_BuildPresetJson(&n->struPtz, n->auiSign[CFG_SIGN_PRESET]); }
int ReadServerSet(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseServerSetJsonObject(&n->struServerSet, ROW_SIGN(n, CFG_SIGN_SERVERSET), j);
}
char *WriteServerSet(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildServerSetJson(&n->struServerSet, n->auiSign[CFG_SIGN_SERVERSET]);
}
// The AI reader gets no sign slot but the node itself, while the writer still takes the sign from
// the node as the others do.
int ReadAi(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) { return Cfg_ParseAIJsonObject(&n->struAi, n, j); }
char *WriteAi(const stru_CFG_PEERDEV_NODE *n) { return Cfg_BuildAIJson(&n->struAi, n->auiSign[CFG_SIGN_AI]); }
// The loader calls the label row's reader without JSON once "aicfg.db" was read: it reads "ailable.db".
int ReadAiLabels(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *) {
    // The device id and the AI record are enough here, and the JSON argument stays unused. The
    // load's result is not passed on: the row reports 0 either way.
    Cfg_LoadAiLableFile(n->struDevInfo.DID, &n->struAi);
    return 0;
}
int ReadEnergy(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseEnergyModeJsonObject(&n->struEnergy, ROW_SIGN(n, CFG_SIGN_ENERGYMODE), j);
}
char *WriteEnergy(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildEnergyModeJson(&n->struEnergy, n->auiSign[CFG_SIGN_ENERGYMODE]);
}
int ReadFence(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseFenceJsonObject(&n->struFence, ROW_SIGN(n, CFG_SIGN_FENCE), j);
}
char *WriteFence(const stru_CFG_PEERDEV_NODE *n) { return Cfg_BuildFenceJson(&n->struFence, n->auiSign[CFG_SIGN_FENCE]); }
int ReadGb(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseGBInfoJsonObject(&n->struGb, ROW_SIGN(n, CFG_SIGN_GBINFO), j);
}
char *WriteGb(const stru_CFG_PEERDEV_NODE *n) {
    // This row uses the file form of the builder, whose name differs from the pattern of the other
    // writers.
    return CfgItems_BuildGBInfoFileJson(&n->struGb, n->auiSign[CFG_SIGN_GBINFO]);
}
int ReadAlgorithm(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseAlgorithmJsonObject(&n->struAlgorithm, ROW_SIGN(n, CFG_SIGN_ALGORITHM), j);
}
char *WriteAlgorithm(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildAlgorithmJson(&n->struAlgorithm, n->auiSign[CFG_SIGN_ALGORITHM]);
}
int ReadAppSetting(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseAppSettingJsonObject(&n->struAppSetting, ROW_SIGN(n, CFG_SIGN_APPSETTING), j);
}
char *WriteAppSetting(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildAppSettingJson(&n->struAppSetting, n->auiSign[CFG_SIGN_APPSETTING]);
}
int ReadCharge(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseChargeListJsonObject(&n->struCharge, ROW_SIGN(n, CFG_SIGN_CHARGELIST), j);
}
char *WriteCharge(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildChargeListJson(&n->struCharge, n->auiSign[CFG_SIGN_CHARGELIST]);
}
int ReadChannel(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseChannelJsonObject(&n->struChannel, ROW_SIGN(n, CFG_SIGN_CHANNEL), j);
}
char *WriteChannel(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildChannelJson(&n->struChannel, n->auiSign[CFG_SIGN_CHANNEL]);
}

// One line of the table: the dirty index names the row, and the two functions are what
// CfgItems_SetRow installs there. The index and the function pair must belong to the same item.
struct RowFill {
    int iDirty;
    PFUN_CFG_ITEM_READ pfunRead;
    PFUN_CFG_ITEM_WRITE pfunWrite;
};
// The label file has no text writer: the file writer saves it with Cfg_SaveAiLableFile.
const RowFill kRows[] = {
    {CFG_DIRTY_INAIIOT, ReadInIot, WriteInIot},
    {CFG_DIRTY_AIIOTHUB, ReadHub, WriteHub},
    {CFG_DIRTY_TIMEPOLICY, ReadTimePolicy, WriteTimePolicy},
    {CFG_DIRTY_SCENEPOLICY, ReadScenePolicy, WriteScenePolicy},
    {CFG_DIRTY_IOTPOLICY, ReadIotPolicy, WriteIotPolicy},
    {CFG_DIRTY_PRESET, ReadPreset, WritePreset},
    {CFG_DIRTY_SERVERSET, ReadServerSet, WriteServerSet},
    {CFG_DIRTY_SCENEMODE, ReadSceneMode, WriteSceneMode},
    {CFG_DIRTY_AI, ReadAi, WriteAi},
    {CFG_DIRTY_AI_LABELS, ReadAiLabels, nullptr},
    {CFG_DIRTY_ENERGYMODE, ReadEnergy, WriteEnergy},
    {CFG_DIRTY_FENCE, ReadFence, WriteFence},
    {CFG_DIRTY_GBINFO, ReadGb, WriteGb},
    {CFG_DIRTY_ALGORITHM, ReadAlgorithm, WriteAlgorithm},
    {CFG_DIRTY_APPSETTING, ReadAppSetting, WriteAppSetting},
    {CFG_DIRTY_CHARGELIST, ReadCharge, WriteCharge},
    {CFG_DIRTY_CHANNEL, ReadChannel, WriteChannel},
};

}  // namespace

// Takes ownership of an entry that a reader has unlinked. Memory given here is held until
// CfgItemFamilies_Destroy, so nobody else may free it, and handing in the same pointer twice would
// free it twice. Null is ignored.
void CfgItem_Retire(void *pv) {
    if (pv == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_retireMutex);
    g_retired.push_back(pv);
}

// Installs the rows and then both sets of slots. Until this has run, the item table has none of
// these readers and writers.
void CfgItemFamilies_Init(void) {
    for (const RowFill &r : kRows) {
        CfgItems_SetRow(r.iDirty, r.pfunRead, r.pfunWrite);
    }
    CfgItemSlots_Fill(true);
    // Static, so that the address passed on stays valid after this function returns.
    static const stru_DEVCFG_PEER_SLOTS kPeerSlots = {Cfg_SetPeerDevCanUseStatus, CfgItemSlots_HasChargeInUse};
    DevCfg_FillPeerSlots(&kPeerSlots);
}

void CfgItemFamilies_Destroy(void) {
    // The command client's slots are emptied first, so that updates stop arriving through them
    // before the retired entries are freed. The application must have stopped walking the lists by
    // now, because retired nodes are gone after this.
    CfgItemSlots_Fill(false);
    std::lock_guard<std::mutex> lock(g_retireMutex);
    for (void *pv : g_retired) {
        free(pv);
    }
    // Emptying the list makes a second call harmless, since no pointer is left to free again.
    // Shrinking then asks the vector to give its storage back as well.
    g_retired.clear();
    g_retired.shrink_to_fit();
}
