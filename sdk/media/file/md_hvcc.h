// The HEVC decoder configuration record (hvcC) of an MP4 track: fields merged from the VPS, SPS and PPS of a stream
// as ISO/IEC 14496-15 derives them.
#ifndef MD_HVCC_H
#define MD_HVCC_H

#include <stddef.h>
#include <stdint.h>

#include "media/file/md_mp4_box.h"

struct stru_MD_HVCC {
    uint8_t ucProfileSpace;
    uint8_t ucTier;
    uint8_t ucProfileIdc;
    uint32_t uiCompatFlags;
    uint64_t ullConstraintFlags; /* 48 bits */
    uint8_t ucLevelIdc;
    uint32_t uiMinSpatialSegmentation;
    uint8_t ucParallelismType;
    uint8_t ucChromaFormat;
    uint8_t ucBitDepthLumaMinus8;
    uint8_t ucBitDepthChromaMinus8;
    uint8_t ucNumTemporalLayers;
    uint8_t ucTemporalIdNested;
};

/* The starting values of the merge (all compatibility and constraint flags set, segmentation 4097). */
void Md_Hvcc_Init(stru_MD_HVCC *pstruCfg);
/* Merges one parameter set (NAL unit with its two-byte header, no start code, emulation bytes in place); other unit
 * types are ignored. 0, or -1 for a set that could not be read (the fields read before it stay merged). */
int Md_Hvcc_Parse(stru_MD_HVCC *pstruCfg, const uint8_t *pucNal, size_t uiLen);
/* Appends the 22 fixed bytes of the record, up to and with lengthSizeMinusOne 3 (avgFrameRate and constantFrameRate
 * 0); numOfArrays and the arrays follow from the caller. */
void Md_Hvcc_WriteFixed(const stru_MD_HVCC *pstruCfg, mdmp4::BoxBuf &buf);

#endif
