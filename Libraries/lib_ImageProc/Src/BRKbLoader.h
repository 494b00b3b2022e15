// BRKbLoader: the loader of K7R raw files. It reads through FBrkbImageReader
// (one reader per request) and writes settings back through the in-place
// update of FBrkbImageWriter. Counting, properties, the identifier and
// settings writes run in the caller's thread; images with a destination and
// calibration blocks are decoded on the worker.
#pragma once

#include "FIBRKbLoader.h"
#include "FLoaderWorker.h"

#include <memory>

class FBrkbImageReader;
class FPropList;

class BRKbLoader : public FIBRKbLoader
{
public:
    BRKbLoader();
    ~BRKbLoader() override;

    void Destroy() override;
    void Idle() override;
    void Request(FLoadRequest* request) override;

    // "UNIQUEID" and "rpUniqueID": the header's 16 identifier bytes as 32
    // upper-case hexadecimal digits, first byte first.
    static void AddUniqueID(FBrkbImageReader& reader, FPropList* list);

private:
    FLoadOutcome priHandleRequest(FLoadRequest* request);
    static FLoadOutcome priLoadImage(FBrkbImageReader& reader, FLoadRequest* request);
    static FLoadOutcome priLoadCamfile(FBrkbImageReader& reader, FLoadRequest* request);
    static FLoadOutcome priLoadProperties(FBrkbImageReader& reader, FLoadRequest* request);
    static FLoadOutcome priModifyProperties(std::unique_ptr<FBrkbImageReader>& reader, FLoadRequest* request);

    FLoaderWorker m_Worker;
};
