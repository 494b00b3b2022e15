// The colour space of a filter image or of a rendering: an ICC profile opened
// by Little CMS, and the transforms between two spaces.
//
// The six built-in spaces (sRGB, Adobe RGB (1998), Apple RGB, ColorMatch RGB,
// ROMM RGB, RIMM RGB) come from the profiles the program carries; sRGB also
// stands for the generic and the device RGB spaces of the windows. A space
// made from ICC bytes owns its profile. Spaces are immutable and shared; a
// transform may be used by several threads at once.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "FColorSpace.h"

class FImagingColorSpace
{
public:
    // A space over the ICC profile in `bytes` (copied); null when Little
    // CMS cannot open it or it is not an RGB profile.
    static std::shared_ptr<const FImagingColorSpace> FromICC(const std::uint8_t* bytes, std::size_t size);
    // One built-in space; the spaces without a profile of their own share
    // sRGB's (as the engine's output rendering does); null for XYZ.
    static std::shared_ptr<const FImagingColorSpace> Builtin(FColorSpace space);
    // sRGB: also the generic and the device RGB.
    static std::shared_ptr<const FImagingColorSpace> SRGB();
    static std::shared_ptr<const FImagingColorSpace> AppleRGB();

    ~FImagingColorSpace();
    FImagingColorSpace(const FImagingColorSpace&) = delete;
    FImagingColorSpace& operator=(const FImagingColorSpace&) = delete;

    // The built-in space it is, if any.
    std::optional<FColorSpace> BuiltinSpace() const { return m_BuiltinSpace; }
    cmsHPROFILE Profile() const { return m_hProfile; }

    // The perceptual transform from this space in the Little CMS pixel
    // format `inFormat` to `out` in `outFormat`, made on first request and
    // kept while both spaces live (between two built-in spaces, the engine's
    // process-wide transform). With `copyAlpha` the extra channel is copied
    // (formats with alpha on both sides). Null when Little CMS refuses.
    cmsHTRANSFORM TransformTo(const FImagingColorSpace& out, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                              bool copyAlpha = false) const;

    // Whether both name the same profile (the same object, or the same
    // built-in space).
    bool SameAs(const FImagingColorSpace& other) const;

private:
    FImagingColorSpace(cmsHPROFILE profile, std::optional<FColorSpace> builtin);

    cmsHPROFILE m_hProfile;
    std::optional<FColorSpace> m_BuiltinSpace;
    // Never reused, unlike addresses.
    std::uint64_t m_uiSerial;
    mutable std::mutex m_Mutex;
    // Keyed by the output space's serial, the formats, the alpha flag and
    // whether the transform is the engine's (not deleted here).
    mutable std::map<std::tuple<std::uint64_t, cmsUInt32Number, cmsUInt32Number, bool, bool>, cmsHTRANSFORM>
        m_Transforms;
};
