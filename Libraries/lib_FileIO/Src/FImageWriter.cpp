/*
 * Drives a line writer through one whole image: dimensions, tags, optional profile, rows from top
 * index 0 upward, then Finish.
 */
#include "FImageWriter.h"

#include "FImageLineWriter.h"

FImageWriter::~FImageWriter() = default;

void FImageWriter::WriteImageLines(FImageLineWriter& lineWriter, const FPixmap& image, FPixmap::Type storedType,
                                   const FHasProperties& tags, unsigned int profileSize, const void* profile)
{
    const int rows = image.GetRows();
    const FPixmap::Type sourceType = image.GetPixelType();
    lineWriter.SetDimensions(image.GetCols(), rows, storedType);
    lineWriter.WriteTags(tags);
    if (profileSize != 0)
        lineWriter.WriteProfile(profileSize, profile);
    // Rows go out in the source type; the line writer was told the stored type beforehand.
    for (int row = 0; row < rows; ++row)
        lineWriter.WriteLine(image.GetRow(row), sourceType);
    lineWriter.Finish();
}
