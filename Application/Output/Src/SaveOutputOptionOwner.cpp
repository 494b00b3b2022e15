/*
 * Passes the output options between callers and the widgets that show them. The widgets hold the
 * values and nothing is cached here, so a getter reports what the user last chose. A widget that
 * is null makes its setter do nothing and its getter return a fallback: -1 for a combo box, 0 for
 * the quality, unchecked and disabled for the check box.
 */
#include "SaveOutputOptionOwner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "CorrectionSlider.h"

void SaveOutputOptionOwner::SelectItem(QComboBox* box, int index)
{
    // An index outside the list selects the first entry: with three entries, 3 and -1 both become
    // 0, so a caller cannot clear the selection this way.
    if (box != nullptr)
        box->setCurrentIndex(index < 0 || index >= box->count() ? 0 : index);
}

void SaveOutputOptionOwner::setOutputSizeComboBox(int index)
{
    SelectItem(_outputImageSizeCoB, index);
}

void SaveOutputOptionOwner::setColorSpaceComboBox(int index)
{
    SelectItem(_colorSpaceCoB, index);
}

void SaveOutputOptionOwner::setFileFormatComboBox(int index)
{
    SelectItem(_fileFormatCoB, index);
}

int SaveOutputOptionOwner::outputImageSize() const
{
    return _outputImageSizeCoB != nullptr ? _outputImageSizeCoB->currentIndex() : -1;
}

int SaveOutputOptionOwner::colorSpace() const
{
    return _colorSpaceCoB != nullptr ? _colorSpaceCoB->currentIndex() : -1;
}

int SaveOutputOptionOwner::fileFormat() const
{
    return _fileFormatCoB != nullptr ? _fileFormatCoB->currentIndex() : -1;
}

void SaveOutputOptionOwner::setQualityValue(int value)
{
    if (_qualitySlider != nullptr)
        _qualitySlider->setDoubleValue(value);
}

int SaveOutputOptionOwner::qualityValue() const
{
    return _qualitySlider != nullptr ? _qualitySlider->intValue() : 0;
}

void SaveOutputOptionOwner::setVisibleQuality(bool visible)
{
    if (_qualitySlider != nullptr)
        _qualitySlider->setVisible(visible);
    if (_qualityTitle != nullptr)
        _qualityTitle->setVisible(visible);
}

void SaveOutputOptionOwner::setK7RSettingChBEnable(bool enabled)
{
    if (_saveSettingChB != nullptr)
        _saveSettingChB->setEnabled(enabled);
}

bool SaveOutputOptionOwner::saveK7RSettingChBEnabled() const
{
    // Qt also reports a widget as disabled while one of its parents is disabled.
    return _saveSettingChB != nullptr && _saveSettingChB->isEnabled();
}

void SaveOutputOptionOwner::setK7RSettingChBState(int state)
{
    if (_saveSettingChB != nullptr)
        _saveSettingChB->setChecked(state > 0);
}

int SaveOutputOptionOwner::saveK7RSettingChBState() const
{
    return _saveSettingChB != nullptr && _saveSettingChB->isChecked() ? 1 : 0;
}

bool SaveOutputOptionOwner::needSaveSetting() const
{
    // A tick left in a disabled box does not count.
    return saveK7RSettingChBEnabled() && saveK7RSettingChBState() > 0;
}
