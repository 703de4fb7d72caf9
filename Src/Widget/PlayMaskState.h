#pragma once

// What a video pane's overlay says while the pane shows no picture.
enum PlayMaskState {
    PlayMaskNoDevice = 0,
    PlayMaskLoadingLive = 1,
    PlayMaskLoadFailed = 2,
    PlayMaskOffline = 3,
    PlayMaskTrafficExhausted = 4,
    PlayMaskLoadingRecord = 5,
    PlayMaskNoRecording = 6,
    PlayMaskNoTfCard = 7,
    PlayMaskUnauthorizedFourG = 8,
    PlayMaskSleeping = 9,
    PlayMaskFourGFlowTip = 10,
    PlayMaskNoFile = 11,
};
