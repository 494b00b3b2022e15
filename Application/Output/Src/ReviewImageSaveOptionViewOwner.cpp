/*
 * Creates the review save view and passes source name, size and adjustment texts on to its labels.
 * Make asks the installed factory or builds the default owner, then loadNib creates the view,
 * fills in the label pointers and wakes the view. Texts set before that step find no label and are
 * dropped.
 */
#include "ReviewImageSaveOptionViewOwner.h"

#include <QLabel>

#include <utility>

#include "SaveOptionViewNibs.h"

namespace
{
ReviewImageSaveOptionViewOwner::Factory& InstalledReviewSaveOwnerFactory()
{
    // Built on first use, so a factory can be installed even while other static objects are still
    // being set up.
    static ReviewImageSaveOptionViewOwner::Factory factory;
    return factory;
}

void ReviewSaveShowText(QLabel* label, const std::u16string& text)
{
    if (label != nullptr)
        label->setText(QString::fromStdU16String(text));
}
} // namespace

ReviewImageSaveOptionViewOwner::~ReviewImageSaveOptionViewOwner()
{
    // Once the view sits in a parent, that parent deletes it.
    if (_optionView && _optionView->parent() == nullptr)
        delete _optionView.data();
}

std::unique_ptr<ReviewImageSaveOptionViewOwner> ReviewImageSaveOptionViewOwner::Make()
{
    std::unique_ptr<ReviewImageSaveOptionViewOwner> owner = InstalledReviewSaveOwnerFactory()
                                                                ? InstalledReviewSaveOwnerFactory()()
                                                                : std::make_unique<ReviewImageSaveOptionViewOwner>();
    // A null from the installed factory is handed on to the caller.
    if (owner != nullptr)
        owner->loadNib();
    return owner;
}

ReviewImageSaveOptionViewOwner::Factory ReviewImageSaveOptionViewOwner::SetFactory(Factory factory)
{
    // Returning the replaced factory lets a caller restore it afterwards.
    return std::exchange(InstalledReviewSaveOwnerFactory(), std::move(factory));
}

void ReviewImageSaveOptionViewOwner::loadNib()
{
    // An owner that already has a view keeps it, so repeated calls don't build another.
    if (_optionView)
        return;
    ReviewImageSaveOptionView* view = makeOptionView();
    ReviewImageSaveOptionViewNib(*this, *view);
    // Needs the slider made by the nib function, which it switches to integer steps.
    view->awakeFromNib();
}

ReviewImageSaveOptionView* ReviewImageSaveOptionViewOwner::makeOptionView()
{
    return new ReviewImageSaveOptionView;
}

void ReviewImageSaveOptionViewOwner::setSourceFileName(const std::u16string& text)
{
    ReviewSaveShowText(_sourcFileNameText, text);
}

void ReviewImageSaveOptionViewOwner::setSourceSizeString(const std::u16string& text)
{
    ReviewSaveShowText(_sourceSizeText, text);
}

void ReviewImageSaveOptionViewOwner::setAdjustSettingText(const std::u16string& text)
{
    ReviewSaveShowText(_adjustSettingText, text);
}
