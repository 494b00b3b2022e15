// The main window and the owner of the review windows as the review windows
// see them, for their tests: the shared slot and the state a test sets, and a
// record of every other call to either by name (with the values it carried,
// as text) in order. A test hands it to a review window as both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "MainWindowServices.h"
#include "SharedEngine.h"
#include "ReviewWindowServices.h"

namespace lvtest
{
// Queries are answered from public fields that a test fills beforehand, while commands append a
// line to `calls`, which nothing here clears. Some commands also change what a later query
// answers: toggling the edit panel or its warning button, or handing over the panel's review
// window, shows in the matching getter. The request slot is not kept here but forwarded to
// `engine`, so the test and the window under test look at the same slot. Controllers and the
// settings list are held as plain pointers and not deleted here, so the test must keep them alive
// while they are used.
class FakeMainWindow : public MainWindowServices, public ReviewWindowServices
{
public:
    using ThumbnailItemArray = MainWindowServices::ThumbnailItemArray;

    // The program's main manager and slot as the windows under test see
    // them (a test hands `engine` to them).
    SharedEngine engine;

    // --- What a test sets ---
    bool imageSaving = false;
    bool targetViewCamera = false;
    // Unset by default, so a test can tell "no list at all" apart from a list that is present but
    // empty.
    std::optional<std::vector<ReviewWindowController*>> reviewWindows;
    bool editPanelVisible = false;
    // getHighlightValue answers these and `warningOn`.
    int highlightLimit = 250;
    int shadowLimit = 5;
    // The return value of getHighlightValue. It is independent of warningButtonValue, so toggling
    // the button does not change it.
    bool warningOn = false;
    int warningButtonValue = 0;
    // Null until a test sets it, and settingList then answers null as well.
    SettingEntryList* settings = nullptr;
    // The grid's view array thumbnailViewArray answers.
    ThumbnailItemArray gridItems;

    // --- What it saw ---
    ReviewWindowController* processingReviewWindow = nullptr;
    ReviewWindowController* panelWindow = nullptr;
    // One entry per recorded call: the name, then its values separated by spaces, such as
    // "setK7RModeOnEditPanel raw not-jpeg". Calls recorded without values leave the bare name.
    std::vector<std::string> calls;
    // The call names only.
    bool Saw(const std::string& call) const
    {
        // An entry matches when it equals the text or starts with it followed by a space. The
        // space keeps "setHistogramOnEditPanel" from matching "setHistogramOnEditPanelRed counts".
        // Leading values may be given too: "openFileInNewWindow 3" finds "openFileInNewWindow 3
        // 0".
        for (const std::string& c : calls)
            if (c == call || c.rfind(call + " ", 0) == 0)
                return true;
        return false;
    }

    ThumbnailItemArray thumbnailViewArray() const override { return gridItems; }
    // The engine's slot.
    RequestSlot& requestSlot() { return engine.requestSlot(); }
    FIPManagerRequest* curIPReq() const { return engine.curIPReq(); }
    void setCurIPReq(FIPManagerRequest* request) { engine.setCurIPReq(request); }
    void setProcessingReviewWinCont(ReviewWindowController* controller) override
    {
        processingReviewWindow = controller;
        // Only whether a controller was given is logged, since a pointer's value would differ
        // between runs; the pointer itself is in processingReviewWindow.
        calls.push_back(controller != nullptr ? "setProcessingReviewWinCont window" : "setProcessingReviewWinCont nil");
    }
    bool isImageSaving() const override { return imageSaving; }
    bool isTargetViewCamera() const override { return targetViewCamera; }
    std::optional<std::vector<ReviewWindowController*>> getReviewWindowControllers() const override
    {
        return reviewWindows;
    }
    void openFileInNewWindow(const ThumbnailItemArray& items, int atIndex) override
    {
        // The item count is logged, not the items. A null array counts as 0, so in the log it
        // looks the same as an empty one.
        calls.push_back("openFileInNewWindow " + std::to_string(items ? items->size() : 0) + " " +
                        std::to_string(atIndex));
    }
    void refreshImageInfoPanel(const std::vector<std::string>& paths) override
    {
        calls.push_back("refreshImageInfoPanel " + Join(paths));
    }
    void openImageInfoPanelFromReviewWindow(const std::vector<std::string>& paths) override
    {
        calls.push_back("openImageInfoPanelFromReviewWindow " + Join(paths));
    }
    void setNeedsDisplayToThumbnailView() override { calls.push_back("setNeedsDisplayToThumbnailView"); }
    void updateThumbnailView() override { calls.push_back("updateThumbnailView"); }
    void updateThumbnailIamgeOfInvisibleArray(const std::string& path) override
    {
        calls.push_back("updateThumbnailIamgeOfInvisibleArray " + path);
    }
    // The unnamed last argument is not recorded, so a test cannot check it through `calls`.
    void rotateReviewIfShowing(const std::vector<std::string>& paths, bool inClockwise, const void*) override
    {
        calls.push_back(std::string("rotateReviewIfShowing ") + (inClockwise ? "right " : "left ") + Join(paths));
    }
    // The grid's selection answers `selection` ("<kept>" unless set).
    std::vector<std::string> selection{"<kept>"};
    std::vector<std::string> selectedFiles() override { return selection; }
    // Reports success whatever the paths are and leaves `selection` alone. A test that needs
    // selectedFiles to follow the new paths has to set `selection` itself.
    bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths) override
    {
        calls.push_back("rebuildSelIndexesFromPaths " + Join(paths));
        return true;
    }
    void rotateRightByReviewWindow() override { calls.push_back("rotateRightByReviewWindow"); }
    void rotateLeftByReviewWindow() override { calls.push_back("rotateLeftByReviewWindow"); }
    void adjustWindowLevel() override { calls.push_back("adjustWindowLevel"); }
    void changeMenuForReviewWindow() override { calls.push_back("changeMenuForReviewWindow"); }

    void toggleEditPanel() override
    {
        // The state really flips, so code that toggles the panel and then asks isEditPanelVisible
        // gets the new answer.
        editPanelVisible = !editPanelVisible;
        calls.push_back("toggleEditPanel");
    }
    void focusEditPanel() override { calls.push_back("focusEditPanel"); }
    void retrieveEditPanelVisibleState() override { calls.push_back("retrieveEditPanelVisibleState"); }
    bool isEditPanelVisible() const override { return editPanelVisible; }
    void setK7RModeOnEditPanel(bool k7rMode, bool isJPEG) override
    {
        calls.push_back(std::string("setK7RModeOnEditPanel ") + (k7rMode ? "raw" : "not-raw") + (isJPEG ? " jpeg" : " not-jpeg"));
    }
    void setK7RButtonEnabled(bool enabled) override
    {
        calls.push_back(std::string("setK7RButtonEnabled ") + (enabled ? "on" : "off"));
    }
    void setAdjustSettingsToEditPanel(const FIPSettings* s, int adjustMode) override
    {
        // A copy is kept, so the test can inspect the values after the caller's object is gone. A
        // null pointer leaves the previous copy in place; the "nil" in the log is what tells that
        // case apart.
        if (s != nullptr)
            lastSettings = *s;
        calls.push_back("setAdjustSettingsToEditPanel " + std::string(s != nullptr ? "settings " : "nil ") +
                        std::to_string(adjustMode));
    }
    void setNoiseSettingsToEditPanel(const FNoiseSettings* s) override
    {
        // As with lastSettings, null does not reset the copy from an earlier call.
        if (s != nullptr)
            lastNoise = *s;
        calls.push_back(std::string("setNoiseSettingsToEditPanel ") + (s != nullptr ? "settings" : "nil"));
    }
    void setHistogramOnEditPanel(FIHistogram* histogram) override
    {
        calls.push_back(std::string("setHistogramOnEditPanel ") + (histogram != nullptr ? "histogram" : "nil"));
    }
    void setHistogramOnEditPanelRed(const int* red, const int*, const int*, const int*) override
    {
        // Only the red pointer is looked at, and only for null; the counts and the other three
        // arrays are not recorded.
        calls.push_back(std::string("setHistogramOnEditPanelRed ") + (red != nullptr ? "counts" : "nil"));
    }
    // Either pointer may be null when the caller wants just one limit. The query itself is not
    // logged.
    bool getHighlightValue(int* highlightValue, int* shadowValue) override
    {
        if (highlightValue != nullptr)
            *highlightValue = highlightLimit;
        if (shadowValue != nullptr)
            *shadowValue = shadowLimit;
        return warningOn;
    }
    void setAdjustModeOnEditPanel(int mode) override { calls.push_back("setAdjustModeOnEditPanel " + std::to_string(mode)); }
    void setWhiteBalanceIndex(int index, bool withCustomFlag) override
    {
        // The suffix appears only with the flag set: "setWhiteBalanceIndex 3 custom" against
        // "setWhiteBalanceIndex 3". Saw with the shorter text matches both, so a test that must
        // rule out the flag has to compare the entry itself.
        calls.push_back("setWhiteBalanceIndex " + std::to_string(index) + (withCustomFlag ? " custom" : ""));
    }
    void setColorModeIndex(int index) override { calls.push_back("setColorModeIndex " + std::to_string(index)); }
    SettingEntryList* settingList() override { return settings; }
    void selectNamedSettingsByIndex(int index) override
    {
        calls.push_back("selectNamedSettingsByIndex " + std::to_string(index));
    }
    // The settings object is left untouched, so the caller goes on with the values it passed in;
    // only the name is recorded.
    void getSettings(FIPSettings*, const std::string& byName) override { calls.push_back("getSettings " + byName); }
    void setReviewWindowControllerToEditPanelController(ReviewWindowController* controller) override
    {
        panelWindow = controller;
        // The log does not show whether the controller was null; panelWindow does.
        calls.push_back("setReviewWindowControllerToEditPanelController");
    }
    ReviewWindowController* getCurrentReviewWindowControllerForEditPanel() const override { return panelWindow; }
    void updateColorAdjustOnEditPanel(const FColorFloat*) override { calls.push_back("updateColorAdjustOnEditPanel"); }
    void saveSettingOnEditPanel(void*) override { calls.push_back("saveSettingOnEditPanel"); }
    void toggleWarningBtOnEditPanel() override
    {
        // Any nonzero value a test has set goes to 0, and 0 goes to 1.
        warningButtonValue = warningButtonValue != 0 ? 0 : 1;
        calls.push_back("toggleWarningBtOnEditPanel");
    }
    int intValueOfWarningBtOnEditPanel() const override { return warningButtonValue; }
    void setDisableNoiseReductionOfEditPanel(bool disable) override
    {
        // "on" means that the disabling is on, that is, noise reduction is switched off.
        calls.push_back(std::string("setDisableNoiseReductionOfEditPanel ") + (disable ? "on" : "off"));
    }

    // Default-constructed until the first call with non-null settings, so check `calls` before
    // relying on it.
    FIPSettings lastSettings;
    FNoiseSettings lastNoise;

private:
    // Joins with commas and no spaces: {"a", "b"} gives "a,b". An empty list gives empty text, so
    // such an entry ends with the space after its call name.
    static std::string Join(const std::vector<std::string>& parts)
    {
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : ",") + part;
        return joined;
    }
};
} // namespace lvtest
