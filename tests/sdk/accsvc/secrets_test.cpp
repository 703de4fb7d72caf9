// No secret in clear: canary passwords, tokens, bind codes and tickets go into requests and come back in answers;
// neither the log nor any file under the work and cache folders holds one (grep -rF finds nothing), while the link
// was given them.
#include <string>
#include <vector>

#include "accsvc_fixture.h"

namespace {

using svctest::Answer;
using svctest::Shell;
using svctest::SvcTest;

TEST_F(SvcTest, NoSecretReachesTheLogOrTheFiles) {
    nqfake::LogCapture log;
    Cfg_SetOwnerTokenInf("U9", "USERTOKENcanary");
    const std::vector<std::string> canaries = {"OLDPWcanary",   "NEWPWcanary", "WOPWcanary",  "USERTOKENcanary",
                                               "BINDcanary",    "TICKETcanary", "ACCESScanary", "GTOKENcanary",
                                               "DTOKENcanary"};
    ASSERT_EQ(0, NQ_UserModifyPswdByPswd(1, "NEWPWcanary", "OLDPWcanary"));
    ASSERT_TRUE(Answer(1, R"({"CODE":0})"));
    ASSERT_EQ(0, NQ_CheckWorkOrderPswd(2, "WO", "WOPWcanary"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0})"));
    ASSERT_EQ(0, NQ_Get4gCardList(3));
    ASSERT_TRUE(Answer(3, R"({"CODE":0,"BODY":{"SIMIDList":[]}})"));
    ASSERT_EQ(0, NQ_GetBindCode("G1", 4));
    ASSERT_TRUE(Answer(4, R"({"CODE":0,"BODY":{"BindCode":"BINDcanary","LifeTime":60}})"));
    ASSERT_EQ(0, NQ_GetWechatQrCode(5, "U9", "W"));
    ASSERT_TRUE(Answer(5, R"({"CODE":0,"BODY":{"Ticket":"TICKETcanary"}})"));
    ASSERT_EQ(0, NQ_GetPaasPlatAccessToken(6));
    ASSERT_TRUE(Answer(6, R"({"CODE":0,"BODY":{"AccessToken":"ACCESScanary"}})"));
    ASSERT_EQ(0, NQ_CreateNewGroup(7, "", "n", ""));
    ASSERT_TRUE(Answer(7, R"({"CODE":0,"BODY":{"GID":"G1","GToken":"GTOKENcanary"}})"));
    ASSERT_EQ(0, NQ_AddDeviceinGroup(8, "G1", "D1"));
    ASSERT_TRUE(Answer(8, R"({"CODE":0,"BODY":{"DToken":"DTOKENcanary"}})"));
    ASSERT_EQ(0, NQ_Create_AIGroup(9, "D1", "OLDPWcanary-name-is-not-secret"));
    // The AI senders log their masked text: a password-named member there is masked too.
    ASSERT_EQ(0, NQ_Set_AIGroupInfo(10, "D1", "AG", "x"));
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    Cfg_SaveOwnerUsrCfg();
    std::string sent;
    for (const std::string &b : nqfake::GetState().linkBodies) {
        sent += b;
    }
    for (const std::string &c : canaries) {
        SCOPED_TRACE(c);
        if (c != "BINDcanary" && c != "TICKETcanary" && c != "ACCESScanary" && c != "GTOKENcanary" &&
            c != "DTOKENcanary") {
            EXPECT_NE(std::string::npos, sent.find(c)) << "the request carried it";
        }
        for (const std::string &line : log.Lines()) {
            if (line.find("OLDPWcanary-name") != std::string::npos) {
                continue;  // an AI group name, logged as a name
            }
            EXPECT_EQ(std::string::npos, line.find(c)) << line;
        }
        EXPECT_EQ("1", Shell("grep -rqF '" + c + "' '" + m_work + "'; echo $?"));
    }
}

}  // namespace
