// The registry of colour-management transforms (see LCMSTransform.h): one
// entry per transform and per opened profile. A mutex is held while an entry
// is looked up or made, never while a transform runs. An entry whose handle
// could not be made is made again by the next request and updated in place.
// At exit every transform is deleted and every profile closed.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "FColorSpace.h"

class FGlobalTransformClass
{
public:
    // The one registry of the process.
    static FGlobalTransformClass& Instance();

    // `flags` are Little CMS's transform flags (0: its optimisations).
    cmsHTRANSFORM GetTransform(FColorSpace inSpace, cmsUInt32Number inFormat, FColorSpace outSpace,
                               cmsUInt32Number outFormat, cmsUInt32Number flags = 0);
    // The opened profile of a colour space (null for XYZ or a profile that
    // Little CMS refuses).
    cmsHPROFILE GetProfile(FColorSpace space);

    std::size_t CountTransforms();
    std::size_t CountProfiles();

    FGlobalTransformClass(const FGlobalTransformClass&) = delete;
    FGlobalTransformClass& operator=(const FGlobalTransformClass&) = delete;

private:
    FGlobalTransformClass();
    ~FGlobalTransformClass();

    struct TransformEntry
    {
        cmsHTRANSFORM handle;
        FColorSpace inSpace;
        cmsUInt32Number inFormat;
        FColorSpace outSpace;
        cmsUInt32Number outFormat;
        cmsUInt32Number flags;
    };
    // Profiles are kept per profile data, so spaces that share a profile
    // share its handle.
    struct ProfileEntry
    {
        cmsHPROFILE handle;
        const void* data;
    };

    cmsHPROFILE ProfileLocked(FColorSpace space);

    std::mutex m_Mutex;
    std::vector<TransformEntry> m_Transforms;
    std::vector<ProfileEntry> m_Profiles;
};
