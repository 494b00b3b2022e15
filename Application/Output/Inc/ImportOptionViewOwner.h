// The owner of the nib "ImportOptionView": it makes the option view that the
// import panel shows below its folder list and answers the options chosen in
// it. It lives for one panel; the main window releases it when the panel ends.
//
// Callers make it with Make(), which tests replace (SetFactory) to record
// what the callers ask.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "ImportOptionView.h"

class QButtonGroup;
class QCheckBox;
class QLabel;

class ImportOptionViewOwner
{
public:
    ImportOptionViewOwner() = default;
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    virtual ~ImportOptionViewOwner();
    ImportOptionViewOwner(const ImportOptionViewOwner&) = delete;
    ImportOptionViewOwner& operator=(const ImportOptionViewOwner&) = delete;

    using Factory = std::function<std::unique_ptr<ImportOptionViewOwner>()>;
    // An owner with its nib loaded, from the installed factory.
    static std::unique_ptr<ImportOptionViewOwner> Make();
    // Installs a factory (empty: the real owner) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Builds the view of the nib "ImportOptionView" and connects the outlets
    // (once; Make does it).
    virtual void loadNib();

    ImportOptionView* optionView() const { return _optionView; }
    // The tag of the chosen group cell: 0 all, 1 marked, 2 selected.
    virtual int importKindTag() const;
    // Whether the delete-after-import box is set.
    virtual bool needDelete() const;

    // Outlets, connected by the nib.
    QPointer<ImportOptionView> _optionView;
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;
    QCheckBox* _deleteAllChB = nullptr;

protected:
    // The view the nib fills; test owners give one that records.
    virtual ImportOptionView* makeOptionView();
};
