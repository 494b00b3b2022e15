/*
 * Shows three image groups with their counts and sizes, the picture size of the checked group and
 * a delete check box. setCameraImageList keeps the list, retitles the group buttons from the
 * list's totals and calls targetImageChanged, which writes the size text; a click on a group
 * button takes that last step again. The list is held as a plain pointer and walked at each such
 * step, so it must stay alive until another list or null is set. ImportOptionViewNib creates the
 * child widgets, and the methods check them for null.
 */
#include "ImportOptionView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>

#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "SaveTargetGroupText.h"

namespace
{
// Whether an entry belongs to the group of `tag`; no entry belongs to a
// group of another tag.
bool InImportGroup(const FImageFileListEntry& entry, int tag)
{
    switch (tag)
    {
    case ImportOptionView::kAllImages:
        return true;
    case ImportOptionView::kMarkedImages:
        return entry.m_bMarked;
    case ImportOptionView::kSelectedImages:
        return entry.m_bSelected;
    default:
        return false;
    }
}
} // namespace

ImportOptionView::ImportOptionView(QWidget* parent) : QWidget(parent) {}

std::u16string ImportOptionView::GroupTitle(int tag, int32_t count, int64_t bytes)
{
    // Negative values become 0 before the casts, since -1 would turn into a huge unsigned count or
    // size.
    return SaveTargetGroupText::GroupTitle(tag, static_cast<std::size_t>(std::max<int32_t>(count, 0)),
                                           static_cast<std::uint64_t>(std::max<int64_t>(bytes, 0)));
}

// Only raw files of the group are looked at. When there is none the result is false and text stays
// as it was, so the label keeps what it showed before.
bool ImportOptionView::SourceSizeText(const FImageFileList& list, int tag, std::u16string& text)
{
    bool counted = false;
    bool mixed = false;
    int32_t width = 0;
    int32_t height = 0;
    for (const FImageFileListEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        if (!entry->m_bRawFile || !InImportGroup(*entry, tag))
            continue;
        if (!counted)
        {
            counted = true;
            width = entry->m_iCols;
            height = entry->m_iRows;
        }
        else if (entry->m_iCols != width || entry->m_iRows != height)
        {
            // One differing entry settles the answer. Width and height are compared separately, so
            // 6000 x 4000 next to 4000 x 6000 is mixed.
            mixed = true;
            break;
        }
    }
    if (!counted)
        return false;
    text = FLocalizedString::Get("SaveImagesAsResolution");
    if (mixed)
    {
        text += FLocalizedString::Get("SourceSize_mixed");
        return true;
    }
    text += SaveTargetGroupText::PictureSize(width, height);
    return true;
}

void ImportOptionView::setCameraImageList(FImageFileList* list)
{
    _cameraImageList = list;
    if (list != nullptr && _targetImageRB != nullptr)
    {
        // Both arrays are indexed by the tag in the loop below, so their order must follow the
        // tags from kAllImages to kSelectedImages.
        const int32_t counts[] = {list->m_iNumFiles, list->m_iNumMarked, list->m_iNumSelected};
        const int64_t sizes[] = {list->m_llTotalBytes, list->m_llMarkedBytes, list->m_llSelectedBytes};
        // The cells stay enabled whatever their counts.
        for (int tag = kAllImages; tag <= kSelectedImages; ++tag)
            if (QAbstractButton* cell = _targetImageRB->button(tag))
                cell->setText(QString::fromStdU16String(GroupTitle(tag, counts[tag], sizes[tag])));
    }
    // With a null list this returns early, and the old titles and size text stay.
    targetImageChanged(this);
}

void ImportOptionView::targetImageChanged(void*)
{
    if (_cameraImageList == nullptr || _targetImageRB == nullptr || _sourceSizeText == nullptr)
        return;
    std::u16string text;
    if (SourceSizeText(*_cameraImageList, _targetImageRB->checkedId(), text))
        _sourceSizeText->setText(QString::fromStdU16String(text));
}

void ImportOptionView::setImportKindTag(int tag)
{
    // click() makes the button group emit idClicked, which refreshes the size text; setChecked
    // would not. A tag without a button changes nothing.
    if (_targetImageRB != nullptr)
        if (QAbstractButton* cell = _targetImageRB->button(tag))
            cell->click();
}

int ImportOptionView::importKindTag() const
{
    // -1 stands both for no button group and for no checked button.
    return _targetImageRB != nullptr ? _targetImageRB->checkedId() : -1;
}

void ImportOptionView::setNeedDelete(bool needDelete)
{
    // A click toggles the box, so it is sent only when the state differs.
    if (m_deleteBox != nullptr && m_deleteBox->isChecked() != needDelete)
        m_deleteBox->click();
}

bool ImportOptionView::needDelete() const
{
    return m_deleteBox != nullptr && m_deleteBox->isChecked();
}
