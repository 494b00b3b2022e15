/*
 * Moves development settings between a property list and either the pair FIPSettings and
 * FNoiseSettings or an FIPManagerRequest. One table, kNumbers, drives both directions through
 * pointers to members, so a number added there is both read and written. The colour adjustment is
 * kept apart: it is stored as text and converted by two helpers. Reading accepts a null list and
 * then yields the missing values, such as 0.5 for both noise reductions.
 */
#include "RawFileSettings.h"

#include "ColorCompensation.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "FPropList.h"

namespace
{
// One number: its key, its value when missing, and where it lies in the
// settings records (the adjustments in FIPSettings, the noise reductions in
// FNoiseSettings) and in a request.
struct NumberRow
{
    const char* key;
    double missing;
    // Each row sets exactly one of setting and noise. Write takes noise whenever setting is null,
    // so a row with neither would go through a null member pointer.
    double FIPSettings::*setting;
    double FNoiseSettings::*noise;
    double FIPManagerRequest::*request;
};

// In the order of RawFileSettings::Setting.
const NumberRow kNumbers[RawFileSettings::kSettingCount] = {
    {"rpExposureCompensation", 0.0, &FIPSettings::m_fExposure, nullptr, &FIPManagerRequest::m_fExposure},
    {"rpContrast", 0.0, &FIPSettings::m_fContrast, nullptr, &FIPManagerRequest::m_fContrast},
    {"rpShadow", 0.0, &FIPSettings::m_fBlackness, nullptr, &FIPManagerRequest::m_fBlackness},
    {"rpHighlight", 0.0, &FIPSettings::m_fHighlight, nullptr, &FIPManagerRequest::m_fHighlight},
    {"rpSharpness", 0.0, &FIPSettings::m_fSharpness, nullptr, &FIPManagerRequest::m_fSharpness},
    {"rpSaturation", 0.0, &FIPSettings::m_fSaturation, nullptr, &FIPManagerRequest::m_fSaturation},
    {"rpFillFlash", 0.0, &FIPSettings::m_fRetinex, nullptr, &FIPManagerRequest::m_fRetinex},
    {"rpChromaNoise", 0.5, nullptr, &FNoiseSettings::m_fChroma, &FIPManagerRequest::m_fChromaNoise},
    {"rpLumaNoise", 0.5, nullptr, &FNoiseSettings::m_fLuma, &FIPManagerRequest::m_fLumaNoise},
};

double NumberOf(const FPropList* props, const NumberRow& row)
{
    return props != nullptr ? props->GetFloatPropValue(FUnicodeStr(row.key), row.missing) : row.missing;
}

void WriteColorAdjust(const FColorFloat& gains, FPropList& props)
{
    // The text and its terminating zero have to fit into these 32 characters.
    char text[32] = {};
    RGBGainsToCCString(gains, text);
    props.SetStrPropValue(FUnicodeStr(RawFileSettings::kColorAdjustKey), FUnicodeStr(text));
}
} // namespace

const char* RawFileSettings::Key(Setting setting)
{
    // The setting is used as the index unchecked, so kSettingCount itself is already out of range.
    return kNumbers[setting].key;
}

double RawFileSettings::Missing(Setting setting)
{
    return kNumbers[setting].missing;
}

FColorFloat RawFileSettings::ColorAdjustOf(const FPropList* props)
{
    bool found = false;
    const FUnicodeStr empty;
    const FUnicodeStr& text = props != nullptr ? props->GetStrPropValue(FUnicodeStr(kColorAdjustKey), empty, &found) : empty;
    // The flag decides, not the text: with a null list it stays false, and gains of 1.0 come back
    // for all three channels.
    return found ? CCStringToRGBGains(text.GetASCIIString()) : FColorFloat{1.0, 1.0, 1.0};
}

void RawFileSettings::Read(const FPropList* props, FIPSettings* settings, FNoiseSettings* noise)
{
    for (const NumberRow& row : kNumbers)
    {
        // Either record may be null; its rows are then skipped, so a caller can read the noise
        // values alone.
        if (row.setting != nullptr && settings != nullptr)
            settings->*row.setting = NumberOf(props, row);
        if (row.noise != nullptr && noise != nullptr)
            noise->*row.noise = NumberOf(props, row);
    }
    if (settings != nullptr)
        settings->m_cfColorAdjust = ColorAdjustOf(props);
}

void RawFileSettings::Read(const FPropList* props, FIPManagerRequest& request)
{
    for (const NumberRow& row : kNumbers)
        request.*row.request = NumberOf(props, row);
    request.m_cfColorAdjust = ColorAdjustOf(props);
}

void RawFileSettings::Write(const FIPSettings& settings, const FNoiseSettings& noise, FPropList& props)
{
    // Every row is stored, even when its value equals the missing one, so a later Read of this
    // list does not fall back on the table's defaults.
    for (const NumberRow& row : kNumbers)
        props.SetFloatPropValue(FUnicodeStr(row.key), row.setting != nullptr ? settings.*row.setting : noise.*row.noise);
    WriteColorAdjust(settings.m_cfColorAdjust, props);
}

void RawFileSettings::Write(const FIPManagerRequest& request, FPropList& props)
{
    for (const NumberRow& row : kNumbers)
        props.SetFloatPropValue(FUnicodeStr(row.key), request.*row.request);
    WriteColorAdjust(request.m_cfColorAdjust, props);
}
