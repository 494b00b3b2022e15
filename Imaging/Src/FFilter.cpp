/*
 * Holds a filter's input values by key and checks their types against the filter's attributes. The
 * values lie in a vector parallel to the attribute inputs, so one index serves both. Typed getters
 * go through Value and fall back when the slot holds another type, which is how a cleared input
 * behaves.
 */
#include "FFilter.h"

namespace
{
// An empty value fits no class; SetValue lets it through before asking here.
bool Fits(const FFilterValue& value, FFilterAttributeClass attributeClass)
{
    switch (attributeClass)
    {
    case FFilterAttributeClass::kNumber:
        return std::holds_alternative<double>(value);
    case FFilterAttributeClass::kColor:
        return std::holds_alternative<FFilterColor>(value);
    case FFilterAttributeClass::kTransform:
        return std::holds_alternative<FAffineTransformF>(value);
    case FFilterAttributeClass::kImage:
        return std::holds_alternative<std::shared_ptr<const FFilterImage>>(value);
    case FFilterAttributeClass::kVector:
        return std::holds_alternative<FFilterVector>(value);
    }
    return false;
}

const FFilterValue& Unset()
{
    // Static, so that Value can return a reference for an unknown key too.
    static const FFilterValue unset;
    return unset;
}
} // namespace

FFilter::FFilter(std::string name, std::shared_ptr<const FFilterAttributes> attributes)
    : m_Name(std::move(name)), m_pAttributes(std::move(attributes))
{
    // An empty attribute object stands in for null, so the other methods can dereference it
    // untested; such a filter has no inputs.
    if (!m_pAttributes)
        m_pAttributes = std::make_shared<const FFilterAttributes>();
    // The slots must exist before SetDefaults, which loops over m_Values.
    m_Values.resize(m_pAttributes->inputs.size());
    SetDefaults();
}

std::vector<std::string> FFilter::InputKeys() const
{
    std::vector<std::string> keys;
    for (const FFilterInputAttributes& input : m_pAttributes->inputs)
        keys.push_back(input.key);
    return keys;
}

void FFilter::SetDefaults()
{
    for (std::size_t i = 0; i < m_Values.size(); ++i)
        m_Values[i] = m_pAttributes->inputs[i].defaultValue;
}

// An empty value clears the slot, whatever its class. An unknown key or a wrong type returns false
// and leaves the old value in place.
bool FFilter::SetValue(std::string_view key, FFilterValue value)
{
    for (std::size_t i = 0; i < m_Values.size(); ++i)
    {
        const FFilterInputAttributes& input = m_pAttributes->inputs[i];
        if (input.key != key)
            continue;
        if (!std::holds_alternative<std::monostate>(value) && !Fits(value, input.attributeClass))
            return false;
        m_Values[i] = std::move(value);
        return true;
    }
    return false;
}

// The reference points into the filter, so a later SetValue on that key changes what it shows.
const FFilterValue& FFilter::Value(std::string_view key) const
{
    for (std::size_t i = 0; i < m_Values.size(); ++i)
        if (m_pAttributes->inputs[i].key == key)
            return m_Values[i];
    return Unset();
}

// Tries the set value, then the attribute's default, then the caller's fallback; a cleared input
// thus reads as its default.
double FFilter::Number(std::string_view key, double fallback) const
{
    if (const auto* value = std::get_if<double>(&Value(key)))
        return *value;
    if (const FFilterInputAttributes* input = m_pAttributes->Input(key))
        if (const auto* value = std::get_if<double>(&input->defaultValue))
            return *value;
    return fallback;
}

FFilterColor FFilter::Color(std::string_view key) const
{
    if (const auto* value = std::get_if<FFilterColor>(&Value(key)))
        return *value;
    if (const FFilterInputAttributes* input = m_pAttributes->Input(key))
        if (const auto* value = std::get_if<FFilterColor>(&input->defaultValue))
            return *value;
    return FFilterColor::White();
}

// Unlike Number, Color and Vector, this skips the attribute's default: a cleared input gives a
// default-constructed transform.
FAffineTransformF FFilter::Transform(std::string_view key) const
{
    if (const auto* value = std::get_if<FAffineTransformF>(&Value(key)))
        return *value;
    return FAffineTransformF{};
}

FFilterVector FFilter::Vector(std::string_view key) const
{
    if (const auto* value = std::get_if<FFilterVector>(&Value(key)))
        return *value;
    if (const FFilterInputAttributes* input = m_pAttributes->Input(key))
        if (const auto* value = std::get_if<FFilterVector>(&input->defaultValue))
            return *value;
    return FFilterVector{};
}

// A null result covers an unknown key, a cleared input and a stored null pointer alike.
std::shared_ptr<const FFilterImage> FFilter::Image(std::string_view key) const
{
    if (const auto* value = std::get_if<std::shared_ptr<const FFilterImage>>(&Value(key)))
        return *value;
    return nullptr;
}
