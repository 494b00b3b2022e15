/*
 * Sets up, resets and tears down a request. The constructor and Clear share priSetDefaults for the
 * plain fields and handle the pointers themselves, because the request owns its two property lists
 * and holds a counted reference on the result image.
 */
#include "FIPManagerRequest.h"

#include "FIPMImage.h"
#include "FPropList.h"

FIPManagerRequest::FIPManagerRequest()
    : m_eType(kRequestNothing),
      m_eSettingMode(kSettingModeNone),
      m_pImageProps(nullptr),
      m_bReserved(false),
      m_pResultImage(nullptr),
      m_pManagerData(nullptr)
{
    // Leaves the owned pointers alone; they are already null from the initialiser list.
    priSetDefaults();
    m_pImageProps = new FPropList(nullptr, kImagePropsName);
    m_pManagerData = new FPropList(nullptr, kManagerDataName);
}

FIPManagerRequest::~FIPManagerRequest()
{
    FPropList::DeleteFPropList(m_pImageProps);
    FPropList::DeleteFPropList(m_pManagerData);
    // Gives up only this request's reference; the image lives on while others hold one.
    if (m_pResultImage != nullptr)
        m_pResultImage->RemoveRef();
}

void FIPManagerRequest::Clear()
{
    priSetDefaults();
    // Must follow priSetDefaults, which replaces m_Async as a whole and would undo it.
    m_Async.m_fProgress = kClearedProgress;
    // A list is swapped for an empty one of the same name, so pointers to the old list are invalid
    // after Clear; a null list stays null.
    if (m_pImageProps != nullptr)
    {
        FPropList::DeleteFPropList(m_pImageProps);
        m_pImageProps = new FPropList(nullptr, kImagePropsName);
    }
    if (m_pManagerData != nullptr)
    {
        FPropList::DeleteFPropList(m_pManagerData);
        m_pManagerData = new FPropList(nullptr, kManagerDataName);
    }
    if (m_pResultImage != nullptr)
    {
        FIPMImage* image = m_pResultImage;
        // Cleared before the release, so the member never points at an image that RemoveRef may
        // have deleted.
        m_pResultImage = nullptr;
        image->RemoveRef();
    }
}

void FIPManagerRequest::priSetDefaults()
{
    m_usURL.Empty();
    m_eType = kRequestNothing;
    m_Async = FAsync();
    m_OutputSize = FSize{0, 0};
    m_CropRect = FRect{0, 0, 0, 0};
    m_eOutputFormat = kOutputNone;
    m_fExposure = 0.0;
    m_fBlackness = 0.0;
    m_fContrast = 0.0;
    m_fHighlight = 0.0;
    m_fSaturation = 0.0;
    m_fSharpness = 0.0;
    m_fRetinex = 0.0;
    m_fChromaNoise = 0.5;
    m_fLumaNoise = 0.5;
    m_cfColorAdjust = FColorFloat{0.0, 0.0, 0.0};
    m_ColorSpace = kColorSpaceAppleRGB;
    m_cfWBGains = FColorFloat{-1.0, -1.0, -1.0};
    m_usWBDesc.Empty();
    m_bDumpStages = false;
    m_usOutputPath.Empty();
    m_eFileKind = kFileKindNone;
    m_uiQuality = 10;
    m_bWriteExif = false;
    m_bAllowNoProfile = true;
    m_usCamfileURL.Empty();
    m_pOwner = nullptr;
    m_uiPipeFlags = 0;
    m_bUsedOnce = false;
    for (uint32_t& word : m_uiReserved)
        word = 0;
}
