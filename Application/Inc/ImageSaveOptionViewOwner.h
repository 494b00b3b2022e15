// The owner of the nib "ImageSaveOptionView": it makes the option view that
// the batch-save panel shows below its folder list, fills its controls and
// answers the options chosen in it. A stand-in for now: it works on the
// view's plain controls and records every message with its arguments.
#pragma once

#include <QPointer>

#include <string>

#include "ImageSaveOptionView.h"
#include "RecordingStub.h"
#include "SettingEntryList.h"

class ImageSaveOptionViewOwner : public RecordingStub
{
public:
    ImageSaveOptionViewOwner()
    {
        record("loadNib", "ImageSaveOptionView");
        // A named setting chosen makes the custom mode; the write-back box
        // applies to automatic and named settings only.
        QObject::connect(m_view->_adjustRB, &QButtonGroup::idClicked, m_view, [this](int) { adjustModeRBChanged(); });
        QObject::connect(m_view->_customCoB, &QComboBox::activated, m_view, [this](int) { customAdjustChanged(); });
    }
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    ~ImageSaveOptionViewOwner()
    {
        if (m_view && m_view->parent() == nullptr)
            delete m_view.data();
    }
    ImageSaveOptionViewOwner(const ImageSaveOptionViewOwner&) = delete;
    ImageSaveOptionViewOwner& operator=(const ImageSaveOptionViewOwner&) = delete;

    ImageSaveOptionView* optionView() const { return m_view; }

    // A negative tag, or the tag of a group without pictures, selects 0.
    void setTargetImageGroupMatrix(int tag)
    {
        record("setTargetImageGroupMatrix", tag);
        QAbstractButton* choice = tag >= 0 ? m_view->_targetImageRB->button(tag) : nullptr;
        if (choice == nullptr || !choice->isEnabled())
            choice = m_view->_targetImageRB->button(0);
        choice->setChecked(true);
    }
    int targetImageGroup() const { return Checked(m_view->_targetImageRB); }

    // The named settings in list order (null: none); not owned.
    void setSettingListToCustomComboBox(const SettingEntryList* list)
    {
        record("setSettingListToCustomComboBox", list);
        m_view->_customCoB->clear();
        if (list != nullptr)
            for (const SettingEntry* entry = list->m_pFirst; entry != nullptr; entry = entry->m_pNext)
                m_view->_customCoB->addItem(QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(entry->m_strName.GetUnicodeString()),
                    static_cast<qsizetype>(entry->m_strName.GetLength())));
        m_view->_customCoB->setEnabled(m_view->_customCoB->count() > 0);
        m_view->_adjustRB->button(2)->setEnabled(m_view->_customCoB->count() > 0);
    }
    // -1 when no named setting is chosen.
    int customIndex() const { return m_view->_customCoB->currentIndex(); }
    void setCustomIndexForTesting(int index) { m_view->_customCoB->setCurrentIndex(index); }

    // 0 the settings stored in the file, 1 automatic, 2 a named setting; a
    // negative tag selects 0.
    void setAdjustModeMatrix(int tag)
    {
        record("setAdjustModeMatrix", tag);
        QAbstractButton* choice = m_view->_adjustRB->button(tag < 0 ? 0 : tag);
        (choice ? choice : m_view->_adjustRB->button(0))->setChecked(true);
    }
    int adjustMode() const { return Checked(m_view->_adjustRB); }
    void adjustModeRBChanged() { setK7RSettingChBEnable(adjustMode() != 0); }
    void customAdjustChanged()
    {
        setK7RSettingChBEnable(true);
        m_view->_adjustRB->button(2)->setChecked(true);
        adjustModeRBChanged();
    }

    // A negative index selects the first item.
    void setOutputSizeComboBox(int index)
    {
        record("setOutputSizeComboBox", index);
        Select(m_view->_outputImageSizeCoB, index);
    }
    void setColorSpaceComboBox(int index)
    {
        record("setColorSpaceComboBox", index);
        Select(m_view->_colorSpaceCoB, index);
    }
    void setFileFormatComboBox(int index)
    {
        record("setFileFormatComboBox", index);
        Select(m_view->_fileFormatCoB, index);
    }
    int outputImageSize() const { return m_view->_outputImageSizeCoB->currentIndex(); }
    int colorSpace() const { return m_view->_colorSpaceCoB->currentIndex(); }
    int fileFormat() const { return m_view->_fileFormatCoB->currentIndex(); }

    void setQualityValue(int value)
    {
        record("setQualityValue", value);
        m_view->_qualitySlider->setValue(value);
    }
    int qualityValue() const { return m_view->_qualitySlider->value(); }
    void setVisibleQuality(bool visible)
    {
        record("setVisibleQuality", visible);
        m_view->setVisibleQuality(visible);
    }
    bool isQualityVisible() const { return !m_view->_qualitySlider->isHidden(); }

    void setK7RSettingChBEnable(bool enabled)
    {
        record("setK7RSettingChBEnable", enabled);
        m_view->_saveSettingChB->setEnabled(enabled);
    }
    bool saveK7RSettingChBEnabled() const { return m_view->_saveSettingChB->isEnabled(); }
    void setK7RSettingChBState(int state)
    {
        record("setK7RSettingChBState", state);
        m_view->_saveSettingChB->setChecked(state > 0);
    }
    int saveK7RSettingChBState() const { return m_view->_saveSettingChB->isChecked() ? 1 : 0; }
    // The settings are written back only when the box is enabled and set.
    bool needSaveSetting() const { return saveK7RSettingChBEnabled() && saveK7RSettingChBState() > 0; }

private:
    static int Checked(const QButtonGroup* group) { return group->checkedId() < 0 ? 0 : group->checkedId(); }
    static void Select(QComboBox* box, int index)
    {
        box->setCurrentIndex(index < 0 || index >= box->count() ? 0 : index);
    }

    QPointer<ImageSaveOptionView> m_view = new ImageSaveOptionView;
};
