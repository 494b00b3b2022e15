/*
 * Answers load requests for a raw file: image counts, decoded images, calibration blocks,
 * properties, the identifier and settings writes. Request picks the caller's thread or the worker
 * by the kind of request, and both run priHandleRequest, which opens a reader for that request
 * alone and passes it to the helper for the kind. The helpers write their results into the request
 * and return an outcome that carries the end state. Requests share nothing here but the worker, so
 * a question about size and the load that follows it each read the file anew.
 */
#include "BRKbLoader.h"

#include "BrkbHeaderModel.h"
#include "BrkbSettingsWriter.h"
#include "BrkbWriterTarget.h"
#include "ColorCompensation.h"
#include "FBrkbImageReader.h"
#include "FBrkbImageWriter.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FPropList.h"
#include "FString.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kName = "BRKbLoader";
constexpr const char* kNullList = "BRKbLoader: Property list pointer is NULL";

bool IsReaderException(const FException& e)
{
    return dynamic_cast<const FExceptionBrkbReader*>(&e) != nullptr;
}

FLoadOutcome Failed(FAsync::ErrorCode error, const FUnicodeStr& text)
{
    FLoadOutcome outcome;
    outcome.Fail(error, text);
    return outcome;
}

FLoadOutcome WithState(FAsync::State state)
{
    FLoadOutcome outcome;
    outcome.m_eState = state;
    return outcome;
}

// The numbers of the file and of the request differ, so a type is never passed on as it is: 0 in
// the file is a dark image, while 0 in the request means unusable. Types above 3 become unusable,
// which keeps priLoadImage from decoding them.
uint32_t ImageKindOf(BrkbImageType type)
{
    switch (type)
    {
    case 1: return FLoadRequest::kImageRaw;
    case 2: return FLoadRequest::kImagePreview;
    case 0: return FLoadRequest::kImageDark;
    case 3: return FLoadRequest::kImageDarkSubtracted;
    default: return FLoadRequest::kImageUnusable;
    }
}

// The header slots hold floats as 32-bit words. Copying the bytes keeps the pattern, so 0x3F800000
// gives 1.0, where a numeric conversion would give 1065353216.
float FloatOf(unsigned bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The header's label under `key`; the camera's own setting, when the
// property sections carry one, moves to `originalKey`.
void ApplyLabel(FPropList* list, const char* key, const char* originalKey, const char* headerLabel,
                const char* cameraDefault)
{
    // A null label counts as empty, and an empty header label never hides the camera's own.
    const FUnicodeStr header(headerLabel != nullptr ? headerLabel : "");
    if (FPropPair* camera = list->GetPropPair(key))
    {
        // The value is copied first because the pair is then renamed and a second one added under
        // the old key. With "Daylight" from the camera and "Flash" in the header, `originalKey`
        // holds "Daylight" and `key` holds "Flash"; with an empty header both hold "Daylight".
        const FUnicodeStr cameraValue = camera->m_Value;
        camera->m_Key = originalKey;
        list->AddPropPair(FUnicodeStr(key), header.IsEmpty() ? cameraValue : header);
    }
    else if (!header.IsEmpty())
    {
        // Without a camera value the default stands in as the original, so a reader finds both
        // keys or neither.
        list->AddPropPair(FUnicodeStr(key), header);
        list->AddPropPair(originalKey, cameraDefault);
    }
}

// The version word of the file (bytes 4 to 7).
uint32_t ReadVersionWord(const FUnicodeStr& url)
{
    FIFile* file = FFileSpace::CreateFileHandle(url.GetUnicodeString(), FIFile::kOpenRead);
    if (file == nullptr)
        throw FExceptionFileNotFound(url.GetASCIIString());
    unsigned char head[8] = {};
    try
    {
        file->Read(head, sizeof head);
    }
    catch (...)
    {
        // The handle is closed on the failing path too, before the exception goes on to the
        // caller.
        file->Close();
        throw;
    }
    file->Close();
    // The word is put together lowest byte first, whatever the host's byte order: the bytes 02 00
    // 02 00 give 0x00020002.
    return uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 | uint32_t{head[7]} << 24;
}
}  // namespace

FILoader* FIBRKbLoader::Create()
{
    return new BRKbLoader();
}

BRKbLoader::BRKbLoader()
    : m_Worker(kName, [this](FLoadRequest* request) { return priHandleRequest(request); })
{
}

BRKbLoader::~BRKbLoader()
{
    // The worker's callback uses this object, so the worker is stopped before any member is
    // destroyed.
    m_Worker.Stop();
}

void BRKbLoader::Destroy()
{
    // Create allocates with new, so the object must not be used after this call, nor live on the
    // stack if Destroy is called.
    delete this;
}

void BRKbLoader::Idle()
{
    m_Worker.Idle();
}

void BRKbLoader::Request(FLoadRequest* request)
{
    Idle();
    switch (request->m_eKind)
    {
    case FLoadRequest::kCountImages:
    case FLoadRequest::kProperties:
    case FLoadRequest::kModify:
    case FLoadRequest::kUniqueID:
        m_Worker.RunHere(request);
        break;
    case FLoadRequest::kImage:
        // Without a destination the request only asks for size, type and kind, which needs no
        // decoding and is answered at once. A caller can size its pixmap from that answer and ask
        // again with the pixmap set.
        if (request->m_pDestPixmap != nullptr)
            m_Worker.Handover(request);
        else
            m_Worker.RunHere(request);
        break;
    case FLoadRequest::kPlainCalibration:
    case FLoadRequest::kCodedCalibration:
        // Calibration requests go to the worker even when they have no buffer and ask only for the
        // size, so the answer must be waited for.
        m_Worker.Handover(request);
        break;
    default:
        // An unknown kind never reaches the handler, so its failure is published here; otherwise
        // the request would get no end state.
        FLoaderWorker::Publish(request,
                               Failed(FAsync::kErrInvalidParameters, "BRKbLoader:Request - invalid request."));
        break;
    }
}

FLoadOutcome BRKbLoader::priHandleRequest(FLoadRequest* request)
{
    return FLoaderWorker::Guarded(request, kName, &IsReaderException, [request]() {
        // The reader is made inside the guarded function, so an exception from opening the file
        // takes the same way as one from reading it. It is held by a unique_ptr because
        // priModifyProperties has to release it before it writes.
        auto reader = std::make_unique<FBrkbImageReader>(request->m_usURL.GetUnicodeString());
        switch (request->m_eKind)
        {
        case FLoadRequest::kCountImages:
            request->m_uiParam = reader->CountImageSections();
            return WithState(FAsync::kStateDone);
        case FLoadRequest::kImage:
            return priLoadImage(*reader, request);
        case FLoadRequest::kPlainCalibration:
        case FLoadRequest::kCodedCalibration:
            return priLoadCamfile(*reader, request);
        case FLoadRequest::kProperties:
            return priLoadProperties(*reader, request);
        case FLoadRequest::kModify:
            return priModifyProperties(reader, request);
        case FLoadRequest::kUniqueID:
            if (request->m_pPropList == nullptr)
                return Failed(FAsync::kErrInvalidParameters, kNullList);
            AddUniqueID(*reader, request->m_pPropList);
            return WithState(FAsync::kStateDone);
        default:
            return Failed(FAsync::kErrInvalidParameters, "BRKbLoader:HandleRequest - invalid request.");
        }
    });
}

FLoadOutcome BRKbLoader::priLoadImage(FBrkbImageReader& reader, FLoadRequest* request)
{
    // The outputs are cleared first and filled only after the dimensions have been read, so a bad
    // index leaves a reused record with zeros and not with its previous answer.
    request->m_uiWidth = 0;
    request->m_uiHeight = 0;
    request->m_eImageKind = FLoadRequest::kImageUnusable;
    request->m_ePixmapType = 0;
    try
    {
        FSize size;
        FPixmap::Type type = 0;
        BrkbImageType imageType = 0;
        reader.GetImageDimensions(request->m_uiParam, size, type, imageType);
        request->m_uiWidth = static_cast<uint32_t>(size.m_h);
        request->m_uiHeight = static_cast<uint32_t>(size.m_v);
        request->m_ePixmapType = type;
        request->m_eImageKind = ImageKindOf(imageType);
        // An unusable image also ends as done, with the pixmap untouched. Callers must therefore
        // look at m_eImageKind and not at the state alone.
        if (request->m_pDestPixmap == nullptr || request->m_eImageKind == FLoadRequest::kImageUnusable)
            return WithState(FAsync::kStateDone);
        FAsync& status = request->m_Async;
        if (reader.GetImage(request->m_uiParam, *request->m_pDestPixmap, &status.m_fProgress, &status.m_bCancel))
            return WithState(FAsync::kStateDone);
        // GetImage returns false for a cancel as well as for an error; the caller's flag tells
        // them apart.
        if (status.m_bCancel.load())
            return WithState(FAsync::kStateCancelled);
        return Failed(FAsync::kErrFileReadError, "BRKbLoader:LoadImage - error while reading image data");
    }
    catch (const FExceptionIndexOutOfRange&)
    {
        // A wrong index is the caller's mistake, so it is reported as invalid parameters and not
        // as a read error.
        return Failed(FAsync::kErrInvalidParameters,
                      static_cast<const char*>(FString("BRKbLoader:LoadImage index %d", int(request->m_uiParam))));
    }
}

FLoadOutcome BRKbLoader::priLoadCamfile(FBrkbImageReader& reader, FLoadRequest* request)
{
    const unsigned count = reader.CountCamFileSections();
    if (count == 0)
        return Failed(FAsync::kErrDataNotAvailable, "BRKbLoader:LoadCamfile - no camfiles found in this file.");
    const bool plain = request->m_eKind == FLoadRequest::kPlainCalibration;
    const unsigned wanted = plain ? 0u : unsigned{BRKB_CAMFILE_CAMB};
    unsigned section = count;
    unsigned size = 0;
    // `section == count` means not found yet. The loop stops at the first match, so `size` still
    // belongs to that section when it is used below.
    for (unsigned n = 0; n < count && section == count; ++n)
    {
        BrkbCamFileType type{};
        reader.GetCamFileInfo(n, size, type);
        if (type == wanted)
            section = n;
    }
    if (section == count)
        return Failed(FAsync::kErrDataNotAvailable,
                      "BRKbLoader:LoadCamfile - no camfile of the requested type found.");
    // Size and type code are set before the buffer is looked at, so they also answer a request
    // that passes a null buffer to learn how much to allocate.
    request->m_uiParam = size;
    request->m_uiWidth = plain ? 1 : 2;
    if (request->m_pBuffer == nullptr)
        return WithState(FAsync::kStateDone);

    // The buffer was sized by an earlier question: a block that has changed
    // its size since is not copied.
    const FUnicodeStr readError("BRKbLoader:LoadCamfile - error reading camfile.");
    if (size != request->m_uiBufferSize)
        return Failed(FAsync::kErrFileReadError, readError);
    FAsync& status = request->m_Async;
    const unsigned copied = reader.GetCamFile(section, request->m_pBuffer, request->m_uiBufferSize,
                                              &status.m_fProgress, &status.m_bCancel);
    if (copied < size)
    {
        if (status.m_bCancel.load())
            return WithState(FAsync::kStateCancelled);
        return Failed(FAsync::kErrFileReadError, readError);
    }
    // The normaliser runs only on a completely copied block and before the done state is returned,
    // so no caller sees a finished block in the file's byte order.
    if (request->m_pfnNormalise != nullptr && !request->m_pfnNormalise(request->m_pBuffer, size))
        return Failed(FAsync::kErrFileReadError, "BRKbLoader:LoadCamfile - calibration block is malformed.");
    return WithState(FAsync::kStateDone);
}

void BRKbLoader::AddUniqueID(FBrkbImageReader& reader, FPropList* list)
{
    const unsigned char* id = reader.GetUniqueID();
    char text[33];
    // Each step writes two digits and a terminator that the next step overwrites; the last
    // terminator lands in text[32], hence 33 bytes. The byte 0x0A gives "0A".
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", id[i]);
    list->AddPropPair("UNIQUEID", text);
    list->AddPropPair("rpUniqueID", text);
}

FLoadOutcome BRKbLoader::priLoadProperties(FBrkbImageReader& reader, FLoadRequest* request)
{
    FPropList* list = request->m_pPropList;
    if (list == nullptr)
        return Failed(FAsync::kErrInvalidParameters, kNullList);
    // The property sections come first: ApplyLabel looks for the camera's labels among them, and
    // the header's values are set after them.
    reader.GetProperties(list);
    list->SetIntPropValue("MARKBITS", reader.GetMarkBits());
    const unsigned rotation = reader.GetRotation();
    list->SetIntPropValue("ROTATION", rotation);
    list->SetIntPropValue("PROCESSABLE", 1);
    ApplyLabel(list, "WB_DESC", "WB_DESC_ORIG", reader.GetWhiteBalance(), "Auto");
    ApplyLabel(list, "CM_DESC", "CM_DESC_ORIG", reader.GetColorMode(), "Standard");

    const FSize size = reader.GetExpectedImageSize();
    // COLS and ROWS describe the upright image, so a quarter turn swaps them: 3000 x 2000 with
    // rotation 90 gives COLS 2000 and ROWS 3000.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    list->SetIntPropValue("COLS", static_cast<unsigned>(quarterTurn ? size.m_v : size.m_h));
    list->SetIntPropValue("ROWS", static_cast<unsigned>(quarterTurn ? size.m_h : size.m_v));

    // -1.0 marks a gain that no slot has supplied.
    double gains[3] = {-1.0, -1.0, -1.0};
    for (unsigned slot = 0; slot < reader.GetExtendedDataCount(); ++slot)
    {
        const float value = FloatOf(reader.GetExtendedData(slot));
        if (!std::isfinite(value))
            continue;  // counts as a free slot
        const char* key = nullptr;
        switch (reader.GetExtendedDataType(slot))
        {
        case BRKB_EXTENDED_EXPOSURE: key = "rpExposureCompensation"; break;
        case BRKB_EXTENDED_CONTRAST: key = "rpContrast"; break;
        case BRKB_EXTENDED_SHADOW: key = "rpShadow"; break;
        case BRKB_EXTENDED_HIGHLIGHT: key = "rpHighlight"; break;
        case BRKB_EXTENDED_SATURATION: key = "rpSaturation"; break;
        case BRKB_EXTENDED_SHARPNESS: key = "rpSharpness"; break;
        case BRKB_EXTENDED_FILL_FLASH: key = "rpFillFlash"; break;
        case BRKB_EXTENDED_CHROMA_NOISE_REDUCTION: key = "rpChromaNoise"; break;
        case BRKB_EXTENDED_LUMA_NOISE_REDUCTION: key = "rpLumaNoise"; break;
        case BRKB_EXTENDED_COLOR_ADJUST_RED: gains[0] = value; break;
        case BRKB_EXTENDED_COLOR_ADJUST_GREEN: gains[1] = value; break;
        case BRKB_EXTENDED_COLOR_ADJUST_BLUE: gains[2] = value; break;
        default: break;
        }
        if (key != nullptr)
            list->SetFloatPropValue(key, value);
    }
    // The gains are written only as a complete set: red 1.2 and green 1.0 without blue write no
    // rpColorAdjust. A single zero gain makes all three 1.0, even when the others are missing.
    bool haveGains = gains[0] != -1.0 && gains[1] != -1.0 && gains[2] != -1.0;
    if (gains[0] == 0.0 || gains[1] == 0.0 || gains[2] == 0.0)
    {
        gains[0] = gains[1] = gains[2] = 1.0;
        haveGains = true;
    }
    if (haveGains)
    {
        char text[32];
        RGBGainsToCCString(FColorFloat{gains[0], gains[1], gains[2]}, text);
        list->SetStrPropValue("rpColorAdjust", text);
    }
    AddUniqueID(reader, list);
    return WithState(FAsync::kStateDone);
}

FLoadOutcome BRKbLoader::priModifyProperties(std::unique_ptr<FBrkbImageReader>& reader, FLoadRequest* request)
{
    if (request->m_pPropList == nullptr)
        return Failed(FAsync::kErrInvalidParameters, kNullList);
    const BrkbSettingsWriter settings(*request->m_pPropList);
    // A list without settings ends as done before the file is opened for writing.
    if (!settings.HasSettings())
        return WithState(FAsync::kStateDone);

    const FUnicodeStr& url = request->m_usURL;
    const uint32_t version = ReadVersionWord(url);
    std::string refused;
    // Versions that are neither modelled nor writable, such as 0x00030000, take the writer's
    // branch below.
    if (BrkbHeaderModel::IsModelledVersion(version))
    {
        // The writer knows no header layout of this version: nothing is
        // written, and the text names what the sequence would have refused,
        // or else the first setting asked for.
        BrkbHeaderModel model(version, *reader);
        // The model has copied what it needs from the reader, which can go before the settings are
        // played through.
        reader.reset();
        refused = settings.Write(model);
        if (refused.empty())
            refused = settings.FirstFieldName();
    }
    else
    {
        // The reader is released before the writer opens the same file.
        reader.reset();
        FBrkbImageWriter writer(url.GetUnicodeString(), FSize{0, 0}, true);
        BrkbWriterTarget target(writer);
        refused = settings.Write(target);
        // Finish runs even when a setting was refused, so the failure reported below does not mean
        // that the file is unchanged.
        writer.Finish();
    }
    if (refused.empty())
        return WithState(FAsync::kStateDone);
    FUnicodeStr text("BRKbLoader::ModifyProperties: Error setting ");
    text += refused.c_str();
    text += " in file ";
    text += url;
    return Failed(FAsync::kErrFileWriteError, text);
}
