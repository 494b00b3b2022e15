// The print dialog as the main window's and the review window's tests see
// it: it records every message with its arguments, and builds a plain dialog
// with only Cancel. A controller that goes leaves its calls in a
// process-wide history. Installed through PrintController::SetFactory.
#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

#include "ImageSaveOptionView.h"
#include "PrintController.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingPrintController : public PrintController, public RecordingStub
{
public:
    ~RecordingPrintController() override
    {
        delete m_stand.data();
        History().push_back(callsWithArguments());
    }

    void setIsReviewMode(int mode, const FIPSettings* CustomSettings, const QString& ComboBoxTitle) override
    {
        PrintController::setIsReviewMode(mode, CustomSettings, ComboBoxTitle);
        record("setIsReviewMode", mode, CustomSettings, ComboBoxTitle.toStdString());
    }
    void setImageFileInfoArrayAllImage(const ItemArray* all, const ItemArray* selectedImage,
                                       const ItemArray* checkedImage) override
    {
        const auto paths = [](const ItemArray* items) {
            return items ? ImageSaveOptionView::Paths(*items) : std::string("null");
        };
        record("setImageFileInfoArrayAllImage", paths(all), paths(selectedImage), paths(checkedImage));
        PrintController::setImageFileInfoArrayAllImage(all, selectedImage, checkedImage);
    }
    using PrintController::setImageFileInfoArrayAllImage;
    // A plain dialog with Cancel only: nothing is read.
    void loadNib() override
    {
        record("loadNib", "Print");
        if (m_stand)
            return;
        m_stand = new QDialog;
        m_stand->setObjectName("PrintDialog");
        auto* layout = new QVBoxLayout(m_stand);
        auto* buttons = new QDialogButtonBox(m_stand);
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, m_stand.data(), &QDialog::reject);
        layout->addWidget(buttons);
    }
    QDialog* printDialogWindow() override
    {
        record("printDialogWindow");
        return m_stand;
    }
    void clearPrintImageView() override { record("clearPrintImageView"); }

    // The calls of every controller that went, oldest first.
    static std::vector<std::vector<std::string>>& History()
    {
        static std::vector<std::vector<std::string>> history;
        return history;
    }

private:
    QPointer<QDialog> m_stand;
};
} // namespace lvtest
