// The adjustment chain of JPEG and TIFF images: the chain values, their
// mapping from the development settings, and the seven filter steps
// (rotation, exposure, shadow and highlight, contrast and saturation,
// sharpening, blur, white point) that make the adjusted image of a source
// image. A step whose value is neutral is left out, so an unadjusted image
// passes unfiltered: with every value neutral the chain returns its input.
//
// Each chain owns its filters (made by name on its first run and kept), so
// the review window, batch saving and printing each run a chain of their
// own, on any thread. A filter that its registry does not know, or that
// gives no output, passes the image on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFilter.h"
#include "FFilterColor.h"
#include "FFilterImage.h"

class FFilterRegistry;
class FIPSettings;

class JTFilterChain
{
public:
    // Filters from the shared registry, with "VBNHighlight" registered.
    JTFilterChain();
    // Filters from `registry` (which must outlive the chain).
    explicit JTFilterChain(FFilterRegistry& registry);
    ~JTFilterChain();
    JTFilterChain(const JTFilterChain&) = delete;
    JTFilterChain& operator=(const JTFilterChain&) = delete;

    // The chain values (neutral at first).
    int _rotateValue = 0;  // degrees, counter-clockwise: 0, 90, 180 or 270
    float _exposureValue = 0.0f;
    float _shadowValue = 0.0f;
    float _highlightValue = 0.0f;
    float _contrastValue = 1.0f;
    float _saturationValue = 1.0f;
    float _sharpnessValue = 0.0f;
    float _blurValue = 0.0f;
    FFilterColor _whitePointColor = FFilterColor::White();

    // Every value, the rotation too, back to neutral (the filters stay).
    void setNeutralValues();

    // Every value but the rotation from `settings`: exposure / 2, shadow / 2,
    // highlight / 4, contrast as 2^(contrast / 4), saturation / 2 + 1,
    // sharpness from 0 up as sharpening and below 0 as a blur of its
    // magnitude, the colour adjust's gains as the white point. Fill light
    // and the colour space take no part.
    void makeFilterValuesFromAdjustSettings(const FIPSettings& settings);

    // The chain's output for `image`; `image` itself when every step is
    // left out; null for a null image.
    std::shared_ptr<const FFilterImage> filteredImage(std::shared_ptr<const FFilterImage> image);

    // The names of the filters that ran in the last filteredImage, in order.
    const std::vector<std::string>& lastSteps() const { return m_LastSteps; }

    // The filters, once made (null before the first run, or when the
    // registry does not know them).
    FFilter* _affineTransformFilter() const { return m_pAffineTransform.get(); }
    FFilter* _exposureFilter() const { return m_pExposure.get(); }
    FFilter* _highlightFilter() const { return m_pHighlight.get(); }
    FFilter* _colorControlFilter() const { return m_pColorControl.get(); }
    FFilter* _sharpnessFilter() const { return m_pSharpness.get(); }
    FFilter* _blurFilter() const { return m_pBlur.get(); }
    FFilter* _whitePointFilter() const { return m_pWhitePoint.get(); }

private:
    void MakeFilters();
    // Runs one step: sets "inputImage", takes "outputImage" when there is one.
    void Run(FFilter* filter, std::shared_ptr<const FFilterImage>& current);

    FFilterRegistry& m_Registry;
    bool m_bFiltersMade = false;
    std::unique_ptr<FFilter> m_pAffineTransform;
    std::unique_ptr<FFilter> m_pExposure;
    std::unique_ptr<FFilter> m_pHighlight;
    std::unique_ptr<FFilter> m_pColorControl;
    std::unique_ptr<FFilter> m_pSharpness;
    std::unique_ptr<FFilter> m_pBlur;
    std::unique_ptr<FFilter> m_pWhitePoint;
    std::vector<std::string> m_LastSteps;
};
