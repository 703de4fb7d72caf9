// The item files: what the loader makes of them, what the writer writes (judged with jq and xxd where they help),
// the picture file of the AI labels, and the secrets the files hold.
#include "cfg_test_util.h"

namespace {

using cfgtest::StoreTest;

// Drives the item files from both ends: a test either puts a file into a device's folder and lets
// the creation of the record read it, or changes the record, has the item marked dirty and saves
// it. Files meant for Load must therefore be written before it. Saving writes what is marked dirty
// and takes the mark away. After Restart a pointer from an earlier Load must not be used, and the
// next Load builds the record from disk. The label picture tests add helpers that build the binary
// records byte by byte, so the layout is stated here independently of the writer.
class CfgFilesTest : public StoreTest {
protected:
    stru_CFG_PEERDEV_NODE *Load(const std::string &did) { return Cfg_FindAndCreatPeerDevNode("G", did.c_str()); }
    // Called without the record's mutex held: tests that change fields under n->hMutex release it
    // first.
    void Save(stru_CFG_PEERDEV_NODE *n) { Cfg_SavePeerDeviceItemFile(n); }
};

// The file holds nothing but the version, 16777216 or 0x1000000, so the three functions and the
// abilities found below come from the loader and not from stored data.
TEST_F(CfgFilesTest, FirstGenerationSdkGetsItsBuiltInFunctions) {
    WriteFile("D1", "devcfg.db", R"({"SdkVersion":"16777216"})");
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    for (uint32_t t : {1010u, 1011u, 1005u}) EXPECT_NE(Cfg_FindAIIoTNode(&n->struInIot, t, 0), nullptr) << t;
    EXPECT_EQ(n->struInIot.CloudRecordAbility, 1u);
    EXPECT_EQ(n->struInIot.CloudSnapshotAbility, 1u);
    EXPECT_EQ(n->struInIot.SnapShotAbility, 1u);
}

// The stored ability is 2 in all three cases. It becomes 1 at 0x3041880, the last version inside
// the window, and stays 2 one version above it and at 0x303FFFF below it.
TEST_F(CfgFilesTest, VoicePlayAbilityIsLoweredOnlyInsideTheVersionWindow) {
    struct Case {
        const char *pcDid;
        uint32_t uiVersion;
        uint32_t uiExpected;
    } cases[] = {{"Win", 0x3041880, 1}, {"Above", 0x3041881, 2}, {"Below", 0x303FFFF, 2}};
    // Every case has its own device id, so no record or file of an earlier case can answer for it.
    for (const Case &c : cases) {
        // The version goes in as decimal text, the form the item files use: 0x3041880 becomes
        // "50600064".
        WriteFile(c.pcDid, "devcfg.db", R"({"DevType":"3","SdkVersion":")" + std::to_string(c.uiVersion) + R"("})");
        WriteFile(c.pcDid, "camercfg.db", R"({"Sign":"1","CamList":[{"CamId":"0","VoicePlayAbility":"2"}]})");
        stru_CFG_PEERDEV_NODE *n = Load(c.pcDid);
        // The result is used without a null check, so the camera file must have been accepted:
        // before a camera item is read the getter returns null.
        EXPECT_EQ(NQ_GetCameraInfo(c.pcDid, 0)->VoicePlayAbility, c.uiExpected) << c.pcDid;
        (void)n;
    }
}

// Three different inputs in one load: an empty file, one cut off inside a text, and a well-formed
// one that the loader must pass over.
TEST_F(CfgFilesTest, EmptyOrBrokenFilesLeaveTheNewRecordAndScenePolicyIsNotRead) {
    WriteFile("D1", "devcfg.db", "");
    WriteFile("D1", "companycfg.db", R"({"AppID":"broken)");
    WriteFile("D1", "scenepolicy.db", R"({"Sign":"9"})");
    nqfake::LogCapture log;
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    // A merely zeroed record would show 0 here; the 1 proves that the defaults of a new record
    // were set and survived the empty file.
    EXPECT_EQ(n->struDevInfo.LogCollectAbility, 1u);
    EXPECT_EQ(n->struDevInfo.SdkVersion, 0u);
    EXPECT_STREQ(n->struDevInfo.AppID, "");
    EXPECT_EQ(n->auiSign[CFG_SIGN_SCENEPOLICY], 0u);
    EXPECT_TRUE(log.Contains("companycfg.db is no JSON")) << "a broken file leaves a line";
}

TEST_F(CfgFilesTest, DirtyTwiceBetweenTwoStepsWritesOnce) {
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    std::string path = DevDir("D1") + "/devcfg.db";
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Save(n);
    ASSERT_TRUE(Quil_FileExists(path.c_str()));
    // Deleting the file turns it into a detector: it can come back only if the next save writes it
    // again.
    remove(path.c_str());
    Save(n);
    EXPECT_FALSE(Quil_FileExists(path.c_str())) << "the second step had nothing to write";
    stru_QUIL_FILE_STAT st;
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Save(n);
    ASSERT_EQ(Quil_FileStat(path.c_str(), &st), 0);
    // The mask keeps the permission bits. 0600 lets the owner alone read and write the file; the
    // folder needs 0700 because a directory can't be entered without its execute bit.
    EXPECT_EQ(st.uiMode & 0777, 0600u);
    ASSERT_EQ(Quil_FileStat(DevDir("D1").c_str(), &st), 0);
    EXPECT_EQ(st.uiMode & 0777, 0700u);
}

// Run by watch_writes.sh, which watches CFG_WATCH_DIR/config/D1 with inotifywait and counts the saves.
TEST_F(CfgFilesTest, WatchedDirtyTwiceWritesOnce) {
    const char *pcDir = getenv("CFG_WATCH_DIR");
    if (pcDir == nullptr) {
        GTEST_SKIP() << "run by watch_writes.sh";
    }
    // The root moves before Load, so that the device's folder is created and written under the
    // watched directory.
    ASSERT_EQ(Quil_SysInit(pcDir), 0);
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Save(n);
    // Nothing is dirty any more at this point, so this save must cause no further write for the
    // script to count.
    Save(n);
    Restart();
    ASSERT_EQ(Quil_SysInit(Work().c_str()), 0);
}

// ---- ailpic.db ----

class CfgAiPicTest : public CfgFilesTest {
protected:
    // Pictures are kept under labels, and the picture file creates none, so a test calls this
    // before it reads a file or adds pictures.
    void Labels(stru_CFG_PEERDEV_NODE *n, std::initializer_list<const char *> ids) {
        Quil_MutexLock(n->hMutex);
        for (const char *id : ids) Cfg_AiFindAndCreatLableNode(&n->struAi, id);
        Quil_MutexUnLock(n->hMutex);
    }
    // Builds one 132-byte record: the mark in byte 0, three zero bytes, the label in 64 bytes from
    // offset 4 and the picture id in 64 bytes from offset 68. The replaced stretch has the length
    // of the new text, so the size stays 132 as long as each text fits its 64 bytes.
    std::string Rec(const std::string &label, const std::string &pic, char first = '#') {
        std::string r(132, '\0');
        r[0] = first;
        r.replace(4, label.size(), label);
        r.replace(68, pic.size(), pic);
        return r;
    }
    std::string Head(uint32_t sign) {
        std::string h = "00000001";
        // Lowest byte first, whatever the host's byte order: 0x01020304 gives 04 03 02 01.
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((sign >> (8 * i)) & 0xFF));
        return h;
    }
    // Gives the picture ids in list order. An unknown label and a label without pictures both give
    // an empty result.
    std::vector<std::string> Pics(stru_CFG_PEERDEV_NODE *n, const char *label) {
        std::vector<std::string> out;
        stru_CFG_AI_LABLE_NODE *l = Cfg_AiFindLableNode(&n->struAi, label);
        if (l == nullptr) return out;
        stru_QUIL_LIST_ITER it;
        for (auto *p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopHead(&l->struPicList, &it)); p != nullptr;
             p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopNext(&l->struPicList, &it))) {
            // A freed picture stays in the list with uiUsed 0 for later reuse, so walking the list
            // alone would count it.
            if (p->uiUsed != 0) out.push_back(p->DispositionID);
        }
        return out;
    }
};

TEST_F(CfgAiPicTest, WrittenLayoutIsHeaderRecordsAndEndRecord) {
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    Labels(n, {"LabelA", "LabelB"});
    Quil_MutexLock(n->hMutex);
    Cfg_AiFindOrCreatePicNode(Cfg_AiFindLableNode(&n->struAi, "LabelA"), "PicA");
    Cfg_AiFindOrCreatePicNode(Cfg_AiFindLableNode(&n->struAi, "LabelB"), "PicB");
    // This entry is in the list but not in use. Were it written, the file would have four records,
    // 540 bytes, instead of 408.
    Cfg_AiFindOrCreatePicNode(Cfg_AiFindLableNode(&n->struAi, "LabelB"), "Freed")->uiUsed = 0;
    // Four different bytes, so that a wrong byte order shows in the comparison.
    n->struAi.AIPicSign = 0x01020304;
    n->aucDirty[CFG_DIRTY_AI_PICS] = 1;
    Quil_MutexUnLock(n->hMutex);
    Save(n);
    std::string path = DevDir("D1") + "/ailpic.db";
    std::string data = ReadFile(path);
    ASSERT_EQ(data.size(), 408u) << "8 + 4 + 3 x 132";
    EXPECT_EQ(data, Head(0x01020304) + Rec("LabelA", "PicA") + Rec("LabelB", "PicB") + std::string(132, '\0'));
    // Looks at the raw header without the help of Head: seven 30 and one 31 are the text
    // "00000001", followed by the sign with its lowest byte first.
    EXPECT_EQ(Shell("xxd -s 0 -l 12 -p '" + path + "'"), "303030303030303104030201");
    EXPECT_EQ(Shell("xxd -s 12 -l 1 -p '" + path + "'"), "23");
}

// A zero mark ends the file only when the picture id is empty too; with a picture id the record is
// skipped and reading goes on. In the cut file the second record has 100 of its 132 bytes, so P1
// stays and P2 is dropped. The sign is taken in all four cases, even when no picture is.
TEST_F(CfgAiPicTest, ReaderStopsAtTheEndAndDropsWhatItCanNotPlace) {
    struct Case {
        const char *pcName;
        std::string file;
        std::vector<std::string> picsA;
        uint32_t uiSign;
    } cases[] = {
        {"zero first record ends the file", Head(5) + Rec("LabelA", "", '\0') + Rec("LabelA", "P1"), {}, 5},
        {"zero record with a picture is skipped", Head(6) + Rec("LabelA", "Px", '\0') + Rec("LabelA", "P1"), {"P1"}, 6},
        {"truncated file keeps the records before the break",
         Head(7) + Rec("LabelA", "P1") + Rec("LabelA", "P2").substr(0, 100),
         {"P1"},
         7},
        {"unknown labels and doubles are dropped",
         Head(8) + Rec("Nobody", "P9") + Rec("LabelA", "P1") + Rec("LabelA", "P1") + std::string(132, '\0'),
         {"P1"},
         8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        stru_CFG_PEERDEV_NODE *n = Load("D1");
        Labels(n, {"LabelA"});
        WriteFile("D1", "ailpic.db", c.file);
        Quil_MutexLock(n->hMutex);
        // Called directly, because the label has to exist before the file is read; the test holds
        // the mutex around the call.
        CfgFiles_LoadAiPics(n);
        Quil_MutexUnLock(n->hMutex);
        EXPECT_EQ(Pics(n, "LabelA"), c.picsA);
        EXPECT_EQ(n->struAi.AIPicSign, c.uiSign);
        EXPECT_TRUE(Pics(n, "Nobody").empty());
        // Ends the round's record, so that a P1 placed here can't satisfy the next case.
        cfg_UnloadPeerConfig("D1");
    }
}

// ---- secrets at rest ----

const char *kSecretDevice = R"({"Sign":"2","DevName":"Cam","MulMedia":{"Ipv4":"1.2.3.4","EncKey":"KeyC4NARY",
    "EncLv":"LvC4NARY","EncType":"49"}})";

// Both secrets contain C4NARY, so one search finds either of them, in the file as well as in the
// log.
TEST_F(CfgFilesTest, SecretsAreProtectedOnDiskAndInLogsAndComeBackAfterARestart) {
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    nqfake::LogCapture log;
    // Applying the item also leaves it dirty, which is why the save needs no mark of its own.
    ApplyItem(n, CFG_BIT_DEVICE, kSecretDevice);
    Save(n);
    std::string path = DevDir("D1") + "/devcfg.db";
    EXPECT_EQ(Shell("grep -c C4NARY '" + path + "'"), "0");
    // A protected value is stored as text starting with qp1:, which tells it from a clear one.
    EXPECT_EQ(Shell("jq -r .MulMedia.EncKey '" + path + "' | cut -c1-4"), "qp1:");
    Restart();
    n = Load("D1");
    stru_NQ_DEVICE_INFO *d = NQ_GetDevInfo("D1");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->struMulMedia.EncKey, "KeyC4NARY");
    EXPECT_STREQ(d->struMulMedia.EncLoad, "LvC4NARY");
    EXPECT_STREQ(d->DevName, "Cam");
    for (const std::string &line : log.Lines()) EXPECT_EQ(line.find("C4NARY"), std::string::npos) << line;
}

// A value without the qp1: prefix is taken as it stands. The save rewrites the whole item, so the
// clear text is gone from disk afterwards.
TEST_F(CfgFilesTest, ClearFileStillLoadsAndItsNextSaveProtectsIt) {
    WriteFile("D1", "devcfg.db", R"({"Sign":"3","DevName":"Old","MulMedia":{"EncKey":"KeyC4NARY","EncLv":"L"}})");
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    EXPECT_STREQ(n->struDevInfo.struMulMedia.EncKey, "KeyC4NARY");
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_DEVICE);
    Save(n);
    EXPECT_EQ(Shell("grep -c C4NARY '" + DevDir("D1") + "/devcfg.db'"), "0");
}

TEST_F(CfgFilesTest, ValueProtectedUnderAnotherKeyIsLeftEmptyAndTheRestLoads) {
    stru_CFG_PEERDEV_NODE *n = Load("D1");
    ApplyItem(n, CFG_BIT_DEVICE, kSecretDevice);
    Save(n);
    // The same files under another work folder, whose key is another one: the stored values can't be read.
    sdktest::ScratchDir other;
    // Copies the config folder alone; the key belongs to the work folder and does not come along.
    ASSERT_EQ(system(("cp -r '" + Work() + "/config' '" + other.Path() + "/'").c_str()), 0);
    // The root changes before Restart and Load, so the record is built from the copy.
    ASSERT_EQ(Quil_SysInit(other.Path().c_str()), 0);
    Restart();
    nqfake::LogCapture log;
    n = Load("D1");
    EXPECT_STREQ(n->struDevInfo.struMulMedia.EncKey, "");
    EXPECT_STREQ(n->struDevInfo.struMulMedia.EncLoad, "");
    // Failing to read one value costs that value only: the name and the address from the same file
    // are there.
    EXPECT_STREQ(n->struDevInfo.DevName, "Cam");
    EXPECT_STREQ(n->struDevInfo.struMulMedia.MediaIP, "1.2.3.4");
    EXPECT_TRUE(log.Contains("can't be read"));
    Restart();
    // The root goes back while the other folder still exists, since its holder ends with this
    // test.
    ASSERT_EQ(Quil_SysInit(Work().c_str()), 0);
}

}  // namespace
