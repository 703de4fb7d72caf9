#include <gtest/gtest.h>

#include "nimbal_double.h"

namespace {

TEST(NimbalDouble, JournalsEachCallWithItsThreadArgumentsAndScriptedResult) {
    nqd::reset();
    nqd::scriptResult("NQ_LoginByMobile", -1);
    nqd::scriptResultAt("NQ_Start", 2, 7);

    EXPECT_EQ(NQ_GetOneReqId(), 1u);
    EXPECT_EQ(NQ_GetOneReqId(), 2u);
    EXPECT_EQ(NQ_Init("/w", nullptr), 0);
    EXPECT_EQ(NQ_Start(), 0);
    EXPECT_EQ(NQ_Start(), 7);
    EXPECT_EQ(NQ_Start(), 0);
    EXPECT_EQ(NQ_LoginByMobile(3, "", "p\"w"), -1);

    std::vector<nqd::Entry> all = nqd::journal();
    ASSERT_EQ(all.size(), 7u) << nqd::journalText();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].seq, i + 1);
    }
    EXPECT_EQ(all[2].json(), std::string("{\"seq\":3,\"thread\":") + nqd::jsonText(all[2].thread.c_str()) +
                                 ",\"function\":\"NQ_Init\",\"args\":[\"/w\",null]}");
    EXPECT_EQ(all[6].args, (std::vector<std::string>{"3", "\"\"", "\"p\\\"w\""}));
}

TEST(NimbalDouble, FiresOnANamedThreadAndWaits) {
    std::string seen;
    nqd::fireOn("transport", [&] {
        char name[32] = "";
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    });
    EXPECT_EQ(seen, "transport");
}

}  // namespace
