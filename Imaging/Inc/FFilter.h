// A filter: a named operation on images with input values set by key
// ("inputImage", "inputEV", ...). Its output is an image that computes its
// pixels from the inputs as they were when OutputImage was called; later
// changes of the inputs change only later outputs.
//
// Filters are made by name through FFilterRegistry. A filter object is used
// by one thread at a time; its output images may be rendered from any.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FFilterAttributes.h"
#include "FFilterImage.h"

class FFilter
{
public:
    virtual ~FFilter() = default;
    FFilter(const FFilter&) = delete;
    FFilter& operator=(const FFilter&) = delete;

    const std::string& Name() const { return m_Name; }
    const FFilterAttributes& Attributes() const { return *m_pAttributes; }
    // The keys of the inputs, in the order of the attributes.
    std::vector<std::string> InputKeys() const;

    // Every input to its default value (images unset).
    void SetDefaults();
    // Sets an input; false, with nothing changed, for an unknown key or a
    // value of another class than the input takes (a monostate unsets).
    bool SetValue(std::string_view key, FFilterValue value);
    // The value of an input; monostate when unset or unknown.
    const FFilterValue& Value(std::string_view key) const;

    // The image the filter makes of its inputs; null without an input image
    // or where the filter cannot make one.
    virtual std::shared_ptr<const FFilterImage> OutputImage() const = 0;

protected:
    FFilter(std::string name, std::shared_ptr<const FFilterAttributes> attributes);

    // The number of `key`: its value, else its default, else `fallback`.
    double Number(std::string_view key, double fallback = 0.0) const;
    FFilterColor Color(std::string_view key) const;
    FAffineTransformF Transform(std::string_view key) const;
    FFilterVector Vector(std::string_view key) const;
    std::shared_ptr<const FFilterImage> Image(std::string_view key = "inputImage") const;

private:
    std::string m_Name;
    std::shared_ptr<const FFilterAttributes> m_pAttributes;
    std::vector<FFilterValue> m_Values;  // in the order of the inputs
};
