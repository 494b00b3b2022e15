// The review window's print command: the print dialog over the shown file,
// with the window's adjust mode, its custom values and the named setting's
// title, so that the preview and the print develop the picture as shown.

#include "ReviewWindowController.h"

#include <QComboBox>

#include "NSThumbnailItem.h"
#include "PrintController.h"

void ReviewWindowController::print(void*)
{
    const std::shared_ptr<NSThumbnailItem> item = priCommandItem();
    if (!item)
        return;
    std::unique_ptr<PrintController> controller = PrintController::Make();
    controller->setIsReviewMode(_adjMode, _customSettings.get(),
                                _settingComboBox != nullptr ? _settingComboBox->currentText() : QString());
    const PrintController::ItemArray shown{item};
    controller->setImageFileInfoArrayAllImage(shown, {}, {});
    controller->runDialog();
}
