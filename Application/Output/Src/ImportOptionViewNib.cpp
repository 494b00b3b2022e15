/*
 * Builds the child widgets of an ImportOptionView, wires the group buttons to it and hands the
 * same pointers to the owner. The widgets belong to the Qt parent tree under the view, so owner
 * and view merely refer to them. It must run before a list is set on the view, because the titles
 * and size text are written into these widgets.
 */
#include "ImportOptionViewNib.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "FQtText.h"
#include "ImportOptionView.h"
#include "ImportOptionViewOwner.h"

void ImportOptionViewNib(ImportOptionViewOwner& owner, ImportOptionView& view)
{
    view.setObjectName("ImportOptionView");
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(8, 4, 8, 4);

    // The group cells, titled by setCameraImageList, and the picture size of
    // the chosen group under them.
    auto* source = new QGroupBox(FQtText::Localized("SaveImagesAsSource"), &view);
    auto* sourceLayout = new QVBoxLayout(source);
    // Each button's id in this group is its tag, which is what checkedId later returns as the
    // chosen image group.
    view._targetImageRB = new QButtonGroup(&view);
    const char* names[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
    for (int tag = ImportOptionView::kAllImages; tag <= ImportOptionView::kSelectedImages; ++tag)
    {
        auto* cell = new QRadioButton(FQtText::Localized(names[tag]), source);
        cell->setObjectName(QStringLiteral("targetImageRB%1").arg(tag));
        view._targetImageRB->addButton(cell, tag);
        sourceLayout->addWidget(cell);
    }
    // A button is checked from the start, so checkedId gives a group rather than -1. setChecked
    // emits no idClicked.
    view._targetImageRB->button(ImportOptionView::kAllImages)->setChecked(true);
    view._sourceSizeText = new QLabel(source);
    view._sourceSizeText->setObjectName("sourceSizeText");
    sourceLayout->addWidget(view._sourceSizeText);
    layout->addWidget(source);

    view.m_deleteBox = new QCheckBox(FQtText::Localized("ImportOptionDeleteAfterImport"), &view);
    view.m_deleteBox->setObjectName("deleteAllChB");
    layout->addWidget(view.m_deleteBox);

    // Passing the view as context ends the connection when the view is destroyed, which the
    // captured reference needs.
    QObject::connect(view._targetImageRB, &QButtonGroup::idClicked, &view,
                     [&view](int) { view.targetImageChanged(view._targetImageRB); });

    owner._optionView = &view;
    owner._targetImageRB = view._targetImageRB;
    owner._sourceSizeText = view._sourceSizeText;
    owner._deleteAllChB = view.m_deleteBox;
}
