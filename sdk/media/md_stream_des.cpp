// Stream descriptions from JSON into the play caches' records.
#include "media/md_stream_des.h"

#include <cstring>

namespace {

// A missing member leaves the 0 set here, so callers need no presence test. A negative number
// wraps in the cast: -1 arrives as 4294967295.
uint32_t U32(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    int iValue = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruObj, pcName), &iValue);
    return static_cast<uint32_t>(iValue);
}

// Same zero default as U32, for the angle and the distortion coefficients, which need their
// fraction.
double Real(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    double dValue = 0.0;
    Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(pstruObj, pcName), &dValue);
    return dValue;
}

// Lookup results are passed in without a null test, so a missing item has to come out here as "not
// an object".
bool IsObject(const ST_KESTA_JSON *pstruItem) { return Kesta_Json_GetType(pstruItem) == KESTA_JSON_OBJECT; }

}  // namespace

int Md_ParseVideoDesJson(const ST_KESTA_JSON *pstruDes, int32_t *piCamId, stru_MD_STREAM_INF *pstruInf) {
    // Tested before anything is written: on -1 both outputs still hold what the caller had in
    // them.
    if (piCamId == nullptr || pstruInf == nullptr || !IsObject(pstruDes)) return -1;
    std::memset(pstruInf, 0, sizeof(*pstruInf));
    const ST_KESTA_JSON *pstruCam = Kesta_Json_GetObjectItem(pstruDes, "CamId");
    // The second spelling is tried only when "CamId" is absent; a "CamId" with an unusable value
    // gives camera 0 even if "CamID" exists.
    if (pstruCam == nullptr) pstruCam = Kesta_Json_GetObjectItem(pstruDes, "CamID");
    int iCam = 0;
    Kesta_Json_GetIntegerEx(pstruCam, &iCam);
    *piCamId = iCam;
    pstruInf->uiLensType = U32(pstruDes, "LensType");
    pstruInf->struVideo.uiEncType = U32(pstruDes, "EncType");
    pstruInf->struVideo.uiFrameRate = U32(pstruDes, "FrameRate");
    pstruInf->struVideo.uiWidth = U32(pstruDes, "Width");
    pstruInf->struVideo.uiHeight = U32(pstruDes, "Height");
    pstruInf->struVideo.uiInterval = U32(pstruDes, "Interval");
    const ST_KESTA_JSON *pstruCircle = Kesta_Json_GetObjectItem(pstruDes, "VideoCircle");
    // The circle is optional: when it is missing or of another JSON type, its members keep the
    // zeros from the memset and the parse still succeeds.
    if (IsObject(pstruCircle)) {
        pstruInf->struCircle.uiRadius = U32(pstruCircle, "Radius");
        pstruInf->struCircle.dAngle = Real(pstruCircle, "Angle");
        pstruInf->struCircle.uiC1X = U32(pstruCircle, "C1X");
        pstruInf->struCircle.uiC1Y = U32(pstruCircle, "C1Y");
        pstruInf->struCircle.uiC2X = U32(pstruCircle, "C2X");
        pstruInf->struCircle.uiC2Y = U32(pstruCircle, "C2Y");
    }
    const ST_KESTA_JSON *pstruDist = Kesta_Json_GetObjectItem(pstruDes, "VideoDistortion");
    // Treated like the circle; a description without distortion is valid and leaves all five
    // coefficients at 0.0.
    if (IsObject(pstruDist)) {
        pstruInf->struDistortion.dFx = Real(pstruDist, "Fx");
        pstruInf->struDistortion.dFy = Real(pstruDist, "Fy");
        pstruInf->struDistortion.dFa = Real(pstruDist, "Fa");
        pstruInf->struDistortion.dFb = Real(pstruDist, "Fb");
        pstruInf->struDistortion.dScale = Real(pstruDist, "Scale");
    }
    return 0;
}

int Md_ParseAudioDesJson(const ST_KESTA_JSON *pstruDes, stru_NQ_AUDIO_PARAM *pstruParam) {
    if (pstruParam == nullptr || !IsObject(pstruDes)) return -1;
    // Values are taken as sent, without a range check; a missing member overwrites the old value
    // with 0.
    pstruParam->uiEncType = U32(pstruDes, "EncType");
    pstruParam->uiSampleRate = U32(pstruDes, "SampleRate");
    pstruParam->uiChannel = U32(pstruDes, "Channel");
    pstruParam->uiDepth = U32(pstruDes, "Depth");
    return 0;
}
