// One entry of the print-size list: the size of one image cell (inches, in
// the orientation in which the cells are laid out) and how many rows and
// columns of cells fit a page.
#pragma once

#include "PrintGeometry.h"

class PrintSizeInfo
{
public:
    PrintSizeInfo() = default;

    FPrintSize eachImageSize() const { return m_eachImageSize; }
    void setEachImageSize(FPrintSize size) { m_eachImageSize = size; }
    int rowNumber() const { return m_rowNumber; }
    void setRowNumber(int rows) { m_rowNumber = rows; }
    int columnNumber() const { return m_columnNumber; }
    // The setter's name is spelled as the page views call it.
    void setColumnNuber(int columns) { m_columnNumber = columns; }

private:
    FPrintSize m_eachImageSize;
    int m_rowNumber = 0;
    int m_columnNumber = 0;
};
