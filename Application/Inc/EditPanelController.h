// The adjustment panel (nib "EditPanel"), as the main window drives it. A
// stand-in for now: it records what it is told and keeps the few values it
// is asked for.
#pragma once

#include <QWidget>

#include <string>

#include "FWindowController.h"
#include "RecordingStub.h"
#include "SettingEntryList.h"

class FIHistogram;
class FIPSettings;
class ReviewWindowController;
struct FColorFloat;
struct FNoiseSettings;

class EditPanelController : public FWindowController, public RecordingStub
{
public:
    EditPanelController() : FWindowController("EditPanel") {}

    void setCurrentReviewWindowController(ReviewWindowController* controller)
    {
        m_current = controller;
        record("setCurrentReviewWindowController", controller);
    }
    ReviewWindowController* getCurrentReviewWindowController() const { return m_current; }
    void setOpenedFlag(bool opened)
    {
        m_opened = opened;
        record("setOpenedFlag", opened);
    }
    bool openedFlag() const { return m_opened; }
    void performClose(bool withOpenedFlag)
    {
        close();
        m_opened = withOpenedFlag;
        record("performClose", withOpenedFlag);
    }
    // The sender is not read.
    void restoreGrayPointMode(void* sender) { record("restoreGrayPointMode", sender); }
    void restoreWarningCheckBoxAndCounterValueState(void* sender)
    {
        record("restoreWarningCheckBoxAndCounterValueState", sender);
    }
    void restoreBoxesCloseState(void* sender) { record("restoreBoxesCloseState", sender); }
    // The raw layout, or the JPEG (isJPEG) or TIFF layout.
    void setK7RMode(bool k7rMode, bool isJPEG)
    {
        m_k7rMode = k7rMode;
        m_isJPEG = isJPEG;
        record("setK7RMode", k7rMode, isJPEG);
    }
    bool k7rMode() const { return m_k7rMode; }
    bool isJPEG() const { return m_isJPEG; }
    void setK7RButtonEnabled(bool enabled)
    {
        m_k7rButtonEnabled = enabled;
        record("setK7RButtonEnabled", enabled);
    }
    void setAdjustMode(int mode)
    {
        m_adjustMode = mode;
        record("setAdjustMode", mode);
    }
    int adjustMode() const { return m_adjustMode; }
    void setAdjustSettingsToControls(const FIPSettings* settings) { record("setAdjustSettingsToControls", settings); }
    void setNoiseSettingsToControls(const FNoiseSettings* settings) { record("setNoiseSettingsToControls", settings); }
    void setHistogram(FIHistogram* histogram) { record("setHistogram", histogram); }
    // Four arrays of 256 counts.
    void setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi)
    {
        record("setHistogramRed", red, green, blue, lumi);
    }
    // The red (highlight) and blue (shadow) counters; true while the
    // warning check box is on.
    bool getHighlightValue(int* highlightValue, int* shadowValue)
    {
        record("getHighlightValue", highlightValue, shadowValue);
        if (highlightValue != nullptr)
            *highlightValue = m_highlightLimit;
        if (shadowValue != nullptr)
            *shadowValue = m_shadowLimit;
        return m_warning > 0;
    }
    void setCurrentWhiteBalance(int index, bool withCustomFlag)
    {
        record("setCurrentWhiteBalance", index, withCustomFlag);
    }
    void setCurrentColorMode(int index) { record("setCurrentColorMode", index); }
    // The named settings; they stay the panel's.
    SettingEntryList* settingList() { return &m_settingList; }
    void selectNamedSettingsByIndex(int index) { record("selectNamedSettingsByIndex", index); }
    void getSettings(FIPSettings* settings, const std::string& byName) { record("getSettings", settings, byName); }
    void updateColorAdjust(const FColorFloat* gains) { record("updateColorAdjust", gains); }
    void saveSettings(void* sender) { record("saveSettings", sender); }
    void toggleWarningBt()
    {
        m_warning = m_warning == 0 ? 1 : 0;
        record("toggleWarningBt");
    }
    int intValueOfWarningBt() const { return m_warning; }
    void setDisableNoiseReduction(bool disable)
    {
        m_noiseDisabled = disable;
        record("setDisableNoiseReduction", disable);
    }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Tool);
        window->resize(260, 600);
        return window;
    }

private:
    ReviewWindowController* m_current = nullptr;
    SettingEntryList m_settingList;
    int m_adjustMode = 0;
    int m_warning = 0;
    int m_highlightLimit = 250;
    int m_shadowLimit = 10;
    bool m_opened = false;
    bool m_k7rMode = false;
    bool m_isJPEG = false;
    bool m_k7rButtonEnabled = true;
    bool m_noiseDisabled = false;
};
