// The options of a batch save, shown below the save panel's folder list:
// which pictures (every raw file in view, the marked ones, the selected raw
// files, each titled with its count), how they are developed (the settings
// stored in each file, automatic settings or a named setting), whether the
// settings are written back into each raw file, and the output's size,
// colour space, file format and JPEG quality. A stand-in for now: plain
// controls, and it records every message with its arguments.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "FQtText.h"
#include "NSThumbnailItem.h"
#include "RecordingStub.h"

// Builds the three option groups of a batch save and keeps the picture lists behind the first of
// them. Callers pass in the lists, while the owner reads and sets the public controls directly;
// button ids and combo box indexes are the values exchanged. Each new list, and each click on a
// picture choice, runs titleGroups, which rewrites the three titles and disables the groups
// without pictures. A format picked by the user shows or hides the quality row, while a format set
// from code leaves that row alone.
class FIPManager;

// There is no Q_OBJECT macro here, so the controls' signals go to lambdas and the class declares
// no signals or slots of its own. The controls are freed through their Qt parents, so the outlet
// pointers hold only as long as the view lives.
class ImageSaveOptionView : public QWidget, public RecordingStub
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;

    explicit ImageSaveOptionView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName("ImageSaveOptionView");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);

        auto* source = new QGroupBox(FQtText::Localized("SaveImagesAsSource"), this);
        auto* sourceLayout = new QVBoxLayout(source);
        _targetImageRB = new QButtonGroup(this);
        for (int tag = 0; tag < 3; ++tag)
        {
            auto* choice = new QRadioButton(source);
            // The explicit id matters: it is the index into the arrays of titleGroups (0 all, 1
            // marked, 2 selected), which also gives the button its text. Ids that Qt assigns
            // itself are negative, and the owner reads a negative id as 0.
            _targetImageRB->addButton(choice, tag);
            sourceLayout->addWidget(choice);
        }
        _targetImageRB->button(0)->setChecked(true);
        _sourceSizeText = new QLabel(source);
        sourceLayout->addWidget(_sourceSizeText);
        sourceLayout->addStretch(1);
        layout->addWidget(source);

        auto* adjust = new QGroupBox(FQtText::Localized("SaveImagesAsAdjustment"), this);
        auto* adjustLayout = new QVBoxLayout(adjust);
        _adjustRB = new QButtonGroup(this);
        // The position becomes the button id and so the adjust mode the owner reports: 0 stored
        // settings, 1 automatic, 2 the setting named in the combo box below.
        const char* adjustKeys[] = {"SaveImageAdjustDefault", "SaveImageAdjustAuto", "SaveImageAdjustCustom"};
        for (int tag = 0; tag < 3; ++tag)
        {
            auto* choice = new QRadioButton(FQtText::Localized(adjustKeys[tag]), adjust);
            _adjustRB->addButton(choice, tag);
            adjustLayout->addWidget(choice);
        }
        _adjustRB->button(0)->setChecked(true);
        // Empty until the owner fills it from the setting list; while it has no entries the owner
        // keeps both the box and button 2 disabled.
        _customCoB = new QComboBox(adjust);
        _customCoB->setObjectName("ImageSaveCustomSettings");
        adjustLayout->addWidget(_customCoB);
        _saveSettingChB = new QCheckBox(FQtText::Localized("SaveImagesAsSaveSettings"), adjust);
        adjustLayout->addWidget(_saveSettingChB);
        adjustLayout->addStretch(1);
        layout->addWidget(adjust);

        auto* output = new QGroupBox(FQtText::Localized("SaveImagesAsOutput"), this);
        auto* outputLayout = new QFormLayout(output);
        _outputImageSizeCoB = new QComboBox(output);
        // The order is the value the owner returns: 0 same size, 1 half, 2 double.
        for (const char* key : {"SaveImagesAsSizeSame", "SaveImagesAsSizeHalf", "SaveImagesAsSizeDouble"})
            _outputImageSizeCoB->addItem(FQtText::Localized(key));
        _colorSpaceCoB = new QComboBox(output);
        for (const char* name : {"sRGB", "Apple RGB", "Adobe RGB (1998)", "ColorMatch RGB", "ROMM RGB"})
            _colorSpaceCoB->addItem(QString::fromLatin1(name));
        _fileFormatCoB = new QComboBox(output);
        // JPEG has to stay at index 0, because fileFormatChanged tests for that index. A combo box
        // selects its first item when it is filled, so the quality row, visible from the start,
        // fits the initial format.
        for (const char* key : {"SaveImagesAsJPEG", "SaveImagesAsTIFF8", "SaveImagesAsTIFF16"})
            _fileFormatCoB->addItem(FQtText::Localized(key));
        _qualitySlider = new QSpinBox(output);
        // The spin box clamps to this range, so setValue(15) gives 12.
        _qualitySlider->setRange(0, 12);
        _qualityTitle = new QLabel(FQtText::Localized("SaveImagesAsQuality"), output);
        outputLayout->addRow(FQtText::Localized("SaveImagesAsSize"), _outputImageSizeCoB);
        outputLayout->addRow(FQtText::Localized("SaveImagesAsColorSpace"), _colorSpaceCoB);
        outputLayout->addRow(FQtText::Localized("SaveImagesAsFileFormat"), _fileFormatCoB);
        outputLayout->addRow(_qualityTitle, _qualitySlider);
        layout->addWidget(output);

        // idClicked and activated fire on user actions only. A setChecked or setCurrentIndex from
        // the owner does not pass through here, so code that sets the format must call
        // setVisibleQuality itself.
        QObject::connect(_targetImageRB, &QButtonGroup::idClicked, this, [this](int) { targetImageChanged(this); });
        QObject::connect(_fileFormatCoB, &QComboBox::activated, this, [this](int) { fileFormatChanged(_fileFormatCoB); });
        // Needs all three buttons of _targetImageRB. The lists are still empty at this point, so
        // each choice starts disabled with a count of 0, although button 0 is checked.
        titleGroups();
    }

    // The manager that reads image sizes; not owned.
    void setIPManager(FIPManager* manager)
    {
        _ipMgr = manager;
        record("setIPManager", manager);
    }
    FIPManager* ipManager() const { return _ipMgr; }
    void setAllThumbArray(const ItemArray& items)
    {
        // Copies the vector but not the thumbnails: the shared pointers keep the items alive until
        // another list replaces this one. titleGroups has to follow, or the title would keep the
        // old count.
        _allThumbArray = items;
        record("setAllThumbArray", Paths(items));
        titleGroups();
    }
    void setMarkedThumbArray(const ItemArray& items)
    {
        _markedThumbArray = items;
        record("setMarkedThumbArray", Paths(items));
        titleGroups();
    }
    void setSelectedThumbArray(const ItemArray& items)
    {
        _selectedThumbArray = items;
        record("setSelectedThumbArray", Paths(items));
        titleGroups();
    }
    // The target group changed: a group without pictures cannot be chosen.
    void targetImageChanged(void*)
    {
        record("targetImageChanged");
        titleGroups();
    }
    // The quality applies to JPEG files only.
    void fileFormatChanged(void*) { setVisibleQuality(_fileFormatCoB->currentIndex() == 0); }
    void setVisibleQuality(bool visible)
    {
        // The label is hidden along with the field, as it would otherwise stand alone in its form
        // row.
        _qualitySlider->setVisible(visible);
        _qualityTitle->setVisible(visible);
    }

    // The paths of `items`, "[a,b]".
    static std::string Paths(const ItemArray& items)
    {
        std::string text = "[";
        // A null item leaves an empty place between the commas: a, null, b gives "[a,,b]". An
        // empty list gives "[]".
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? "," : "") + (items[i] ? items[i]->mFilePath() : std::string());
        return text + "]";
    }

    // Outlets the owner works on.
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;
    QButtonGroup* _adjustRB = nullptr;
    QComboBox* _customCoB = nullptr;
    QCheckBox* _saveSettingChB = nullptr;
    QComboBox* _outputImageSizeCoB = nullptr;
    QComboBox* _colorSpaceCoB = nullptr;
    QComboBox* _fileFormatCoB = nullptr;
    QSpinBox* _qualitySlider = nullptr;
    QLabel* _qualityTitle = nullptr;

private:
    void titleGroups()
    {
        const char* keys[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
        // Runs parallel to keys and to the button ids, so a change of order must be made in all
        // three.
        const ItemArray* arrays[] = {&_allThumbArray, &_markedThumbArray, &_selectedThumbArray};
        for (int tag = 0; tag < 3; ++tag)
        {
            const auto count = static_cast<qulonglong>(arrays[tag]->size());
            QAbstractButton* choice = _targetImageRB->button(tag);
            // arg works on the literal alone, before the parts are joined, so a "%1" inside a
            // translated text is left untouched. A count of 1 takes the singular word; 0 and 2
            // take the plural one.
            choice->setText(FQtText::Localized(keys[tag]) + QStringLiteral(" (%1 ").arg(count) +
                            FQtText::Localized(count == 1 ? "ImageStringSingle" : "ImageStringMulti") +
                            QStringLiteral(")"));
            // Only the enabled state changes here; which button is checked is left to the user and
            // the owner.
            choice->setEnabled(count > 0);
        }
    }

    FIPManager* _ipMgr = nullptr;
    ItemArray _allThumbArray;
    ItemArray _markedThumbArray;
    ItemArray _selectedThumbArray;
};
