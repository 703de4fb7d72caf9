/*
 * The application's callbacks of pictures, files, recordings and downloads, as the media API's setters store them
 * (each call replaces its pointer; NULL switches it off). The cloud side keeps its own copies of the file and
 * progress callbacks, which the setters fill too.
 */
#ifndef MD_MEDIA_CBS_H
#define MD_MEDIA_CBS_H

#include "nimbal.h"

PFUN_NQ_ReqAliveJpgStatus Md_AliveJpgCb(void);
PFUN_NQ_RecordAliveStream Md_RecordAliveCb(void);
PFUN_NQ_DownFile Md_DownFileCb(void);
PFUN_NQ_DownMediaProgress Md_ProgressCb(void);

#endif /* MD_MEDIA_CBS_H */
