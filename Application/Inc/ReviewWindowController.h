// The review window of one image (nib "ReviewWindow"), as the main window
// drives it. A stand-in for now: it records what it is told and keeps the
// few values it is asked for.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "FNotificationCenter.h"
#include "FWindowCloseWatcher.h"
#include "FWindowController.h"
#include "NotificationNames.h"
#include "RecordingStub.h"

class MainWindowController;
class NSThumbnailItem;

class ReviewWindowController : public FWindowController, public RecordingStub
{
public:
    ReviewWindowController() : FWindowController("ReviewWindow") {}

    void setMainWindowController(MainWindowController* controller)
    {
        m_mainWindowController = controller;
        record("setMainWindowController", controller);
    }
    void setCurrentIndex(int index)
    {
        m_currentIndex = index;
        record("setCurrentIndex", index);
    }
    // The folder path, or empty for the camera.
    void setDirPath(const std::string& path)
    {
        m_dirPath = path;
        record("setDirPath", path);
    }
    void initSettingComboBox() { record("initSettingComboBox"); }
    void restoreLoupeState() { record("restoreLoupeState"); }
    void saveAdjustSettingsToDefaults() { record("saveAdjustSettingsToDefaults"); }
    void disableDafaultsSave(bool disable)
    {
        m_defaultsSaveDisabled = disable;
        record("disableDafaultsSave", disable);
    }
    bool defaultsSaveDisabled() const { return m_defaultsSaveDisabled; }
    // The list of grid items the window steps through (the main window's
    // view list when it opened the window).
    using ThumbnailArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;
    void setThumbnailArray(ThumbnailArray items)
    {
        m_thumbnailArray = std::move(items);
        record("setThumbnailArray", m_thumbnailArray);
    }
    const ThumbnailArray& thumbnailArray() const { return m_thumbnailArray; }
    bool isModalSaveing() const { return m_modalSaveing; }
    void setModalSaveing(bool saving) { m_modalSaveing = saving; }
    const std::string& get_reviewShowingFilePath() const { return m_showingFilePath; }
    void setShowingFilePath(const std::string& path) { m_showingFilePath = path; }
    void rotateRightReviewOnly() { record("rotateRightReviewOnly"); }
    void rotateLeftReviewOnly() { record("rotateLeftReviewOnly"); }

    MainWindowController* mainWindowController() const { return m_mainWindowController; }
    int currentIndex() const { return m_currentIndex; }
    const std::string& dirPath() const { return m_dirPath; }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(640, 480);
        // A closing review window tells the main window, which lets the
        // adjustment panel go with the last one.
        new FWindowCloseWatcher(window, [this](QWidget*) {
            FNotificationCenter::Default().Post(kNote_AReviewWindowWillClose, this);
        });
        return window;
    }

private:
    MainWindowController* m_mainWindowController = nullptr;
    std::string m_dirPath;
    std::string m_showingFilePath;
    int m_currentIndex = -1;
    ThumbnailArray m_thumbnailArray;
    bool m_defaultsSaveDisabled = false;
    bool m_modalSaveing = false;
};
