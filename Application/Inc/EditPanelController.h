// The adjustment panel (nib "EditPanel"), as the main window drives it. A
// stand-in for now: it records what it is told and keeps the few values it
// is asked for.
#pragma once

#include <QWidget>

#include "FWindowController.h"
#include "RecordingStub.h"

class ReviewWindowController;

class EditPanelController : public FWindowController, public RecordingStub
{
public:
    EditPanelController() : FWindowController("EditPanel") {}

    void setCurrentReviewWindowController(ReviewWindowController* controller)
    {
        m_current = controller;
        record("setCurrentReviewWindowController");
    }
    ReviewWindowController* getCurrentReviewWindowController() const { return m_current; }
    void setOpenedFlag(bool opened) { m_opened = opened; }
    bool openedFlag() const { return m_opened; }
    void performClose(bool withOpenedFlag)
    {
        close();
        m_opened = withOpenedFlag;
        record("performClose");
    }
    void restoreGrayPointMode() { record("restoreGrayPointMode"); }
    void restoreWarningCheckBoxAndCounterValueState() { record("restoreWarningCheckBoxAndCounterValueState"); }
    void restoreBoxesCloseState() { record("restoreBoxesCloseState"); }
    void setK7RMode(bool isJPEG)
    {
        m_isJPEG = isJPEG;
        record("setK7RMode");
    }
    void setK7RButtonEnabled(bool enabled)
    {
        m_k7rButtonEnabled = enabled;
        record("setK7RButtonEnabled");
    }
    void setAdjustMode(int mode)
    {
        m_adjustMode = mode;
        record("setAdjustMode");
    }
    int adjustMode() const { return m_adjustMode; }
    void saveSettings() { record("saveSettings"); }
    void toggleWarningBt() { m_warning = m_warning == 0 ? 1 : 0; }
    int intValueOfWarningBt() const { return m_warning; }
    void setDisableNoiseReduction(bool disable)
    {
        m_noiseDisabled = disable;
        record("setDisableNoiseReduction");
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
    int m_adjustMode = 0;
    int m_warning = 0;
    bool m_opened = false;
    bool m_isJPEG = false;
    bool m_k7rButtonEnabled = true;
    bool m_noiseDisabled = false;
};
