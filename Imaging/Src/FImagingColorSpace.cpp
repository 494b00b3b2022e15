/*
 * Represents RGB colour spaces as Little CMS profiles and keeps the transforms between them.
 * Built-in spaces are created on first use and shared by the whole process, while FromICC makes a
 * new object at each successful call. TransformTo looks in the source space's own cache before it
 * asks the engine or Little CMS for a transform. The cache tells target spaces apart by serial
 * number, and the destructor deletes just those transforms that were created for it.
 */
#include "FImagingColorSpace.h"

#include <atomic>
#include <vector>

#include "ICCProfiles.h"
#include "LCMSTransform.h"

namespace
{
// A serial is not handed out again, unlike an address, which a later space may get once an earlier
// one is destroyed. A cached transform therefore cannot be mistaken for one to a newer space.
std::uint64_t NextSerial()
{
    static std::atomic<std::uint64_t> serial{1};
    return serial.fetch_add(1);
}

// The built-in space whose profile a space uses: those without a profile of
// their own use sRGB's, as the engine's transforms do.
std::optional<FColorSpace> ProfileSpace(FColorSpace space)
{
    switch (space)
    {
    case kColorSpaceXYZ:
        // XYZ has no RGB profile to stand for it, so Builtin returns null.
        return std::nullopt;
    case kColorSpaceAdobeRGB:
    case kColorSpaceAppleRGB:
    case kColorSpaceColorMatchRGB:
    case kColorSpaceROMMRGB:
    case kColorSpaceRIMMLinear:
        return space;
    default:
        return kColorSpaceSRGB;
    }
}

// Expects a result of ProfileSpace, so the default case stands for sRGB. The sizes come from the
// arrays themselves.
std::pair<const std::uint8_t*, std::size_t> ProfileBytes(FColorSpace space)
{
    switch (space)
    {
    case kColorSpaceAdobeRGB:
        return {ICCProfile_AdobeRGB.data(), ICCProfile_AdobeRGB.size()};
    case kColorSpaceAppleRGB:
        return {ICCProfile_AppleRGB.data(), ICCProfile_AppleRGB.size()};
    case kColorSpaceColorMatchRGB:
        return {ICCProfile_ColorMatchRGB.data(), ICCProfile_ColorMatchRGB.size()};
    case kColorSpaceROMMRGB:
        return {ICCProfile_ROMMRGB.data(), ICCProfile_ROMMRGB.size()};
    case kColorSpaceRIMMLinear:
        return {ICCProfile_RIMMRGB.data(), ICCProfile_RIMMRGB.size()};
    default:
        return {ICCProfile_sRGB.data(), ICCProfile_sRGB.size()};
    }
}
} // namespace

// Takes over the profile handle, which the destructor closes.
FImagingColorSpace::FImagingColorSpace(cmsHPROFILE profile, std::optional<FColorSpace> builtin)
    : m_hProfile(profile), m_BuiltinSpace(builtin), m_uiSerial(NextSerial())
{
}

FImagingColorSpace::~FImagingColorSpace()
{
    // Element 4 of the key is the engine flag TransformTo stored. If the key's layout changes,
    // this index must follow, or shared transforms would be deleted here.
    for (auto& [key, transform] : m_Transforms)
    {
        // The engine's transforms are the engine's.
        if (transform != nullptr && !std::get<4>(key))
            cmsDeleteTransform(transform);
    }
    if (m_hProfile != nullptr)
        cmsCloseProfile(m_hProfile);
}

std::shared_ptr<const FImagingColorSpace> FImagingColorSpace::FromICC(const std::uint8_t* bytes, std::size_t size)
{
    // The upper limit also makes sure that the cast to 32 bits below loses nothing.
    if (bytes == nullptr || size == 0 || size > 0x7fffffff)
        return nullptr;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
    if (profile == nullptr)
        return nullptr;
    // A CMYK or grey profile, for example, opens without error but cannot describe three RGB
    // components. No object owns the handle yet, so it is closed by hand.
    if (cmsGetColorSpace(profile) != cmsSigRgbData)
    {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return std::shared_ptr<const FImagingColorSpace>(new FImagingColorSpace(profile, std::nullopt));
}

std::shared_ptr<const FImagingColorSpace> FImagingColorSpace::Builtin(FColorSpace space)
{
    const std::optional<FColorSpace> profileSpace = ProfileSpace(space);
    if (!profileSpace)
        return nullptr;
    static std::mutex mutex;
    static std::map<FColorSpace, std::shared_ptr<const FImagingColorSpace>> spaces;
    std::lock_guard<std::mutex> lock(mutex);
    // Creates an empty entry on the first request. If the profile cannot be opened, the entry
    // stays empty and the next call tries again. Spaces that fall back to sRGB share its entry,
    // and so the same object.
    auto& entry = spaces[*profileSpace];
    if (!entry)
    {
        const auto [bytes, size] = ProfileBytes(*profileSpace);
        cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
        if (profile == nullptr)
            return nullptr;
        entry.reset(new FImagingColorSpace(profile, *profileSpace));
    }
    return entry;
}

std::shared_ptr<const FImagingColorSpace> FImagingColorSpace::SRGB()
{
    return Builtin(kColorSpaceSRGB);
}

std::shared_ptr<const FImagingColorSpace> FImagingColorSpace::AppleRGB()
{
    return Builtin(kColorSpaceAppleRGB);
}

// Compares identity, not profile contents: a space made by FromICC equals only itself, even if its
// bytes are those of a built-in profile. A false result therefore does not prove that the colours
// differ.
bool FImagingColorSpace::SameAs(const FImagingColorSpace& other) const
{
    if (this == &other)
        return true;
    return m_BuiltinSpace && other.m_BuiltinSpace && *m_BuiltinSpace == *other.m_BuiltinSpace;
}

// The transform stays owned by this space or by the engine: callers must not delete it, nor use a
// transform of this space's own after the space is gone.
cmsHTRANSFORM FImagingColorSpace::TransformTo(const FImagingColorSpace& out, cmsUInt32Number inFormat,
                                              cmsUInt32Number outFormat, bool copyAlpha) const
{
    // Between two built-in spaces the engine's process-wide transforms serve.
    const bool engine = m_BuiltinSpace && out.m_BuiltinSpace && !copyAlpha;
    // Alpha copying rules out the engine, whose call takes no such flag, so those transforms are
    // created and owned here.
    const auto key = std::make_tuple(out.m_uiSerial, inFormat, outFormat, copyAlpha, engine);
    // Held until the new transform is stored, so two threads asking for the same one do not both
    // create it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Transforms.find(key);
    if (found != m_Transforms.end() && found->second != nullptr)
        return found->second;
    cmsHTRANSFORM transform = nullptr;
    if (engine)
        transform = FPixelProc2::GetLCMSTransform(*m_BuiltinSpace, inFormat, *out.m_BuiltinSpace, outFormat);
    else
        transform = cmsCreateTransform(m_hProfile, inFormat, out.m_hProfile, outFormat, INTENT_PERCEPTUAL,
                                       copyAlpha ? cmsFLAGS_COPY_ALPHA : 0);
    // A refused transform is asked for again next time.
    if (transform != nullptr)
        m_Transforms[key] = transform;
    return transform;
}
