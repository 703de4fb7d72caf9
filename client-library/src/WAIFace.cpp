/*
 * Sends a device's face-recognition requests to the SDK: groups, labels, samples and picture
 * upload. Most methods hand cb to orvel::SendRequest with a lambda that makes one SDK call under
 * the request id it is given. Two requests are answered in another result type than cb takes, so
 * they go through ForwardedRequest, which converts the answer. The bool results tell whether the
 * SDK call returned 0; the outcome itself arrives through cb.
 */
#include "WAIFace.h"

#include "WDevicePrivate.h"

namespace {

// Registers cb (result int) and, under the same id, bound to cb's owner with cb's time-out, a function of result type
// From that hands the answer's code, and convert(data) as data, to cb's entry: the SDK answers these requests through
// another result type than the caller waits for. cb hears the answer or its time-out, once.
template <typename From, typename Convert, typename Send>
int ForwardedRequest(const WCallbackInterface<int> &cb, Convert convert, Send send) {
    const int reqId = static_cast<int>(NQ_GetOneReqId());
    WCallbackCenter *centre = WCallbackCenter::instance();
    // Both entries are made before send runs, because the answer can arrive on another thread
    // before send returns.
    centre->addCallback<int>(reqId, cb);
    if (cb.function) {
        // One id can serve twice because the centre keeps its entries by result type. The lambda
        // holds reqId and convert by value, since it can run after this function has returned.
        centre->addCallback<From>(reqId,
                                  WCallbackInterface<From>(cb.timeout, cb.owner, [reqId, convert](WCallback<From> r) {
                                      WCallback<int> result;
                                      result.code = r.code;
                                      result.message = r.message;
                                      // A failed answer carries data 0 and skips convert, so
                                      // convert sees only the data of a success.
                                      result.data = r.code == 0 ? convert(r.data) : 0;
                                      WCallbackCenter::instance()->map<int>().invoke(reqId, result, true);
                                  }));
    }
    // A non-zero return goes back to the caller; nothing is posted to cb here and the entries stay
    // registered.
    return send(static_cast<uint32_t>(reqId));
}

// A null list leaves rec null, so the loop never starts and the count is 0.
int CountOf(stru_QUIL_LIST *list) {
    int n = 0;
    stru_QUIL_LIST_ITER iter;
    for (void *rec = list != nullptr ? Quil_ListLoopHead(list, &iter) : nullptr; rec != nullptr;
         rec = Quil_ListLoopNext(list, &iter)) {
        ++n;
    }
    return n;
}

}  // namespace

WAIFace::WAIFace(const std::string &deviceId) : deviceId_(deviceId) {}

bool WAIFace::getAIGroupList(const WCallbackInterface<stru_QUIL_LIST *> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t r) { return NQ_Get_AIGroupList(r, deviceId_.c_str()); }) == 0;
}

bool WAIFace::createAIGroup(const std::string &groupName, const WCallbackInterface<std::string> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t r) { return NQ_Create_AIGroup(r, deviceId_.c_str(), groupName.c_str()); }) == 0;
}

bool WAIFace::changeAIGroupName(const std::string &groupId, const std::string &newName,
                                const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t r) {
               return NQ_Set_AIGroupInfo(r, deviceId_.c_str(), groupId.c_str(), newName.c_str());
           }) == 0;
}

bool WAIFace::deleteAiGroup(const std::string &groupId, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t r) { return NQ_Delete_AIGroup(r, deviceId_.c_str(), groupId.c_str()); }) == 0;
}

bool WAIFace::getFaceLabelList(int pageNo, int pageSize, const std::string &groupId,
                               const WCallbackInterface<stru_QUIL_LIST *> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t r) {
               return NQ_AI_GetFaceLabelList(r, deviceId_.c_str(), pageNo, pageSize, groupId.c_str());
           }) == 0;
}

// The caller's list pointer goes straight to the SDK; this method neither copies nor frees the
// list.
bool WAIFace::deleteFaceLabel(stru_QUIL_LIST *labels, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t r) { return NQ_AI_DeleteFaceLabel(r, deviceId_.c_str(), labels); }) == 0;
}

bool WAIFace::getFaceSampleList(const std::string &groupId, const WCallbackInterface<stru_QUIL_LIST *> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t r) { return NQ_AI_GetFaceListByGroupID(r, deviceId_.c_str(), groupId.c_str()); }) == 0;
}

bool WAIFace::setFaceSample(stru_QUIL_LIST *samples, const std::string &labelId, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t r) { return NQ_AI_SetFaceInfo(r, deviceId_.c_str(), samples, labelId.c_str()); }) == 0;
}

// On success cb hears code 0 with data 0, as the converter drops the new id; a failure brings its
// own code, also with data 0.
bool WAIFace::addFaceSampleToLabel(const std::string &groupId, const std::string &labelId, const std::string &fileId,
                                   const WCallbackInterface<int> &cb) {
    // The SDK answers with the new sample's disposition id, a text result.
    return ForwardedRequest<std::string>(
               cb, [](const std::string &) { return 0; },
               [&](uint32_t r) {
                   return NQ_AddPicToLabel(r, deviceId_.c_str(), groupId.c_str(), labelId.c_str(), fileId.c_str());
               }) == 0;
}

bool WAIFace::deleteFaceSample(stru_QUIL_LIST *samples, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t r) { return NQ_AI_DeleteFaceInfo(r, deviceId_.c_str(), samples); }) == 0;
}

// Code 0 alone does not mean that every picture was deployed: data is the number that failed, so
// two failed pictures reach cb as code 0 and data 2.
bool WAIFace::deployFaceSample(stru_QUIL_LIST *samples, const WCallbackInterface<int> &cb) {
    // The SDK answers with the list of pictures that failed.
    return ForwardedRequest<stru_QUIL_LIST *>(
               cb, &CountOf, [&](uint32_t r) { return NQ_StartDeployAlarmFile(r, deviceId_.c_str(), samples); }) == 0;
}

bool WAIFace::uploadFaceImageToCloud(const std::string &path, const WCallbackInterface<std::string> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t r) { return NQ_UploadAIFaceJpgToServer(r, deviceId_.c_str(), path.c_str()); }) == 0;
}
