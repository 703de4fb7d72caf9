// The deploy request lists only the face pictures the device's AI configuration does not hold yet (a label with the
// picture's label id that has its disposition id); with every picture held it sends an empty list. Runs the real
// configuration store, so it keeps away from the account header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../transport/sdk_test_util.h"
#include "cfg/cfg_store.h"
#include "seam_fakes.h"
#include "transport/tras_rsp.h"

extern "C" void NQ_AIReqPoolDestroy(void);  // the AI pool (declared in the account header)

namespace {

void Link(stru_QUIL_LIST *l, stru_NQ_AiFaceInfo_Node *f, const char *pic, const char *label) {
    memset(f, 0, sizeof(*f));
    snprintf(f->acDispositionID, sizeof(f->acDispositionID), "%s", pic);
    snprintf(f->acAILabelID, sizeof(f->acAILabelID), "%s", label);
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&f->struNode), f);
    Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&f->struNode));
}

std::string Jq(const std::string &dir, const std::string &text, const std::string &filter) {
    std::string path = dir + "/body.json";
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    std::string out;
    FILE *p = popen(("jq -c '" + filter + "' '" + path + "'").c_str(), "r");
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) {
        out += buf;
    }
    if (p != nullptr) {
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(Deploy, PicturesTheDeviceHoldsAreLeftOut) {
    sdktest::ScratchDir dir;
    ASSERT_EQ(0, Quil_SysInit(dir.Path().c_str()));
    nqfake::InstallSeams();
    nqfake::GetState().bLinkAuthorised = true;
    ASSERT_EQ(0, Tras_RspInit());
    ASSERT_EQ(0, CfgStore_Init(dir.Path().c_str()));
    stru_CFG_PEERDEV_NODE *pstruDev = Cfg_FindAndCreatPeerDevNode("G1", "D1");
    ASSERT_NE(nullptr, pstruDev);
    stru_CFG_AI_LABLE_NODE *pstruLabel = Cfg_AiFindAndCreatLableNode(&pstruDev->struAi, "L1");
    ASSERT_NE(nullptr, pstruLabel);
    ASSERT_NE(nullptr, Cfg_AiFindOrCreatePicNode(pstruLabel, "P1"));
    stru_QUIL_LIST list = {};
    stru_NQ_AiFaceInfo_Node faces[3];
    Link(&list, &faces[0], "P1", "L1");  // held
    Link(&list, &faces[1], "P2", "L1");  // label held, picture not
    Link(&list, &faces[2], "P1", "L9");  // picture id under another label
    ASSERT_EQ(0, NQ_StartDeployAlarmFile(5, "D1", &list));
    EXPECT_EQ(R"([{"DispositionID":"P2","AILabelID":"L1"},{"DispositionID":"P1","AILabelID":"L9"}])",
              Jq(dir.Path(), nqfake::GetState().linkBodies.back(), ".BODY.Pictures"));
    stru_QUIL_LIST held = {};
    stru_NQ_AiFaceInfo_Node one;
    Link(&held, &one, "P1", "L1");
    ASSERT_EQ(0, NQ_StartDeployAlarmFile(6, "D1", &held));
    EXPECT_EQ("[]", Jq(dir.Path(), nqfake::GetState().linkBodies.back(), ".BODY.Pictures"));
    NQ_AIReqPoolDestroy();
    CfgStore_Destroy();
    Tras_RspDestroy();
    nqfake::RemoveSeams();
    Quil_SysDestroy();
}

}  // namespace
