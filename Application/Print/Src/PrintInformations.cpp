/*
 * Turns the properties of one picture file into display texts, kept in a dictionary that Get reads
 * by key. Setting a path runs a property request and reads its result as soon as the wait returns;
 * setInfoFromProps then converts the properties field by field, with a localized substitute text
 * where one is missing. The working values are globals that each conversion overwrites, so
 * conversions must follow one another and not overlap. The dictionary keeps its own copies, which
 * outlive the request.
 */
#include "PrintInformations.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <string_view>

#include "FAsync.h"
#include "FDateTimeStr.h"
#include "FDebug.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "PropertyTextHelpers.h"
#include "ManagerFactory.h"
#include "ReviewWindowRules.h"
#include "VisibleText.h"

namespace PrintInformationsScratch
{
// The conversion's intermediate values, shared by every instance.
std::u16string mp_Filename;
std::u16string mp_ImageURL;
unsigned int mp_iFileTime = 0;
std::u16string mp_FileTime;
std::u16string mp_FileDate;
std::u16string mp_FStop;
std::u16string mp_ShutterSpeed;
std::u16string mp_ISO;
std::u16string mp_sCameraModel;
std::u16string mp_ExposureComp;
std::u16string mp_sBracket;
std::u16string mp_FocalLength;

using lvtext::Has;
using lvtext::LeadingNumber;
using lvtext::Narrow;
using lvtext::Whole;
using lvtext::Widen;

// The text of a property, " " when it is missing.
std::u16string Text(const FPropList& props, const char* key)
{
    static const FUnicodeStr kNone;
    // The flag, not the text, decides, because a property that is present but empty must be told
    // apart from a missing one.
    bool found = false;
    const FUnicodeStr& value = props.GetStrPropValue(FUnicodeStr(key), kNone, &found);
    return found ? Whole(value) : u" ";
}

// "%+0.1f" with a full stop.
std::u16string PlainSigned(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+0.1f", value);
    std::string text(buffer);
    // The C library writes the process locale's separator; the text is
    // read back with a full stop.
    for (char& c : text)
        if (c == ',')
            c = '.';
    return Widen(text);
}

// "18 to 125" as "18-125"; any other text unchanged.
std::u16string RangeText(const std::u16string& range)
{
    int low = 0, high = 0;
    const std::string text = Narrow(range);
    // The %d stops at a decimal point, so "10.5 to 22" yields one number instead of two and keeps
    // its own form, as does a blank.
    if (std::sscanf(text.c_str(), "%d to %d", &low, &high) == 2)
        return Widen(std::to_string(low) + "-" + std::to_string(high));
    return range;
}

std::string ErrorText(const FAsync& status)
{
    return Narrow(Whole(status.m_sErrorStr));
}
} // namespace PrintInformationsScratch

namespace PIS = PrintInformationsScratch;

PrintInformations::PrintInformations(const std::optional<std::string>& path)
{
    setFilePath(path);
}

std::u16string PrintInformations::Get(const char* key) const
{
    // find is used because operator[] would insert an entry and cannot be called on a const
    // dictionary; an unknown key gives an empty string.
    const auto found = _infoStringDict.find(key);
    return found != _infoStringDict.end() ? found->second : std::u16string();
}

std::u16string PrintInformations::LastPathComponent(const std::string& path)
{
    return VisibleText::FileName(path);
}

// A missing path empties the dictionary. With a path, the file name is stored before the request
// starts, so it is there even when no pool exists or the request fails.
void PrintInformations::setFilePath(const std::optional<std::string>& path)
{
    _filePath = path;
    if (!path)
    {
        _infoStringDict.clear();
        return;
    }
    PIS::mp_Filename = LastPathComponent(*path);
    _infoStringDict[kFileNameKey] = PIS::mp_Filename;

    const bool camera = ReviewWindowRules::IsCameraPath(*path);
    const FUnicodeStr url = ReviewWindowRules::RequestURL(*path, camera);
    PIS::mp_ImageURL = PIS::Whole(url);
    FIPManager* pool = ReviewManagerFactory::CreatePool();
    if (pool == nullptr)
        return;
    auto request = std::make_unique<FIPManagerRequest>();
    request->m_usURL = url;
    request->m_eType = FIPManagerRequest::kRequestProperties;
    FIPRequestWait::Run(*pool, *request);
    // A failure is only logged; the temporary string behind c_str() lives until the call has
    // returned.
    if (request->m_Async.m_eState.load() == FAsync::kStateFailed)
        FDebugPrintf("ImageInfoPanelController : IPManager returned %d (%s)\n",
                     static_cast<int>(request->m_Async.m_eError.load()), PIS::ErrorText(request->m_Async).c_str());
    // The request is destroyed on return, so its properties are converted here, before that.
    if (request->m_pImageProps != nullptr && request->m_Async.m_eState.load() == FAsync::kStateDone)
        setInfoFromProps(*request->m_pImageProps);
}

void PrintInformations::setInfoFromProps(const FPropList& props)
{
    const std::u16string missing = FLocalizedString::Get("InfWinUnavailable473S");

    // Capture date and time.
    bool found = false;
    PIS::mp_iFileTime = props.GetIntPropValue(FUnicodeStr("TIME"), 0, &found);
    if (found)
    {
        PIS::mp_FileDate = PIS::Whole(FDateTimeStr::GetLocalDateStr(PIS::mp_iFileTime));
        PIS::mp_FileTime = PIS::Whole(FDateTimeStr::GetLocalTimeStr(PIS::mp_iFileTime));
        _infoStringDict[kCaptureDateKey] = PIS::mp_FileDate + u" " + PIS::mp_FileTime;
    }
    else
        _infoStringDict[kCaptureDateKey] = missing;

    // Aperture, in the locale's decimals.
    if (PIS::Has(props, "AP_DESC"))
    {
        PIS::mp_FStop = PIS::Text(props, "AP_DESC");
        _infoStringDict[kApertureKey] = lvtext::Aperture(PIS::mp_FStop);
    }
    else
        _infoStringDict[kApertureKey] = missing;

    // Text gives a blank for a missing property, so Has is asked as well to put the substitute
    // text in its place.
    PIS::mp_ShutterSpeed = PIS::Text(props, "SH_DESC");
    _infoStringDict[kShutterSpeedKey] = PIS::Has(props, "SH_DESC") ? PIS::mp_ShutterSpeed : missing;
    PIS::mp_ISO = PIS::Text(props, "ISO");
    _infoStringDict[kISOSpeedKey] = PIS::Has(props, "ISO") ? PIS::mp_ISO : missing;

    // Maker and model, the maker left out when the model begins with it.
    {
        // With maker "Abc", model "Abc 10" stays "Abc 10" and model "X10" becomes "Abc X10". The
        // comparison is case-sensitive, and a model shorter than the maker simply does not match.
        const std::u16string maker = PIS::Text(props, "CAMMANUF");
        PIS::mp_sCameraModel = PIS::Text(props, "CAMMODEL");
        std::u16string name;
        if (maker == u" " && PIS::mp_sCameraModel == u" ")
            name = missing;
        else if (PIS::mp_sCameraModel.compare(0, maker.size(), maker) == 0)
            name = PIS::mp_sCameraModel;
        else if (maker != u" ")
            name = maker + u" " + PIS::mp_sCameraModel;
        else
            name = PIS::mp_sCameraModel;
        _infoStringDict[kCameraNameKey] = name;
    }

    // Exposure compensation, to the nearest sixth of a step, with the
    // bracketing step.
    if (PIS::Has(props, "EXPNET"))
    {
        PIS::mp_ExposureComp = PIS::Text(props, "EXPNET");
        if (const auto v = PIS::LeadingNumber(PIS::Narrow(PIS::mp_ExposureComp)))
        {
            if (*v == 0.0)
                PIS::mp_ExposureComp = u"0";
            else
            {
                const float f = static_cast<float>(*v);
                // Adding 10 first keeps the sum positive for usual values, so that the cast, which
                // drops the fraction, rounds to the nearest sixth for negatives too. For -0.7: 9.3
                // * 6 + 0.5 = 56.3, cut to 56, and 56 / 6 - 10 = -0.667, shown as "-0.7".
                const float sixths = (f + 10.0f) * 6.0f + 0.5f;
                // A value beyond any camera's range stays as it is rather
                // than pass through an integer it does not fit.
                const float rounded =
                    std::fabs(sixths) < 1.0e9f ? static_cast<float>(static_cast<int>(sixths)) / 6.0f - 10.0f : f;
                PIS::mp_ExposureComp = PIS::PlainSigned(rounded);
            }
        }
        // The text is read back as a number and formatted for the locale, "+0.3" becoming "+0,3"
        // where a comma is used; text without a leading number counts as 0.0.
        std::u16string entry;
        if (PIS::mp_ExposureComp == u"0")
            entry = u"0";
        else
            entry = FNumberFormat::FormatLocale("%+0.1f", PIS::LeadingNumber(PIS::Narrow(PIS::mp_ExposureComp)).value_or(0.0));
        PIS::mp_sBracket = PIS::Text(props, "BRACKET");
        if (PIS::mp_sBracket != u" ")
            entry = entry + u" (AB " + PIS::mp_sBracket + u")";
        _infoStringDict[kExposureCompensationKey] = entry;
    }
    else
        _infoStringDict[kExposureCompensationKey] = missing;

    // Focal length with the lens's range.
    PIS::mp_FocalLength = PIS::Text(props, "FLENGTH");
    if (PIS::Has(props, "FLENGTH") && PIS::mp_FocalLength != u" ")
    {
        // A length of "35" in a range "18 to 125" gives "35 mm (18-125)". A range equal to the
        // length, as "50" and "50", is left out.
        const std::u16string range = PIS::Text(props, "LENSFRANGE");
        if (PIS::Has(props, "LENSFRANGE") && range != PIS::mp_FocalLength)
            _infoStringDict[kFocalLengthKey] = PIS::mp_FocalLength + u" mm (" + PIS::RangeText(range) + u")";
        else
            _infoStringDict[kFocalLengthKey] = PIS::mp_FocalLength + u" mm";
    }
    else
        _infoStringDict[kFocalLengthKey] = missing;
}
