// Stream descriptions from JSON: the members devices and servers send, numbers as text, and what is refused.
#include "media/md_stream_des.h"

#include <gtest/gtest.h>

namespace {

// Feeds JSON text to the video and audio description parsers and checks the return code, the
// camera number and the filled record. ParseVideo owns the JSON tree for one call and hands the
// results back by value, so each check works on plain data. Accepted text gives 0; text that is
// broken or isn't an object gives -1 and leaves the outputs alone.
struct Parsed {
    int iRet;
    int32_t iCam;
    stru_MD_STREAM_INF inf;
};

Parsed ParseVideo(const char *pcText) {
    // The -9 presets differ from the parser's 0 and -1, so an output it never wrote stays visible;
    // refused text is expected to leave iCam at -9.
    Parsed out{-9, -9, {}};
    ST_KESTA_JSON *pstruJson = Kesta_Json_Parse(pcText);
    out.iRet = Md_ParseVideoDesJson(pstruJson, &out.iCam, &out.inf);
    Kesta_Json_Delete(pstruJson);
    return out;
}

TEST(MdStreamDesTest, VideoDescriptionFillsTheStreamRecord) {
    Parsed p =
        ParseVideo(R"({"CamId":1,"EncType":2,"FrameRate":25,"Width":1280,"Height":720,"LensType":3,"Interval":50,)"
                   R"("VideoCircle":{"Radius":900,"Angle":12.5,"C1X":1,"C1Y":2,"C2X":3,"C2Y":4},)"
                   R"("VideoDistortion":{"Fx":0.5,"Fy":0.25,"Fa":-1.5,"Fb":2,"Scale":0.75}})");
    ASSERT_EQ(0, p.iRet);
    EXPECT_EQ(1, p.iCam);
    EXPECT_EQ(3u, p.inf.uiLensType);
    EXPECT_EQ(2u, p.inf.struVideo.uiEncType);
    EXPECT_EQ(25u, p.inf.struVideo.uiFrameRate);
    EXPECT_EQ(1280u, p.inf.struVideo.uiWidth);
    EXPECT_EQ(720u, p.inf.struVideo.uiHeight);
    EXPECT_EQ(50u, p.inf.struVideo.uiInterval);
    EXPECT_EQ(900u, p.inf.struCircle.uiRadius);
    // 12.5, -1.5 and 0.75 are exact in binary, so comparing doubles for equality is sound here.
    EXPECT_EQ(12.5, p.inf.struCircle.dAngle);
    EXPECT_EQ(4u, p.inf.struCircle.uiC2Y);
    EXPECT_EQ(-1.5, p.inf.struDistortion.dFa);
    EXPECT_EQ(0.75, p.inf.struDistortion.dScale);
}

// Each row gives the text, the return code and the three values expected, where 0 stands for a
// member that was absent or unusable.
TEST(MdStreamDesTest, VariantsAndRefusals) {
    struct Case {
        const char *pcText;
        int iRet;
        int32_t iCam;
        uint32_t uiWidth;
        uint32_t uiRadius;
    } cases[] = {
        {R"({"CamID":1,"Width":"640"})", 0, 1, 640, 0},        // media server's spelling, number as text
        {R"({"Width":320,"VideoCircle":"x"})", 0, 0, 320, 0},  // no camera: 0; a circle that isn't an object
        {R"({"Width":320,"VideoCircle":{"Radius":"7"}})", 0, 0, 320, 7},
        {R"([{"Width":1}])", -1, -9, 0, 0},
        {R"("Width")", -1, -9, 0, 0},
        {"{broken", -1, -9, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pcText);
        Parsed p = ParseVideo(c.pcText);
        EXPECT_EQ(c.iRet, p.iRet);
        EXPECT_EQ(c.iCam, p.iCam);
        EXPECT_EQ(c.uiWidth, p.inf.struVideo.uiWidth);
        EXPECT_EQ(c.uiRadius, p.inf.struCircle.uiRadius);
    }
    stru_NQ_AUDIO_PARAM ap{};
    ST_KESTA_JSON *pstruJson = Kesta_Json_Parse(R"({"EncType":"1","SampleRate":8000,"Channel":1,"Depth":16})");
    ASSERT_EQ(0, Md_ParseAudioDesJson(pstruJson, &ap));
    // "1" arrives as text and is still read as the number 1.
    EXPECT_EQ(1u, ap.uiEncType);
    EXPECT_EQ(8000u, ap.uiSampleRate);
    EXPECT_EQ(16u, ap.uiDepth);
    EXPECT_EQ(-1, Md_ParseAudioDesJson(nullptr, &ap));
    Kesta_Json_Delete(pstruJson);
}

}  // namespace
