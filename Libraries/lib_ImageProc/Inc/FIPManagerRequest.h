// FIPManagerRequest: the one record in which a window asks the core about an
// image. The caller owns it, fills the fields its request type reads, hands
// it to a manager (FIPManager::Request) and calls the manager's Idle until
// m_Async.m_eState leaves kStateWorking. While the state is kStateWorking the
// caller changes nothing but m_Async.m_bCancel, and the record must stay
// alive. Afterwards the output fields can be read as long as the caller
// likes; Clear makes the record reusable.
//
// Ownership: the record owns its two property lists and one reference on its
// result image. A caller that keeps the image beyond Clear or the record's end
// takes a reference of its own (FIPMImage::AddRef).
#pragma once

#include "ColorTypes.h"
#include "FAppVersion.h"
#include "FAsync.h"
#include "FColorSpace.h"
#include "FUnicodeStr.h"

#include <cstdint>

class FIPMImage;
class FIPManager;
class FPropList;

class FIPManagerRequest
{
public:
    // 32-bit codes. 4, 5, 8 and anything above 12 are not supported and fail
    // with kErrRequestNotSupported.
    enum RequestType : int32_t
    {
        kRequestNothing = 0,        // done at once
        kRequestProperties = 1,     // the file's properties into m_pImageProps
        kRequestPreview = 2,        // an image the file carries, into m_pResultImage
        kRequestDevelop = 3,        // the developed image into m_pResultImage
        kRequestSave = 6,           // save as TIFF or JPEG
        kRequestAutoSettings = 7,   // automatic values into the settings fields
        kRequestModify = 9,         // write m_pImageProps into the raw file
        kRequestGrayBalance = 10,   // m_cfColorAdjust neutralising m_GrayPoint
        kRequestIlluminants = 11,   // white-balance illuminants into m_pImageProps
        kRequestColorModes = 12,    // colour modes into m_pImageProps
    };

    enum SettingMode : int32_t
    {
        kSettingModeNone = 0,           // none of the codes below
        kSettingModeAuto = 962000,      // automatic settings
        kSettingModeCustom = 969421,    // custom settings named by m_usSettingName
        kSettingModeFile = 974586,      // the settings stored in the raw file
    };

    enum OutputFormat : int32_t
    {
        kOutputNone = 0,
        kDisplay = 1,  // 32-bit ARGB for the screen (pixmap type 11)
        kRGB24 = 2,    // 24-bit RGB (type 7)
        kRGB48 = 3,    // 48-bit RGB (type 15)
    };

    enum FileKind : int32_t
    {
        kFileKindNone = 0,
        kFileKindTIFF = 1,
        kFileKindJPEG = 2,
    };

    // A record at its defaults: type 0, version 1.0.0.0, status 0.0 / idle,
    // chroma and luma noise 0.5, colour adjust (0, 0, 0), colour space Apple
    // RGB, white-balance gains (-1, -1, -1) (none), JPEG quality 10,
    // allow-no-profile true, new empty "ImageProps" and "IPManagerData"
    // lists; everything else empty, 0, false or null.
    FIPManagerRequest();
    // Deletes both lists and releases the result image.
    ~FIPManagerRequest();

    // The record owns lists and an image reference: it is not copied whole.
    FIPManagerRequest(const FIPManagerRequest&) = delete;
    FIPManagerRequest& operator=(const FIPManagerRequest&) = delete;

    // Back to the constructor's values, except: progress -1.0 until a manager
    // reports; lists that exist are replaced by new empty ones of the same
    // names, detached (null) lists stay null; the result image is released.
    // Version, software name, setting mode and name, m_bReserved and
    // m_GrayPoint keep their values: a window sets them once per record.
    void Clear();

    FUnicodeStr m_usURL;               // file-space URL of the image file
    RequestType m_eType;
    FAppVersion m_AppVersion;
    FUnicodeStr m_usSoftware;
    SettingMode m_eSettingMode;
    FUnicodeStr m_usSettingName;
    FAsync m_Async;
    FSize m_OutputSize;                // the whole image is scaled to this size
    FRect m_CropRect;                  // the part of the scaled image delivered
    OutputFormat m_eOutputFormat;
    FPropList* m_pImageProps;          // owned, node "ImageProps"
    double m_fExposure;
    double m_fBlackness;
    double m_fContrast;
    double m_fHighlight;
    double m_fSaturation;
    double m_fSharpness;
    double m_fRetinex;
    double m_fChromaNoise;             // 0 to 1
    double m_fLumaNoise;               // 0 to 1
    bool m_bReserved;                  // read by nothing
    FColorFloat m_cfColorAdjust;
    FColorSpace m_ColorSpace;
    FColorFloat m_cfWBGains;           // -1 in all three: none
    FUnicodeStr m_usWBDesc;            // when not empty, replaces the file's "WB_DESC"
    bool m_bDumpStages;                // read by nothing
    FUnicodeStr m_usOutputPath;        // the file a save writes; the developments of a save carry it too
    FileKind m_eFileKind;
    uint32_t m_uiQuality;              // JPEG quality index 0 to 12
    bool m_bWriteExif;
    bool m_bAllowNoProfile;            // save without a profile rather than fail
    FPoint m_GrayPoint;                // pixel of the displayed full image
    FUnicodeStr m_usCamfileURL;        // external camera calibration file, or empty
    FIPMImage* m_pResultImage;         // one reference held by the record
    FIPManager* m_pOwner;              // the pool's manager serving the request; not owned
    FPropList* m_pManagerData;         // owned, node "IPManagerData"; read by no manager
    uint32_t m_uiPipeFlags;            // part of the stage cache labels; 0 from the windows
    // The developed rows are asked for once (a save's strips): the stage-3
    // and stage-4 blocks of the request leave the cache as soon as they are
    // released, so that their memory serves the next strip instead of new
    // pages. False from the windows.
    bool m_bUsedOnce;
    uint32_t m_uiReserved[4];

    static constexpr const char* kImagePropsName = "ImageProps";
    static constexpr const char* kManagerDataName = "IPManagerData";
    static constexpr double kClearedProgress = -1.0;

private:
    // The fields that both the constructor and Clear set.
    void priSetDefaults();
};
