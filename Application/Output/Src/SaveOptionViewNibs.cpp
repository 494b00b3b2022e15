/*
 * Builds the widget trees of three option views and stores the pointers that views and owners work
 * with later. Shared helpers make the target group, the output box and the write-back check box,
 * and each public function adds its own parts and then copies the view's pointers to the owner
 * where the owner needs them. Widgets belong to their Qt parents, so the stored pointers own
 * nothing. User actions are connected to the view's methods here, while the views' awakeFromNib is
 * left to the caller and must come afterwards.
 */
#include "SaveOptionViewNibs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CorrectionSlider.h"
#include "FQtText.h"
#include "FWrappingLayout.h"
#include "ImageSaveOptionViewOwner.h"
#include "JPEGExportOptionViewOwner.h"
#include "ReviewImageSaveOptionViewOwner.h"

namespace
{
// The JPEG quality levels of the save options.
constexpr double kNibQualityMin = 0.0;
constexpr double kNibQualityMax = 12.0;
constexpr double kNibQualityDefault = 10.0;
// The room between the groups of a view.
constexpr int kGroupSpacing = 6;

// The three target-group cells (titled once their groups are set) and the
// picture-size text in `box`; the cells' action is the view's.
void NibTargetGroup(TargetGroupOptionView& view, QGroupBox* box)
{
    auto* layout = new QVBoxLayout(box);
    // The button group is a child of the view while the buttons are children of the box. The ids
    // given below are the tags that checkedId returns.
    view._targetImageRB = new QButtonGroup(&view);
    const char* labels[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
    for (int tag = 0; tag < 3; ++tag)
    {
        auto* cell = new QRadioButton(FQtText::Localized(labels[tag]), box);
        cell->setObjectName(QStringLiteral("targetImageRB%1").arg(tag));
        view._targetImageRB->addButton(cell, tag);
        layout->addWidget(cell);
    }
    // Checking one button now means checkedId gives 0 instead of -1 before the user has chosen.
    view._targetImageRB->button(0)->setChecked(true);
    view._sourceSizeText = new QLabel(box);
    view._sourceSizeText->setObjectName("sourceSizeText");
    layout->addWidget(view._sourceSizeText);
    // The stretch takes up spare height, which keeps the buttons and the text together at the top.
    layout->addStretch(1);
    // idClicked follows a user's click or click(), but not setChecked, so code that checks a
    // button directly gets no refresh from here. The view as context ends the connection together
    // with the object the lambda refers to.
    QObject::connect(view._targetImageRB, &QButtonGroup::idClicked, &view,
                     [&view](int) { view.targetImageChanged(view._targetImageRB); });
}

// Entries are added in the order of the keys, so a key's position becomes the box's index.
// Reordering a list changes what an index means to the code that reads it.
QComboBox* NibComboBox(QWidget* parent, const char* name, std::initializer_list<const char*> keys)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    for (const char* key : keys)
        box->addItem(FQtText::Localized(key));
    return box;
}

// The output's size, colour space, format and quality in `box`, connected to
// the owner's outlets; `fileFormatChanged` is the format box's action.
template <typename View>
void NibOutput(SaveOutputOptionOwner& owner, View& view, QGroupBox* box)
{
    auto* layout = new QFormLayout(box);
    owner._outputImageSizeCoB =
        NibComboBox(box, "outputImageSizeCoB", {"SaveImagesAsSizeSame", "SaveImagesAsSizeHalf", "SaveImagesAsSizeDouble"});
    owner._colorSpaceCoB = NibComboBox(box, "colorSpaceCoB",
                                       {"SaveImagesAsColorSpaceSRGB", "SaveImagesAsColorSpaceAppleRGB",
                                        "SaveImagesAsColorSpaceAdobeRGB", "SaveImagesAsColorSpaceColorMatchRGB",
                                        "SaveImagesAsColorSpaceROMMRGB"});
    // The index in this box is what ReviewImageSaveOptionView passes on as the file format: 0 for
    // JPEG, 1 for TIFF8, 2 for TIFF16.
    owner._fileFormatCoB =
        NibComboBox(box, "fileFormatCoB", {"SaveImagesAsJPEG", "SaveImagesAsTIFF8", "SaveImagesAsTIFF16"});
    auto* slider = new CorrectionSlider(box, QRect(0, 0, 160, 14), kNibQualityMin, kNibQualityMax, kNibQualityDefault);
    slider->setObjectName("qualitySlider");
    slider->setMinimumSize(120, 14);
    // Fixes the height at 14, while the width may still grow from its minimum of 120.
    slider->setFixedHeight(14);
    auto* title = new QLabel(FQtText::Localized("SaveImagesAsQuality"), box);
    title->setObjectName("qualityTitle");
    layout->addRow(FQtText::Localized("SaveImagesAsSize"), owner._outputImageSizeCoB);
    layout->addRow(FQtText::Localized("SaveImagesAsColorSpace"), owner._colorSpaceCoB);
    layout->addRow(FQtText::Localized("SaveImagesAsFileFormat"), owner._fileFormatCoB);
    // The title is passed as a label of its own rather than as text, because its pointer is needed
    // to hide it along with the slider.
    layout->addRow(title, slider);
    owner._qualitySlider = slider;
    owner._qualityTitle = title;
    // Owner and view refer to the same slider and title: the view needs them when the format
    // changes, and the owner gets its own pointers.
    view._qualitySlider = slider;
    view._qualityTitle = title;
    QComboBox* format = owner._fileFormatCoB;
    // activated is emitted when the user picks an entry, even the current one, but not on
    // setCurrentIndex. Code that sets the format itself therefore has to update the quality
    // controls separately.
    QObject::connect(format, &QComboBox::activated, &view, [&view, format](int) { view.fileFormatChanged(format); });
}

QCheckBox* NibWriteBackBox(QWidget* parent)
{
    auto* box = new QCheckBox(FQtText::Localized("SaveImagesAsSaveSettings"), parent);
    box->setObjectName("saveSettingChB");
    return box;
}
} // namespace

void ImageSaveOptionViewNib(ImageSaveOptionViewOwner& owner, ImageSaveOptionView& view)
{
    view.setObjectName("ImageSaveOptionView");
    // The groups side by side, or on more lines where the panel is narrow.
    auto* layout = new FWrappingLayout(&view, kGroupSpacing, true);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* source = new QGroupBox(FQtText::Localized("SaveImagesAsSource"), &view);
    // Fills the view's button group and size label, which are copied to the owner at the end, so
    // it must come before those copies.
    NibTargetGroup(view, source);
    layout->addWidget(source);

    auto* adjust = new QGroupBox(FQtText::Localized("SaveImagesAsAdjustment"), &view);
    auto* adjustLayout = new QVBoxLayout(adjust);
    // A second button group keeps the adjustment choice independent of the image group, so one
    // button can be checked in each.
    view._adjustRB = new QButtonGroup(&view);
    const char* modes[] = {"SaveImageAdjustDefault", "SaveImageAdjustAuto", "SaveImageAdjustCustom"};
    for (int tag = 0; tag < 3; ++tag)
    {
        auto* cell = new QRadioButton(FQtText::Localized(modes[tag]), adjust);
        cell->setObjectName(QStringLiteral("adjustModeRB%1").arg(tag));
        view._adjustRB->addButton(cell, tag);
        adjustLayout->addWidget(cell);
    }
    view._adjustRB->button(0)->setChecked(true);
    // The box starts without entries, and this function ties it to no button.
    owner._customCoB = new QComboBox(adjust);
    owner._customCoB->setObjectName("customCoB");
    owner._customCoB->setEditable(false);
    adjustLayout->addWidget(owner._customCoB);
    owner._saveSettingChB = NibWriteBackBox(adjust);
    adjustLayout->addWidget(owner._saveSettingChB);
    adjustLayout->addStretch(1);
    layout->addWidget(adjust);

    auto* output = new QGroupBox(FQtText::Localized("SaveImagesAsOutput"), &view);
    // Sets the output pointers on the owner and the quality pointers on both, so they are not
    // repeated in the block below.
    NibOutput(owner, view, output);
    layout->addWidget(output);

    // Copies of the view's pointers, valid as long as the view keeps these widgets.
    owner._optionView = &view;
    owner._targetImageRB = view._targetImageRB;
    owner._sourceSizeText = view._sourceSizeText;
    owner._adjustModeRB = view._adjustRB;
}

void ReviewImageSaveOptionViewNib(ReviewImageSaveOptionViewOwner& owner, ReviewImageSaveOptionView& view)
{
    view.setObjectName("ReviewImageSaveOptionView");
    auto* layout = new FWrappingLayout(&view, kGroupSpacing, true);
    layout->setContentsMargins(8, 4, 8, 4);

    auto* source = new QGroupBox(FQtText::Localized("SaveImagesAsSource"), &view);
    auto* sourceLayout = new QVBoxLayout(source);
    // These three labels are stored in the owner alone and start empty; the owner's text setters
    // fill them.
    owner._sourcFileNameText = new QLabel(source);
    owner._sourcFileNameText->setObjectName("sourcFileNameText");
    owner._sourceSizeText = new QLabel(source);
    owner._sourceSizeText->setObjectName("sourceSizeText");
    owner._adjustSettingText = new QLabel(source);
    owner._adjustSettingText->setObjectName("adjustSettingText");
    for (QLabel* text : {owner._sourcFileNameText, owner._sourceSizeText, owner._adjustSettingText})
        sourceLayout->addWidget(text);
    // In this view the check box sits in the source group, as there is no adjustment group to hold
    // it.
    owner._saveSettingChB = NibWriteBackBox(source);
    sourceLayout->addWidget(owner._saveSettingChB);
    sourceLayout->addStretch(1);
    layout->addWidget(source);

    auto* output = new QGroupBox(FQtText::Localized("SaveImagesAsOutput"), &view);
    NibOutput(owner, view, output);
    layout->addWidget(output);

    // There is no target group here, so the view is the one pointer left to hand over.
    owner._optionView = &view;
}

void JPEGExportOptionViewNib(JPEGExportOptionViewOwner& owner, JPEGExportOptionView& view)
{
    view.setObjectName("JPEGExportOptionView");
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(8, 4, 8, 4);
    // Message and box are made without text; the view's awakeFromNib sets both.
    view._messageTF = new QLabel(&view);
    view._messageTF->setObjectName("messageTF");
    // Wrapping lets a long localized message run over several lines instead of widening the view.
    view._messageTF->setWordWrap(true);
    layout->addWidget(view._messageTF);
    view._sourceBox = new QGroupBox(&view);
    view._sourceBox->setObjectName("sourceBox");
    NibTargetGroup(view, view._sourceBox);
    layout->addWidget(view._sourceBox);

    // loadNib checks this pointer to see whether a view has been built already.
    owner._optionView = &view;
    owner._targetImageRB = view._targetImageRB;
    owner._sourceSizeText = view._sourceSizeText;
}
