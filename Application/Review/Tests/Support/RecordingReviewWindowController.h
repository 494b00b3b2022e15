// A review window for the main window's tests: made without nib, manager or
// timers, it records each call the main window makes with its arguments and
// keeps the few values it is asked for. Its plain window posts
// "AReviewWindowWillClose" (itself as object) when it closes, as the real
// window does. RecordingReviewWindows installs it as the factory's product.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "FNotificationCenter.h"
#include "FWindowCloseWatcher.h"
#include "NotificationNames.h"
#include "RecordingStub.h"
#include "ReviewWindowController.h"

namespace lvtest
{
class RecordingReviewWindowController : public ReviewWindowController, public RecordingStub
{
public:
    void setMainWindowController(MainWindowServices* controller) override
    {
        ReviewWindowController::setMainWindowController(controller);
        record("setMainWindowController", controller);
    }
    void setCurrentIndex(int index) override
    {
        _curIndex = index;
        record("setCurrentIndex", index);
    }
    void setDirPath(const std::string& path) override
    {
        _shownDirPath = path;
        record("setDirPath", path);
    }
    void initSettingComboBox() override { record("initSettingComboBox"); }
    // The record a test chose (setCurrentSettings), else the window's own.
    FIPSettings* currentSettings() override
    {
        record("currentSettings");
        return m_currentSettings != nullptr ? m_currentSettings : ReviewWindowController::currentSettings();
    }
    void restoreLoupeState() override { record("restoreLoupeState"); }
    void saveAdjustSettingsToDefaults() override { record("saveAdjustSettingsToDefaults"); }
    void disableDafaultsSave(bool disable) override
    {
        _disableDefaultsSave = disable;
        record("disableDafaultsSave", disable);
    }
    void setThumbnailArray(ThumbnailArray items) override
    {
        _thumbnailArray = std::move(items);
        record("setThumbnailArray", _thumbnailArray);
    }
    void rotateRightReviewOnly() override { record("rotateRightReviewOnly"); }
    void rotateLeftReviewOnly() override { record("rotateLeftReviewOnly"); }

    // The adjustment panel's messages, recorded and not carried out.
    void updateExposure(double value) override { record("updateExposure", value); }
    void updateContrast(double value) override { record("updateContrast", value); }
    void updateBlackness(double value) override { record("updateBlackness", value); }
    void updateHighlight(double value) override { record("updateHighlight", value); }
    void updateSaturation(double value) override { record("updateSaturation", value); }
    void updateSharpness(double value) override { record("updateSharpness", value); }
    void updateRetinex(double value) override { record("updateRetinex", value); }
    void resetAdjustSettings() override { record("resetAdjustSettings"); }
    void enterCustomMode() override { record("enterCustomMode"); }
    void modeChangedByPanel(int mode) override { record("modeChangedByPanel", mode); }
    void setGrayPointMode(bool flag) override { record("setGrayPointMode", flag); }
    void clearGrayPoint() override { record("clearGrayPoint"); }
    void updateColorAdjust(const FColorFloat* gains) override { record("updateColorAdjust", gains); }
    void updateColorAdjustInDrag(const FColorFloat* gains) override { record("updateColorAdjustInDrag", gains); }
    void updateWhiteBalanceIndex(int index) override { record("updateWhiteBalanceIndex", index); }
    void updateColorModeIndex(int index) override { record("updateColorModeIndex", index); }
    void setNamedCustomSettings(const std::string& name) override { record("setNamedCustomSettings", name); }
    void selectNamedSettingsByIndex(int index) override { record("selectNamedSettingsByIndex", index); }
    void updateChromaNR(double value) override { record("updateChromaNR", value); }
    void updateLumaNR(double value) override { record("updateLumaNR", value); }
    void saveK7RSettings(bool askFirst) override { record("saveK7RSettings", askFirst); }
    void redrawImage() override { record("redrawImage"); }

    // What a test sets.
    void setModalSaveing(bool saving) { _isModalSaveingReview = saving; }
    void setShowingFilePath(const std::string& path) { _reviewShowingFilePath = path; }
    void setCurrentSettings(FIPSettings* settings) { m_currentSettings = settings; }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(640, 480);
        new FWindowCloseWatcher(window, [this](QWidget*) {
            FNotificationCenter::Default().Post(kNote_AReviewWindowWillClose, this);
        });
        return window;
    }
    // No set-up: no managers, records, observers or timers.
    void awakeFromNib() override {}

private:
    FIPSettings* m_currentSettings = nullptr;
};

// Every review window made through ReviewWindowController::Make is a
// recording one while this lives.
class RecordingReviewWindows
{
public:
    RecordingReviewWindows()
    {
        m_previous = ReviewWindowController::SetFactory(
            [] { return std::unique_ptr<ReviewWindowController>(new RecordingReviewWindowController); });
    }
    ~RecordingReviewWindows() { ReviewWindowController::SetFactory(std::move(m_previous)); }
    RecordingReviewWindows(const RecordingReviewWindows&) = delete;
    RecordingReviewWindows& operator=(const RecordingReviewWindows&) = delete;

    // A window the main window made, as the recording window it is.
    static RecordingReviewWindowController& Of(ReviewWindowController* review)
    {
        return *dynamic_cast<RecordingReviewWindowController*>(review);
    }

private:
    ReviewWindowController::Factory m_previous;
};
} // namespace lvtest
