/*
 * Turns adjustment settings into filter inputs and sends an image through up to seven filters in a
 * fixed order. The values are set first, by setNeutralValues or
 * makeFilterValuesFromAdjustSettings; filteredImage then makes the filters on first use, skips the
 * steps whose value is neutral and gives the others to Run, which puts each output in place of the
 * current image. The filters and the list of last steps belong to the chain and change during a
 * call, so calls on one chain must not overlap.
 */
#include "JTFilterChain.h"

#include <cmath>

#include "FAffineTransformF.h"
#include "FFilterRegistry.h"
#include "FIPSettings.h"
#include "HighlightFilter.h"

JTFilterChain::JTFilterChain() : JTFilterChain(FFilterRegistry::Shared())
{
}

JTFilterChain::JTFilterChain(FFilterRegistry& registry) : m_Registry(registry)
{
}

JTFilterChain::~JTFilterChain() = default;

// These are the values filteredImage tests for to skip a step, so the two must agree: contrast and
// saturation are factors and rest at 1, the others rest at 0.
void JTFilterChain::setNeutralValues()
{
    _rotateValue = 0;
    _exposureValue = 0.0f;
    _shadowValue = 0.0f;
    _highlightValue = 0.0f;
    _contrastValue = 1.0f;
    _saturationValue = 1.0f;
    _sharpnessValue = 0.0f;
    _blurValue = 0.0f;
    _whitePointColor = FFilterColor::White();
}

// Leaves _rotateValue as it was, so rotation has to be set apart from the settings.
void JTFilterChain::makeFilterValuesFromAdjustSettings(const FIPSettings& settings)
{
    _exposureValue = static_cast<float>(0.5 * settings.m_fExposure);
    _shadowValue = static_cast<float>(0.5 * settings.m_fBlackness);
    _highlightValue = static_cast<float>(0.25 * settings.m_fHighlight);
    // The exponent makes opposite settings cancel out: 4 gives a factor of 2, −4 gives 0.5 and 0
    // gives exactly 1, which skips the step.
    _contrastValue = static_cast<float>(std::pow(2.0, 0.25 * settings.m_fContrast));
    _saturationValue = static_cast<float>(0.5 * settings.m_fSaturation + 1.0);
    // One signed setting drives two filters, of which at most one is active: −3 means no
    // sharpening and a blur radius of 3.
    if (settings.m_fSharpness >= 0.0)
    {
        _sharpnessValue = static_cast<float>(settings.m_fSharpness);
        _blurValue = 0.0f;
    }
    else
    {
        _sharpnessValue = 0.0f;
        _blurValue = static_cast<float>(-settings.m_fSharpness);
    }
    _whitePointColor = FFilterColor(static_cast<float>(settings.m_cfColorAdjust.R),
                                    static_cast<float>(settings.m_cfColorAdjust.G),
                                    static_cast<float>(settings.m_cfColorAdjust.B));
}

// HighlightFilter::initialize registers with the shared registry alone, so another registry must
// already hold that filter for step 3 to run.
void JTFilterChain::MakeFilters()
{
    if (m_bFiltersMade)
        return;
    // Set before the filters are made, so they are asked for only once. A filter that stays null
    // makes its step fall away in filteredImage.
    m_bFiltersMade = true;
    // The highlight filter registers itself when its class is initialised.
    if (&m_Registry == &FFilterRegistry::Shared())
        HighlightFilter::initialize();
    m_pAffineTransform = m_Registry.Make("CIAffineTransform");
    m_pExposure = m_Registry.Make("CIExposureAdjust");
    m_pHighlight = m_Registry.Make(HighlightFilter::kName);
    m_pColorControl = m_Registry.Make("CIColorControls");
    m_pSharpness = m_Registry.Make("CISharpenLuminance");
    m_pBlur = m_Registry.Make("CIGaussianBlur");
    m_pWhitePoint = m_Registry.Make("CIWhitePointAdjust");
}

// Runs one step. If the filter gives no output, `current` keeps the previous image and the chain
// goes on from there; the name is recorded only for a step that gave an image.
void JTFilterChain::Run(FFilter* filter, std::shared_ptr<const FFilterImage>& current)
{
    if (filter == nullptr)
        return;
    filter->SetValue("inputImage", current);
    std::shared_ptr<const FFilterImage> output = filter->OutputImage();
    // The filter keeps no image beyond its step.
    filter->SetValue("inputImage", FFilterValue{});
    if (!output)
        return;
    current = std::move(output);
    m_LastSteps.push_back(filter->Name());
}

std::shared_ptr<const FFilterImage> JTFilterChain::filteredImage(std::shared_ptr<const FFilterImage> image)
{
    // Cleared before the null test, so that a call without an image does not leave the steps of
    // the call before.
    m_LastSteps.clear();
    if (!image)
        return nullptr;
    MakeFilters();
    std::shared_ptr<const FFilterImage> current = std::move(image);

    // 1. Rotation, brought back to the origin.
    if (_rotateValue != 0 && m_pAffineTransform)
    {
        // Taken before the turn, as the shifts use the unrotated size. For an extent at the
        // origin, a 300 × 200 picture turned by 90 covers x from −200 to 0 and y from 0 to 300;
        // moving it right by h = 200 brings its corner back to (0, 0).
        const double w = current->Extent().width;
        const double h = current->Extent().height;
        FAffineTransformF transform = FAffineTransformF::Rotation(_rotateValue);
        if (_rotateValue == 90)
            transform = transform.ThenTranslated(h, 0.0);
        else if (_rotateValue == 180)
            transform = transform.ThenTranslated(w, h);
        else if (_rotateValue == 270)
            transform = transform.ThenTranslated(0.0, w);
        m_pAffineTransform->SetValue("inputTransform", transform);
        Run(m_pAffineTransform.get(), current);
    }
    // 2. Exposure.
    if (_exposureValue != 0.0f && m_pExposure)
    {
        m_pExposure->SetValue("inputEV", static_cast<double>(_exposureValue));
        Run(m_pExposure.get(), current);
    }
    // 3. Shadow and highlight.
    if ((_shadowValue != 0.0f || _highlightValue != 0.0f) && m_pHighlight)
    {
        m_pHighlight->SetValue("inputShadow", static_cast<double>(_shadowValue));
        m_pHighlight->SetValue("inputHighlight", static_cast<double>(_highlightValue));
        Run(m_pHighlight.get(), current);
    }
    // 4. Contrast and saturation.
    if ((_contrastValue != 1.0f || _saturationValue != 1.0f) && m_pColorControl)
    {
        m_pColorControl->SetValue("inputContrast", static_cast<double>(_contrastValue));
        // Brightness is set too, so that this step changes contrast and saturation alone.
        m_pColorControl->SetValue("inputBrightness", 0.0);
        m_pColorControl->SetValue("inputSaturation", static_cast<double>(_saturationValue));
        Run(m_pColorControl.get(), current);
    }
    // 5. Sharpening.
    if (_sharpnessValue != 0.0f && m_pSharpness)
    {
        m_pSharpness->SetValue("inputSharpness", static_cast<double>(_sharpnessValue));
        Run(m_pSharpness.get(), current);
    }
    // 6. Blur.
    if (_blurValue != 0.0f && m_pBlur)
    {
        m_pBlur->SetValue("inputRadius", static_cast<double>(_blurValue));
        Run(m_pBlur.get(), current);
    }
    // 7. White point, unless the colour has no cast.
    if (!_whitePointColor.IsGray() && m_pWhitePoint)
    {
        m_pWhitePoint->SetValue("inputColor", _whitePointColor);
        Run(m_pWhitePoint.get(), current);
    }
    // With all values neutral this is the very image passed in, not a copy.
    return current;
}
