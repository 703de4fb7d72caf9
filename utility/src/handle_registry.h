// The process-wide record of live kesta handles. Every handle-taking call asks it before it reads the handle, so
// a NULL, foreign or already released handle is refused without touching its memory; the handle's own self pointer
// is the second check. Not installed; tests include it to reach internals.
#ifndef KESTA_HANDLE_REGISTRY_H
#define KESTA_HANDLE_REGISTRY_H

namespace kesta {

// What a handle is, so that a live handle of one kind is refused by the calls of another.
enum class HandleKind : int {
    kSsl = 1,
    kAvDecoder = 2,
    kAvScaler = 3,
    kG711Aac = 4,
    kX264Encoder = 5,
    kVoaac = 6,
    kMp4Format = 7,
};

// First member of every handle block: points to the block itself while the handle lives.
struct HandleHead {
    const void *self;
    HandleKind kind;
};

// Sets the head of a new block and records it as live. false when memory runs out or the block is already live.
bool HandleRegister(HandleHead *head, HandleKind kind);

// true when head is a live handle of kind whose self pointer still points at it. NULL gives false.
bool HandleIsLive(const void *head, HandleKind kind);

// Ends a live handle of kind: removes it and clears its head. true for exactly one caller per registered handle;
// false for NULL, a foreign block, another kind or a second release (the block is then not touched).
bool HandleRelease(const void *head, HandleKind kind);

}  // namespace kesta

#endif  // KESTA_HANDLE_REGISTRY_H
