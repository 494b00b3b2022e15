/*
 * Titles the buttons of three image groups and shows the source size of the checked one. Each
 * array setter stores its list and retitles its button at once. The size text is refreshed only by
 * targetImageChanged, which does nothing until all three lists have been set.
 */
#include "TargetGroupOptionView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

#include "FLocalizedString.h"

TargetGroupOptionView::TargetGroupOptionView(QWidget* parent) : QWidget(parent) {}

void TargetGroupOptionView::awakeFromNib()
{
    // Reset means "not set yet", which differs from an empty list: targetImageChanged accepts
    // empty lists but not unset ones.
    _allThumbArray.reset();
    _selectedThumbArray.reset();
    _markedThumbArray.reset();
    // A manager set before this call is lost, so setIPManager has to come after it.
    _ipMgr = nullptr;
}

void TargetGroupOptionView::setIPManager(FIPManager* manager)
{
    _ipMgr = manager;
}

void TargetGroupOptionView::setAllThumbArray(const ItemArray& items)
{
    _allThumbArray = items;
    titleCell(SaveTargetGroupText::kAllImages, items);
}

void TargetGroupOptionView::setMarkedThumbArray(const ItemArray& items)
{
    _markedThumbArray = items;
    titleCell(SaveTargetGroupText::kMarkedImages, items);
}

void TargetGroupOptionView::setSelectedThumbArray(const ItemArray& items)
{
    _selectedThumbArray = items;
    titleCell(SaveTargetGroupText::kSelectedImages, items);
}

void TargetGroupOptionView::titleCell(int tag, const ItemArray& items)
{
    // Without a button the list stays stored but untitled until its setter is called again.
    QAbstractButton* cell = _targetImageRB != nullptr ? _targetImageRB->button(tag) : nullptr;
    if (cell == nullptr)
        return;
    cell->setText(QString::fromStdU16String(
        SaveTargetGroupText::GroupTitle(tag, items.size(), SaveTargetGroupText::TotalBytes(items))));
    // French titles of the selected group are long: a smaller font set
    // closer keeps them inside the cell.
    if (tag == SaveTargetGroupText::kSelectedImages && FLocalizedString::Get("Encode_String") == u"FR")
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        cell->setFont(font);
    }
    // A group without images cannot be picked by the user, though disabling a button does not
    // uncheck it.
    cell->setEnabled(!items.empty());
}

void TargetGroupOptionView::targetImageChanged(void*)
{
    if (!_allThumbArray || !_markedThumbArray || !_selectedThumbArray || _targetImageRB == nullptr ||
        _sourceSizeText == nullptr)
        return;
    // Indexed by the button's tag, so this order must match the values of the tag constants.
    const ItemArray* groups[] = {&*_allThumbArray, &*_markedThumbArray, &*_selectedThumbArray};
    // Gives -1 when no button is checked; the range test below catches that before the array is
    // indexed.
    const int tag = _targetImageRB->checkedId();
    if (tag < SaveTargetGroupText::kAllImages || tag > SaveTargetGroupText::kSelectedImages)
        return;
    std::u16string text;
    // When no text can be made, the previous one stays on show.
    if (SaveTargetGroupText::SourceSizeText(*groups[tag], _ipMgr, text))
        _sourceSizeText->setText(QString::fromStdU16String(text));
}
