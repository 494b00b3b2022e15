// The print dialog's controller (nib "Print"): it is handed the grid's
// pictures (all shown, the selected and the marked ones), and its dialog
// window is run modal. It builds the paper text and the list of print sizes
// from the shared print info and the locale.
//
// Callers make the controller with Make(), which tests replace (SetFactory)
// to record what they hand over.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FQtText.h"
#include "NSThumbnailItem.h"
#include "PrintGeometry.h"
#include "PrintImageInfo.h"
#include "PrintSizeInfo.h"
#include "JTAutoAdjustment.h"
#include "ManagerFactory.h"

class FFilterImage;
class FIPManager;
class FIPManagerRequest;
class FIPSettings;
class FPropList;
class SharedEngine;
class SettingEntryList;
struct FNoiseSettings;

class CNSMatrix;
class PrintDialog;
class PrintImageInfo;
class PrintView;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class TextWithArrows;

class PrintController
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;
    using InfoArray = std::vector<std::unique_ptr<PrintImageInfo>>;

    PrintController();
    virtual ~PrintController();
    PrintController(const PrintController&) = delete;
    PrintController& operator=(const PrintController&) = delete;

    using Factory = std::function<std::unique_ptr<PrintController>()>;
    // A controller from the installed factory (its dialog is built by loadNib).
    static std::unique_ptr<PrintController> Make();
    // Installs a factory (empty: the real controller) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Opened by a review window: its adjust mode, its custom settings (the
    // seven values, colour adjust and colour space are copied) and the name
    // its settings box shows.
    virtual void setIsReviewMode(int mode, const FIPSettings* CustomSettings, const QString& ComboBoxTitle);
    // The pictures the dialog offers: all shown, the selected and the marked
    // ones; a null list leaves its group absent.
    virtual void setImageFileInfoArrayAllImage(const ItemArray* all, const ItemArray* selectedImage,
                                               const ItemArray* checkedImage);
    void setImageFileInfoArrayAllImage(const ItemArray& all, const ItemArray& selectedImage,
                                       const ItemArray& checkedImage)
    {
        setImageFileInfoArrayAllImage(&all, &selectedImage, &checkedImage);
    }
    // Fills `target` with a record per item and extends `SizeString` with
    // the group's count and megabytes.
    static void setToImageFileInfoArray(InfoArray* target, const ItemArray* FromThumbnailItemArray,
                                        QString* SizeString);
    // The size text of `count` images of `bytes` in all.
    static QString SizeText(std::size_t count, double bytes);

    // Builds the dialog window with the controller as its owner, then sets
    // it up (awakeFromNib).
    virtual void loadNib();
    // Null until the nib is loaded.
    virtual QDialog* printDialogWindow();
    // Frees the preview's cells.
    virtual void clearPrintImageView();
    // What the windows' print commands do once the images are handed over:
    // loads the nib, runs the dialog modally with mouse tracking, hides it
    // and frees the preview's cells.
    void runDialog();

    const ItemArray& allImages() const { return m_all; }
    const ItemArray& selectedImages() const { return m_selected; }
    const ItemArray& checkedImages() const { return m_checked; }

    // --- The dialog ---
    void awakeFromNib();
    void setK7RMode(int mode);
    void DrawPreViewImage();
    void changeTargetImages();
    void savePrintInformationsToPreferences();
    void initSettingComboBox();
    // The source-size text of the target list (empty for an empty list).
    QString sourceSizeText();
    // Titles the information check box: "Print information", and when it is
    // ticked with neither part chosen under Options…, that nothing is.
    void showInformationChoice();

    // Actions (the sender is the control, or null).
    void dialogOk(void* sender);
    void dialogCancel(void* sender);
    // Prints through the print panel; true when pages were printed.
    bool print(void* sender);
    void checkCopyNumber(void* sender);
    void changeCopyNubmerStepper(void* sender);
    void changeCopyNumberEdit(void* sender);
    void openPrintSettingDialog(void* sender);
    void changePrintOption(void* sender);
    void indexChanged(void* sender);
    void previousPage(void* sender);
    void nextPage(void* sender);
    void settingComboChanged(void* sender);
    void changeK7RMode(void* sender);
    void informationPrintCheckBoxChanged(void* sender);
    void headerFooterPrintCheckBoxChanged(void* sender);
    void openInformationPrintWindow(void* sender);
    void openHeaderFooterPrintWindow(void* sender);

    // Outlets, connected by the nib.
    QPointer<QLabel> imageSizeText;
    PrintView* printView = nullptr;
    QCheckBox* cropCheckBox = nullptr;
    QCheckBox* autoRotateCheckBox = nullptr;
    CNSMatrix* printTargetModeMatrix = nullptr;
    CNSMatrix* K7RModeMatrix = nullptr;
    QRadioButton* allImage = nullptr;
    QRadioButton* checkImage = nullptr;
    QRadioButton* selectImage = nullptr;
    TextWithArrows* _indexChangeBt = nullptr;
    QCheckBox* copyNumberBt = nullptr;
    QLineEdit* copyNumberEdit = nullptr;
    QSpinBox* copyNumberStepper = nullptr;
    QComboBox* _settingComboBox = nullptr;
    QCheckBox* informationPrintCheckBox = nullptr;
    QCheckBox* headerFooterPrintCheckBox = nullptr;
    QPushButton* informationPrintSetButton = nullptr;
    QPushButton* headerFooterPrintSetButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* pageSetupButton = nullptr;

    // The target list: the chosen group's records, each imageDupNum times.
    InfoArray imageFileInfoArray;
    std::unique_ptr<InfoArray> allImageInfoArray;
    QString allImageSizeString;
    std::unique_ptr<InfoArray> selectedImageInfoArray;
    QString selectedImageSizeString;
    std::unique_ptr<InfoArray> checkedImageInfoArray;
    QString checkImageSizeString;
    int _curIndex = 0;
    std::unique_ptr<SettingEntryList> namedSettings;
    std::unique_ptr<FIPSettings> customSettings;
    int K7RMode = 0;
    bool isReviewMode = false;
    QString settingComboBoxTitle;
    bool enableBasicInfoPrint = false;
    bool enableCaptureInfoPrint = false;
    QFont infoPrintFont;
    QColor infoPrintTextColor = Qt::black;
    int printInfoPositionIndex = 0;
    QString hfString;
    QFont hfPrintFont;
    QColor hfPrintTextColor = Qt::black;
    int printHFPositionIndex = 0;
    int imageDupNum = 1;

    // The titles the group buttons have in the nib.
    QString allImageTitle;
    QString checkImageTitle;
    QString selectImageTitle;

    // --- Paper text and print sizes ---
    // Reads the shared print info's paper and the printer's paper names,
    // shows the paper text (only when the printer has a list of papers),
    // then rebuilds the print sizes.
    void setPageSizeList();
    // Rebuilds the pop-up menu and printSizeInfoArray, item for entry, the
    // fit-to-printable-area item last. The caller selects an item.
    void setPrintSizeList();
    // How many cells of `eachImageSize` fit `printableArea` (inches).
    static std::unique_ptr<PrintSizeInfo> checkPrintSize(FPrintSize printableArea, FPrintSize eachImageSize);

    // Outlets the dialog's builder sets (null until then).
    QPointer<QLabel> paperSizeText;
    QPointer<QComboBox> printSizePopupSelector;

    std::vector<std::unique_ptr<PrintSizeInfo>> printSizeInfoArray;
    std::string selectedPaperName;
    std::u16string selectedPaperName_localized;
    FPrintSize selectedPaperSize_inch;
    // The paper size in points that the off-screen page view is given.
    FPrintSize offScreenFrameSize() const { return m_offScreenFrameSize; }

    // --- Reading the images (main thread) ---
    // Raw files go through the print manager, one process-wide manager made
    // on first need and destroyed with a controller; developments take
    // turns through the program's request slot. JPEG and TIFF files are
    // read and adjusted here. Pictures come back as sRGB images.

    // The full size of the image (columns, rows): the "COLS" and "ROWS"
    // properties (1024 when missing), or the pixel size of a JPEG or TIFF
    // file; (0, 0) when the properties cannot be read.
    static FPrintSize GetImageSize(const std::string& path);
    // A screen preview from an image the file carries, at the full size;
    // null when there is none.
    static QImage ReadPreviewImageByNSImage(const std::string& path);
    // The image at print resolution, developed in `K7RMode` (0 the file's
    // settings, 1 automatic, 2 the custom settings): a raw image covering
    // four pixels per point of `targetViewSize`, a JPEG or TIFF image at its
    // own size; null when it cannot be read.
    static QImage ReadImageByNSImage(const std::string& path, int K7RMode, const FIPSettings* CustomSetting,
                                     FPrintSize targetViewSize);
    // The development settings and noise reduction a raw file stores.
    static void retrieveK7RSettingsFromProp(const FPropList* props, FIPSettings* toSettings,
                                            FNoiseSettings* toNoiseSettings);
    // The print chain (no rotation, no scaling) with the values of
    // `CustomSettings`; one chain for every call.
    static std::shared_ptr<const FFilterImage> filteredImage(std::shared_ptr<const FFilterImage> image,
                                                             const FIPSettings* CustomSettings);
    // Automatic values of an unadjusted JPEG or TIFF image.
    static void calcAutoAdjustSettingsForJT(FIPSettings* settings, const std::shared_ptr<const FFilterImage>& ciImage);
    // The sub-image of the automatic values, from the image rendered into
    // premultiplied 8-bit ARGB in sRGB; null when too small.
    static std::unique_ptr<JTAutoAdjustment::SubImage> getSubImage(FColorInt& maxRGB,
                                                                   const std::shared_ptr<const FFilterImage>& ciImage);
    // The engine URL of a path: "camera://" URLs as they are, other paths
    // converted to "disk://" URLs.
    static std::u16string EngineURL(const std::string& path);
    // The output size of a raw development for a cell of `target` points:
    // the image's proportions, covering 4 pixels a point; (0, 0) for a
    // target or image with a side of 0.
    static FSize DevelopSize(FPrintSize imageSize, FPrintSize target);

    // The print manager (null until made).
    static FIPManager* printManager();
    // The print manager, made when there is none yet.
    static FIPManager* makePrintManager();
    // Destroys the print manager, if any.
    static void DestroyPrintManager();

    // Seams: how the print manager is made and destroyed (FIPManager::Create
    // and Destroy by default), where the request slot is (the program's
    // current services by default) and how the slot wait waits for a change
    // between two turns of the main loop (given the longest wait). Each
    // returns the one it replaces.
    using ManagerFactory = PrintManagerFactory::Factory;
    static ManagerFactory SetManagerFactory(ManagerFactory factory);
    using SlotFunction = std::function<SharedEngine*()>;
    static SlotFunction SetSlotFunction(SlotFunction slot);
    using SleepFunction = std::function<void(double seconds)>;
    static SleepFunction SetSleepFunction(SleepFunction sleep);

private:
    void redrawWindow();
    int selectedPrintSizeIndex() const;

    ItemArray m_all;
    ItemArray m_selected;
    ItemArray m_checked;
    QPointer<QDialog> m_dialog;
    FPrintSize m_offScreenFrameSize;
};
