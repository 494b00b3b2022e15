/*
 * Fills a panel with the facts of one selected image file: type, size, path, status icons, a
 * preview, and two tables of capture and processing values. A selection enters through
 * setSelectedFilePath, which shows a message for no file or several, or hands a single path to
 * showFile. That method asks the file space and then the image pool, stores the results in m_data
 * and in the file-scope variables, and refreshes the views. The tables keep no rows of their own;
 * TableModel asks the controller, which looks each cell up in m_data by a letter. The views and
 * models are set up in awakeFromNib, so the reload methods tolerate being called before that.
 */
#include "ImageInfoPanelController.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FBundleImage.h"
#include "FDevicePixels.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FImageView.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FQtDrawing.h"
#include "FUserDefaults.h"
#include "FWindowCloseWatcher.h"
#include "ImageInfoPanel.h"
#include "ImageInfoPanelLayout.h"
#include "ImageInfoPanelRoundRectView.h"
#include "ImageInfoPanelStripeTableView.h"
#include "ImageInfoPanelTextFieldWithIconCell.h"
#include "ManagerFactory.h"
#include "NotificationNames.h"
#include "ReviewWindowRules.h"
#include "VbnPathAddition.h"
#include "PoolRequestHelpers.h"
#include "VisibleText.h"
#include "SaveTargetGroupText.h"

namespace
{
// The facts of the file shown; there is one panel.
std::u16string m_ImageURL;
// These variables outlive a single showFile call, so it resets the flags and the byte count before
// reading a new file; otherwise a failed read would leave the previous file's icons and size on
// show.
std::u16string m_FilenameExt;
bool m_bTifFile = false;
bool m_bJpgFile = false;
// Set twice by showFile: first guessed from the extension, then replaced by the PROCESSABLE
// property when the image has a property list.
bool m_bBrenikFile = false;
bool m_bIsCameraImage = false;
bool m_bMarked = false;
bool m_bLocked = false;
bool m_bTransferred = false;
std::uint64_t m_iFileSizeInBytes = 0;
// Not reset between files. Both dimensions are assigned from the property list just before
// setFileInfo reads them, and without a list setFileInfo is not called.
int _imgWidth = 0;
int _imgHeight = 0;

ImageInfoPanelData::Lookup& TextLookup()
{
    // Built on first use and then kept, so SetTextLookup can replace it before or after a panel
    // exists.
    static ImageInfoPanelData::Lookup lookup = [](std::string_view key) { return FLocalizedString::Get(key); };
    return lookup;
}

QString Q(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

std::u16string U(const QString& text)
{
    return text.toStdU16String();
}

// A path's bytes as text.
QString PathText(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Only the letters A to Z of the first argument are folded, so the second must be given in lower
// case: "TIFF" matches "tiff", but nothing would match "TIFF" passed as b.
bool EqualsIgnoringCase(std::u16string_view a, const char* b)
{
    const std::size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        const char16_t c = a[i];
        const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        if (lower != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

// The grey placeholder shown when there is no preview.
QImage Placeholder()
{
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(FQtDrawing::Grey(0.9));
    return image;
}
}

// The rows of one of the panel's tables, asked of the controller, which is
// their data source.
class ImageInfoPanelController::TableModel : public QAbstractTableModel
{
public:
    // The table pointer serves as the key by which the controller tells which table is asking, and
    // the column names are passed back to it as identifiers. The model keeps only a reference to
    // the controller and must not be used after it is gone.
    TableModel(ImageInfoPanelController& owner, QTableView* table, QStringList columns)
        : m_owner(owner), m_table(table), m_columns(std::move(columns))
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The tables are flat: only the invisible root has rows, so a valid parent, which is a
        // cell, reports no children.
        return parent.isValid() ? 0 : m_owner.numberOfRowsInTableView(m_table);
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(m_columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only text is answered here. Icons do not travel through the model; the capture table's
        // value cell fetches them itself just before drawing.
        if (role != Qt::DisplayRole || !index.isValid() || index.column() >= m_columns.size())
            return {};
        return m_owner.tableViewObjectValue(m_table, m_columns[index.column()], index.row(), nullptr);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
            return m_columns[section];
        return {};
    }
    void reload()
    {
        // Nothing changes between the two calls because the model stores no data; the reset merely
        // makes the attached view ask for everything again.
        beginResetModel();
        endResetModel();
    }

private:
    ImageInfoPanelController& m_owner;
    QTableView* m_table;
    QStringList m_columns;
};

// Swaps the text source for all panels and hands back the old one so that a caller can restore it.
// The constructor's lambda fetches the lookup anew on every call, so an existing panel uses the
// new source from its next lookup on.
ImageInfoPanelData::Lookup ImageInfoPanelController::SetTextLookup(ImageInfoPanelData::Lookup lookup)
{
    ImageInfoPanelData::Lookup previous = std::move(TextLookup());
    TextLookup() = std::move(lookup);
    return previous;
}

ImageInfoPanelController::ImageInfoPanelController()
    : FWindowController("ImageInfoPanel"),
      m_data([](std::string_view key) {
          // An empty lookup is allowed: the key itself then becomes the text, each of its bytes
          // widened to one UTF-16 unit.
          const ImageInfoPanelData::Lookup& lookup = TextLookup();
          return lookup ? lookup(key) : std::u16string(key.begin(), key.end());
      })
{
    // Both callbacks capture this, which is why the destructor replaces them with empty ones.
    m_data.setCaptureInfoChanged([this] { reloadDataForCaptureInfo(); });
    m_data.setK7RInfoChanged([this] { reloadDataForK7RInfo(); });
}

ImageInfoPanelController::~ImageInfoPanelController()
{
    // Everything that could still call back into the controller or read its memory is detached
    // before the members are destroyed: observers, data callbacks, the preview whose pixels lie in
    // mImageBuf, and the models that the tables point to.
    FNotificationCenter::Default().RemoveObserver(this);
    m_data.setCaptureInfoChanged({});
    m_data.setK7RInfoChanged({});
    if (ImageView != nullptr)
        ImageView->setImage(QImage());
    if (CaptureInfoTableView != nullptr)
        CaptureInfoTableView->setModel(nullptr);
    if (K7RInfoTableView != nullptr)
        K7RInfoTableView->setModel(nullptr);
}

std::u16string ImageInfoPanelController::Localized(std::string_view key) const
{
    return m_data.Localized(key);
}

QWidget* ImageInfoPanelController::loadNib()
{
    return ImageInfoPanel(*this);
}

// One-time setup of the loaded window. The order matters in places: the icon names and letter
// lists are set before the tables get their models, since a table may ask for cells as soon as it
// has one.
void ImageInfoPanelController::awakeFromNib()
{
    // The first time the panel stands at the screen's right edge, beside
    // the main window rather than over it; a stored frame wins.
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect area = screen->availableGeometry();
        // With an available area from 0 to 1919 and a window 400 wide, the left edge lands at 1919
        // - 400 - 20 = 1499. The maximum keeps the left edge on the screen when the window is
        // wider than the area.
        window()->move(std::max(area.left(), area.right() - window()->width() - 20), area.top() + 20);
    }
    setWindowFrameAutosaveName("ImageInfoPanel");
    // The watcher's callback ignores the returned bool, so windowShouldClose is used here for
    // storing the closed state, not for deciding whether the window may close.
    new FWindowCloseWatcher(window(), [this](QWidget* closing) { windowShouldClose(closing); });
    FNotificationCenter& center = FNotificationCenter::Default();
    // Both observers are registered under this, the key by which the destructor removes them
    // together.
    center.AddObserver(this, kNote_ImagePropertyUpdatedNotification,
                       [this](const FNotification& note) { handleImagePropertyUpdated(note); });
    center.AddObserver(this, kNote_NoiseSettingsPropertyUpdatedNotification,
                       [this](const FNotification& note) { handleNoiseSettingsPropertyUpdated(note); });
    window()->setWindowTitle(Q(Localized("InfoWinTitle")));
    _ipMgrImageInfoPanel = MainManagerFactory::CreatePool();

    _indexCharList_CaptureInfo = ImageInfoPanelData::kIndexCharList_CaptureInfo;
    _indexCharList_K7RInfo = ImageInfoPanelData::kIndexCharList_K7RInfo;
    _MarkIconName = "InfoWinMarkIcon";
    _LockIconName = "InfoWinLockIcon";
    _TransferIconName = "ReviewWindow-TransferIcon";
    _MeteringModeIconName = ImageInfoPanelData::kMeteringModeIconName;
    _MeteringModeIconWidth = ImageInfoPanelData::kMeteringModeIconWidth;
    _MeteringModeIconHeight = ImageInfoPanelData::kMeteringModeIconHeight;
    _ResolutionModeIconName = ImageInfoPanelData::kResolutionModeIconName;
    _ResolutionModeIconWidth = ImageInfoPanelData::kResolutionModeIconWidth;
    _ResolutionModeIconHeight = ImageInfoPanelData::kResolutionModeIconHeight;
    setShortKeyDict();
    // Line counts include two lines that are not table rows, and numberOfRowsInTableView subtracts
    // them: 17 gives 15 capture rows and 7 gives 5 settings rows.
    _CaptureInfoLines = 17;
    _K7RInfoLines = 7;
    _filePath.clear();

    FileInfoView->setHasHeader(false);
    FileInfoView->setBodyBGColor(FQtDrawing::Grey(0.9));
    // Runs before the capture model exists; reloadDataForCaptureInfo then refreshes the header and
    // footer fields and skips the table.
    clearCaptureInfo();
    CaptureInfoView->setHasHeader(true);
    CaptureInfoView->setBodyBGColor(FQtDrawing::Grey(0.9));

    // The tables: the controller is their data source; the capture table's
    // values draw with their icons.
    m_captureModel = std::make_unique<TableModel>(*this, CaptureInfoTableView, QStringList{"KEY", "VALUE"});
    // The names given here and to the capture model must match the strings compared in
    // tableViewObjectValue; a column with an unknown name shows empty cells.
    m_k7rModel = std::make_unique<TableModel>(*this, K7RInfoTableView, QStringList{"KEY1", "VALUE1", "KEY2", "VALUE2"});
    CaptureInfoTableView->setModel(m_captureModel.get());
    K7RInfoTableView->setModel(m_k7rModel.get());
    m_valueCell = new ImageInfoPanelTextFieldWithIconCell(CaptureInfoTableView);
    // Called with the cell about to be drawn. Passing it to tableViewObjectValue lets one method
    // deliver both the text and the icon, where the model's own call passes null and takes only
    // the text.
    m_valueCell->setWillDisplayCell([this](ImageInfoPanelTextFieldWithIconCell& cell, const QModelIndex& index) {
        tableViewObjectValue(CaptureInfoTableView, "VALUE", index.row(), &cell);
    });
    CaptureInfoTableView->setItemDelegateForColumn(1, m_valueCell);
    using namespace ImageInfoPanelLayout;
    CaptureInfoTableView->setColumnWidth(0, kCaptureKeyWidth);
    CaptureInfoTableView->setColumnWidth(1, CaptureInfoTableView->width() - kCaptureKeyWidth);
    // Each key and value pair takes half the table: in a table 400 wide a value column gets 200
    // less the key width.
    const int settingsValueWidth = K7RInfoTableView->width() / 2 - kSettingsKeyWidth;
    for (int column : {0, 2})
    {
        K7RInfoTableView->setColumnWidth(column, kSettingsKeyWidth);
        K7RInfoTableView->setColumnWidth(column + 1, settingsValueWidth);
    }
    for (QTableView* table : {static_cast<QTableView*>(CaptureInfoTableView), static_cast<QTableView*>(K7RInfoTableView)})
        table->setFocusPolicy(Qt::NoFocus);

    clearK7RInfo();
    K7RInfoView->setHasHeader(true);
    K7RInfoView->setBodyBGColor(FQtDrawing::Grey(0.95));
    FileNotSelectedTextField->clear();
    emptyFileFactFields();
    // The image goes before the buffer because it only points into those pixels and does not own
    // them.
    mThumbnailImageRep = QImage();
    mImageBuf.reset();
    CopyToPasteBoardButton->setEnabled(false);
}

// Clears the captions as well as the values, so a file without a property list shows an empty page
// rather than captions with nothing beside them. setFileInfo writes both back.
void ImageInfoPanelController::emptyFileFactFields()
{
    for (QLabel* field : {FilePathLabel, FilePathTextField, FileSizeLabel, FileSizeTextField, FileTypeLabel,
                          FileTypeTextField, ImageSizeLabel, ImageSizeTextField})
        field->clear();
}

void ImageInfoPanelController::setFileInfoTab(int index)
{
    // Page 0 holds the message for no or several images, page 1 the facts of a single file.
    FileInfoTabView->setCurrentIndex(index);
}

void ImageInfoPanelController::setMarkIcon(bool flag)
{
    // A null image takes the icon away; the lock and transfer icons below work the same way.
    IconView2->setImage(flag ? FBundleImage::Named(_MarkIconName) : QImage());
}

void ImageInfoPanelController::setLockIcon(bool flag)
{
    IconView3->setImage(flag ? FBundleImage::Named(_LockIconName) : QImage());
}

void ImageInfoPanelController::setTransferIcon(bool flag)
{
    IconView1->setImage(flag ? FBundleImage::Named(_TransferIconName) : QImage());
}

bool ImageInfoPanelController::isCameraImage(const std::string& path)
{
    return ReviewWindowRules::IsCameraPath(path);
}

std::u16string ImageInfoPanelController::fileSizeStrWithUnit(std::uint64_t bytes)
{
    return ImageInfoPanelData::fileSizeStrWithUnit(bytes);
}

void ImageInfoPanelController::SetThumbImageRep(QImage rep, std::unique_ptr<std::uint8_t[]> imageBuf)
{
    // The old bitmap goes before the pixels under it, and the image view
    // lets go of it first.
    if (ImageView != nullptr && !mThumbnailImageRep.isNull())
        ImageView->setImage(QImage());
    mThumbnailImageRep = QImage();
    mImageBuf = std::move(imageBuf);
    mThumbnailImageRep = std::move(rep);
}

// Shared by the two cases without a single file to show. Besides the message it empties both
// tables, resets the title and disables copying, so nothing of the file shown before stays visible
// or can be copied.
void ImageInfoPanelController::showSelectionMessage(const char* messageKey)
{
    setFileInfoTab(0);
    FileNotSelectedTextField->setText(Q(Localized(messageKey)));
    clearCaptureInfo();
    clearK7RInfo();
    CopyToPasteBoardButton->setEnabled(false);
    window()->setWindowTitle(Q(Localized("InfoWinTitle")));
}

void ImageInfoPanelController::setSelectedFilePath(const std::optional<std::vector<std::string>>& paths)
{
    window();
    // Camera files are taken as they are; of the others those that exist
    // and can be read.
    std::vector<std::string> kept;
    if (paths)
        for (const std::string& path : *paths)
            if (isCameraImage(path) || (!path.empty() && access(path.c_str(), R_OK) == 0))
                kept.push_back(path);
    // No list, an empty list and a list without a usable path all end here. The count is taken
    // after filtering, so three paths of which two no longer exist on disk are shown as a single
    // selection, not as several images.
    if (kept.empty())
    {
        showSelectionMessage("InfoWinNoImagesSelectedText");
        return;
    }
    if (kept.size() > 1)
    {
        showSelectionMessage("InfoWinMulitpleImages213");
        return;
    }
    showFile(kept.front());
}

// Everything is reset first, then filled in from the file space, the properties and the preview in
// turn. Each source may fail without stopping the next, so the panel shows whatever could be found
// out.
void ImageInfoPanelController::showFile(const std::string& path)
{
    setFileInfoTab(1);
    _filePath = path;
    clearCaptureInfo();
    clearK7RInfo();
    setMarkIcon(false);
    setLockIcon(false);
    setTransferIcon(false);
    FileNotSelectedTextField->clear();
    emptyFileFactFields();

    m_bTifFile = m_bJpgFile = m_bBrenikFile = false;
    m_bIsCameraImage = m_bMarked = m_bLocked = m_bTransferred = false;
    m_iFileSizeInBytes = 0;

    // The file's URL: a camera file's as it stands, a disk file's through
    // the one conversion of paths. The request takes it whole.
    m_ImageURL = isCameraImage(path) ? FPlatformPath::DecodeName(path) : convertPathToBrenikURLString(std::string_view(path));
    // Decides further down whether the transfer flag is read from the file and whether the path
    // field names the camera instead of a folder. Letter case does not matter, so "CAMERA:" counts
    // too.
    m_bIsCameraImage = m_ImageURL.size() >= 7 && EqualsIgnoringCase(std::u16string_view(m_ImageURL).substr(0, 7), "camera:");
    // The calls below take the URL as a pointer without a length, so the copy needs a closing
    // zero. The vector has to stay alive and unchanged while the pointer is in use.
    std::vector<unsigned short> url(m_ImageURL.begin(), m_ImageURL.end());
    url.push_back(0);

    // The kind by the extension.
    m_FilenameExt = FPlatformPath::Extension(m_ImageURL);
    // Only a first guess, but the transfer rule below already depends on it, before the property
    // list is available.
    if (EqualsIgnoringCase(m_FilenameExt, "tif") || EqualsIgnoringCase(m_FilenameExt, "tiff"))
        m_bTifFile = true;
    else if (EqualsIgnoringCase(m_FilenameExt, "jpg") || EqualsIgnoringCase(m_FilenameExt, "jpeg"))
        m_bJpgFile = true;
    else if (EqualsIgnoringCase(m_FilenameExt, "k7r"))
        m_bBrenikFile = true;

    // Lock, transfer and size from the file space.
    FIFile* file = nullptr;
    // The handle is declared outside the block so that it can still be closed after an exception
    // from the attribute or size calls.
    try
    {
        file = FFileSpace::CreateFileHandle(url.data(), FIFile::kOpenRead);
        if (file != nullptr)
        {
            FIFile::FileAttribs attribs{};
            file->GetFileAttribs(&attribs);
            m_bLocked = (attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0;
            m_iFileSizeInBytes = file->GetFileSize();
            // TIFF and JPEG files never show the transfer icon, a camera file shows it if its
            // attribute says so, and other files on disk count as transferred. A k7r file opened
            // from a folder therefore gets the icon.
            if (m_bTifFile || m_bJpgFile)
                m_bTransferred = false;
            else if (m_bIsCameraImage)
                m_bTransferred = (attribs.m_uiFlags & FIFile::kAttribTransferred) != 0;
            else
                m_bTransferred = true;
        }
    }
    catch (const FException&)
    {
        // A file that cannot be read keeps its facts reset.
        m_bLocked = m_bTransferred = false;
        m_iFileSizeInBytes = 0;
    }
    // Reached on both the normal and the exception path; the pointer is null if opening itself
    // threw.
    if (file != nullptr)
        file->Close();

    // The properties, then a preview of the image view's size, through the
    // pool; the panel waits for each.
    auto request = std::make_unique<FIPManagerRequest>();
    request->m_usURL = FUnicodeStr(url.data());
    request->m_eType = FIPManagerRequest::kRequestProperties;
    FIPRequestWait::Run(*_ipMgrImageInfoPanel, *request);
    // A failure is only logged. The preview is still tried, and a null property list is handled
    // further down.
    if (request->m_Async.m_eState.load() != FAsync::kStateDone)
        FDebugPrintf("ImageInfoPanelController : IPManager returned %d (%s)\n", static_cast<int>(request->m_Async.m_eError.load()),
                     lvpool::ErrorText(request->m_Async).c_str());

    // In the screen's pixels, drawn pixel for pixel.
    const double pixelRatio = FDevicePixels::Ratio(ImageView);
    // The margins are taken off before converting to device pixels. A view only 10 wide would give
    // a negative length, which the maximum turns into 0.
    const int width = std::max(0, FDevicePixels::Length(ImageView->width() - 12, pixelRatio));
    const int height = std::max(0, FDevicePixels::Length(ImageView->height() - 18, pixelRatio));
    // The same request object is used again with a new type, and its property list is read only
    // after the preview has run. A separate request for the preview would need the properties kept
    // from the first one.
    request->m_eType = FIPManagerRequest::kRequestPreview;
    request->m_eOutputFormat = FIPManagerRequest::kDisplay;
    request->m_OutputSize = FSize{width, height};
    request->m_CropRect = FRect{0, 0, width, height};
    FIPRequestWait::Run(*_ipMgrImageInfoPanel, *request);
    if (request->m_Async.m_eState.load() != FAsync::kStateDone)
    {
        FDebugPrintf("ImageInfoPanelController: IPManager returned %d (%s)\n", static_cast<int>(request->m_Async.m_eError.load()),
                     lvpool::ErrorText(request->m_Async).c_str());
        // A failed preview does not end the method: the facts, tables and copy button below are
        // still filled in.
        ImageView->setImage(Placeholder());
    }
    else if (FPixmap* pixmap = request->m_pResultImage != nullptr ? request->m_pResultImage->GetPixmapPtr() : nullptr;
             pixmap != nullptr && pixmap->GetBuffer() != nullptr && pixmap->GetCols() > 0 && pixmap->GetRows() > 0 &&
             pixmap->GetRowBytes() >= pixmap->GetCols() * 4)
    {
        // The panel's own copy of the pixels, bytes A, R, G, B, laid out as
        // the bitmap's 32-bit words (alpha in the top byte).
        const int cols = pixmap->GetCols();
        const int rows = pixmap->GetRows();
        const std::size_t rowBytes = static_cast<std::size_t>(pixmap->GetRowBytes());
        // Sized by the source's row length, not by cols * 4, so any padding at the end of a row is
        // kept and the same stride can be given to the image.
        auto copy = std::make_unique<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(rows));
        for (int y = 0; y < rows; ++y)
        {
            const std::uint8_t* in = pixmap->GetRow(y);
            auto* out = reinterpret_cast<std::uint32_t*>(copy.get() + rowBytes * static_cast<std::size_t>(y));
            // Bytes FF 10 20 30 become the word 0xFF102030, which is how Format_ARGB32 defines a
            // pixel whatever the byte order of the machine. A plain memory copy would put the
            // channels in the wrong order on a little-endian one. The row length check above
            // guarantees four readable bytes for each column.
            for (int x = 0; x < cols; ++x, in += 4)
                out[x] = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
        }
        // This constructor neither copies nor owns the pixels, so the buffer must outlive this
        // image and every shallow copy of it. SetThumbImageRep therefore takes both together.
        QImage bitmap(copy.get(), cols, rows, static_cast<qsizetype>(rowBytes), QImage::Format_ARGB32);
        // Makes the image draw at its size in points: 400 pixels at a ratio of 2 cover 200 points,
        // one pixel of the image to one of the screen.
        bitmap.setDevicePixelRatio(pixelRatio);
        // Moving the pointer passes on ownership but leaves the block at the same address, so the
        // bitmap's reference to it stays valid.
        SetThumbImageRep(bitmap, std::move(copy));
        ImageView->setImage(mThumbnailImageRep);
    }

    // What the property list tells.
    const FPropList* props = request->m_pImageProps;
    // Stays false without a property list; setK7RInfoForKind is called in either case and needs a
    // value.
    bool highISO = false;
    if (props != nullptr)
    {
        const bool markedDefault = false;
        bool found = false;
        // The found flag separates a missing entry from one that reads as false, so the second,
        // numeric read is made only for an entry that exists.
        m_bMarked = props->GetBoolPropValue(FUnicodeStr("MARKBITS"), markedDefault, &found);
        // Mark bits stored as a number other than 0 and 1 still mark.
        if (found && !m_bMarked)
            m_bMarked = props->GetIntPropValue(FUnicodeStr("MARKBITS"), 0) != 0;
        // Overrides the guess from the extension in both directions. A k7r file without this
        // property stops counting as one, and a file with another extension can become one.
        m_bBrenikFile = props->GetBoolPropValue(FUnicodeStr("PROCESSABLE"), false);
        _imgWidth = static_cast<int>(props->GetIntPropValue(FUnicodeStr("COLS"), 0));
        _imgHeight = static_cast<int>(props->GetIntPropValue(FUnicodeStr("ROWS"), 0));
        // Must follow the reads above, since it shows the mark and the dimensions just stored.
        setFileInfo();
        highISO = m_data.setCaptureInfo(*props);
        m_data.setK7RInfoFromProps(*props, m_bBrenikFile);
    }
    // Runs after the properties have been applied and also with a null list, so the settings table
    // is handled for files that told nothing.
    m_data.setK7RInfoForKind(props, m_bBrenikFile, m_bJpgFile, highISO);
    reloadDataForCaptureInfo();
    reloadDataForK7RInfo();
    CopyToPasteBoardButton->setEnabled(true);
}

// Takes no arguments: it shows what showFile has stored in the file-scope variables and _filePath,
// and is correct only once they all belong to the same file.
void ImageInfoPanelController::setFileInfo()
{
    const std::string name = FPlatformPath::LastComponent(_filePath);
    window()->setWindowTitle(Q(Localized("InfoWinTitle")) + " - " + Q(VisibleText::FileName(name)));
    FileTypeLabel->setText(Q(Localized("imageInfoPanel_FileInfo_FileTypeLabel")));
    ImageSizeLabel->setText(Q(Localized("imageInfoPanel_FileInfo_ImageSizeLabel")));
    FileSizeLabel->setText(Q(Localized("imageInfoPanel_FileInfo_FileSizeLabel")));
    FilePathLabel->setText(Q(Localized("imageInfoPanel_FileInfo_FilePathLabel")));
    if (m_bTifFile)
        FileTypeTextField->setText("TIFF");
    if (m_bJpgFile)
        FileTypeTextField->setText("JPEG");
    // Tested last so that it wins: a file named .tif whose properties call it processable has TIFF
    // written first and then replaced by K7R.
    if (m_bBrenikFile)
        FileTypeTextField->setText("K7R");
    setMarkIcon(m_bMarked);
    setLockIcon(m_bLocked);
    setTransferIcon(m_bTransferred);
    ImageSizeTextField->setText(Q(SaveTargetGroupText::PictureSize(_imgWidth, _imgHeight)));
    FileSizeTextField->setText(Q(fileSizeStrWithUnit(m_iFileSizeInBytes)));
    FilePathTextField->setText(m_bIsCameraImage ? Q(Localized("MainMenu_Camera"))
                                                : Q(VisibleText::Name(U(PathText(FPlatformPath::ParentFolder(_filePath))))));
}

// Builds the copied text as one line per fact, label and value separated by a tab, so it pastes as
// two columns. The file facts come from the fields on screen, the table values straight from
// m_data.
std::u16string ImageInfoPanelController::makeStringsForPasteBoard() const
{
    std::u16string text;
    auto line = [&text](const std::u16string& label, const std::u16string& value) {
        text += label;
        text += u'\t';
        text += value;
        text += u'\n';
    };
    line(Localized("InfoWinFileName163"), VisibleText::FileName(_filePath));
    line(U(FileTypeLabel->text()), U(FileTypeTextField->text()));
    line(U(ImageSizeLabel->text()), U(ImageSizeTextField->text()));
    line(U(FileSizeLabel->text()), U(FileSizeTextField->text()));
    line(U(FilePathLabel->text()), U(FilePathTextField->text()));
    // Goes through the whole letter list, including the first letter, which the table leaves to
    // the header.
    for (char letter : ImageInfoPanelData::Letters(_indexCharList_CaptureInfo))
        line(m_data.captureLabel(letter), m_data.captureValue(letter));

    const std::vector<char> settings = ImageInfoPanelData::Letters(_indexCharList_K7RInfo);
    // The settings are written for a processable file, or when at least one value from B to M
    // differs from the missing text. If only D is filled, the search stops there and all the
    // settings are written, the missing ones included; if none is, the text ends with the capture
    // lines.
    bool shown = m_bBrenikFile;
    const std::u16string missing = m_data.missingText();
    for (char letter = 'B'; !shown && letter <= 'M'; ++letter)
        shown = m_data.k7rValue(letter) != missing;
    if (shown)
        for (char letter : settings)
            line(m_data.k7rLabel(letter), m_data.k7rValue(letter));
    return text;
}

void ImageInfoPanelController::CancelButtonPushed(QWidget*)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    // The closed state is stored and written out before the window goes.
    defaults.SetText(kDefault_IsOpenImageInfoPanel, u"close");
    defaults.Synchronize();
    close();
}

void ImageInfoPanelController::CopyToPasteBoardButtonPushed(QWidget*)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(Q(makeStringsForPasteBoard()));
}

// Always agrees to the closing; its real work is recording in the defaults that the panel is no
// longer open.
bool ImageInfoPanelController::windowShouldClose(QWidget*)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_IsOpenImageInfoPanel, u"close");
    defaults.Synchronize();
    return true;
}

// Compares decoded paths and ignores notes about other files or without text. Only the header,
// footer and table are redrawn from the values already in m_data; the file is not read again.
void ImageInfoPanelController::handleImagePropertyUpdated(const FNotification& note)
{
    const std::u16string* path = note.object.Text();
    if (path != nullptr && !_filePath.empty() && *path == FPlatformPath::DecodeName(_filePath))
        reloadDataForCaptureInfo();
}

void ImageInfoPanelController::handleNoiseSettingsPropertyUpdated(const FNotification& note)
{
    const std::u16string* path = note.object.Text();
    // Loads the whole file again, including the check that it can be read, so a disk file deleted
    // meanwhile leads to the message for no selection. The vector holds a copy of the path, so
    // showFile can assign _filePath without reading from it.
    if (path != nullptr && !_filePath.empty() && *path == FPlatformPath::DecodeName(_filePath))
        setSelectedFilePath(std::vector<std::string>{_filePath});
}

void ImageInfoPanelController::showFileErrorAlertAndWaitOK()
{
    FAlert::Run(FAlert::kWarningStyle, Localized("MissingSourceError457S"), u"", {u"OK"});
}

// --- Vocabulary and tables ---

void ImageInfoPanelController::addShortKeyDict(std::string_view function, std::string_view shortKey, std::string_view longKey)
{
    m_data.addShortKeyDict(function, shortKey, longKey);
}

void ImageInfoPanelController::setShortKeyDict()
{
    m_data.setShortKeyDict();
}

std::string ImageInfoPanelController::getLongKeyName(std::string_view shortValue, std::string_view inFunction) const
{
    return m_data.getLongKeyName(shortValue, inFunction);
}

std::string ImageInfoPanelController::getIconName(std::string_view shortValue, std::string_view inFunction) const
{
    return m_data.getIconName(shortValue, inFunction);
}

std::string ImageInfoPanelController::getIconPos(std::string_view shortValue, std::string_view inFunction) const
{
    return m_data.getIconPos(shortValue, inFunction);
}

QImage ImageInfoPanelController::cutIconFromLongImage(std::string_view name, std::u16string_view atIndex) const
{
    const int frame = ImageInfoPanelData::FrameIndex(atIndex);
    int width = 0;
    int height = 0;
    // Only two strips are known, each with its own frame size. For any other name the size stays 0
    // and the result is an empty image.
    if (name == _MeteringModeIconName)
    {
        width = static_cast<int>(_MeteringModeIconWidth);
        height = static_cast<int>(_MeteringModeIconHeight);
    }
    else if (name == _ResolutionModeIconName)
    {
        width = static_cast<int>(_ResolutionModeIconWidth);
        height = static_cast<int>(_ResolutionModeIconHeight);
    }
    const QImage strip = FBundleImage::Named(name);
    if (strip.isNull() || width <= 0 || height <= 0)
        return {};
    // Frames are counted upward from the strip's bottom; in points.
    const QSize points = FBundleImage::PointSize(strip);
    // In a strip 60 high with frames of 20, frame 0 starts at 60 - 20 = 40 and frame 2 at 0. Frame
    // 3 would start at -20, and the check below turns it into an empty image instead of a partial
    // one.
    const QRect rect(0, points.height() - (frame + 1) * height, width, height);
    if (!QRect(QPoint(0, 0), points).contains(rect))
        return {};
    return FBundleImage::Part(strip, rect);
}

void ImageInfoPanelController::clearCaptureInfoDict()
{
    m_data.clearCaptureInfoDict();
}

void ImageInfoPanelController::clearCaptureInfo()
{
    clearCaptureInfoDict();
    reloadDataForCaptureInfo();
}

void ImageInfoPanelController::setCaptureInfoDictValue(const std::u16string& value, const std::string& key)
{
    m_data.setCaptureInfoDictValue(value, key);
}

void ImageInfoPanelController::reloadDataForCaptureInfo()
{
    // The header field stands for all the panel's fields: while it is null the views are not there
    // yet, and a change reported by m_data is simply shown at a later reload.
    if (CaptureInfoHeaderTextField == nullptr)
        return;
    CaptureInfoHeaderTextField->setText(Q(m_data.captureLabel('A') + u" " + m_data.captureValue('A')));
    if (m_captureModel)
        m_captureModel->reload();
    CaptureInfoFooterTextField1->setText(Q(m_data.captureLabel('P')));
    const QString id = Q(m_data.captureValue('P'));
    // Shown whole: set smaller should a longer identifier not fit.
    CaptureInfoFooterTextField2->setFont(FQtDrawing::FittedFont(id, FQtDrawing::SansFont(11), CaptureInfoFooterTextField2->width()));
    CaptureInfoFooterTextField2->setText(id);
}

void ImageInfoPanelController::clearK7RInfoDict()
{
    m_data.clearK7RInfoDict();
}

void ImageInfoPanelController::clearK7RInfo()
{
    clearK7RInfoDict();
    reloadDataForK7RInfo();
}

void ImageInfoPanelController::setK7RInfoDictValue(const std::u16string& value, const std::string& key)
{
    m_data.setK7RInfoDictValue(value, key);
}

void ImageInfoPanelController::reloadDataForK7RInfo()
{
    if (K7RInfoHeaderTextField == nullptr)
        return;
    // Letter A goes to the header and L and M to the footer, which is why the table itself has
    // fewer lines than there are settings.
    K7RInfoHeaderTextField->setText(Q(m_data.k7rLabel('A') + u" " + m_data.k7rValue('A')));
    if (m_k7rModel)
        m_k7rModel->reload();
    K7RInfoFooterTextField1->setText(Q(m_data.k7rLabel('L')));
    K7RInfoFooterTextField2->setText(Q(m_data.k7rValue('L')));
    K7RInfoFooterTextField3->setText(Q(m_data.k7rLabel('M')));
    K7RInfoFooterTextField4->setText(Q(m_data.k7rValue('M')));
}

int ImageInfoPanelController::numberOfRowsInTableView(const QTableView* table) const
{
    if (table == nullptr)
        return 0;
    if (table == CaptureInfoTableView)
        return _CaptureInfoLines - 2;
    if (table == K7RInfoTableView)
        return _K7RInfoLines - 2;
    return 0;
}

// Serves two callers: the models, which pass no cell and use the returned text, and the value
// cell's drawing callback, which passes itself to get the icon too. An unknown table, column or
// row gives empty text.
QString ImageInfoPanelController::tableViewObjectValue(const QTableView* table, const QString& columnIdentifier, int row,
                                                       ImageInfoPanelTextFieldWithIconCell* cell) const
{
    std::u16string text;
    QImage icon;
    if (table != nullptr && table == CaptureInfoTableView)
    {
        const std::vector<char> letters = ImageInfoPanelData::Letters(_indexCharList_CaptureInfo);
        // The first letter belongs to the header, so row 0 shows letters[1]. The sign is tested
        // before the cast, which would turn a negative row into a huge index.
        if (row >= 0 && static_cast<std::size_t>(row) + 1 < letters.size())
        {
            const char letter = letters[static_cast<std::size_t>(row) + 1];
            if (columnIdentifier == "KEY")
                text = m_data.captureLabel(letter);
            else if (columnIdentifier == "VALUE")
            {
                text = m_data.captureValue(letter);
                // Many values have no icon; the image then stays null and the cell draws text
                // alone.
                const std::string iconName = m_data.captureIconName(letter);
                if (!iconName.empty())
                {
                    const std::string pos = m_data.captureIconPos(letter);
                    icon = cutIconFromLongImage(iconName, std::u16string(pos.begin(), pos.end()));
                }
            }
        }
    }
    else if (table != nullptr && table == K7RInfoTableView)
    {
        const std::vector<char> letters = ImageInfoPanelData::Letters(_indexCharList_K7RInfo);
        // Each row shows two letters, again skipping the first: row 0 takes letters 1 and 2, row 4
        // letters 9 and 10. The maximum keeps a negative row from wrapping around in the cast, and
        // the next line rejects it.
        const std::size_t first = 2 * static_cast<std::size_t>(std::max(row, 0)) + 1;
        // Both letters of the pair must exist; a single one left over at the end of the list would
        // not be shown.
        if (row >= 0 && first + 1 < letters.size())
        {
            if (columnIdentifier == "KEY1")
                text = m_data.k7rLabel(letters[first]);
            else if (columnIdentifier == "VALUE1")
                text = m_data.k7rValue(letters[first]);
            else if (columnIdentifier == "KEY2")
                text = m_data.k7rLabel(letters[first + 1]);
            else if (columnIdentifier == "VALUE2")
                text = m_data.k7rValue(letters[first + 1]);
        }
    }
    // One cell object draws every row, so text and icon are both set each time, even when empty;
    // otherwise the icon of the row drawn before would remain.
    if (cell != nullptr)
    {
        cell->setStringValue(Q(text));
        cell->setImage(icon);
    }
    return Q(text);
}
