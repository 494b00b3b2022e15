// FPictureLoader: the loaders of TIFF and JPEG files (TiffLoader,
// JPEGLoader), one template over the loader interface, reading through
// FPictureReader. A file is offered as a set of images numbered by
// reduction: image n is the picture reduced by 2 to the power n, upright
// (turned by the file's orientation), every one of image kind 4 (a
// preview). Its properties are the EXIF facts with "COLS" and "ROWS" the
// upright size. Such files have no calibration blocks and take no settings.
// The identifier is the file's size and modification time ("%X-%X"), so a
// changed file is told apart.
#pragma once

#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FLoaderWorker.h"
#include "FPictureReader.h"
#include "FPropList.h"
#include "FString.h"

#include <memory>

// What tells the two loaders apart.
struct FPictureLoaderTraits
{
    const char* name;                // "TiffLoader", "JPEGLoader"
    unsigned images;                 // 5 or 4: reductions 0 to images - 1
    bool countWithoutOpening;        // the count is known without the file
    bool answersPlainCalibration;    // kind 2 opens the file and ends done, reporting nothing
    const char* calibrationRefusal;  // the text refusing kind 2 otherwise
};

template <class Interface>
class FPictureLoader : public Interface
{
public:
    explicit FPictureLoader(const FPictureLoaderTraits& traits)
        : m_Traits(traits), m_Worker(traits.name, [this](FLoadRequest* request) { return priHandleRequest(request); })
    {
    }
    ~FPictureLoader() override { m_Worker.Stop(); }

    void Destroy() override { delete this; }
    void Idle() override { m_Worker.Idle(); }

    void Request(FLoadRequest* request) override
    {
        Idle();
        switch (request->m_eKind)
        {
        case FLoadRequest::kCountImages:
            if (m_Traits.countWithoutOpening)
            {
                request->m_uiParam = m_Traits.images;
                FLoaderWorker::Publish(request, FLoadOutcome{});
            }
            else
                m_Worker.RunHere(request);
            break;
        case FLoadRequest::kImage:
            if (request->m_pDestPixmap != nullptr)
                m_Worker.Handover(request);
            else
                m_Worker.RunHere(request);
            break;
        case FLoadRequest::kPlainCalibration:
            if (m_Traits.answersPlainCalibration)
                m_Worker.RunHere(request);
            else
                priRefuse(request, m_Traits.calibrationRefusal);
            break;
        case FLoadRequest::kProperties:
        case FLoadRequest::kModify:
        case FLoadRequest::kUniqueID:
            m_Worker.RunHere(request);
            break;
        default:
            priRefuse(request, static_cast<const char*>(FString("%s:Request - invalid request.", m_Traits.name)));
            break;
        }
    }

private:
    static bool IsReaderException(const FException& e)
    {
        return dynamic_cast<const FExceptionPictureRead*>(&e) != nullptr;
    }

    static void priRefuse(FLoadRequest* request, const char* text)
    {
        FLoadOutcome outcome;
        outcome.Fail(FAsync::kErrInvalidParameters, text);
        FLoaderWorker::Publish(request, outcome);
    }

    FLoadOutcome priFailure(FAsync::ErrorCode error, const char* format) const
    {
        FLoadOutcome outcome;
        outcome.Fail(error, static_cast<const char*>(FString(format, m_Traits.name)));
        return outcome;
    }

    FLoadOutcome priHandleRequest(FLoadRequest* request)
    {
        return FLoaderWorker::Guarded(request, m_Traits.name, &IsReaderException, [this, request]() {
            FPictureReader reader(request->m_usURL.GetUnicodeString());
            switch (request->m_eKind)
            {
            case FLoadRequest::kCountImages:
                request->m_uiParam = m_Traits.images;
                return FLoadOutcome{};
            case FLoadRequest::kImage:
                return priLoadImage(reader, request);
            case FLoadRequest::kPlainCalibration:
                return FLoadOutcome{};
            case FLoadRequest::kProperties:
                return priLoadProperties(reader, request);
            case FLoadRequest::kUniqueID:
                return priUniqueID(request);
            default:
                return priFailure(FAsync::kErrInvalidParameters, "%s:HandleRequest - invalid request.");
            }
        });
    }

    FLoadOutcome priLoadImage(FPictureReader& reader, FLoadRequest* request) const
    {
        const unsigned index = request->m_uiParam;
        const int reduction = index >= 1 && index < m_Traits.images ? static_cast<int>(index) : 0;
        reader.SetReduction(reduction);
        int width = 0, height = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(width, height, type);
        request->m_uiWidth = static_cast<uint32_t>(width);
        request->m_uiHeight = static_cast<uint32_t>(height);
        request->m_eImageKind = FLoadRequest::kImagePreview;
        request->m_ePixmapType = type;
        // The decoders take no progress and no cancel: a cancelled request
        // still ends done once the picture is read.
        if (request->m_pDestPixmap != nullptr)
            reader.ReadImage(*request->m_pDestPixmap);
        return FLoadOutcome{};
    }

    FLoadOutcome priLoadProperties(FPictureReader& reader, FLoadRequest* request) const
    {
        FPropList* list = request->m_pPropList;
        if (list == nullptr)
            return priFailure(FAsync::kErrInvalidParameters, "%s: Property list pointer is NULL");
        int width = 0, height = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(width, height, type);
        request->m_uiWidth = static_cast<uint32_t>(width);
        request->m_uiHeight = static_cast<uint32_t>(height);
        reader.ReadProperties(list);
        list->SetIntPropValue("COLS", static_cast<unsigned>(width));
        list->SetIntPropValue("ROWS", static_cast<unsigned>(height));
        list->SetStrPropValue("PROCESSABLE", "0");
        return priUniqueID(request);
    }

    FLoadOutcome priUniqueID(FLoadRequest* request) const
    {
        FPropList* list = request->m_pPropList;
        if (list == nullptr)
            return priFailure(FAsync::kErrInvalidParameters, "%s: Property list pointer is NULL");
        FIFile* file = FFileSpace::CreateFileHandle(request->m_usURL.GetUnicodeString(), FIFile::kOpenRead);
        if (file == nullptr)
            return priFailure(FAsync::kErrInvalidParameters, "%s::priGetUniqueID: unable to open file");
        FIFile::FileAttribs attribs{};
        uint64_t size = 0;
        try
        {
            file->GetFileAttribs(&attribs);
            size = file->GetFileSize();
        }
        catch (...)
        {
            file->Close();
            throw;
        }
        file->Close();
        list->AddPropPair("UNIQUEID",
                          static_cast<const char*>(FString("%llX-%X", static_cast<unsigned long long>(size),
                                                           attribs.m_uiModTime)));
        return FLoadOutcome{};
    }

    const FPictureLoaderTraits& m_Traits;
    FLoaderWorker m_Worker;
};
