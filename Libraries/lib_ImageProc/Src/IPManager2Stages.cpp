// The stage steps of the development state machine and their wait steps:
// each finds or makes its result blocks, makes sure that one manager
// computes them (the main block's lock, tried with time-out 0), hands an
// engine request to the engine and takes the outcome back. The fill-light
// and gamma tables are made at once in the manager's thread.
#include "IPManager2.h"

#include "EngineUtil.h"
#include "FCamdata.h"
#include "CambUtils.h"
#include "FDataObject.h"
#include "FDebug.h"
#include "FICache.h"
#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIIPEngine2.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage2.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"
#include "FIPMCommon.h"
#include "FIPManagerRequest.h"
#include "FLUTTemplate.h"
#include "FMutex.h"
#include "FPropList.h"
#include "Retinex.h"
#include "ToneLUT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace
{
using EngineUtil::Anonymise;
using EngineUtil::ImageHeaderMatches;
using EngineUtil::NoiseSetting;
using EngineUtil::PropInt;
using EngineUtil::PropText;
using EngineUtil::Release;
using EngineUtil::TruncToInt;
using FIPMCommon::ImageBlock;
using FIPMCommon::IsImageValid;
using FIPMCommon::LUTBlock;

ImageBlock* ImageOf(FICacheObject* object)
{
    return FIPMCommon::GetImageBlock(object);
}

LUTBlock* TableOf(FICacheObject* object)
{
    return FIPMCommon::GetLUTBlock(object);
}

// A one-channel block is the header and one table of kLUTTableBytes, a colour block the header and
// three. The size must match exactly before the header's own colour flag is compared.
bool TableHeaderMatches(FICacheObject* object, bool colour)
{
    return object->GetSize() == sizeof(LUTBlock) + (colour ? 3 : 1) * FIPMCommon::kLUTTableBytes &&
           TableOf(object)->m_bColorLUT == colour;
}

// The cast is not checked: the caller must know the pixel type, either because the block came from
// priImageBlock with that type or because it was tested before.
template <class Pixmap>
Pixmap* PixmapOf(FICacheObject* object)
{
    return static_cast<Pixmap*>(ImageOf(object)->m_pPixmap);
}

using RGBPixmap = FPixmapTemplate<FPixelClass48SRGB>;
using MonoPixmap = FPixmapTemplate<FPixelClass16SMono>;

// Gives the block a work pixmap of at least `rows` rows of `cols` signed
// 48-bit pixels (row bytes cols x 6) when it has none that large; it belongs
// to the block from then on.
RGBPixmap* WorkPixmap(ImageBlock* block, int cols, uint32_t rows, std::size_t bufferRowBytes)
{
    FPixmap* work = block->m_pWorkPixmap;
    if (work != nullptr && work->GetPixelType() == FPixelClass48SRGB::Type() && work->GetCols() >= cols &&
        static_cast<uint32_t>(work->GetRows()) >= rows)
        return static_cast<RGBPixmap*>(work);
    // A work pixmap that is too small or of another type is replaced. The buffer is deleted apart
    // from the pixmap, and first, because it is reached through the pixmap. The member is cleared
    // before the new allocation, so that an exception there does not leave the block pointing at
    // freed memory.
    if (work != nullptr)
    {
        delete[] work->GetBuffer();
        delete work;
        block->m_pWorkPixmap = nullptr;
    }
    // The buffer may hold longer rows than the pixmap uses. With 101 columns a row needs 606
    // bytes; if the caller passes 608, the buffer gets rows x 608 bytes while the pixmap still
    // steps by 606. A caller's value below cols x 6 is raised to it.
    bufferRowBytes = std::max<std::size_t>(bufferRowBytes, std::size_t(cols) * sizeof(FPixelClass48SRGB));
    // The buffer has an owner until the pixmap exists, so a failing allocation of the pixmap does
    // not leak it. From release() on it is freed by hand, as above.
    auto buffer = std::make_unique<unsigned char[]>(std::size_t{rows} * bufferRowBytes);
    auto* pixmap = new RGBPixmap(buffer.get(), cols, static_cast<int>(rows), cols * 6);
    buffer.release();
    block->m_pWorkPixmap = pixmap;
    return pixmap;
}

// Only the text is put into upper case, so the part must be given in upper case: "VN7Q" is found
// in "vn7q-b", but "vn7q" would not be found in anything.
bool Contains(const FUnicodeStr& text, const char* part)
{
    FUnicodeStr upper(text);
    upper.ToUpper();
    return upper.StrStr(FUnicodeStr(part)) != nullptr;
}

// Rows of the work pixmap that stage 3 gets, whatever the size of the image; its width follows the
// stage-2 image.
constexpr uint32_t kStage3WorkRows = 5;
constexpr int kRetinexUnity = 256;
constexpr unsigned kGammaBits = 16;
// Resume words of a valid stage-1 block that carry its levels: saturation
// R, G, B, then dark shield R, G, B.
constexpr int kLevelsWord = 3;
}  // namespace

// --- Blocks and locks ------------------------------------------------------------

FICacheObject* IPManager2::priImageBlock(FICacheObject*& held, const FUnicodeStr& label, FPixmap::Type type,
                                         unsigned cols, unsigned rows)
{
    // A block held from an earlier request with other settings carries another label. It is let go
    // here, and Release clears the pointer, which makes the loop below look the new label up.
    if (held != nullptr && held->GetLabel() != label)
        Release(held);
    FUnicodeStr key(label);
    // A block of the label but another header (a file changed under the same
    // identity) is never written: it gives up its label for a new block.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (held == nullptr)
            held = FIPMCommon::GetCacheImage(key, type, cols, rows);
        // This return covers two cases: a block with the right header, or null when the cache
        // could not give one. Callers treat null as out of memory.
        if (held == nullptr || ImageHeaderMatches(held, type, cols, rows))
            return held;
        // The label is taken away while the reference is still held; the next round then finds
        // nothing under it and gets a new block, unless another manager has put one there in
        // between. That race is why there are several rounds. After the fourth mismatch the result
        // is null and nothing is held.
        Anonymise(held);
        Release(held);
    }
    return nullptr;
}

// Does for tables what priImageBlock does for images: drops a held table of another label, finds
// or makes one, and takes the label from a table whose size or colour flag does not fit. Returns
// null, with nothing held, when no fitting table can be had.
FICacheObject* IPManager2::priLUTBlock(FICacheObject*& held, const FUnicodeStr& label, bool colour)
{
    if (held != nullptr && held->GetLabel() != label)
        Release(held);
    FUnicodeStr key(label);
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (held == nullptr)
            held = FIPMCommon::GetCacheLUT(key, colour);
        if (held == nullptr || TableHeaderMatches(held, colour))
            return held;
        Anonymise(held);
        Release(held);
    }
    return nullptr;
}

// Only the main block's lock is taken; it stands for the second and third block too, so every
// manager must go through the same main block to write them. With time-out 0 a lock held elsewhere
// gives false at once, and the callers return with the process state unchanged so that the step
// can be tried again. A manager holds one set at a time, hence the assertion.
bool IPManager2::priTryLock(FICacheObject* main, FICacheObject* second, FICacheObject* third)
{
    FASSERT(m_pLockedBlocks[0] == nullptr);
    if (!ImageOf(main)->m_pLock->Lock(0))
        return false;
    m_pLockedBlocks[0] = main;
    m_pLockedBlocks[1] = second;
    m_pLockedBlocks[2] = third;
    m_bLockedTable = false;
    return true;
}

// The same for a table, which has no partner blocks. The flag m_bLockedTable tells priUnlock
// whether to read the lock and the valid mark from a table header or from an image header.
bool IPManager2::priTryLockTable(FICacheObject* table)
{
    FASSERT(m_pLockedBlocks[0] == nullptr);
    if (!TableOf(table)->m_pLock->Lock(0))
        return false;
    m_pLockedBlocks[0] = table;
    m_pLockedBlocks[1] = nullptr;
    m_pLockedBlocks[2] = nullptr;
    m_bLockedTable = true;
    return true;
}

// Gives back the lock taken by priTryLock or priTryLockTable, and does nothing when none is held.
// With discardUnfinished, each recorded block that is not marked valid loses its label first, so
// callers must set the valid marks before the call.
void IPManager2::priUnlock(bool discardUnfinished)
{
    FICacheObject* main = m_pLockedBlocks[0];
    if (main == nullptr)
        return;
    if (discardUnfinished)
        for (FICacheObject* object : m_pLockedBlocks)
            if (object != nullptr &&
                !(m_bLockedTable ? FIPMCommon::IsBlockValid(TableOf(object)) : IsImageValid(object)))
                Anonymise(object);
    // Unlock comes last: by then the unfinished blocks have lost their labels and this manager's
    // record is empty, so the next owner of the lock meets a settled state.
    FMutex* lock = m_bLockedTable ? TableOf(main)->m_pLock : ImageOf(main)->m_pLock;
    m_pLockedBlocks[0] = m_pLockedBlocks[1] = m_pLockedBlocks[2] = nullptr;
    lock->Unlock();
}

// Common part of the wait steps: hands a cancel on to the engine request once, maps the engine's
// progress into the span between the two process states and returns the engine's state. A cancel
// does not end the wait by itself. The wait step goes on until the engine leaves the working
// state, because until then the engine may still use the blocks and the request.
FAsync::State IPManager2::priPollEngine(ProcessState from, ProcessState to)
{
    FIPERequest* engine = m_pIPEngineReq;
    FASSERT(engine != nullptr);
    if (m_pCurrentRequest->m_Async.m_bCancel.load() && !engine->m_Async.m_bCancel.load())
    {
        FDebugPrintf("%s", kCancelEngineText);
        engine->m_Async.m_bCancel.store(true);
    }
    priSetProgress(from, to, engine->m_Async.m_fProgress.load());
    return engine->m_Async.m_eState.load();
}

// Ends the manager's request with the engine's state and error. Whatever is still needed from the
// engine request, such as its resume words, must be copied out before, since it is deleted here
// unless keep is set.
void IPManager2::priEndWithEngineStatus(bool keep)
{
    m_pCurrentRequest->m_Async = m_pIPEngineReq->m_Async;
    if (!keep)
    {
        delete m_pIPEngineReq;
        m_pIPEngineReq = nullptr;
    }
}

// Takes over the request and hands it to the engine. The resume words of the main block go in
// first, so that a stage that was interrupted earlier under the same label can go on from there.
// The main block must be locked by this manager; the lock stays until the matching wait step gives
// it back.
void IPManager2::priSubmit(FIPERequest* request, FICacheObject* main)
{
    std::copy(std::begin(ImageOf(main)->m_StageResume), std::end(ImageOf(main)->m_StageResume),
              std::begin(request->m_StageResume));
    m_pIPEngineReq = request;
    m_pIPEngine->Request(request);
}

// Reads words 3 to 5 as saturation R, G, B and words 6 to 8 as dark shield R, G, B. That holds
// only for a block marked valid: in an unfinished one the same words are the engine's resume
// state.
void IPManager2::priTakeStage1Levels(FICacheObject* object)
{
    const uint32_t* words = ImageOf(object)->m_StageResume + kLevelsWord;
    m_iStage1SaturationLevel = FColorInt{int(words[0]), int(words[1]), int(words[2])};
    m_iStage1DarkShieldLevel = FColorInt{int(words[3]), int(words[4]), int(words[5])};
}

// May be called only when nothing reads the raw and dark pixmaps any more, that is after the copy
// or after the engine has stopped. After a failed or cancelled stage 1, finished is false and both
// images keep their labels, so that a new attempt can find them in the cache.
void IPManager2::priReleaseStage1Sources(bool finished)
{
    // A save develops its file once (the developments it asks for name the
    // output file): the raw and dark images have no later reader, and held
    // until the cache needs their room they would stay through the noise
    // filters, the peak of the road. Other requests keep them for the next
    // change of settings.
    const bool saving = finished && !m_pCurrentRequest->m_usOutputPath.IsEmpty();
    for (FIDataObject** held : {&m_pRawImageObj, &m_pDarkImageObj})
    {
        // Only a data object of this class has a cache object whose label can be taken away; any
        // other kind is just released. The label must go before Release, which clears the pointer.
        if (saving && *held != nullptr)
            if (auto* data = dynamic_cast<FDataObject*>(*held))
                Anonymise(data->GetCacheObject());
        Release(*held);
    }
}

// The counterpart of priTakeStage1Levels, to be called before the block is marked valid. Negative
// levels survive the way through the unsigned words: -1 is stored as 4294967295 and read back as
// -1.
void IPManager2::priStoreStage1Levels(FICacheObject* object)
{
    uint32_t* words = ImageOf(object)->m_StageResume + kLevelsWord;
    const FColorInt& s = m_iStage1SaturationLevel;
    const FColorInt& d = m_iStage1DarkShieldLevel;
    for (int i = 0; const int value : {s.R, s.G, s.B, d.R, d.G, d.B})
        words[i++] = static_cast<uint32_t>(value);
}

// Looks whether another manager has the stage-2 result, without making a block. kBusy means its
// main block is locked, so someone is working on it; kComplete means the main block is valid and
// both partner labels exist; kNone is the rest. With discardIncomplete, a main block that is
// neither busy nor complete loses its label.
IPManager2::Stage2Elsewhere IPManager2::priStage2Elsewhere(bool discardIncomplete)
{
    FICacheObject* other = m_pCache->Alloc(m_usStage2OutLabel.GetUnicodeString(), 0);
    if (other == nullptr)
        return Stage2Elsewhere::kNone;
    // A block smaller than the image header has no lock to read.
    FMutex* lock = other->GetSize() >= sizeof(ImageBlock) ? ImageOf(other)->m_pLock : nullptr;
    if (lock != nullptr && !lock->Lock(0))
    {
        // Alloc gave a reference, so every way out after it has to return it.
        other->RemoveRef();
        return Stage2Elsewhere::kBusy;
    }
    // For the partners it is enough that their labels exist: stage 2 marks all three blocks
    // together before it unlocks the main one, and takes the labels away from all of them when it
    // fails.
    const bool complete = IsImageValid(other) && m_pCache->Exists(m_usStage2OutRtnxLabel.GetUnicodeString(), 0) &&
                          m_pCache->Exists(m_usStage2OutRefK7Label.GetUnicodeString(), 0);
    if (!complete && discardIncomplete)
        Anonymise(other);
    if (lock != nullptr)
        lock->Unlock();
    // The reference goes after the unlock, because the lock belongs to the block.
    other->RemoveRef();
    return complete ? Stage2Elsewhere::kComplete : Stage2Elsewhere::kNone;
}

// --- Stage 1 -----------------------------------------------------------------------

void IPManager2::priStage1Process()
{
    // One engine request runs at a time: each wait step deletes its request and clears the pointer
    // before the next stage starts.
    FASSERT(m_pIPEngineReq == nullptr);
    if (priCancelled())
        return;
    FIPManagerRequest* r = m_pCurrentRequest;
    FASSERT(m_pRawImageObj != nullptr);
    const FPixmap* raw = m_pRawImageObj->GetImagePixmapPtr();
    FASSERT(raw != nullptr);
    if (m_pStage1OutImageObj != nullptr && m_pStage1OutImageObj->GetLabel() != m_usStage1OutLabel)
    {
        // Another manager's stage 2 took the block found in set-up: its
        // result is the one to find now.
        Release(m_pStage1OutImageObj);
        m_eProcessState = kSetup;
        return;
    }
    if (m_pStage1OutImageObj == nullptr && priStage2Elsewhere(false) != Stage2Elsewhere::kNone)
    {
        // Another manager has made, or is making, the stage-2 result since
        // set-up: no stage-1 result is needed.
        m_eProcessState = kSetup;
        return;
    }
    // The stage-1 image has the full size of the raw image, whatever output size was asked for, so
    // it serves later requests with another size or crop as well.
    FICacheObject* block = priImageBlock(m_pStage1OutImageObj, m_usStage1OutLabel, FPixelClass48SRGB::Type(),
                                         static_cast<unsigned>(raw->GetCols()), static_cast<unsigned>(raw->GetRows()));
    if (block == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage1MemoryText);
        return;
    }
    if (!priTryLock(block))
    {
        LogFile("priStage1Process: waiting for someone else to process.\n");
        return;
    }
    ImageBlock* out = ImageOf(block);
    // Tested under the lock: another manager may have finished the block while this one waited.
    // The levels then come from the block, since this manager did not compute them.
    if (FIPMCommon::IsBlockValid(out))
    {
        priTakeStage1Levels(block);
        priUnlock();
        m_eProcessState = kStage2;
        return;
    }
    block->SetPriority(kStage1Priority);

    if (m_pDarkImageObj == nullptr)
    {
        // The file's dark-subtracted image is the stage-1 result as it is.
        const FPixmap* image = out->m_pPixmap;
        // The row bytes must agree too, because the image is copied as one piece of memory. With
        // different row lengths every row would start a little further off than the one before.
        if (raw->GetPixelType() != FPixelClass48SRGB::Type() || raw->GetCols() != image->GetCols() ||
            raw->GetRows() != image->GetRows() || raw->GetRowBytes() != image->GetRowBytes())
        {
            priUnlock();
            r->m_Async.Fail(FAsync::kErrFileReadError, kDarkSubtractedText);
            return;
        }
        std::memcpy(image->GetBuffer(), raw->GetBuffer(),
                    static_cast<std::size_t>(raw->GetRows()) * static_cast<std::size_t>(raw->GetRowBytes()));
        // The raw image is let go only after the copy has read it.
        priReleaseStage1Sources(true);
        // No levels are measured on this road. Zeros are stored in the block as well, so that a
        // manager that finds it valid later reads the same levels as this one uses.
        m_iStage1SaturationLevel = FColorInt{};
        m_iStage1DarkShieldLevel = FColorInt{};
        priStoreStage1Levels(block);
        FIPMCommon::SetBlockValid(out, true);
        priUnlock();
        m_eProcessState = kStage2;
        return;
    }

    const FPixmap* dark = m_pDarkImageObj->GetImagePixmapPtr();
    // With a dark image, both inputs must be unsigned 48-bit images of equal size, while the
    // result is signed. On the road without a dark image the raw image itself must already be
    // signed.
    if (raw->GetPixelType() != FPixelClass48RGB::Type() || dark == nullptr ||
        dark->GetPixelType() != FPixelClass48RGB::Type() || dark->GetCols() != raw->GetCols() ||
        dark->GetRows() != raw->GetRows())
    {
        priUnlock();
        r->m_Async.Fail(FAsync::kErrFileReadError, kStage1ImagesText);
        return;
    }
    FASSERT(m_pCambData != nullptr);
    auto request = std::make_unique<FIPERequestStage1>();
    request->m_pRawImage = static_cast<const FPixmapTemplate<FPixelClass48RGB>*>(raw);
    request->m_pDarkImage = static_cast<const FPixmapTemplate<FPixelClass48RGB>*>(dark);
    request->m_pCambData = m_pCambData;
    request->m_pOutImage = PixmapOf<RGBPixmap>(block);
    // The block stays locked from here until priWaitStage1Process has seen the engine finish.
    priSubmit(request.release(), block);
    m_eProcessState = kWaitStage1;
}

// Takes the outcome of stage 1 back. On success the levels and the valid mark go into the block
// before the unlock; on failure or cancel the resume words do, and the block keeps its label so
// that a later request can continue it.
void IPManager2::priWaitStage1Process()
{
    const FAsync::State state = priPollEngine(kWaitStage1, kStage2);
    if (state == FAsync::kStateWorking)
        return;
    priReleaseStage1Sources(state == FAsync::kStateDone);
    auto* request = static_cast<FIPERequestStage1*>(m_pIPEngineReq);
    ImageBlock* out = ImageOf(m_pStage1OutImageObj);
    if (state == FAsync::kStateDone)
    {
        // The levels are read out before the request that carries them is deleted.
        m_iStage1SaturationLevel = request->m_iSaturationLevel;
        m_iStage1DarkShieldLevel = request->m_iDarkShieldLevel;
        priStoreStage1Levels(m_pStage1OutImageObj);
        delete m_pIPEngineReq;
        m_pIPEngineReq = nullptr;
        FIPMCommon::SetBlockValid(out, true);
        priUnlock();
        m_eProcessState = kStage2;
        return;
    }
    // A later request with the same labels goes on with the rows left.
    std::copy(std::begin(request->m_StageResume), std::end(request->m_StageResume), std::begin(out->m_StageResume));
    FIPMCommon::SetBlockValid(out, false);
    priUnlock();
    // The levels of a stage 1 that did not finish must not reach a later stage 2, so the members
    // go back to zero.
    m_iStage1SaturationLevel = FColorInt{};
    m_iStage1DarkShieldLevel = FColorInt{};
    priEndWithEngineStatus();
}

// --- Stage 2 -----------------------------------------------------------------------

bool IPManager2::priRelabelStage1()
{
    // Turns the stage-1 block into the stage-2 block in place. On true the block is relabelled,
    // marked unfinished and still locked; on false the lock is given back and the process state is
    // either unchanged, to try again, or back at set-up.
    FICacheObject* stage1 = m_pStage1OutImageObj;
    if (!priTryLock(stage1))
    {
        FDebugPrintf("priStage2Process: waiting for someone else to process.\n");
        return false;
    }
    // The block was held without its lock until now, so label and valid mark are tested again once
    // the lock is there.
    if (stage1->GetLabel() != m_usStage1OutLabel || !IsImageValid(stage1))
    {
        // Another manager's stage 2 took the block meanwhile.
        priUnlock();
        Release(m_pStage1OutImageObj);
        m_eProcessState = kSetup;
        return false;
    }
    // Another manager made the stage-2 result from a stage-1 result of its
    // own meanwhile (or is making it): set-up finds it, and this one is
    // not needed. A block left under the label without its partners gives
    // way.
    switch (priStage2Elsewhere(true))
    {
    // The stage-1 block is kept: should the other manager fail, this one can still use it on a
    // later try.
    case Stage2Elsewhere::kBusy:
        priUnlock();
        FDebugPrintf("priStage2Process: waiting for someone else to process.\n");
        return false;
    case Stage2Elsewhere::kComplete:
        // The finished result makes this image superfluous, so its label goes and the cache need
        // not keep a full-size image that nobody will look up.
        Anonymise(stage1);
        priUnlock();
        Release(m_pStage1OutImageObj);
        m_eProcessState = kSetup;
        return false;
    case Stage2Elsewhere::kNone:
        break;
    }
    Release(m_pStage2OutImageObj);
    // Stage 2 works on the stage-1 pixels themselves, which saves a second full-size image. The
    // price is that the stage-1 result is gone afterwards: a change of stage-2 settings needs
    // stage 1 again.
    stage1->SetLabel(m_usStage2OutLabel.GetUnicodeString());
    m_pStage2OutImageObj = stage1;
    m_pStage1OutImageObj = nullptr;
    // The mark still said that stage 1 was finished. Under the new label it would say that stage 2
    // was.
    FIPMCommon::SetBlockValid(ImageOf(stage1), false);
    return true;
}

void IPManager2::priStage2Process()
{
    FASSERT(m_pIPEngineReq == nullptr);
    if (priCancelled())
        return;
    FIPManagerRequest* r = m_pCurrentRequest;
    // The stage-1 result becomes the stage-2 block, under the lock it keeps
    // until stage 2 ends.
    const bool fresh = m_pStage1OutImageObj != nullptr;
    if (fresh && !priRelabelStage1())
        return;
    FASSERT(m_pStage2OutImageObj != nullptr);
    FICacheObject* main = m_pStage2OutImageObj;
    const FPixmap* image = ImageOf(main)->m_pPixmap;
    FASSERT(image->GetPixelType() == FPixelClass48SRGB::Type());
    const auto cols = static_cast<unsigned>(image->GetCols());
    const auto rows = static_cast<unsigned>(image->GetRows());
    // Without a stage-1 block the manager holds a stage-2 block found earlier, and the three
    // blocks of that result are checked together under the main block's lock.
    if (!fresh)
    {
        FICacheObject* reference =
            priImageBlock(m_pStage2OutRefK7ImageObj, m_usStage2OutRefK7Label, FPixelClass48SRGB::Type(), cols, rows);
        if (reference == nullptr)
        {
            r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage2RefK7MemoryText);
            return;
        }
        FICacheObject* rtnx = priImageBlock(m_pStage2OutRtnxImageObj, m_usStage2OutRtnxLabel,
                                            FPixelClass16SMono::Type(), cols, rows);
        if (rtnx == nullptr)
        {
            r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage2RtnxMemoryText);
            return;
        }
        if (!priTryLock(main, rtnx, reference))
        {
            FDebugPrintf("priStage2Process: waiting for someone else to process.\n");
            return;
        }
        if (IsImageValid(main) && IsImageValid(rtnx) && IsImageValid(reference))
        {
            priUnlock();
            m_eProcessState = priStage2Exit();
            return;
        }
        // What a stage 2 that did not end left behind is never continued:
        // stages 1 and 2 run again.
        for (FICacheObject* object : {main, rtnx, reference})
            FIPMCommon::SetBlockValid(ImageOf(object), false);
        // All three were just marked unfinished, so this unlock takes the labels from all of them
        // and set-up cannot find them again. The references go after it, because the lock belongs
        // to the main block.
        priUnlock(true);
        Release(m_pStage2OutImageObj);
        Release(m_pStage2OutRtnxImageObj);
        Release(m_pStage2OutRefK7ImageObj);
        m_eProcessState = kSetup;
        return;
    }
    // The local-tone block is made by stage 2 when it first writes it, after
    // the noise filters, the peak of the stage's memory, gave theirs back;
    // so is the block of the image before the colour matrix, which only the
    // low-ISO road's filter reads, from its colour transform on (a road
    // that never writes it gets it when the stage has ended).
    Release(m_pStage2OutRtnxImageObj);
    Release(m_pStage2OutRefK7ImageObj);
    main->SetPriority(kStage2Priority);

    ImageBlock* block = ImageOf(main);
    FASSERT(m_pCambData != nullptr && m_pCaptureProps != nullptr);
    auto request = std::make_unique<FIPERequestStage2>();
    // Input and output are the same pixmap: stage 2 overwrites the stage-1 result.
    request->m_pStage1Image = PixmapOf<RGBPixmap>(main);
    // The new block is held in the engine request and not in the manager's member;
    // priWaitStage2Process takes it over from there. The label and the size are captured by value,
    // so the function does not depend on the manager's members when it is called. A null result
    // means that there was no memory for the block.
    request->m_MakeRtnxImage = [stage2 = request.get(), label = m_usStage2OutRtnxLabel, cols,
                                rows]() -> MonoPixmap* {
        FICacheObject* rtnx =
            priImageBlock(stage2->m_pRtnxObject, label, FPixelClass16SMono::Type(), cols, rows);
        if (rtnx == nullptr)
            return nullptr;
        rtnx->SetPriority(kStage2Priority);
        return PixmapOf<MonoPixmap>(rtnx);
    };
    request->m_MakePreMatImage = [stage2 = request.get(), label = m_usStage2OutRefK7Label, cols,
                                  rows]() -> RGBPixmap* {
        FICacheObject* reference =
            priImageBlock(stage2->m_pPreMatObject, label, FPixelClass48SRGB::Type(), cols, rows);
        if (reference == nullptr)
            return nullptr;
        reference->SetPriority(kStage2Priority);
        return PixmapOf<RGBPixmap>(reference);
    };
    request->m_pCambData = m_pCambData;
    request->m_pCaptureProps = m_pCaptureProps;
    // The work pixmap belongs to the main block's header, so it stays with that block after the
    // stage. Its buffer is sized by the image's own row bytes where those are longer than the
    // pixels need.
    request->m_pTempData = WorkPixmap(block, image->GetCols(), FIPERequestStage2::WorkPixmapRows(cols, rows),
                                      static_cast<std::size_t>(image->GetRowBytes()));
    request->m_fISO = priCaptureISO(true);
    request->m_cfWBGains = r->m_cfWBGains;
    request->m_usWBDesc = r->m_usWBDesc;
    request->m_eOutColorSpace = r->m_ColorSpace;
    request->m_iExpTime = PropInt(m_pCaptureProps, "EXPTIME");
    request->m_fAperture = EngineUtil::FiniteOrZero(m_pCaptureProps->GetFloatPropValue(FUnicodeStr("APERTURE"), 0.0));
    request->m_iSaturationLevel = m_iStage1SaturationLevel;
    request->m_iDarkShieldLevel = m_iStage1DarkShieldLevel;
    request->m_uiPipeFlags = r->m_uiPipeFlags;
    request->m_fChromaNoise = NoiseSetting(r->m_fChromaNoise);
    request->m_fLumaNoise = NoiseSetting(r->m_fLumaNoise);
    // Stage 2 starts afresh: a stage 2 that did not end is never continued.
    m_pIPEngineReq = request.release();
    // The request does not go through priSubmit, which would copy the block's resume words: those
    // still hold the stage-1 levels and would be mistaken for the state of an interrupted stage.
    m_pIPEngine->Request(m_pIPEngineReq);
    m_eProcessState = kWaitStage2;
}

// Collects what stage 2 made: the measured automatic settings, the two partner blocks and the
// outcome. The three blocks are marked alike and unlocked together, so that others find either a
// whole result or none.
void IPManager2::priWaitStage2Process()
{
    const FAsync::State state = priPollEngine(kWaitStage2, priStage2Exit());
    if (state == FAsync::kStateWorking)
        return;
    auto* request = static_cast<FIPERequestStage2*>(m_pIPEngineReq);
    ImageBlock* block = ImageOf(m_pStage2OutImageObj);
    // The automatic settings are kept in the block's header, where a later request that finds this
    // result valid can read them without running stage 2.
    block->m_fAutoExposure = request->m_fAutoExposure;
    block->m_fAutoBlackness = request->m_fAutoBlackness;
    block->m_fAutoContrast = request->m_fAutoContrast;
    block->m_fAutoHighlight = request->m_fAutoHighlight;
    block->m_fAutoSaturation = request->m_fAutoSaturation;
    block->m_fAutoRetinex = request->m_fRetinexGain;
    block->m_cfAutoColor = request->m_cfAutoColorAdjust;
    block->m_bROMMSpace = request->m_bROMMSpace;
    // The local-tone block that stage 2 made, unfinished like the others
    // until it ends.
    m_pStage2OutRtnxImageObj = std::exchange(request->m_pRtnxObject, nullptr);
    // Recording the partner among the locked blocks lets priUnlock take its label too when the
    // stage has failed.
    m_pLockedBlocks[1] = m_pStage2OutRtnxImageObj;
    // A stage that reports success without the local-tone block is turned into a failure, because
    // stage 3 reads that block.
    if (state == FAsync::kStateDone && m_pStage2OutRtnxImageObj == nullptr)
        request->m_Async.Fail(FAsync::kErrOutOfMemory, kStage2RtnxMemoryText);
    // The block of the image before the colour matrix that stage 2 made. A
    // road that never wrote it gets one now that the stage's own memory is
    // given back: a stage-2 result is found whole by its three blocks.
    m_pStage2OutRefK7ImageObj = std::exchange(request->m_pPreMatObject, nullptr);
    if (request->m_Async.m_eState.load() == FAsync::kStateDone && m_pStage2OutRefK7ImageObj == nullptr)
    {
        const FPixmap* image = block->m_pPixmap;
        if (priImageBlock(m_pStage2OutRefK7ImageObj, m_usStage2OutRefK7Label, FPixelClass48SRGB::Type(),
                          static_cast<unsigned>(image->GetCols()), static_cast<unsigned>(image->GetRows())) == nullptr)
            request->m_Async.Fail(FAsync::kErrOutOfMemory, kStage2RefK7MemoryText);
        else
            m_pStage2OutRefK7ImageObj->SetPriority(kStage2Priority);
    }
    m_pLockedBlocks[2] = m_pStage2OutRefK7ImageObj;
    // Read anew from the request and not taken from state, since the lines above may have turned a
    // success into a failure for lack of memory.
    const bool done = request->m_Async.m_eState.load() == FAsync::kStateDone;
    for (FICacheObject* object : {m_pStage2OutImageObj, m_pStage2OutRtnxImageObj, m_pStage2OutRefK7ImageObj})
        if (object != nullptr)
            FIPMCommon::SetBlockValid(ImageOf(object), done);
    // A stage 2 that did not end leaves its blocks anonymous: the image was
    // changed in place, so the next request runs stages 1 and 2 again.
    priUnlock(!done);
    // Stage 3 reads the image and the local-tone block but not this one. After a success it stays
    // in the cache under its label.
    Release(m_pStage2OutRefK7ImageObj);
    if (!done)
    {
        priEndWithEngineStatus();
        return;
    }
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    m_eProcessState = priStage2Exit();
}

// --- Stage 3 -----------------------------------------------------------------------

void IPManager2::priStage3Process()
{
    FASSERT(m_pIPEngineReq == nullptr);
    if (priCancelled())
        return;
    FIPManagerRequest* r = m_pCurrentRequest;
    const int rotation = PropInt(m_pCaptureProps, "ROTATION");
    const int fileCols = PropInt(m_pCaptureProps, "COLS");
    const int fileRows = PropInt(m_pCaptureProps, "ROWS");
    // Both sizes are divisors further down, directly or through the aspect, so a missing or zero
    // size ends the request here.
    if (fileCols <= 0 || fileRows <= 0)
    {
        r->m_Async.Fail(FAsync::kErrDataNotAvailable, kImageSizeText);
        return;
    }

    // The output size fitted to the image's aspect.
    const double aspect = double(fileRows) / double(fileCols);
    int width = r->m_OutputSize.m_h;
    int height = r->m_OutputSize.m_v;
    // The longer side is cut to the file's aspect. For a file of 4000 x 2000 the aspect is 0.5: a
    // request of 900 x 400 gives 0.44 and becomes 800 x 400, one of 600 x 400 gives 0.67 and
    // becomes 600 x 300. A difference of one pixel is left alone: 801 x 400 stays as it is.
    if (double(height) / double(width) <= aspect)
    {
        const int fitted = TruncToInt(height / aspect);
        if (fitted < width - 1)
        {
            FDebugPrintf("Reduce number of Cols in m_pCurrentRequest from %d to %d\n", width, fitted);
            width = fitted;
        }
    }
    else
    {
        const int fitted = TruncToInt(aspect * width);
        if (fitted < height - 1)
        {
            FDebugPrintf("Reduce number of Rows in m_pCurrentRequest from %d to %d\n", height, fitted);
            height = fitted;
        }
    }
    FRect crop = r->m_CropRect;
    // A crop that reaches past the right or bottom edge is clipped, for example from 900 to 800 at
    // a width of 800. A negative left or top is refused below, and so is a crop that is empty
    // after the clipping, such as one starting at 850.
    crop.right = std::min(crop.right, width);
    crop.bottom = std::min(crop.bottom, height);
    if (width < 1 || height < 1 || crop.left < 0 || crop.top < 0 || crop.left >= crop.right ||
        crop.top >= crop.bottom)
    {
        r->m_Async.Fail(FAsync::kErrInvalidParameters, kCropText);
        return;
    }
    // The request gets the fitted values back, so that the later steps work with the size that is
    // really made.
    r->m_CropRect = crop;
    r->m_OutputSize = FSize{width, height};

    const auto cropCols = static_cast<unsigned>(crop.right - crop.left);
    const auto cropRows = static_cast<unsigned>(crop.bottom - crop.top);
    // The three stage-3 blocks have the size of the crop and not of the whole output.
    FICacheObject* main =
        priImageBlock(m_pStage3OutImageObj, m_usStage3OutLabel, FPixelClass48SRGB::Type(), cropCols, cropRows);
    if (main == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage3MemoryText);
        return;
    }
    FICacheObject* luma =
        priImageBlock(m_pStage3OutLImageObj, m_usStage3OutLLabel, FPixelClass16SMono::Type(), cropCols, cropRows);
    if (luma == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage3LMemoryText);
        return;
    }
    FICacheObject* rtnx = priImageBlock(m_pStage3OutRtnxImageObj, m_usStage3OutRtnxLabel,
                                        FPixelClass16SMono::Type(), cropCols, cropRows);
    if (rtnx == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage3RtnxMemoryText);
        return;
    }
    // The main block's lock covers the luma and local-tone blocks as well. It is held until
    // priWaitStage3Process, unless all three prove to be finished already.
    if (!priTryLock(main, luma, rtnx))
    {
        FDebugPrintf("priStage3Process: waiting for someone else to process.\n");
        return;
    }
    if (IsImageValid(main) && IsImageValid(luma) && IsImageValid(rtnx))
    {
        priUnlock();
        m_eProcessState = kMakeToneLUT;
        return;
    }
    for (FICacheObject* object : {main, luma, rtnx})
        object->SetPriority(kStage3Priority);

    FASSERT(m_pStage2OutImageObj != nullptr && m_pStage2OutRtnxImageObj != nullptr);
    ImageBlock* stage2 = ImageOf(m_pStage2OutImageObj);
    ImageBlock* block = ImageOf(main);
    // Crop and output size go into the header because stage 4 reads them from there, also when it
    // uses a stage-3 result that another request made.
    block->m_CropRect = crop;
    block->m_OutSize = FSize{width, height};
    block->m_bROMMSpace = stage2->m_bROMMSpace;
    const int stage2Cols = stage2->m_pPixmap->GetCols();

    // The remainder keeps the sign of the angle, hence the addition and second remainder: -90
    // gives -90, then 270; 450 gives 90, then 450, then 90.
    const int turn = ((rotation % 360) + 360) % 360;
    auto request = std::make_unique<FIPERequestStage3>();
    request->m_pStage2Image = PixmapOf<RGBPixmap>(m_pStage2OutImageObj);
    request->m_pStage2ImageRtnx = PixmapOf<MonoPixmap>(m_pStage2OutRtnxImageObj);
    request->m_OutSize = FSize{width, height};
    // COLS and ROWS describe the turned image, so the size before the turn has them swapped for a
    // quarter turn: COLS 2000 and ROWS 3000 with a rotation of 90 give an input of 3000 x 2000.
    request->m_InSize = turn == 0 || turn == 180 ? FSize{fileCols, fileRows} : FSize{fileRows, fileCols};
    request->m_CropRect = crop;
    request->m_pCambData = m_pCambData;
    // The work rows are as wide as the stage-2 image, not as the output. At 4000 columns that is
    // 24000 bytes a row and 120000 in all.
    request->m_pTempData = WorkPixmap(block, stage2Cols, kStage3WorkRows, std::size_t(stage2Cols) * 6);
    request->m_uiRotation = static_cast<uint32_t>(turn);
    request->m_pOutImage = PixmapOf<RGBPixmap>(main);
    request->m_pOutImageL = PixmapOf<MonoPixmap>(luma);
    request->m_pOutImageRtnx = PixmapOf<MonoPixmap>(rtnx);
    request->m_bROMMSpace = stage2->m_bROMMSpace;
    request->m_uiPipeFlags = r->m_uiPipeFlags;
    request->m_fISO = priCaptureISO(false);
    priSubmit(request.release(), main);
    m_eProcessState = kWaitStage3;
}

// Takes the outcome of stage 3 back. Unlike stage 2, an unfinished stage 3 keeps its labels and
// resume words, because it writes into blocks of its own and leaves its input unchanged; a later
// request with the same labels can continue it.
void IPManager2::priWaitStage3Process()
{
    const FAsync::State state = priPollEngine(kWaitStage3, kMakeToneLUT);
    if (state == FAsync::kStateWorking)
        return;
    // The engine has stopped reading the stage-2 blocks, so the references go whatever the
    // outcome. The blocks themselves stay in the cache for the next size or crop.
    Release(m_pStage2OutImageObj);
    Release(m_pStage2OutRtnxImageObj);
    const bool done = state == FAsync::kStateDone;
    for (FICacheObject* object : {m_pStage3OutImageObj, m_pStage3OutLImageObj, m_pStage3OutRtnxImageObj})
        FIPMCommon::SetBlockValid(ImageOf(object), done);
    if (!done)
    {
        // The words go into the main block only, the one from which priSubmit takes them. They
        // must be copied before priEndWithEngineStatus deletes the request.
        std::copy(std::begin(m_pIPEngineReq->m_StageResume), std::end(m_pIPEngineReq->m_StageResume),
                  std::begin(ImageOf(m_pStage3OutImageObj)->m_StageResume));
        priUnlock();
        priEndWithEngineStatus();
        return;
    }
    priUnlock();
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    m_eProcessState = kMakeToneLUT;
}

// --- Tables ------------------------------------------------------------------------

void IPManager2::priMakeToneLUT()
{
    FASSERT(m_pIPEngineReq == nullptr);
    if (priCancelled())
        return;
    FIPManagerRequest* r = m_pCurrentRequest;
    // The tone table is a colour table, one part for each of three channels; the fill-light and
    // gamma tables have one.
    FICacheObject* table = priLUTBlock(m_pToneLUTObj, m_usToneLUTLabel, true);
    if (table == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kToneLUTMemoryText);
        return;
    }
    if (!priTryLockTable(table))
    {
        FDebugPrintf("priMakeToneLUT: waiting for someone else to process.\n");
        return;
    }
    if (FIPMCommon::IsBlockValid(TableOf(table)))
    {
        priUnlock();
        m_eProcessState = kMakeRetinexLUT;
        return;
    }
    table->SetPriority(kTablePriority);

    FASSERT(m_pStage3OutImageObj != nullptr && m_pCambData != nullptr);
    const FUnicodeStr colourMode = PropText(m_pCaptureProps, "CM_DESC");
    double compensation = 0.0;
    FPropList compensations(nullptr, "ColorModeContrastCompensations");
    // The compensation is found in two steps: the list maps the colour mode's text to the name of
    // an entry in the camera data, and that entry holds the number. Without a list or without a
    // name for this mode it stays 0.0.
    m_pCambData->ReadPropList("ColorModeContrastCompensations", &compensations);
    if (compensations.m_pPropPairs != nullptr)
    {
        const FUnicodeStr name(compensations.GetStrPropValue(colourMode, FUnicodeStr()));
        if (!name.IsEmpty())
            compensation = FPixelProc2::GetFloatFromCamfile(name.GetASCIIString(), m_pCambData);
    }

    auto request = std::make_unique<FIPERequestGenerateToneLUT>();
    request->m_pToneLUT = TableOf(table)->m_pTable;
    request->m_fExposure = r->m_fExposure;
    request->m_fBlackness = r->m_fBlackness;
    request->m_fContrast = r->m_fContrast;
    request->m_fHighlight = r->m_fHighlight;
    request->m_cfColorGain = r->m_cfColorAdjust;
    request->m_pStage3Image = PixmapOf<RGBPixmap>(m_pStage3OutImageObj);
    request->m_uiPipeFlags = r->m_uiPipeFlags;
    request->m_fContrastCompensation = compensation;
    request->m_fISO = priCaptureISO(false);
    // True when the camera model contains one of the two names and the colour mode does not
    // contain NEUTRAL. The case of the texts does not matter, so a mode "Neutral" on such a camera
    // gives false.
    request->m_bNeutralMode = (Contains(PropText(m_pCaptureProps, "CAMMODEL"), "KR25") ||
                               Contains(PropText(m_pCaptureProps, "CAMMODEL"), "VN7Q")) &&
                              !Contains(colourMode, "NEUTRAL");
    // Copied by hand because priSubmit reads the words from an image header, and this is a table.
    std::copy(std::begin(TableOf(table)->m_StageResume), std::end(TableOf(table)->m_StageResume),
              std::begin(request->m_StageResume));
    m_pIPEngineReq = request.release();
    m_pIPEngine->Request(m_pIPEngineReq);
    m_eProcessState = kWaitToneLUT;
}

// The stage-3 image that the engine read stays held here, since stage 4 still needs it. A failed
// or cancelled table keeps its label and its resume words, as in stages 1 and 3.
void IPManager2::priWaitMakeToneLUT()
{
    const FAsync::State state = priPollEngine(kWaitToneLUT, kMakeRetinexLUT);
    if (state == FAsync::kStateWorking)
        return;
    LUTBlock* table = TableOf(m_pToneLUTObj);
    if (state != FAsync::kStateDone)
    {
        std::copy(std::begin(m_pIPEngineReq->m_StageResume), std::end(m_pIPEngineReq->m_StageResume),
                  std::begin(table->m_StageResume));
        FIPMCommon::SetBlockValid(table, false);
        priUnlock();
        priEndWithEngineStatus();
        return;
    }
    FIPMCommon::SetBlockValid(table, true);
    priUnlock();
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    m_eProcessState = kMakeRetinexLUT;
}

// Finds or makes a one-channel table and lets fill write it in the calling thread while the
// table's lock is held. A table that is already valid is used as it is and fill is not called. The
// state moves to next in both cases; it stays when the lock is busy, and the request fails when
// there is no memory.
void IPManager2::priMakeTable(FICacheObject*& held, const FUnicodeStr& label, const char* memoryText,
                              const char* waitText, ProcessState next,
                              const std::function<void(FIPMCommon::LUTBlock*)>& fill)
{
    FICacheObject* table = priLUTBlock(held, label, false);
    if (table == nullptr)
    {
        m_pCurrentRequest->m_Async.Fail(FAsync::kErrOutOfMemory, memoryText);
        return;
    }
    if (!priTryLockTable(table))
    {
        FDebugPrintf("%s", waitText);
        return;
    }
    LUTBlock* block = TableOf(table);
    if (!FIPMCommon::IsBlockValid(block))
    {
        table->SetPriority(kTablePriority);
        // The table is marked valid only after fill has returned, so a half-written table is not
        // taken for a finished one.
        fill(block);
        FIPMCommon::SetBlockValid(block, true);
    }
    priUnlock();
    m_eProcessState = next;
}

// The strength counts only when the table is made; one found valid under the label is taken
// without a look at it. The entries are signed, as stage 4 reads them.
void IPManager2::priMakeRetinexLUT()
{
    const double strength = m_pCurrentRequest->m_fRetinex;
    priMakeTable(m_pRtnxLUTObj, m_usRtnxLUTLabel, kRetinexLUTMemoryText,
                 "priMakeRtnxLUT: waiting for someone else to process.\n", kMakeGammaLUT, [strength](LUTBlock* block) {
                     FPixelProc2::FLUTTemplate<short> view(block->m_pTable, FIPMCommon::kLUTEntries);
                     FPixelProc2::GenerateRetinexGainLUT(&view, strength, kRetinexUnity);
                 });
}

void IPManager2::priMakeGammaLUT()
{
    // The output rendering takes its ROMM RGB gamma whatever the request's
    // colour space.
    priMakeTable(m_pGammaLUTObj, m_usGammaLUTLabel, kGammaLUTMemoryText,
                 "priMakeGammaLUT: waiting for someone else to process.\n", kStage4, [](LUTBlock* block) {
                     // The block stores signed shorts, but the gamma entries use the full unsigned
                     // 16 bits: 40000 would read as -25536 through a signed view. Stage 4 makes
                     // the same cast when it takes the table.
                     FPixelProc2::FLUTTemplate<unsigned short> view(reinterpret_cast<unsigned short*>(block->m_pTable),
                                                                    FIPMCommon::kLUTEntries);
                     FPixelProc2::CreateGammaLUT(&view, kColorSpaceROMMRGB, kGammaBits);
                 });
}

// --- Stage 4 -----------------------------------------------------------------------

void IPManager2::priStage4Process()
{
    FASSERT(m_pIPEngineReq == nullptr);
    if (priCancelled())
        return;
    FIPManagerRequest* r = m_pCurrentRequest;
    FASSERT(m_pStage3OutImageObj != nullptr && m_pStage3OutLImageObj != nullptr &&
            m_pStage3OutRtnxImageObj != nullptr);
    // The table steps must have run before this one, since stage 4 reads all three tables as well
    // as the three stage-3 images.
    FASSERT(m_pToneLUTObj != nullptr && m_pRtnxLUTObj != nullptr && m_pGammaLUTObj != nullptr);
    const ImageBlock* stage3 = ImageOf(m_pStage3OutImageObj);
    // Taken from the header of the stage-3 block, so that the output block made below has exactly
    // the size of the image it is computed from.
    r->m_CropRect = stage3->m_CropRect;
    r->m_OutputSize = stage3->m_OutSize;

    FPixmap::Type type = 0;
    switch (r->m_eOutputFormat)
    {
    case FIPManagerRequest::kRGB24:
        type = FPixelClass24RGB::Type();
        break;
    case FIPManagerRequest::kRGB48:
        type = FPixelClass48RGB::Type();
        break;
    case FIPManagerRequest::kDisplay:
        type = FPixelClass32ARGB::Type();  // the display pixmap
        break;
    default:
        break;
    }
    const auto cols = static_cast<unsigned>(r->m_CropRect.right - r->m_CropRect.left);
    const auto rows = static_cast<unsigned>(r->m_CropRect.bottom - r->m_CropRect.top);
    FICacheObject* block = priImageBlock(m_pStage4OutImageObj, m_usStage4OutLabel, type, cols, rows);
    if (block == nullptr)
    {
        r->m_Async.Fail(FAsync::kErrOutOfMemory, kStage4MemoryText);
        return;
    }
    if (!priTryLock(block))
    {
        LogFile("priStage4Process: waiting for someone else to process.\n");
        return;
    }
    // Another manager may have finished the same output while this one waited for the lock; its
    // block is then used as it is.
    if (IsImageValid(block))
    {
        priUnlock();
        m_eProcessState = kPackageFinal;
        return;
    }
    block->SetPriority(kStage4Priority);

    auto request = std::make_unique<FIPERequestStage4>();
    // The engine reads these blocks and tables through plain pointers, so the references that the
    // manager holds must last until priWaitStage4Process releases them.
    request->m_pStage3Image = PixmapOf<RGBPixmap>(m_pStage3OutImageObj);
    request->m_pStage3ImageL = PixmapOf<MonoPixmap>(m_pStage3OutLImageObj);
    request->m_pStage3ImageRtnx = PixmapOf<MonoPixmap>(m_pStage3OutRtnxImageObj);
    request->m_pToneLUT = TableOf(m_pToneLUTObj)->m_pTable;
    request->m_pRtnxLUT = TableOf(m_pRtnxLUTObj)->m_pTable;
    request->m_pGammaLUT = reinterpret_cast<const unsigned short*>(TableOf(m_pGammaLUTObj)->m_pTable);
    request->m_fSharpness = r->m_fSharpness;
    request->m_fSaturation = r->m_fSaturation;
    request->m_eOutColorSpace = r->m_ColorSpace;
    request->m_bROMMSpace = stage3->m_bROMMSpace;
    request->m_pCambData = m_pCambData;
    request->m_uiPipeFlags = r->m_uiPipeFlags;
    request->m_pOutImage = ImageOf(block)->m_pPixmap;
    priSubmit(request.release(), block);
    m_eProcessState = kWaitStage4;
}

// Takes the outcome of the last stage back and lets go of all its inputs. An unfinished output
// block keeps its label and resume words, so that a later request can continue it.
void IPManager2::priWaitStage4Process()
{
    const FAsync::State state = priPollEngine(kWaitStage4, kPackageFinal);
    if (state == FAsync::kStateWorking)
        return;
    // A result that is used once leaves no stage-3 images behind in the cache. This happens after
    // a success only: after a failure they keep their labels for another attempt. It must come
    // before the releases below, which clear the pointers.
    if (state == FAsync::kStateDone && m_pCurrentRequest->m_bUsedOnce)
        for (FICacheObject* object : {m_pStage3OutImageObj, m_pStage3OutLImageObj, m_pStage3OutRtnxImageObj})
            Anonymise(object);
    // Released after success and failure alike. The tables keep their labels in both cases and can
    // be found again by a request with the same settings.
    for (FICacheObject** object : {&m_pStage3OutImageObj, &m_pStage3OutLImageObj, &m_pStage3OutRtnxImageObj,
                                   &m_pToneLUTObj, &m_pRtnxLUTObj, &m_pGammaLUTObj})
        Release(*object);
    ImageBlock* block = ImageOf(m_pStage4OutImageObj);
    if (state != FAsync::kStateDone)
    {
        std::copy(std::begin(m_pIPEngineReq->m_StageResume), std::end(m_pIPEngineReq->m_StageResume),
                  std::begin(block->m_StageResume));
        FIPMCommon::SetBlockValid(block, false);
        priUnlock();
        priEndWithEngineStatus(true);  // the clean-up deletes it
        return;
    }
    FIPMCommon::SetBlockValid(block, true);
    priUnlock();
    delete m_pIPEngineReq;
    m_pIPEngineReq = nullptr;
    m_eProcessState = kPackageFinal;
}
