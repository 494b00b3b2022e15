/*
 * Builds the save option view and reads and sets its controls. Make creates the owner, through an
 * installed factory when there is one, and loadNib then makes the view, connects its outlets and
 * wakes view and owner in that order. After that the adjust mode cells and the custom setting box
 * steer each other and decide whether the box that writes settings back is enabled. Getters answer
 * 0, -1 or an empty name when nothing is selected.
 */
#include "ImageSaveOptionViewOwner.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>

#include <utility>

#include "SaveOptionViewNibs.h"
#include "SettingEntryList.h"

namespace
{
ImageSaveOptionViewOwner::Factory& InstalledSaveOwnerFactory()
{
    static ImageSaveOptionViewOwner::Factory factory;
    return factory;
}

// Checks the cell of `tag`, or of 0 when that cell is missing or disabled.
void SaveOwnerCheckCell(QButtonGroup* group, int tag)
{
    if (group == nullptr)
        return;
    // QButtonGroup gives negative ids to buttons added without one, so a negative tag is not
    // looked up but falls to cell 0.
    QAbstractButton* cell = tag >= 0 ? group->button(tag) : nullptr;
    if (cell == nullptr || !cell->isEnabled())
        cell = group->button(0);
    if (cell != nullptr)
        cell->setChecked(true);
}
} // namespace

ImageSaveOptionViewOwner::~ImageSaveOptionViewOwner()
{
    // A view placed in a parent widget is deleted by that parent; only one still without a parent
    // is deleted here.
    if (_optionView && _optionView->parent() == nullptr)
        delete _optionView.data();
}

std::unique_ptr<ImageSaveOptionViewOwner> ImageSaveOptionViewOwner::Make()
{
    std::unique_ptr<ImageSaveOptionViewOwner> owner =
        InstalledSaveOwnerFactory() ? InstalledSaveOwnerFactory()() : std::make_unique<ImageSaveOptionViewOwner>();
    if (owner != nullptr)
        owner->loadNib();
    return owner;
}

ImageSaveOptionViewOwner::Factory ImageSaveOptionViewOwner::SetFactory(Factory factory)
{
    return std::exchange(InstalledSaveOwnerFactory(), std::move(factory));
}

void ImageSaveOptionViewOwner::loadNib()
{
    if (_optionView)
        return;
    ImageSaveOptionView* view = makeOptionView();
    // Outlets come first: awakeFromNib connects signals of _adjustModeRB and _customCoB, which the
    // nib sets.
    ImageSaveOptionViewNib(*this, *view);
    view->awakeFromNib();
    awakeFromNib();
}

ImageSaveOptionView* ImageSaveOptionViewOwner::makeOptionView()
{
    return new ImageSaveOptionView;
}

void ImageSaveOptionViewOwner::awakeFromNib()
{
    QObject::connect(_adjustModeRB, &QButtonGroup::idClicked, _optionView, [this](int) { adjustModeRBChanged(); });
    QObject::connect(_customCoB, &QComboBox::activated, _optionView, [this](int) { customAdjustChanged(); });
}

void ImageSaveOptionViewOwner::setTargetImageGroupMatrix(int tag)
{
    SaveOwnerCheckCell(_targetImageRB, tag);
}

int ImageSaveOptionViewOwner::targetImageGroup() const
{
    const int tag = _targetImageRB != nullptr ? _targetImageRB->checkedId() : -1;
    return tag < 0 ? 0 : tag;
}

void ImageSaveOptionViewOwner::setSettingListToCustomComboBox(const SettingEntryList* list)
{
    if (_customCoB == nullptr)
        return;
    _customCoB->clear();
    if (list != nullptr)
        for (const SettingEntry* entry = list->m_pFirst; entry != nullptr; entry = entry->m_pNext)
            _customCoB->addItem(QString::fromUtf16(reinterpret_cast<const char16_t*>(entry->m_strName.GetUnicodeString()),
                                                   static_cast<qsizetype>(entry->m_strName.GetLength())));
    // Without any setting both the box and cell 2 are disabled, so the custom mode cannot be
    // clicked with nothing to apply.
    const bool any = _customCoB->count() > 0;
    if (any)
        _customCoB->setCurrentIndex(0);
    _customCoB->setEnabled(any);
    if (_adjustModeRB != nullptr)
        if (QAbstractButton* custom = _adjustModeRB->button(2))
            custom->setEnabled(any);
}

int ImageSaveOptionViewOwner::customIndex() const
{
    return _customCoB != nullptr ? _customCoB->currentIndex() : -1;
}

void ImageSaveOptionViewOwner::selectCustomSetting(const QString& name)
{
    if (_customCoB == nullptr || name.isEmpty())
        return;
    // A name that is not in the list leaves the present selection.
    if (const int index = _customCoB->findText(name, Qt::MatchExactly); index >= 0)
        _customCoB->setCurrentIndex(index);
}

QString ImageSaveOptionViewOwner::customSettingName() const
{
    return _customCoB != nullptr && _customCoB->currentIndex() >= 0 ? _customCoB->currentText() : QString();
}

void ImageSaveOptionViewOwner::setAdjustModeMatrix(int tag)
{
    if (_adjustModeRB == nullptr)
        return;
    QAbstractButton* cell = _adjustModeRB->button(tag < 0 ? 0 : tag);
    if (cell == nullptr)
        cell = _adjustModeRB->button(0);
    if (cell != nullptr)
        cell->setChecked(true);
}

int ImageSaveOptionViewOwner::adjustMode() const
{
    const int tag = _adjustModeRB != nullptr ? _adjustModeRB->checkedId() : -1;
    return tag < 0 ? 0 : tag;
}

void ImageSaveOptionViewOwner::adjustModeRBChanged()
{
    const int mode = adjustMode();
    // Only modes 1 and 2 let the settings be written back; mode 0 disables the box, so
    // needSaveSetting is false.
    setK7RSettingChBEnable(mode == 1 || mode == 2);
}

void ImageSaveOptionViewOwner::customAdjustChanged()
{
    setK7RSettingChBEnable(true);
    if (_adjustModeRB != nullptr)
        if (QAbstractButton* custom = _adjustModeRB->button(2))
            custom->setChecked(true);
    // setChecked emits no idClicked, so the change of mode is passed on by hand.
    adjustModeRBChanged();
}
