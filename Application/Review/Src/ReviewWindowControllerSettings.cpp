// The review window's adjustment state: the working set and its four
// reference sets, the adjust mode and its changes, the panel's value,
// colour-adjust and gray-point handlers, the save button's rule, the
// settings read from a raw file's properties and kept in the user defaults,
// the named settings of the settings box, and the white-balance and
// colour-mode lists.
//
// Every wait on a request calls Idle while the request works (state 1);
// only state 2 counts as done, any other end as a failure. The waits do not
// turn the main loop, so the window's own timers never fire inside them.

#include "ReviewWindowController.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <cmath>
#include <cstring>
#include <string>

#include "DefaultsKeys.h"
#include "FAsync.h"
#include "FDebug.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FImageView.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FQtText.h"
#include "FUserDefaults.h"
#include "ImageLoadIndicator.h"
#include "MainWindowServices.h"
#include "ModeChanger.h"
#include "NotificationNames.h"
#include "RawFileSettings.h"
#include "ReviewImageView.h"
#include "ReviewWindowServices.h"
#include "SettingEntryList.h"
#include "UnicodeTextConversion.h"
#include "WhiteBalanceNames.h"

namespace
{
// Two values differ for the save button from 0.001 apart on. Slider values
// are decimal: 1.001 and 1 are 0.001 apart, though their binary difference
// falls a hair short of it, so the limit allows for that rounding.
constexpr double kAdjEqualWithin = 0.001 - 1e-9;

// The white-balance list is WhiteBalanceNames's presets, with the custom
// entry inserted at its place when the camera's own white balance was
// "Custom".
// The list's last entry: the camera's own white balance.
constexpr int kAdjWhiteBalanceOriginalIndex = static_cast<int>(WhiteBalanceNames::kPresets.size());

// The colour-mode list; its entry 5 is the camera's own colour mode. "Vivid "
// carries one blank, as the cameras write it.
constexpr std::pair<const char*, const char*> kAdjColorModes[] = {
    {"Standard", "ColorModeStandard"},   {"Vivid ", "ColorModeVivid"},         {"Neutral", "ColorModeNeutral"},
    {"Portrait", "ColorModePortrait"},   {"Landscape", "ColorModeLandscape"},
};
// One past the last row of the table above, so colorModeLabelForIndex(5) gives null;
// updateColorModeIndex swaps it for the file's own index first. A colour mode added to the table
// has to move this number too.
constexpr int kAdjColorModeOriginalIndex = 5;

// The texts of "rpSettingMode".
int AdjSettingModeOf(const FUnicodeStr& text)
{
    // The results are the numbers _adjMode holds and priSetOfMode maps to a set: 0 the file's
    // default set, 1 the automatic set, 2 the custom set.
    if (text == "Auto Setting Mode")
        return 1;
    if (text == "Custom Setting Mode")
        return 2;
    // "Default Setting Mode", "K7R Setting Mode" and anything else.
    return 0;
}

// "rpColorSpace", or `missing` when absent.
int AdjColorSpaceOf(const FPropList& props, int missing)
{
    // The flag keeps a stored 0 apart from an absent property, because the fallback passed to
    // GetIntPropValue is 0 as well.
    bool found = false;
    const unsigned int space = props.GetIntPropValue(FUnicodeStr("rpColorSpace"), 0, &found);
    return found ? static_cast<int>(space) : missing;
}

// One family of the user defaults.
struct AdjDefaultsFamily
{
    // Each member holds the key of one user default. Both families below are filled by position
    // and nearly all members have the same type, so a member moved or inserted here shifts keys
    // without any compile error.
    const char* mode;
    const char* exposure;
    const char* blackness;
    const char* contrast;
    const char* highlight;
    const char* saturation;
    const char* sharpness;
    const char* retinex;  // null: the family keeps no fill light
    const char* red;
    const char* green;
    const char* blue;
    const char* colorSpace;
    // Loading and saving test this pointer alone before using luma too, so the two have to be both
    // set or both null.
    const char* chroma;  // null: no noise values
    const char* luma;
};

constexpr AdjDefaultsFamily kAdjRawFamily{kDefault_K7RAdjustmentMode,    kDefault_K7RCustomExposure,
                                    kDefault_K7RCustomBlackness,   kDefault_K7RCustomContrast,
                                    kDefault_K7RCustomHighlight,   kDefault_K7RCustomSaturation,
                                    kDefault_K7RCustomSharpness,   kDefault_K7RCustomRetinex,
                                    kDefault_K7RCustomColorAdjustR, kDefault_K7RCustomColorAdjustG,
                                    kDefault_K7RCustomColorAdjustB, kDefault_K7RCustomColorSpace,
                                    kDefault_K7RCustomChromaNoise, kDefault_K7RCustomLumaNoise};
// With no fill light key, loading this family leaves m_fRetinex of the custom set as it was, and
// saving writes none.
constexpr AdjDefaultsFamily kAdjJTFamily{kDefault_JTAdjustmentMode,    kDefault_JTCustomExposure,
                                   kDefault_JTCustomBlackness,   kDefault_JTCustomContrast,
                                   kDefault_JTCustomHighlight,   kDefault_JTCustomSaturation,
                                   kDefault_JTCustomSharpness,   nullptr,
                                   kDefault_JTCustomColorAdjustR, kDefault_JTCustomColorAdjustG,
                                   kDefault_JTCustomColorAdjustB, kDefault_JTCustomColorSpace,
                                   nullptr,                      nullptr};

// A float default, read as a double; a missing key reads 0.
double AdjStoredFloat(const FUserDefaults& defaults, const char* key)
{
    // The narrowing gives the value a float can hold: a stored 0.1 comes back as about
    // 0.1000000015, far inside the 0.001 that compareSettings tolerates.
    return static_cast<double>(static_cast<float>(defaults.GetDouble(key)));
}

// Rounds to float before writing, so the narrowing in AdjStoredFloat changes nothing further when
// the value is read back.
void AdjStoreFloat(FUserDefaults& defaults, const char* key, double value)
{
    defaults.SetDouble(key, static_cast<double>(static_cast<float>(value)));
}
} // namespace

// --- Comparisons and lists ---

bool ReviewWindowController::compareSettings(const FIPSettings& a, const FIPSettings& b)
{
    // Seven slider values and three colour gains decide. The colour space takes no part, so two
    // sets that differ only there count as equal and leave the save button off.
    const double pairs[][2] = {
        {a.m_fExposure, b.m_fExposure},       {a.m_fBlackness, b.m_fBlackness},
        {a.m_fContrast, b.m_fContrast},       {a.m_fHighlight, b.m_fHighlight},
        {a.m_fSaturation, b.m_fSaturation},   {a.m_fSharpness, b.m_fSharpness},
        {a.m_fRetinex, b.m_fRetinex},         {a.m_cfColorAdjust.R, b.m_cfColorAdjust.R},
        {a.m_cfColorAdjust.G, b.m_cfColorAdjust.G}, {a.m_cfColorAdjust.B, b.m_cfColorAdjust.B},
    };
    for (const auto& pair : pairs)
        // Written so that a value that is not a number differs.
        if (!(std::fabs(pair[0] - pair[1]) < kAdjEqualWithin))
            return false;
    return true;
}

bool ReviewWindowController::compareNoiseSettings(const FNoiseSettings&, const FNoiseSettings&)
{
    return true;
}

// Gives the row in the list as the panel shows it, or -1 for a label that is no preset.
// withCustomFlag must be 0 or 1, since it is added to the index: with 1, the preset stored at
// kCustomIndex is reported as kCustomIndex + 1. whiteBalanceLabelForIndex undoes this shift.
int ReviewWindowController::whiteBalanceIndexFromString(const FUnicodeStr& label, int withCustomFlag)
{
    if (label == WhiteBalanceNames::kCustomLabel)
        return WhiteBalanceNames::kCustomIndex;
    const int i = WhiteBalanceNames::PresetIndex(ToU16(label));
    if (i < 0)
        return -1;
    // Entries from "Auto" on move down by one behind the custom entry.
    return i >= WhiteBalanceNames::kCustomIndex ? i + withCustomFlag : i;
}

// The result is the row in kAdjColorModes. A label outside the table gives -1, and so does the
// single blank that setInitialColorMode uses for an absent property.
int ReviewWindowController::colorModeIndexFromString(const FUnicodeStr& label)
{
    for (int i = 0; i < static_cast<int>(std::size(kAdjColorModes)); ++i)
        if (label == kAdjColorModes[i].first)
            return i;
    return -1;
}

// A label without a translation key comes back as it is, so a name the table does not know is
// still shown in the file's own words.
std::u16string ReviewWindowController::translateWhiteBalance(const FUnicodeStr& label)
{
    const char* key = WhiteBalanceNames::KeyOf(ToU16(label));
    return key != nullptr ? FLocalizedString::Get(key) : ToU16(label);
}

// Searches by the file's text and translates by the key beside it; a text outside the table is
// returned untranslated.
std::u16string ReviewWindowController::translateColorMode(const FUnicodeStr& label)
{
    for (const auto& [text, key] : kAdjColorModes)
        if (label == text)
            return FLocalizedString::Get(key);
    return ToU16(label);
}

// Turns a list row back into the preset's label. With the custom entry present, row kCustomIndex
// is that entry and row kCustomIndex + 1 is the preset stored at kCustomIndex. The last row, the
// camera's own white balance, has no label and gives null, so callers must resolve it first.
const char* ReviewWindowController::whiteBalanceLabelForIndex(int index, int customFlag)
{
    if (customFlag != 0)
    {
        if (index == WhiteBalanceNames::kCustomIndex)
            return WhiteBalanceNames::kCustomLabel;
        // Only rows behind the custom entry were pushed down; those before it already match the
        // preset table.
        if (index > WhiteBalanceNames::kCustomIndex)
            --index;
    }
    // Tested after the shift, because only then does the index count in kPresets. It also catches
    // the -1 of an unknown label.
    if (index < 0 || index >= static_cast<int>(WhiteBalanceNames::kPresets.size()))
        return nullptr;
    return WhiteBalanceNames::kPresets[static_cast<std::size_t>(index)].label;
}

// Null for -1 and for kAdjColorModeOriginalIndex, so the caller has to check the result before
// using it as text.
const char* ReviewWindowController::colorModeLabelForIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kAdjColorModes)))
        return nullptr;
    return kAdjColorModes[index].first;
}

// --- The save button ---

void ReviewWindowController::priSetSaveButtons(bool enabled)
{
    // The window's own button and the one reached through _reviewWindows are switched together so
    // they never disagree here; either may be absent.
    if (_k7rButton != nullptr)
        _k7rButton->setEnabled(enabled);
    if (_reviewWindows != nullptr)
        _reviewWindows->setK7RButtonEnabled(enabled);
}

void ReviewWindowController::priApplySaveButtonRule()
{
    const FIPSettings& reference = isK7RFile() ? *_defaultSettings : *_zeroSettings;
    priSetSaveButtons(!compareSettings(*_adjSettings, reference));
}

// Leaves m_ColorSpace of the target alone. Callers that want another colour space assign it
// themselves after this call.
void ReviewWindowController::priCopyValues(FIPSettings& to, const FIPSettings& from)
{
    to.m_fExposure = from.m_fExposure;
    to.m_fBlackness = from.m_fBlackness;
    to.m_fContrast = from.m_fContrast;
    to.m_fHighlight = from.m_fHighlight;
    to.m_fSaturation = from.m_fSaturation;
    to.m_fSharpness = from.m_fSharpness;
    to.m_fRetinex = from.m_fRetinex;
    to.m_cfColorAdjust = from.m_cfColorAdjust;
}

// The set stays owned by the window. A mode outside 0 to 2, which the unchecked number from the
// user defaults can be, gives null, so the result must be tested.
FIPSettings* ReviewWindowController::priSetOfMode(int mode) const
{
    switch (mode)
    {
    case 0: return _defaultSettings.get();
    case 1: return _autoSettings.get();
    case 2: return _customSettings.get();
    default: return nullptr;
    }
}

// --- Mode changes ---

bool ReviewWindowController::updateAdjustSettings(int mode)
{
    // 1.
    if (mode == _adjMode)
        return false;
    // Needed twice: to find the set that takes the working values, and to put the mode back if the
    // automatic request fails after _adjMode has changed.
    const int left = _adjMode;
    // 2. The mode left keeps the values it had.
    if (FIPSettings* kept = priSetOfMode(left))
        *kept = *_adjSettings;
    _adjMode = mode;

    // 3. JPEG or TIFF.
    if (!isK7RFile())
    {
        FIPSettings& adj = *_adjSettings;
        if (mode == 0)
        {
            // Set aside because the fresh FIPSettings assigned next would replace it; of the old
            // working values only the fill light survives the return to mode 0.
            const double fillLight = adj.m_fRetinex;
            adj = FIPSettings();
            adj.m_fRetinex = fillLight;
            priSetSaveButtons(false);
        }
        else
        {
            // Mode 2 uses the custom set directly; mode 1 redirects the pointer below.
            const FIPSettings* source = _customSettings.get();
            if (mode == 1)
            {
                // The view's automatic values become the automatic set.
                FIPSettings computed;
                // Without a view, the automatic set becomes a freshly constructed FIPSettings.
                if (_imageView != nullptr)
                    _imageView->calcAutoAdjustSettingsForJT(&computed);
                *_autoSettings = computed;
                // Points at the stored set rather than at computed, which is gone when this block
                // ends.
                source = _autoSettings.get();
            }
            // The fill light comes from the zero set whatever the source holds. priCopyValues
            // copies the source's fill light as well, so it has to be put back after the copy.
            const double fillLight = _zeroSettings->m_fRetinex;
            priCopyValues(adj, *source);
            adj.m_fRetinex = fillLight;
            adj.m_ColorSpace = source->m_ColorSpace;
            priApplySaveButtonRule();
        }
        // JPEG and TIFF files are adjusted through filter values, which must be derived again from
        // the new working set before the caller redraws the image.
        makeFilterValuesFromAdjustSettings();
        return true;
    }

    // 4. A raw opening that waits for its turn develops with the new mode.
    if (_waitingProcessTimer)
        return true;

    // Reached only by a raw file with no opening waiting. A mode other than 0 to 2 leaves the
    // working values as they are and still reports a change.
    switch (mode)
    {
    case 0:
        // 5.
        *_adjSettings = *_defaultSettings;
        *_adjNoiseSettings = *_defaultNoiseSettings;
        // No comparison needed: the working set was just copied from the very set that
        // priApplySaveButtonRule would compare it with.
        priSetSaveButtons(false);
        return true;
    case 2:
        // 6.
        priCopyValues(*_adjSettings, *_customSettings);
        // priCopyValues does not carry the colour space, and the one stored with the custom set is
        // not wanted here: a raw file keeps its own.
        _adjSettings->m_ColorSpace = _defaultSettings->m_ColorSpace;
        *_adjNoiseSettings = *_defaultNoiseSettings;
        priApplySaveButtonRule();
        return true;
    case 1:
        // 7.
        if (priSwitchRawToAuto())
            return true;
        // A failed request leaves everything saying the mode left.
        _adjMode = left;
        // The callers set the mode changer and the panel to the new mode before coming here, so
        // both have to be turned back. The working values were not touched by the failed request.
        if (_modeChanger != nullptr)
            _modeChanger->setModeValue(left);
        if (_reviewWindows != nullptr)
            _reviewWindows->setAdjustSettingsToEditPanel(nullptr, left);
        // False tells the callers to skip the panel's values and the redraw.
        return false;
    default:
        return true;
    }
}

// Asks the manager for automatic values and blocks until the request ends. The answer arrives in
// the request's own fields, and the working and automatic sets are written only after it is done,
// so a failure leaves them as they were.
bool ReviewWindowController::priSwitchRawToAuto()
{
    // 7.1.
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestAutoSettings;
    request.m_ColorSpace = kColorSpaceAppleRGB;
    // 7.2.
    if (_progressIndicator != nullptr)
    {
        // Only the failure branch below stops the indicator; after a success it is still running
        // when this method returns.
        _progressIndicator->startIndicator(true);
        _progressIndicator->setIndicatorLevel(0.0);
    }
    // 7.3. The opening's development gives way.
    if (_ipMgr != nullptr && _processIPReq)
        FIPRequestWait::Cancel(*_ipMgr, *_processIPReq);
    // 7.4.
    if (_ipMgr != nullptr)
        FIPRequestWait::Run(*_ipMgr, request);
    // A missing manager takes the same path as a failed request. It is tested first, because the
    // request was then never run and its state says nothing.
    if (_ipMgr == nullptr || request.m_Async.m_eState.load() != FAsync::kStateDone)
    {
        // With no manager there is no error in the request to report, so an internal error stands
        // in for it.
        const int code = _ipMgr == nullptr ? FAsync::kErrInternalError : int(request.m_Async.m_eError.load());
        FDebugPrintf("[ReviewWindowController updateAdjustSettings]: IPManager returned %d (%s)\n", code,
                     request.m_Async.m_sErrorStr.GetASCIIString());
        if (_progressIndicator != nullptr)
            _progressIndicator->startIndicator(false);
        brenikAsyncAlertSheet(code);
        // A request that did not finish may leave the manager unusable, so later requests get a
        // new one. The error code and text have been read by then.
        if (_ipMgr != nullptr)
            replaceManager();
        return false;
    }
    // 7.5. The automatic values, kept as the automatic set too.
    FIPSettings& adj = *_adjSettings;
    adj.m_fExposure = request.m_fExposure;
    adj.m_fBlackness = request.m_fBlackness;
    adj.m_fContrast = request.m_fContrast;
    adj.m_fHighlight = request.m_fHighlight;
    adj.m_fSaturation = request.m_fSaturation;
    adj.m_fSharpness = request.m_fSharpness;
    adj.m_fRetinex = request.m_fRetinex;
    adj.m_cfColorAdjust = request.m_cfColorAdjust;
    // The request ran with Apple RGB, but the working set keeps the colour space of the file.
    adj.m_ColorSpace = _defaultSettings->m_ColorSpace;
    _adjNoiseSettings->m_fChroma = request.m_fChromaNoise;
    _adjNoiseSettings->m_fLuma = request.m_fLumaNoise;
    *_autoSettings = adj;
    *_autoNoiseSettings = *_adjNoiseSettings;
    // Must follow the copies above, since the rule looks at the working set.
    priApplySaveButtonRule();
    return true;
}

// The sender must be a ModeChanger, as the cast is unchecked. The panel first gets the bare mode,
// because updateAdjustSettings may block on a request; the values follow once they are known, and
// the image is redrawn last. If the mode did not change or the request failed, the last two steps
// are skipped.
void ReviewWindowController::modeChanged(void* sender)
{
    auto* changer = static_cast<ModeChanger*>(sender);
    if (changer == nullptr)
        return;
    const int mode = changer->getModeValue();
    changer->setModeValue(mode);
    if (_reviewWindows != nullptr)
        _reviewWindows->setAdjustSettingsToEditPanel(nullptr, mode);
    if (!updateAdjustSettings(mode))
        return;
    if (_reviewWindows != nullptr)
    {
        _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
        _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
    }
    updateCurrentImage();
}

// The same course as modeChanged, but started by the panel: the mode changer is brought into line
// first, and the panel gets -1 instead of a mode along with its new values.
void ReviewWindowController::modeChangedByPanel(int mode)
{
    if (_modeChanger != nullptr)
        _modeChanger->setModeValue(mode);
    if (!updateAdjustSettings(mode))
        return;
    if (_reviewWindows != nullptr)
    {
        _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), -1);
        _reviewWindows->setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
    }
    updateCurrentImage();
}

// The changer is set before modeChanged, which reads the mode back from it. The early return
// matters: modeChanged would otherwise send the panel a null set and then stop, as the mode is
// unchanged.
void ReviewWindowController::k7RMode(void*)
{
    if (_adjMode == 0 || _modeChanger == nullptr)
        return;
    _modeChanger->setModeValue(0);
    modeChanged(_modeChanger);
}

// For a raw file that is not waiting to open, this leads to priSwitchRawToAuto and so returns only
// when the request has ended.
void ReviewWindowController::autoMode(void*)
{
    if (_adjMode == 1 || _modeChanger == nullptr)
        return;
    _modeChanger->setModeValue(1);
    modeChanged(_modeChanger);
}

// Loads the stored custom values through updateAdjustSettings, unlike enterCustomMode, which
// carries on with the values on screen.
void ReviewWindowController::customMode(void*)
{
    if (_adjMode == 2 || _modeChanger == nullptr)
        return;
    _modeChanger->setModeValue(2);
    modeChanged(_modeChanger);
}

void ReviewWindowController::handleModeChangerSetModeValue(const FNotification& notification)
{
    // Named settings can be picked only for a raw file in custom mode. A notification without a
    // mode value reads as -1 and disables the box.
    if (_settingComboBox != nullptr)
        _settingComboBox->setEnabled(isK7RFile() && notification.Integer(kInfo_modeValue, -1) == 2);
}

// Turns the values now on screen into the start of a custom edit, without loading the custom set.
// The working values are first stored in the set of the mode left, so callers must come here
// before they change a value; otherwise the changed value would be stored as the file's default or
// the automatic one.
void ReviewWindowController::enterCustomMode()
{
    if (_adjMode == 2)
        return;
    if (_adjMode == 0)
        *_defaultSettings = *_adjSettings;
    else if (_adjMode == 1)
    {
        *_autoSettings = *_adjSettings;
        *_autoNoiseSettings = *_adjNoiseSettings;
    }
    _adjMode = 2;
    if (_modeChanger != nullptr)
        _modeChanger->setModeValue(2);
}

// Stores nothing for the mode left, because updateAdjustSettings rebuilds mode 0 from a fresh set
// and computes mode 1 anew for these files. It may therefore be called after a value has changed.
void ReviewWindowController::enterJTCustomMode()
{
    _adjMode = 2;
    if (_modeChanger != nullptr)
        _modeChanger->setModeValue(2);
}

// --- Values ---

void ReviewWindowController::priUpdateValue(double FIPSettings::*field, double value,
                                            void (*filterValues)(ReviewWindowController&, double))
{
    // The comparison is exact, so a control that merely repeats the current value neither switches
    // to custom mode nor causes a redraw.
    if (_adjSettings.get()->*field == value)
        return;
    // A null filterValues means that the value has no counterpart in the filter chain, and the raw
    // path then serves JPEG and TIFF as well.
    if (isK7RFile() || filterValues == nullptr)
        enterCustomMode();
    else
    {
        enterJTCustomMode();
        filterValues(*this, value);
    }
    // Written only after the mode switch. With a default exposure of 0 and a slider moved to 0.5,
    // enterCustomMode saves 0 in the default set and the working set then gets 0.5.
    _adjSettings.get()->*field = value;
    updateCurrentImage();
}

// The filter takes half the slider value: 1.0 becomes 0.5. The lambda gets the window as an
// argument because priUpdateValue takes a plain function pointer, which allows no captures.
void ReviewWindowController::updateExposure(double value)
{
    priUpdateValue(&FIPSettings::m_fExposure, value,
                   [](ReviewWindowController& w, double v) { w._filterChain._exposureValue = static_cast<float>(0.5 * v); });
}

// An exponential scale on which equal steps multiply by equal factors: 0 gives the neutral 1, 4
// gives 2 and -4 gives 0.5.
void ReviewWindowController::updateContrast(double value)
{
    priUpdateValue(&FIPSettings::m_fContrast, value, [](ReviewWindowController& w, double v) {
        w._filterChain._contrastValue = static_cast<float>(std::pow(2.0, 0.25 * v));
    });
}

// Blackness drives the filter's shadow value at half its size, so 2 becomes 1.0.
void ReviewWindowController::updateBlackness(double value)
{
    priUpdateValue(&FIPSettings::m_fBlackness, value,
                   [](ReviewWindowController& w, double v) { w._filterChain._shadowValue = static_cast<float>(0.5 * v); });
}

// Highlight is scaled by a quarter, half the weight of exposure and blackness: 2 becomes 0.5.
void ReviewWindowController::updateHighlight(double value)
{
    priUpdateValue(&FIPSettings::m_fHighlight, value,
                   [](ReviewWindowController& w, double v) { w._filterChain._highlightValue = static_cast<float>(0.25 * v); });
}

// The filter's neutral saturation is 1, hence the offset: 0 gives 1.0, 1 gives 1.5 and -2 gives 0.
void ReviewWindowController::updateSaturation(double value)
{
    priUpdateValue(&FIPSettings::m_fSaturation, value, [](ReviewWindowController& w, double v) {
        w._filterChain._saturationValue = static_cast<float>(0.5 * v + 1.0);
    });
}

// One slider serves two filters: 3 sets sharpness 3 and blur 0, while -2 sets sharpness 0 and blur
// 2. Both are written every time, so crossing zero clears the filter that was in use.
void ReviewWindowController::updateSharpness(double value)
{
    priUpdateValue(&FIPSettings::m_fSharpness, value, [](ReviewWindowController& w, double v) {
        w._filterChain._sharpnessValue = v >= 0.0 ? static_cast<float>(v) : 0.0f;
        w._filterChain._blurValue = v >= 0.0 ? 0.0f : static_cast<float>(-v);
    });
}

void ReviewWindowController::updateRetinex(double value)
{
    // Fill light has no filter value: custom mode for either kind of file.
    priUpdateValue(&FIPSettings::m_fRetinex, value, nullptr);
}

void ReviewWindowController::resetAdjustSettings()
{
    FIPSettings& adj = *_adjSettings;
    // Nothing to do when all seven sliders are at zero; the mode then stays too. The colour gains
    // are not looked at.
    if (adj.m_fExposure == 0.0 && adj.m_fBlackness == 0.0 && adj.m_fContrast == 0.0 && adj.m_fHighlight == 0.0 &&
        adj.m_fSaturation == 0.0 && adj.m_fSharpness == 0.0 && adj.m_fRetinex == 0.0)
        return;
    // Comes before the zeroing, so that for a raw file the set of the mode left still receives the
    // old values.
    if (isK7RFile())
        enterCustomMode();
    else
        enterJTCustomMode();
    // The colour adjust and the colour space stay.
    adj.m_fExposure = adj.m_fBlackness = adj.m_fContrast = adj.m_fHighlight = 0.0;
    adj.m_fSaturation = adj.m_fSharpness = adj.m_fRetinex = 0.0;
    // These are the values the update methods would compute for 0, which is why contrast and
    // saturation end at 1 and the others at 0.
    _filterChain._exposureValue = 0.0f;
    _filterChain._shadowValue = 0.0f;
    _filterChain._highlightValue = 0.0f;
    _filterChain._contrastValue = 1.0f;
    _brightnessValue = 0.0f;
    _filterChain._saturationValue = 1.0f;
    _filterChain._sharpnessValue = 0.0f;
    _filterChain._blurValue = 0.0f;
    updateCurrentImage();
}

// --- Colour adjust and gray point ---

void ReviewWindowController::updateColorAdjust(const FColorFloat* gains)
{
    if (gains == nullptr)
        return;
    // Done before the gains are written, so the mode left keeps its old gains.
    enterCustomMode();
    _adjSettings->m_cfColorAdjust = *gains;
    _filterChain._whitePointColor =
        FFilterColor(static_cast<float>(gains->R), static_cast<float>(gains->G), static_cast<float>(gains->B));
    // A gray-point pick still waiting for its retry would later overwrite the gains just set, so
    // it is dropped.
    if (_grayPointRetryTimer)
    {
        _grayPointRetryTimer->Invalidate();
        _grayPointRetryTimer.reset();
    }
    // The flag is up only while updateCurrentImage runs, so that this one call can tell a colour
    // change from other updates.
    _inGrayPointClick = true;
    updateCurrentImage();
    _inGrayPointClick = false;
}

// Every step of a drag is a full colour change: it enters custom mode, drops a waiting pick and
// redraws.
void ReviewWindowController::updateColorAdjustInDrag(const FColorFloat* gains)
{
    updateColorAdjust(gains);
}

void ReviewWindowController::setGrayPointMode(bool flag)
{
    _isGrayPointMode = flag;
    if (_imageView != nullptr)
    {
        // The view gets its mode before the cursor is refreshed, so the cursor can follow the new
        // state.
        _imageView->setGrayPointMode(flag);
        _imageView->updateDocumentCursor();
    }
}

void ReviewWindowController::handleEditPanelGrayPointButtonStateChanged(const FNotification& notification)
{
    // The button state arrives as a number; anything above 0 switches the mode on, 0 and below
    // switch it off.
    setGrayPointMode(notification.Double(kInfo_grayPointButtonState) > 0.0);
}

// For JPEG and TIFF the view supplies the gains at once. For a raw file the manager computes them
// in a blocking request, and if that fails the point is kept and a timer hands it to
// retryGrayPoint.
void ReviewWindowController::updateGrayPoint(FPointF point)
{
    if (!isSafeSizeForAuto())
        return;
    // Sent before the outcome is known, so the settings box loses its name even if the pick finds
    // no colour.
    FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleUnTitled, this);

    if (!isK7RFile())
    {
        // JPEG or TIFF: the gains that make the picked pixel neutral.
        const std::optional<std::array<double, 3>> color =
            _imageView != nullptr ? _imageView->colorOnJTImageAtPoint(point) : std::nullopt;
        // No view, or no colour at that point: the gains, the mode and the image stay as they are.
        if (!color)
            return;
        const FColorFloat gains{(*color)[0], (*color)[1], (*color)[2]};
        _filterChain._whitePointColor =
            FFilterColor(static_cast<float>(gains.R), static_cast<float>(gains.G), static_cast<float>(gains.B));
        _adjSettings->m_cfColorAdjust = gains;
        enterJTCustomMode();
        if (_reviewWindows != nullptr)
        {
            _reviewWindows->setAdjustModeOnEditPanel(2);
            _reviewWindows->updateColorAdjustOnEditPanel(&gains);
        }
        _inGrayPointClick = true;
        updateCurrentImage();
        _inGrayPointClick = false;
        return;
    }

    if (_ipMgr == nullptr)
        return;
    // 1.
    const FSizeF size = _imageView != nullptr ? _imageView->imageSize() : FSizeF{double(_imgWidth), double(_imgHeight)};
    // The fractions are cut off, as the request takes whole pixels. Without a view the stored
    // image dimensions serve.
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    FIPManagerRequest request;
    setImageURL(request);
    request.m_eType = FIPManagerRequest::kRequestGrayBalance;
    request.m_eSettingMode = FIPManagerRequest::kSettingModeCustom;
    // The request carries the complete working state, noise values included, so that the gray
    // balance is worked out for the picture as it is adjusted now.
    const FIPSettings& adj = *_adjSettings;
    request.m_fExposure = adj.m_fExposure;
    request.m_fBlackness = adj.m_fBlackness;
    request.m_fContrast = adj.m_fContrast;
    request.m_fHighlight = adj.m_fHighlight;
    request.m_fSaturation = adj.m_fSaturation;
    request.m_fSharpness = adj.m_fSharpness;
    request.m_fRetinex = adj.m_fRetinex;
    request.m_cfColorAdjust = adj.m_cfColorAdjust;
    request.m_ColorSpace = adj.m_ColorSpace;
    request.m_fChromaNoise = _adjNoiseSettings->m_fChroma;
    request.m_fLumaNoise = _adjNoiseSettings->m_fLuma;
    request.m_eOutputFormat = FIPManagerRequest::kDisplay;
    // Output size and crop both span the whole image at this size, so the picked point needs no
    // scaling or offset.
    request.m_OutputSize = FSize{width, height};
    request.m_CropRect = FRect{0, 0, width, height};
    // Truncated to a pixel: 10.9 becomes 10.
    request.m_GrayPoint = FPoint{static_cast<int>(point.x), static_cast<int>(point.y)};
    // 2.
    FIPRequestWait::Run(*_ipMgr, request);

    if (request.m_Async.m_eState.load() == FAsync::kStateDone)
    {
        // 3.
        enterCustomMode();
        // The same field that took the current gains into the request now holds the new ones.
        const FColorFloat gains = request.m_cfColorAdjust;
        if (_reviewWindows != nullptr)
        {
            _reviewWindows->setAdjustModeOnEditPanel(2);
            _reviewWindows->updateColorAdjustOnEditPanel(&gains);
        }
        _adjSettings->m_cfColorAdjust = gains;
        _inGrayPointClick = true;
        updateCurrentImage();
        _inGrayPointClick = false;
        return;
    }
    // 4. Tried again once the manager is free.
    if (_updateIPReq && _updateIPReq->m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        // This only asks the running update to stop; Idle then lets the manager work once, and
        // nothing here waits for the end.
        _updateIPReq->m_Async.m_bCancel.store(true);
        _ipMgr->Idle();
    }
    // A newer failed pick replaces the older point, so the timer retries only the latest.
    _grayPointRetryPoint = point;
    if (!_grayPointRetryTimer)
    {
        // Has to keep firing, since retryGrayPoint lets a turn pass while other work is under way
        // and invalidates the timer itself after its attempt. The callback holds a bare pointer to
        // the window, so the timer must not outlive it.
        _grayPointRetryTimer = FModeTimer::Scheduled(kGrayPointRetrySeconds, true, FModeTimer::Mode::Default, {},
                                                     [this](FModeTimer&) { grayPointRetry(); });
        priWakeOnRequestChanges();
    }
}

void ReviewWindowController::retryGrayPoint()
{
    // The pick waits until the manager is free and none of the other timers is pending. Each turn
    // passed up still gives the manager an Idle call, and the retry timer stays set.
    if ((_ipMgr != nullptr && _ipMgr->IsBusy()) || _waitingUpdatingTimer || _keepRetryTimer || _updateCompleteTimer)
    {
        if (_ipMgr != nullptr)
            _ipMgr->Idle();
        return;
    }
    // A pick that fails again finds the timer still set and arms none.
    updateGrayPoint(_grayPointRetryPoint);
    // Cleared after the attempt whether it worked or not, so a pick gets one retry.
    if (_grayPointRetryTimer)
    {
        _grayPointRetryTimer->Invalidate();
        _grayPointRetryTimer.reset();
    }
}

// Gains of 1 in every channel change nothing. The working set and the filter are reset together, a
// waiting pick is dropped so that it cannot bring gains back, and the adjust mode stays as it is.
void ReviewWindowController::clearGrayPoint()
{
    _adjSettings->m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    _filterChain._whitePointColor = FFilterColor::White();
    if (_grayPointRetryTimer)
    {
        _grayPointRetryTimer->Invalidate();
        _grayPointRetryTimer.reset();
    }
    _inGrayPointClick = true;
    updateCurrentImage();
    _inGrayPointClick = false;
}

// --- The raw file's settings ---

void ReviewWindowController::retrieveK7RSettingsFromProp(const FPropList& props)
{
    // Fills the default set and its noise values only; the working set is untouched.
    // extractAdjustSettingsFromPropList is the counterpart that reads into the working set.
    FIPSettings& file = *_defaultSettings;
    RawFileSettings::Read(&props, &file, _defaultNoiseSettings.get());
    const int space = AdjColorSpaceOf(props, kColorSpaceAppleRGB);
    // A colour space that is absent or stored as 0 becomes Apple RGB.
    file.m_ColorSpace = static_cast<FColorSpace>(space == 0 ? kColorSpaceAppleRGB : space);
}

void ReviewWindowController::extractAdjustSettingsFromPropList(const FPropList& props)
{
    FIPSettings& adj = *_adjSettings;
    // Read once into a local and then copied, so the working and the default noise values start
    // out equal.
    FNoiseSettings noise;
    RawFileSettings::Read(&props, &adj, &noise);
    *_adjNoiseSettings = noise;
    *_defaultNoiseSettings = noise;

    if (_JPEGImage != nullptr)
        _JPEGImage->setHidden(true);
    if (_k7rButton != nullptr)
        _k7rButton->setHidden(false);
    if (_settingComboBox != nullptr)
        _settingComboBox->setHidden(false);
    if (_settingText != nullptr)
        _settingText->setText(FQtText::Localized("ReviewWinK7R"));

    // Assigned directly instead of through updateAdjustSettings: the values just read already
    // belong to this mode, and a switch would replace them and overwrite a reference set.
    _adjMode = AdjSettingModeOf(props.GetStrPropValue(FUnicodeStr("rpSettingMode"), FUnicodeStr()));
    adj.m_ColorSpace = static_cast<FColorSpace>(AdjColorSpaceOf(props, kColorSpaceAppleRGB));
    if (_reviewWindows != nullptr)
        _reviewWindows->setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
}

// --- User defaults ---

void ReviewWindowController::retrieveAdjustSettingsFromDefaults()
{
    // Raw files and JPEG or TIFF files keep separate settings, so the kind of the current file
    // must be known before this is called.
    const AdjDefaultsFamily& family = isK7RFile() ? kAdjRawFamily : kAdjJTFamily;
    const FUserDefaults& defaults = FUserDefaults::Standard();
    // The number is taken unchecked. Only the mode and the custom sets are filled here; the
    // working set has to be brought in line separately.
    _adjMode = static_cast<int>(defaults.GetInteger(family.mode));
    FIPSettings& custom = *_customSettings;
    custom.m_fExposure = AdjStoredFloat(defaults, family.exposure);
    custom.m_fBlackness = AdjStoredFloat(defaults, family.blackness);
    custom.m_fContrast = AdjStoredFloat(defaults, family.contrast);
    custom.m_fHighlight = AdjStoredFloat(defaults, family.highlight);
    custom.m_fSaturation = AdjStoredFloat(defaults, family.saturation);
    custom.m_fSharpness = AdjStoredFloat(defaults, family.sharpness);
    if (family.retinex != nullptr)
        custom.m_fRetinex = AdjStoredFloat(defaults, family.retinex);
    // Only three zeros together count as never stored and become neutral; gains of 0, 1 and 1
    // would be kept as they are.
    FColorFloat gains{AdjStoredFloat(defaults, family.red), AdjStoredFloat(defaults, family.green),
                      AdjStoredFloat(defaults, family.blue)};
    // Never stored (or stored as nothing): neutral gains.
    if (gains.R == 0.0 && gains.G == 0.0 && gains.B == 0.0)
        gains = FColorFloat{1.0, 1.0, 1.0};
    custom.m_cfColorAdjust = gains;
    custom.m_ColorSpace = static_cast<FColorSpace>(defaults.GetInteger(family.colorSpace));
    if (family.chroma != nullptr)
    {
        _customNoiseSettings->m_fChroma = AdjStoredFloat(defaults, family.chroma);
        _customNoiseSettings->m_fLuma = AdjStoredFloat(defaults, family.luma);
    }
}

void ReviewWindowController::saveAdjustSettingsToDefaults()
{
    if (!_customSettings)
        return;
    // Chosen by _wasK7RProcessed and not by isK7RFile(), so the flag's state at the time of saving
    // decides which family is written.
    const AdjDefaultsFamily& family = _wasK7RProcessed ? kAdjRawFamily : kAdjJTFamily;
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(family.mode, _adjMode);
    // The custom set is written, not the working set. Edits that exist only in _adjSettings have
    // to be copied there first, as updateAdjustSettings does when mode 2 is left.
    const FIPSettings& custom = *_customSettings;
    AdjStoreFloat(defaults, family.exposure, custom.m_fExposure);
    AdjStoreFloat(defaults, family.blackness, custom.m_fBlackness);
    AdjStoreFloat(defaults, family.contrast, custom.m_fContrast);
    AdjStoreFloat(defaults, family.highlight, custom.m_fHighlight);
    AdjStoreFloat(defaults, family.saturation, custom.m_fSaturation);
    AdjStoreFloat(defaults, family.sharpness, custom.m_fSharpness);
    if (family.retinex != nullptr)
        AdjStoreFloat(defaults, family.retinex, custom.m_fRetinex);
    AdjStoreFloat(defaults, family.red, custom.m_cfColorAdjust.R);
    AdjStoreFloat(defaults, family.green, custom.m_cfColorAdjust.G);
    AdjStoreFloat(defaults, family.blue, custom.m_cfColorAdjust.B);
    defaults.SetInteger(family.colorSpace, custom.m_ColorSpace);
    if (family.chroma != nullptr)
    {
        AdjStoreFloat(defaults, family.chroma, _customNoiseSettings->m_fChroma);
        AdjStoreFloat(defaults, family.luma, _customNoiseSettings->m_fLuma);
    }
    defaults.Synchronize();
}

// --- Named settings ---

void ReviewWindowController::initSettingComboBox()
{
    if (_settingComboBox == nullptr)
        return;
    // The box is rebuilt in the order of the linked list, so an index in it can be passed to the
    // panel's list. With an empty list it shows just the initial name.
    _settingComboBox->clear();
    _settingComboBox->setEditText(FQtText::Localized("InitialCustomSettingName"));
    SettingEntryList* list = _reviewWindows != nullptr ? _reviewWindows->settingList() : nullptr;
    if (list == nullptr || list->m_pFirst == nullptr)
        return;
    for (const SettingEntry* entry = list->m_pFirst; entry != nullptr; entry = entry->m_pNext)
        _settingComboBox->addItem(QString::fromStdU16String(ToU16(entry->m_strName)));
    // The name last chosen is restored by notification, as is the untitled state, so other
    // listeners hear of it along with this window.
    const std::u16string name = FUserDefaults::Standard().GetText(kDefault_EditPanelSettingName);
    if (!name.empty())
        FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleNotification, this,
                                            {{kInfo_SettingName, name}});
    else
        FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleUnTitled, this);
}

void ReviewWindowController::handleSettingComboBox(const FNotification& notification)
{
    if (_settingComboBox == nullptr)
        return;
    // The name must match an entry exactly, including case. An unknown name gives -1 and leaves
    // the selection alone.
    const int index = _settingComboBox->findText(QString::fromStdU16String(notification.Text(kInfo_SettingName)),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        _settingComboBox->setCurrentIndex(index);
}

void ReviewWindowController::handleSettingComboBoxSetTitleUnTitled(const FNotification&)
{
    // Changes only the text on display; the entries and the current index stay.
    if (_settingComboBox != nullptr)
        _settingComboBox->setEditText(FQtText::Localized("InitialCustomSettingName"));
}

void ReviewWindowController::settingComboChanged(void*)
{
    if (_settingComboBox == nullptr)
        return;
    const int index = _settingComboBox->currentIndex();
    // Negative when no entry is selected, for example after the box was cleared.
    if (index < 0)
        return;
    const std::string name = _settingComboBox->itemText(index).toStdString();
    if (name.empty())
        return;
    // The values are fetched by name, while the panel's selection below follows by index; both
    // mean the same entry because the box was filled in list order.
    setNamedCustomSettings(name);
    if (_reviewWindows != nullptr)
        _reviewWindows->selectNamedSettingsByIndex(index);
}

void ReviewWindowController::setNamedCustomSettings(const std::string& name)
{
    // Comes first so that the set of the mode left is stored before the named values replace the
    // working ones.
    enterCustomMode();
    if (_reviewWindows != nullptr)
    {
        // The panel's list fills the seven values and the colour adjust; an
        // unknown name leaves them as they are.
        FIPSettings named = *_adjSettings;
        // Filled in a copy, from which only the seven values and the gains are taken over.
        // Whatever else the call may write, such as a colour space, does not reach the working
        // set.
        _reviewWindows->getSettings(&named, name);
        priCopyValues(*_adjSettings, named);
    }
    updateCurrentImage();
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_EditPanelSettingName, std::u16string(name.begin(), name.end()));
    defaults.Synchronize();
}

void ReviewWindowController::selectNamedSettingsByIndex(int index)
{
    if (_settingComboBox != nullptr)
        _settingComboBox->setCurrentIndex(index);
}

void ReviewWindowController::saveSetting(void* sender)
{
    if (_reviewWindows != nullptr)
        _reviewWindows->saveSettingOnEditPanel(sender);
}

// --- White balance and colour mode ---

void ReviewWindowController::setInitialWhiteBalance(const FPropList& props)
{
    const FUnicodeStr blank(" ");
    const FUnicodeStr original = props.GetStrPropValue(FUnicodeStr("WB_DESC_ORIG"), blank);
    const FUnicodeStr current = props.GetStrPropValue(FUnicodeStr("WB_DESC"), blank);
    // Depends on the original white balance, not the current one, and must be settled first, as
    // both index look-ups below add it.
    _customWBFlag = original == WhiteBalanceNames::kCustomLabel ? 1 : 0;
    _curWBIndex = whiteBalanceIndexFromString(current, _customWBFlag);
    _fileWBIndex = _curWBIndex;
    if (_reviewWindows != nullptr)
        _reviewWindows->setWhiteBalanceIndex(_curWBIndex, _customWBFlag != 0);
    // Kept for updateWhiteBalanceIndex, which falls back to it when the list's last entry is
    // chosen.
    _origWBIndex = whiteBalanceIndexFromString(original, _customWBFlag);
}

void ReviewWindowController::setInitialColorMode(const FPropList& props)
{
    const FUnicodeStr blank(" ");
    const FUnicodeStr original = props.GetStrPropValue(FUnicodeStr("CM_DESC_ORIG"), blank);
    const FUnicodeStr current = props.GetStrPropValue(FUnicodeStr("CM_DESC"), blank);
    // An absent property leaves the blank, which is no colour mode, so the index is then -1.
    _curCMIndex = colorModeIndexFromString(current);
    _fileCMIndex = _curCMIndex;
    if (_reviewWindows != nullptr)
        _reviewWindows->setColorModeIndex(_curCMIndex);
    _origCMIndex = colorModeIndexFromString(original);
}

void ReviewWindowController::updateWhiteBalanceIndex(int index)
{
    // The custom entry pushes the last row down by one, hence the flag in the sum. The choice is
    // replaced by the row of the camera's own setting, and the panel is moved to that row, so the
    // selection shows the actual preset.
    if (index == kAdjWhiteBalanceOriginalIndex + _customWBFlag)
    {
        index = _origWBIndex;
        if (_reviewWindows != nullptr)
            _reviewWindows->setWhiteBalanceIndex(index, _customWBFlag != 0);
    }
    _curWBIndex = index;
    // Set before the redraw, which is the call that has to find it.
    _needUpdateWhiteBalance = true;
    updateCurrentImage();
}

void ReviewWindowController::updateColorModeIndex(int index)
{
    // This list has no custom entry, so the row is fixed at 5. It stands for the original mode and
    // is replaced by that mode's index, in the panel as well.
    if (index == kAdjColorModeOriginalIndex)
    {
        index = _origCMIndex;
        if (_reviewWindows != nullptr)
            _reviewWindows->setColorModeIndex(index);
    }
    _curCMIndex = index;
    _needUpdateColorMode = true;
    updateCurrentImage();
}
