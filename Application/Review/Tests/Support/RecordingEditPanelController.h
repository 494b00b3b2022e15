// The adjustment panel as the main window's and the review windows' tests see
// it: a plain floating window with none of the panel's controls, which records
// every operation a caller sends with its arguments and keeps the few values
// it is asked for. Its window reads the named settings when it is built, as
// the real panel's does. RecordingEditPanels installs it as the factory's
// product.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "EditPanelController.h"
#include "FIPSettings.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingEditPanelController : public EditPanelController, public RecordingStub
{
public:
    RecordingEditPanelController() = default;
    explicit RecordingEditPanelController(WithoutNib withoutNib) : EditPanelController(withoutNib) {}

    void saveSettings(void* sender) override
    {
        record("saveSettings", sender);
        EditPanelController::saveSettings(sender);
    }
    void deleteSettings(void* sender) override
    {
        record("deleteSettings", sender);
        EditPanelController::deleteSettings(sender);
    }
    void setCurrentReviewWindowController(ReviewWindowController* controller) override
    {
        EditPanelController::setCurrentReviewWindowController(controller);
        record("setCurrentReviewWindowController", controller);
    }
    void setOpenedFlag(bool opened) override
    {
        EditPanelController::setOpenedFlag(opened);
        record("setOpenedFlag", opened);
    }
    void performClose(bool withOpenedFlag) override
    {
        EditPanelController::performClose(withOpenedFlag);
        record("performClose", withOpenedFlag);
    }
    void restoreGrayPointMode(void* sender) override { record("restoreGrayPointMode", sender); }
    void restoreWarningCheckBoxAndCounterValueState(void* sender) override
    {
        record("restoreWarningCheckBoxAndCounterValueState", sender);
    }
    void restoreBoxesCloseState(void* sender) override { record("restoreBoxesCloseState", sender); }
    // Without the panel's window only the flags change.
    void setK7RMode(bool k7rMode, bool isJPEG) override
    {
        EditPanelController::setK7RMode(k7rMode, isJPEG);
        record("setK7RMode", k7rMode, isJPEG);
    }
    void setK7RButtonEnabled(bool enabled) override
    {
        m_k7rButtonEnabled = enabled;
        record("setK7RButtonEnabled", enabled);
    }
    void setAdjustMode(int mode) override
    {
        m_adjustMode = mode;
        record("setAdjustMode", mode);
    }
    void setAdjustSettingsToControls(const FIPSettings* settings) override
    {
        record("setAdjustSettingsToControls", settings);
    }
    void setNoiseSettingsToControls(const FNoiseSettings* settings) override
    {
        record("setNoiseSettingsToControls", settings);
    }
    void setHistogram(FIHistogram* histogram) override { record("setHistogram", histogram); }
    void setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi) override
    {
        record("setHistogramRed", red, green, blue, lumi);
    }
    // The counters' starting values; true while the warning is on.
    bool getHighlightValue(int* highlightValue, int* shadowValue) override
    {
        record("getHighlightValue", highlightValue, shadowValue);
        if (highlightValue != nullptr)
            *highlightValue = m_highlightLimit;
        if (shadowValue != nullptr)
            *shadowValue = m_shadowLimit;
        return m_warning > 0;
    }
    void setCurrentWhiteBalance(int index, bool withCustomFlag) override
    {
        record("setCurrentWhiteBalance", index, withCustomFlag);
    }
    void setCurrentColorMode(int index) override { record("setCurrentColorMode", index); }
    void selectNamedSettingsByIndex(int index) override { record("selectNamedSettingsByIndex", index); }
    void initSettingComboBox() override { record("initSettingComboBox"); }
    void setSettingDeleteButtonEnabled(bool enabled) override
    {
        EditPanelController::setSettingDeleteButtonEnabled(enabled);
        record("setSettingDeleteButtonEnabled", enabled);
    }
    void updateColorAdjust(const FColorFloat* gains) override { record("updateColorAdjust", gains); }
    void toggleWarningBt() override
    {
        m_warning = m_warning == 0 ? 1 : 0;
        record("toggleWarningBt");
    }
    int intValueOfWarningBt() const override { return m_warning; }
    void setDisableNoiseReduction(bool disable) override
    {
        m_noiseDisabled = disable;
        record("setDisableNoiseReduction", disable);
    }

    void enableButtons_forSafeImage(bool safe) override { record("enableButtons_forSafeImage", safe); }

    int adjustMode() const { return m_adjustMode; }
    bool isNoiseReductionDisabled() const { return m_noiseDisabled; }
    bool isK7RButtonEnabled() const { return m_k7rButtonEnabled; }

protected:
    // A plain floating window (none without nib).
    QWidget* loadNib() override
    {
        if (isWithoutNib())
            return nullptr;
        auto* window = new QWidget(nullptr, Qt::Tool);
        window->resize(260, 600);
        return window;
    }
    // Only the named settings, as the real panel reads them.
    void awakeFromNib() override { readSettings(); }

private:
    int m_adjustMode = 0;
    int m_warning = 0;
    int m_highlightLimit = 250;
    int m_shadowLimit = 10;
    bool m_k7rButtonEnabled = true;
    bool m_noiseDisabled = false;
};

// Every panel made through EditPanelController::Make is a recording one
// while this lives.
class RecordingEditPanels
{
public:
    RecordingEditPanels()
    {
        m_previous = EditPanelController::SetFactory(
            [] { return std::unique_ptr<EditPanelController>(new RecordingEditPanelController); });
    }
    ~RecordingEditPanels() { EditPanelController::SetFactory(std::move(m_previous)); }
    RecordingEditPanels(const RecordingEditPanels&) = delete;
    RecordingEditPanels& operator=(const RecordingEditPanels&) = delete;

    // A panel the main window made, as the recording panel it is.
    static RecordingEditPanelController& Of(EditPanelController* panel)
    {
        return *dynamic_cast<RecordingEditPanelController*>(panel);
    }

private:
    EditPanelController::Factory m_previous;
};
} // namespace lvtest
