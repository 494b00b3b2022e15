/*
 * Sets up the view that is printed rather than shown, and titles its job from its pictures' file
 * names, if any.
 */
#include "PrintOffScreenView.h"

#include "PrintPageLayout.h"

PrintOffScreenView::PrintOffScreenView() : PrintView(OffScreenTag{}) {}

std::u16string PrintOffScreenView::printJobTitle() const
{
    std::vector<std::string> paths;
    if (imageFileInfoArray != nullptr)
        for (const auto& record : *imageFileInfoArray)
            paths.push_back(record->imageFilePath());
    return PrintPageLayout::JobTitle(paths);
}
