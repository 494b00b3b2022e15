// What the owners of both save option views share: the output's size,
// colour space and file format boxes, the JPEG quality slider with its title,
// and the box that has the settings written back into each raw file. Values
// come from the user defaults; an index outside a box's items selects its
// first item.
#pragma once

class CorrectionSlider;
class QCheckBox;
class QComboBox;
class QLabel;

class SaveOutputOptionOwner
{
public:
    virtual ~SaveOutputOptionOwner() = default;

    // Select an item: 0 same, 1 half, 2 double size; 0 sRGB, 1 Apple RGB,
    // 2 Adobe RGB, 3 ColorMatch RGB, 4 ROMM RGB; 0 JPEG, 1 TIFF 8 bits,
    // 2 TIFF 16 bits.
    void setOutputSizeComboBox(int index);
    void setColorSpaceComboBox(int index);
    void setFileFormatComboBox(int index);
    // The selected items (-1 when a box has none).
    int outputImageSize() const;
    int colorSpace() const;
    int fileFormat() const;

    // The quality slider's whole-number value (0 to 12).
    void setQualityValue(int value);
    int qualityValue() const;
    // Shows or hides the quality slider and its title.
    void setVisibleQuality(bool visible);

    void setK7RSettingChBEnable(bool enabled);
    bool saveK7RSettingChBEnabled() const;
    // 1 set, 0 clear.
    void setK7RSettingChBState(int state);
    int saveK7RSettingChBState() const;
    // The settings are written back only when the box is enabled and set.
    bool needSaveSetting() const;

    // Outlets, connected by the nib.
    QComboBox* _outputImageSizeCoB = nullptr;
    QComboBox* _colorSpaceCoB = nullptr;
    QComboBox* _fileFormatCoB = nullptr;
    CorrectionSlider* _qualitySlider = nullptr;
    QLabel* _qualityTitle = nullptr;
    QCheckBox* _saveSettingChB = nullptr;

protected:
    SaveOutputOptionOwner() = default;
    // Selects item `index` of `box`, or the first when there is none.
    static void SelectItem(QComboBox* box, int index);
};
