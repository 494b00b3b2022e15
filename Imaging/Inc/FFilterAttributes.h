// What the filter registry tells about a filter: its display name, its
// categories, and for each input its key, the class of value it takes and,
// for numbers, its ranges, default and identity value. Plain value types.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FAffineTransformF.h"
#include "FFilterColor.h"
#include "FFilterVector.h"

class FFilterImage;

// A value of a filter input: a number, a colour, a transform, an image or a
// vector (monostate: unset).
using FFilterValue = std::variant<std::monostate, double, FFilterColor, FAffineTransformF,
                                  std::shared_ptr<const FFilterImage>, FFilterVector>;

// The class of value an input takes.
enum class FFilterAttributeClass
{
    kNumber,
    kColor,
    kTransform,
    kImage,
    kVector,
};

// What a number input stands for.
enum class FFilterInputType
{
    kNone,
    kScalar,    // a factor or an amount
    kDistance,  // a length in pixels
};

// The categories a filter is listed under.
namespace FFilterCategory
{
inline constexpr const char* kColorAdjustment = "category.colour-adjustment";
inline constexpr const char* kColorEffect = "category.colour-effect";
inline constexpr const char* kGeometry = "category.geometry";
inline constexpr const char* kSharpen = "category.sharpen";
inline constexpr const char* kBlur = "category.blur";
inline constexpr const char* kVideo = "category.video";
inline constexpr const char* kStillImage = "category.still-image";
inline constexpr const char* kInterlaced = "category.interlaced";
inline constexpr const char* kNonSquarePixels = "category.non-square-pixels";
inline constexpr const char* kBuiltIn = "category.built-in";
inline constexpr const char* kTransition = "category.transition";
} // namespace FFilterCategory

struct FFilterInputAttributes
{
    std::string key;
    FFilterAttributeClass attributeClass = FFilterAttributeClass::kNumber;
    FFilterInputType type = FFilterInputType::kNone;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> sliderMinimum;
    std::optional<double> sliderMaximum;
    // The value an input has after SetDefaults (monostate for images).
    FFilterValue defaultValue;
    // The value that leaves the image unchanged, where there is one.
    std::optional<double> identity;

    // A number input with its range (no minimum or maximum: unbounded),
    // slider range, default and identity.
    static FFilterInputAttributes Number(std::string key, FFilterInputType type, std::optional<double> minimum,
                                         std::optional<double> maximum, double sliderMinimum, double sliderMaximum,
                                         double defaultValue, double identity)
    {
        FFilterInputAttributes input;
        input.key = std::move(key);
        input.attributeClass = FFilterAttributeClass::kNumber;
        input.type = type;
        input.minimum = minimum;
        input.maximum = maximum;
        input.sliderMinimum = sliderMinimum;
        input.sliderMaximum = sliderMaximum;
        input.defaultValue = defaultValue;
        input.identity = identity;
        return input;
    }
    // An input of another class, with its default.
    static FFilterInputAttributes Of(std::string key, FFilterAttributeClass attributeClass,
                                     FFilterValue defaultValue = {})
    {
        FFilterInputAttributes input;
        input.key = std::move(key);
        input.attributeClass = attributeClass;
        input.defaultValue = std::move(defaultValue);
        return input;
    }
    // The image input "inputImage".
    static FFilterInputAttributes ImageInput() { return Of("inputImage", FFilterAttributeClass::kImage); }
};

struct FFilterAttributes
{
    std::string displayName;
    std::vector<std::string> categories;
    std::vector<FFilterInputAttributes> inputs;

    // The input of `key`, or null.
    const FFilterInputAttributes* Input(std::string_view key) const
    {
        for (const FFilterInputAttributes& input : inputs)
            if (input.key == key)
                return &input;
        return nullptr;
    }
};
