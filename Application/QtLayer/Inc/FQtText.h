// Texts for the windows: the localized text of a key as a QString.
#pragma once

#include <QString>

#include <string_view>

namespace FQtText
{
// The text of `key` in the user's language (FLocalizedString).
QString Localized(std::string_view key);
}
