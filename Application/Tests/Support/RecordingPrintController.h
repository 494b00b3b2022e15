// The print dialog as the main window's and the review window's tests see
// it: it records every message with its arguments, and builds a plain dialog
// with only Cancel. A controller that goes leaves its calls in a
// process-wide history. Installed through PrintController::SetFactory.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "ImageSaveOptionView.h"
#include "PrintController.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingPrintController : public PrintController, public RecordingStub
{
public:
    ~RecordingPrintController() override { History().push_back(callsWithArguments()); }

    void setImageFileInfoArrayAllImage(const ItemArray& all, const ItemArray& selectedImage,
                                       const ItemArray& checkedImage) override
    {
        PrintController::setImageFileInfoArrayAllImage(all, selectedImage, checkedImage);
        record("setImageFileInfoArrayAllImage", ImageSaveOptionView::Paths(all),
               ImageSaveOptionView::Paths(selectedImage), ImageSaveOptionView::Paths(checkedImage));
    }
    void loadNib() override
    {
        record("loadNib", "Print");
        PrintController::loadNib();
    }
    QDialog* printDialogWindow() override
    {
        record("printDialogWindow");
        return PrintController::printDialogWindow();
    }
    void clearPrintImageView() override { record("clearPrintImageView"); }

    // The calls of every controller that went, oldest first.
    static std::vector<std::vector<std::string>>& History()
    {
        static std::vector<std::vector<std::string>> history;
        return history;
    }
};
} // namespace lvtest
