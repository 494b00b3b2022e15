/*
 * Creates the export option view through Make, from an installed factory or the default, and gives
 * access to the chosen image group. loadNib first builds the widgets and then wakes the view, and
 * the group methods work on the button group that step leaves here.
 */
#include "JPEGExportOptionViewOwner.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include <utility>

#include "SaveOptionViewNibs.h"

namespace
{
JPEGExportOptionViewOwner::Factory& InstalledExportOwnerFactory()
{
    static JPEGExportOptionViewOwner::Factory factory;
    return factory;
}
} // namespace

JPEGExportOptionViewOwner::~JPEGExportOptionViewOwner()
{
    // With a parent, the view is left for that parent to delete.
    if (_optionView && _optionView->parent() == nullptr)
        delete _optionView.data();
}

std::unique_ptr<JPEGExportOptionViewOwner> JPEGExportOptionViewOwner::Make()
{
    std::unique_ptr<JPEGExportOptionViewOwner> owner =
        InstalledExportOwnerFactory() ? InstalledExportOwnerFactory()() : std::make_unique<JPEGExportOptionViewOwner>();
    if (owner != nullptr)
        owner->loadNib();
    return owner;
}

JPEGExportOptionViewOwner::Factory JPEGExportOptionViewOwner::SetFactory(Factory factory)
{
    return std::exchange(InstalledExportOwnerFactory(), std::move(factory));
}

void JPEGExportOptionViewOwner::loadNib()
{
    if (_optionView)
        return;
    JPEGExportOptionView* view = makeOptionView();
    JPEGExportOptionViewNib(*this, *view);
    // This comes last because it fills widgets the nib function has just made; earlier it would
    // find none to fill.
    view->awakeFromNib();
}

JPEGExportOptionView* JPEGExportOptionViewOwner::makeOptionView()
{
    return new JPEGExportOptionView;
}

// Falls back to button 0 when the tag is negative, unknown or its button is disabled: with button
// 2 disabled, tag 2 checks button 0, even if that one is disabled as well. setChecked emits no
// idClicked, so the view's targetImageChanged is not run by this.
void JPEGExportOptionViewOwner::setTargetImageGroupMatrix(int tag)
{
    if (_targetImageRB == nullptr)
        return;
    QAbstractButton* cell = tag >= 0 ? _targetImageRB->button(tag) : nullptr;
    if (cell == nullptr || !cell->isEnabled())
        cell = _targetImageRB->button(0);
    if (cell != nullptr)
        cell->setChecked(true);
}

int JPEGExportOptionViewOwner::targetImageGroup() const
{
    const int tag = _targetImageRB != nullptr ? _targetImageRB->checkedId() : -1;
    // No checked button gives -1 from checkedId, reported here as group 0.
    return tag < 0 ? 0 : tag;
}
