// The print dialog's controller (nib "Print"): it is handed the grid's
// pictures (all shown, the selected and the marked ones), and its dialog
// window is run modal. A stand-in for now: a plain dialog, and it records
// every message with its arguments; a controller that goes leaves its calls
// in a process-wide history.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "FQtText.h"
#include "ImageSaveOptionView.h"
#include "NSThumbnailItem.h"
#include "RecordingStub.h"

class PrintController : public RecordingStub
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;

    PrintController() = default;
    ~PrintController()
    {
        delete m_dialog.data();
        History().push_back(callsWithArguments());
    }
    PrintController(const PrintController&) = delete;
    PrintController& operator=(const PrintController&) = delete;

    void setImageFileInfoArrayAllImage(const ItemArray& all, const ItemArray& selectedImage,
                                       const ItemArray& checkedImage)
    {
        m_all = all;
        m_selected = selectedImage;
        m_checked = checkedImage;
        record("setImageFileInfoArrayAllImage", ImageSaveOptionView::Paths(all),
               ImageSaveOptionView::Paths(selectedImage), ImageSaveOptionView::Paths(checkedImage));
    }

    // Builds the dialog window with the controller as its owner.
    void loadNib()
    {
        record("loadNib", "Print");
        if (m_dialog)
            return;
        m_dialog = new QDialog;
        m_dialog->setObjectName("PrintDialog");
        m_dialog->setWindowTitle(FQtText::Localized("PrintDialogTitle"));
        auto* layout = new QVBoxLayout(m_dialog);
        auto* text = new QLabel(m_dialog);
        text->setText(FQtText::Localized("PrintDialogImages").arg(static_cast<qulonglong>(m_all.size())));
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(m_dialog);
        buttons->addButton(FQtText::Localized("Cancel"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog.data(), &QDialog::reject);
        layout->addWidget(buttons);
    }
    // Null until the nib is loaded.
    QDialog* printDialogWindow()
    {
        record("printDialogWindow");
        return m_dialog;
    }
    // Frees the preview.
    void clearPrintImageView() { record("clearPrintImageView"); }

    const ItemArray& allImages() const { return m_all; }
    const ItemArray& selectedImages() const { return m_selected; }
    const ItemArray& checkedImages() const { return m_checked; }

    // The calls of every controller that went, oldest first.
    static std::vector<std::vector<std::string>>& History()
    {
        static std::vector<std::vector<std::string>> history;
        return history;
    }

private:
    ItemArray m_all;
    ItemArray m_selected;
    ItemArray m_checked;
    QPointer<QDialog> m_dialog;
};
