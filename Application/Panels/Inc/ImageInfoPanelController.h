// The image information panel: a floating window beside the main window that
// describes the selected image: a thumbnail, the file facts (kind, pixel
// size, file size, folder, mark, lock and transfer state), what the camera
// recorded (the capture box) and how the file was or will be developed (the
// development-settings box). It copies all of it to the clipboard as
// "label TAB value" lines.
//
// It reads each file through the shared manager pool: a properties request,
// then a small preview request, both run to their end on the main thread
// (the panel waits for them; the managers' workers do the loading). It keeps
// nothing between files but what it shows.
//
// Three states: no image ("InfoWinNoImagesSelectedText"), several images
// ("InfoWinMulitpleImages213"), one image (the file facts and both boxes);
// copying is enabled only for one image.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FWindowController.h"
#include "ImageInfoPanelData.h"

class FImageView;
class FIPManager;
struct FNotification;
class ImageInfoPanelRoundRectView;
class ImageInfoPanelStripeTableView;
class ImageInfoPanelTextFieldWithIconCell;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

class ImageInfoPanelController : public FWindowController
{
public:
    ImageInfoPanelController();
    ~ImageInfoPanelController() override;

    // How the panel finds its texts: the string table, or (tests) a lookup
    // of their own. Returns the one it replaces.
    static ImageInfoPanelData::Lookup SetTextLookup(ImageInfoPanelData::Lookup lookup);

    // Shows a selection: POSIX paths or "camera://" URL texts; none (null)
    // counts as an empty selection.
    void setSelectedFilePath(const std::optional<std::vector<std::string>>& paths);
    void setFileInfoTab(int index);
    void setMarkIcon(bool flag);
    void setLockIcon(bool flag);
    void setTransferIcon(bool flag);
    // The file facts of the file shown.
    void setFileInfo();
    static std::u16string fileSizeStrWithUnit(std::uint64_t bytes);
    static bool isCameraImage(const std::string& path);
    // Keeps the thumbnail's bitmap and the pixels under it (both owned).
    void SetThumbImageRep(QImage rep, std::unique_ptr<std::uint8_t[]> imageBuf);
    // "label TAB value LF" lines of everything shown.
    std::u16string makeStringsForPasteBoard() const;

    // Actions.
    void CancelButtonPushed(QWidget* sender);
    void CopyToPasteBoardButtonPushed(QWidget* sender);
    // Window delegate: closing stores "close" under "IsOpenImageInfoPanel".
    bool windowShouldClose(QWidget* sender);
    // Notification handlers.
    void handleImagePropertyUpdated(const FNotification& note);
    void handleNoiseSettingsPropertyUpdated(const FNotification& note);
    // A modal warning that the source file is missing (nothing sends it).
    void showFileErrorAlertAndWaitOK();

    // The vocabulary and the two tables (see ImageInfoPanelData).
    void addShortKeyDict(std::string_view function, std::string_view shortKey, std::string_view longKey);
    void setShortKeyDict();
    std::string getLongKeyName(std::string_view shortValue, std::string_view inFunction) const;
    std::string getIconName(std::string_view shortValue, std::string_view inFunction) const;
    std::string getIconPos(std::string_view shortValue, std::string_view inFunction) const;
    // Frame `atIndex` ("1", "2", "3", else frame 0) of the icon strip `name`.
    QImage cutIconFromLongImage(std::string_view name, std::u16string_view atIndex) const;
    void clearCaptureInfoDict();
    void clearCaptureInfo();
    void setCaptureInfoDictValue(const std::u16string& value, const std::string& key);
    void reloadDataForCaptureInfo();
    void clearK7RInfoDict();
    void clearK7RInfo();
    void setK7RInfoDictValue(const std::u16string& value, const std::string& key);
    void reloadDataForK7RInfo();

    // Table data source and delegate of both tables.
    int numberOfRowsInTableView(const QTableView* table) const;
    // The text of a row's column; when `cell` is given (the column draws
    // with the icon cell), the text and the icon are set on it too.
    QString tableViewObjectValue(const QTableView* table, const QString& columnIdentifier, int row,
                                 ImageInfoPanelTextFieldWithIconCell* cell) const;
    void tableViewWillDisplayCell(const QTableView*, void*, const QString&, int) {}

    const std::string& filePath() const { return _filePath; }
    const ImageInfoPanelData& data() const { return m_data; }
    const QImage& thumbImageRep() const { return mThumbnailImageRep; }

    // The fields the panel keeps.
    std::string _indexCharList_CaptureInfo;
    std::string _indexCharList_K7RInfo;
    std::string _MarkIconName;
    std::string _LockIconName;
    std::string _TransferIconName;
    std::string _MeteringModeIconName;
    float _MeteringModeIconWidth = 0.0F;
    float _MeteringModeIconHeight = 0.0F;
    std::string _ResolutionModeIconName;
    float _ResolutionModeIconWidth = 0.0F;
    float _ResolutionModeIconHeight = 0.0F;
    int _CaptureInfoLines = 0;
    int _K7RInfoLines = 0;

    // Outlets, connected by the nib.
    QPushButton* CancelButton = nullptr;
    QPushButton* CopyToPasteBoardButton = nullptr;
    ImageInfoPanelRoundRectView* FileInfoView = nullptr;
    QStackedWidget* FileInfoTabView = nullptr;
    QLabel* FileNotSelectedTextField = nullptr;
    FImageView* ImageView = nullptr;
    QLabel* FileTypeLabel = nullptr;
    QLabel* FileTypeTextField = nullptr;
    QLabel* ImageSizeLabel = nullptr;
    QLabel* ImageSizeTextField = nullptr;
    QLabel* FileSizeLabel = nullptr;
    QLabel* FileSizeTextField = nullptr;
    QLabel* FilePathLabel = nullptr;
    QLabel* FilePathTextField = nullptr;
    FImageView* IconView1 = nullptr;
    FImageView* IconView2 = nullptr;
    FImageView* IconView3 = nullptr;
    ImageInfoPanelRoundRectView* CaptureInfoView = nullptr;
    QLabel* CaptureInfoHeaderTextField = nullptr;
    ImageInfoPanelStripeTableView* CaptureInfoTableView = nullptr;
    QLabel* CaptureInfoFooterTextField1 = nullptr;
    QLabel* CaptureInfoFooterTextField2 = nullptr;
    ImageInfoPanelRoundRectView* K7RInfoView = nullptr;
    QLabel* K7RInfoHeaderTextField = nullptr;
    ImageInfoPanelStripeTableView* K7RInfoTableView = nullptr;
    QLabel* K7RInfoFooterTextField1 = nullptr;
    QLabel* K7RInfoFooterTextField2 = nullptr;
    QLabel* K7RInfoFooterTextField3 = nullptr;
    QLabel* K7RInfoFooterTextField4 = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    class TableModel;
    // The text of a key.
    std::u16string Localized(std::string_view key) const;
    void showSelectionMessage(const char* messageKey);
    void emptyFileFactFields();
    // Reads the shown file through the pool and fills everything.
    void showFile(const std::string& path);

    ImageInfoPanelData m_data;
    std::string _filePath;
    FIPManager* _ipMgrImageInfoPanel = nullptr;
    QImage mThumbnailImageRep;
    std::unique_ptr<std::uint8_t[]> mImageBuf;
    std::unique_ptr<TableModel> m_captureModel;
    std::unique_ptr<TableModel> m_k7rModel;
    ImageInfoPanelTextFieldWithIconCell* m_valueCell = nullptr;
};
