// FIDataRetriever: the one door through which a manager reaches the contents
// of image files. It picks the loader by the file's extension (".xxx",
// ".bzk", ".k7r" raw files; ".tif"; ".tiff"; ".jpg"; ".jpeg"; case does not
// matter) and keeps decoded images and calibration blocks in the process-wide
// cache under labels of URL and unique identifier, so that each is decoded
// once however many requests, managers and threads ask for it.
//
// A retriever has no thread of its own: Request and Idle run in the thread
// that drives its manager. It serves one data request at a time.
#pragma once

#include "FLoadRequest.h"

struct FDataRequest;

class FIDataRetriever
{
public:
    virtual void Idle() = 0;
    // Starts serving `request`: info questions, writes and data already in
    // the cache end before it returns; other data requests stay in state 1
    // until Idle finds their load ended.
    virtual void Request(FDataRequest* request) = 0;
    virtual ~FIDataRetriever() = default;

    static FIDataRetriever* Create();
    // Deletes the retriever (a load in flight is cancelled and waited for)
    // and nulls the pointer; nothing for null.
    static void Destroy(FIDataRetriever*& retriever);

    // The function that brings loaded calibration blocks into host byte order
    // on the loader's thread (none: blocks stay as the file holds them). By
    // default FCamdata::NormalizeByteOrder, so that a loaded block is native
    // and a block it finds malformed fails its load.
    static void SetCalibrationNormaliser(FCalibrationNormaliser normaliser);
    static FCalibrationNormaliser GetCalibrationNormaliser();
};
