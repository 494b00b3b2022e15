// The owner of the nib "JPEGExportOptionView": it makes the option view that
// the JPEG-export panel shows below its folder list and answers the group of
// pictures chosen in it. It lives for one panel; the main window releases it
// when the panel ends.
//
// Callers make it with Make(), which tests replace (SetFactory) to record
// what the callers ask.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "JPEGExportOptionView.h"

class QButtonGroup;
class QLabel;

class JPEGExportOptionViewOwner
{
public:
    JPEGExportOptionViewOwner() = default;
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    virtual ~JPEGExportOptionViewOwner();
    JPEGExportOptionViewOwner(const JPEGExportOptionViewOwner&) = delete;
    JPEGExportOptionViewOwner& operator=(const JPEGExportOptionViewOwner&) = delete;

    using Factory = std::function<std::unique_ptr<JPEGExportOptionViewOwner>()>;
    // An owner with its nib loaded, from the installed factory.
    static std::unique_ptr<JPEGExportOptionViewOwner> Make();
    // Installs a factory (empty: the real owner) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Builds the view of the nib "JPEGExportOptionView", connects the
    // outlets and wakes the view (once; Make does it).
    virtual void loadNib();

    JPEGExportOptionView* optionView() const { return _optionView; }
    // Selects the group cell of `tag` (0 all, 1 marked, 2 selected); a
    // negative or unknown tag, or the tag of a disabled cell, selects 0.
    void setTargetImageGroupMatrix(int tag);
    int targetImageGroup() const;

    // Outlets, connected by the nib.
    QPointer<JPEGExportOptionView> _optionView;
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;

protected:
    // The view the nib fills; test owners give one that records.
    virtual JPEGExportOptionView* makeOptionView();
};
