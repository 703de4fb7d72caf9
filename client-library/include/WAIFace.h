// The face-recognition data the platform keeps for a device: face groups, face labels (the people of a group) and
// face samples (the pictures that teach a label). Every method is one platform request whose answer reaches the
// callback once, on an SDK thread (or -1001 from a timer thread when its time-out passes first).
#ifndef WAIFACE_H
#define WAIFACE_H

#include <string>

#include <nimbal.h>

#include "WCallbackInterface.h"
#include "WExport.h"

// Each method returns whether the SDK took the request; a refusal posts nothing (the callback waits for its time-out
// or its owner's end). Platform errors arrive as a non-zero code with an empty list or text.
//
// Lists handed in are the SDK's records (nimbal.h): samples are stru_NQ_AiFaceInfo_Node, labels stru_NQ_AiLabelId_Node;
// the SDK reads them during the call only. Lists handed out (groups: stru_NQ_AiGroup_Node, samples:
// stru_NQ_AiFaceInfo_Node, labels: stru_NQ_AiFaceLabel_Node) belong to the SDK and are valid only while the callback
// runs: copy what you keep.
class WIN_EXPORT WAIFace {
public:
    explicit WAIFace(const std::string &deviceId);

    bool getAIGroupList(const WCallbackInterface<stru_QUIL_LIST *> &cb);
    // The answer is the new group's id.
    bool createAIGroup(const std::string &groupName, const WCallbackInterface<std::string> &cb);
    bool changeAIGroupName(const std::string &groupId, const std::string &newName, const WCallbackInterface<int> &cb);
    bool deleteAiGroup(const std::string &groupId, const WCallbackInterface<int> &cb);
    bool getFaceLabelList(int pageNo, int pageSize, const std::string &groupId,
                          const WCallbackInterface<stru_QUIL_LIST *> &cb);
    bool deleteFaceLabel(stru_QUIL_LIST *labels, const WCallbackInterface<int> &cb);
    bool getFaceSampleList(const std::string &groupId, const WCallbackInterface<stru_QUIL_LIST *> &cb);
    // Moves the samples to the label.
    bool setFaceSample(stru_QUIL_LIST *samples, const std::string &labelId, const WCallbackInterface<int> &cb);
    // The answer's code (0 added).
    bool addFaceSampleToLabel(const std::string &groupId, const std::string &labelId, const std::string &fileId,
                              const WCallbackInterface<int> &cb);
    bool deleteFaceSample(stru_QUIL_LIST *samples, const WCallbackInterface<int> &cb);
    // Deploys the samples to the device as alarm pictures: the answer's code, and as data the number of pictures the
    // deployment failed for.
    bool deployFaceSample(stru_QUIL_LIST *samples, const WCallbackInterface<int> &cb);
    // Uploads a JPEG file; the answer is the stored file's id.
    bool uploadFaceImageToCloud(const std::string &path, const WCallbackInterface<std::string> &cb);

private:
    std::string deviceId_;
};

#endif
