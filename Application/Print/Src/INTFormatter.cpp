/*
 * Accepts text made only of ASCII digits, the empty string included, with no limit on length or
 * value.
 */
#include "INTFormatter.h"

bool INTFormatter::isPartialStringValid(const QString& partial)
{
    for (const QChar c : partial)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QValidator::State INTFormatter::validate(QString& input, int&) const
{
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
