/*
 * Creates an option view for its holder and answers which group is checked and whether to delete.
 * Make takes the owner from the installed factory, or a plain one if none is installed, and then
 * has loadNib build the view.
 */
#include "ImportOptionViewOwner.h"

#include <QButtonGroup>
#include <QCheckBox>

#include <utility>

#include "ImportOptionViewNib.h"

namespace
{
ImportOptionViewOwner::Factory& InstalledOwnerFactory()
{
    static ImportOptionViewOwner::Factory factory;
    return factory;
}
} // namespace

ImportOptionViewOwner::~ImportOptionViewOwner()
{
    // A view placed in a parent is deleted by that parent, so only a parentless one is freed here.
    if (_optionView && _optionView->parent() == nullptr)
        delete _optionView.data();
}

std::unique_ptr<ImportOptionViewOwner> ImportOptionViewOwner::Make()
{
    std::unique_ptr<ImportOptionViewOwner> owner =
        InstalledOwnerFactory() ? InstalledOwnerFactory()() : std::make_unique<ImportOptionViewOwner>();
    // An installed factory may return null, and Make then returns null too.
    if (owner != nullptr)
        owner->loadNib();
    return owner;
}

ImportOptionViewOwner::Factory ImportOptionViewOwner::SetFactory(Factory factory)
{
    // The former factory is returned so that the caller can put it back; an empty one brings back
    // the default.
    return std::exchange(InstalledOwnerFactory(), std::move(factory));
}

void ImportOptionViewOwner::loadNib()
{
    // A second call keeps the existing view.
    if (_optionView)
        return;
    ImportOptionViewNib(*this, *makeOptionView());
}

ImportOptionView* ImportOptionViewOwner::makeOptionView()
{
    return new ImportOptionView;
}

int ImportOptionViewOwner::importKindTag() const
{
    return _targetImageRB != nullptr ? _targetImageRB->checkedId() : -1;
}

bool ImportOptionViewOwner::needDelete() const
{
    return _deleteAllChB != nullptr && _deleteAllChB->checkState() != Qt::Unchecked;
}
