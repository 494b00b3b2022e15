// The copies field's formatter: only the decimal digits "0" to "9" may stand
// in the field; an edit that would put anything else there (a sign, a
// decimal separator, a letter, a blank) is refused and the field keeps its
// text. The empty text is allowed.
#pragma once

#include <QValidator>

class INTFormatter : public QValidator
{
public:
    explicit INTFormatter(QObject* parent = nullptr) : QValidator(parent) {}

    // Whether `partial` may stand in the field.
    static bool isPartialStringValid(const QString& partial);
    // The field's text is its own value.
    static QString stringForObjectValue(const QString& object) { return object; }

    State validate(QString& input, int& pos) const override;
};
