// The page the print operation prints: a PrintView whose frame is the
// printer's imageable area, one view unit a point, that develops its images
// at print resolution while a print operation runs, and names the job.
#pragma once

#include <string>

#include "PrintView.h"

class PrintOffScreenView : public PrintView
{
public:
    PrintOffScreenView();

    // The file name of the first record, "a&b" for two, "a & others" for
    // more, "" for none.
    std::u16string printJobTitle() const;
};
