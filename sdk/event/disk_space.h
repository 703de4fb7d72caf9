/*
 * The disk-space task DP_TASK: cache measures and cleans (requests through DiskSpace_PushCleanMsg and
 * DiskSpace_PushGetSizeMsg of event_seam.h). Its queue blocks the task while empty and lives until destroy, so a
 * request made after NQ_Stop waits for the next start.
 */
#ifndef DISK_SPACE_H
#define DISK_SPACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Life steps (the NQ_MOD_DISK descriptor). */
int DiskSpace_Init(const char *pcCachePath);
int DiskSpace_Start(void);
int DiskSpace_Stop(void);
int DiskSpace_Destroy(void);
/* Handles one request (measure or clean) on the calling thread. */
void DiskSpace_ProcMsg(const void *pvMsg);
/* Test only: handles every queued request now on the calling thread (the task must not run); the count. */
int DiskSpace_Drain(void);

#ifdef __cplusplus
}
#endif

#endif /* DISK_SPACE_H */
