/*
 * Opens built-in ICC profiles and creates Little CMS transforms on demand, keeping both for the
 * life of the process. A request goes from the FPixelProc2 functions to GetTransform, which
 * searches its entries and, where no handle exists, gets both profiles and creates one. One mutex
 * guards both lists. The registry owns the handles and releases them in its destructor, so callers
 * must not delete them.
 */
#include "FGlobalTransformClass.h"

#include "FDebug.h"
#include "ICCProfiles.h"
#include "LCMSTransform.h"

namespace
{
void LogLittleCMSError(cmsContext, cmsUInt32Number code, const char* text)
{
    // A null text must not reach %s, where it would be undefined behaviour.
    FDebugPrintf("Little CMS error %u: %s\n", static_cast<unsigned int>(code), text != nullptr ? text : "");
}

struct ProfileData
{
    const void* data;
    cmsUInt32Number size;
};

// The built-in profile of a colour space; none for XYZ.
ProfileData ProfileOf(FColorSpace space)
{
    // Spaces without a case of their own get the sRGB profile, so a new space that needs another
    // profile must be listed here. The data pointer also serves as the key of the profile list.
    switch (space)
    {
    case kColorSpaceAdobeRGB: return {ICCProfile_AdobeRGB.data(), ICCProfile_AdobeRGB.size()};
    case kColorSpaceAppleRGB: return {ICCProfile_AppleRGB.data(), ICCProfile_AppleRGB.size()};
    case kColorSpaceColorMatchRGB: return {ICCProfile_ColorMatchRGB.data(), ICCProfile_ColorMatchRGB.size()};
    case kColorSpaceROMMRGB: return {ICCProfile_ROMMRGB.data(), ICCProfile_ROMMRGB.size()};
    case kColorSpaceRIMMLinear: return {ICCProfile_RIMMRGB.data(), ICCProfile_RIMMRGB.size()};
    case kColorSpaceXYZ: return {nullptr, 0};
    default: return {ICCProfile_sRGB.data(), ICCProfile_sRGB.size()};
    }
}
} // namespace

FGlobalTransformClass& FGlobalTransformClass::Instance()
{
    static FGlobalTransformClass registry;
    return registry;
}

FGlobalTransformClass::FGlobalTransformClass()
{
    // Installed in the constructor, so the handler is in place before the registry opens its first
    // profile.
    cmsSetLogErrorHandler(&LogLittleCMSError);
}

FGlobalTransformClass::~FGlobalTransformClass()
{
    // Failed attempts stay in the lists with a null handle, which must not be passed to Little
    // CMS.
    for (const TransformEntry& entry : m_Transforms)
        if (entry.handle != nullptr)
            cmsDeleteTransform(entry.handle);
    for (const ProfileEntry& entry : m_Profiles)
        if (entry.handle != nullptr)
            cmsCloseProfile(entry.handle);
}

// The caller must hold m_Mutex. Calling GetProfile from GetTransform instead would lock the same
// non-recursive mutex twice.
cmsHPROFILE FGlobalTransformClass::ProfileLocked(FColorSpace space)
{
    const ProfileData profile = ProfileOf(space);
    if (profile.data == nullptr)
        return nullptr;
    for (ProfileEntry& entry : m_Profiles)
        if (entry.data == profile.data)
        {
            if (entry.handle == nullptr)
                entry.handle = cmsOpenProfileFromMem(profile.data, profile.size);
            return entry.handle;
        }
    // A refused profile is stored as well, with a null handle, so that a later request retries
    // that entry instead of adding another.
    m_Profiles.push_back(ProfileEntry{cmsOpenProfileFromMem(profile.data, profile.size), profile.data});
    return m_Profiles.back().handle;
}

cmsHPROFILE FGlobalTransformClass::GetProfile(FColorSpace space)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ProfileLocked(space);
}

cmsHTRANSFORM FGlobalTransformClass::GetTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                                                  cmsUInt32Number outFormat, cmsUInt32Number flags)
{
    // XYZ has no profile here: no transform, and nothing handed to Little CMS.
    if (inSpace == kColorSpaceXYZ || outSpace == kColorSpaceXYZ)
        return nullptr;

    std::lock_guard<std::mutex> lock(m_Mutex);
    TransformEntry* found = nullptr;
    // All five fields form the key: the same pair of spaces with another pixel format or other
    // flags is a separate transform.
    for (TransformEntry& entry : m_Transforms)
        if (entry.inSpace == inSpace && entry.inFormat == inFormat && entry.outSpace == outSpace &&
            entry.outFormat == outFormat && entry.flags == flags)
        {
            found = &entry;
            break;
        }
    if (found != nullptr && found->handle != nullptr)
        return found->handle;

    // These calls can grow only the profile list, so `found`, which points into the transform
    // list, stays valid until it is used below.
    cmsHPROFILE in = ProfileLocked(inSpace);
    cmsHPROFILE out = ProfileLocked(outSpace);
    cmsHTRANSFORM handle = nullptr;
    // Skipped when either profile failed to open; the null handle is then recorded and returned,
    // so callers must be ready for null.
    if (in != nullptr && out != nullptr)
        handle = cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, flags);
    if (found != nullptr)
        found->handle = handle;
    else
        m_Transforms.push_back(TransformEntry{handle, inSpace, inFormat, outSpace, outFormat, flags});
    return handle;
}

// Counts entries, including those whose handle could not be made.
std::size_t FGlobalTransformClass::CountTransforms()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Transforms.size();
}

std::size_t FGlobalTransformClass::CountProfiles()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Profiles.size();
}

namespace FPixelProc2
{
cmsHTRANSFORM GetLCMSTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                               cmsUInt32Number outFormat)
{
    return FGlobalTransformClass::Instance().GetTransform(inSpace, inFormat, outSpace, outFormat);
}

// Asks Little CMS not to optimise the transform. As the flags are part of the key, it never shares
// an entry with the one from GetLCMSTransform.
cmsHTRANSFORM GetExactLCMSTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                                    cmsUInt32Number outFormat)
{
    return FGlobalTransformClass::Instance().GetTransform(inSpace, inFormat, outSpace, outFormat,
                                                          cmsFLAGS_NOOPTIMIZE);
}
} // namespace FPixelProc2
