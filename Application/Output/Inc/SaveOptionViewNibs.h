// The nibs of the save and export option views: each fills its view with
// the controls and connects the outlets of the view and of its owner, and
// the controls' actions that the view takes (the target-group cells, the
// file-format box). The owners take their own actions when they wake.
#pragma once

class ImageSaveOptionView;
class ImageSaveOptionViewOwner;
class JPEGExportOptionView;
class JPEGExportOptionViewOwner;
class ReviewImageSaveOptionView;
class ReviewImageSaveOptionViewOwner;

void ImageSaveOptionViewNib(ImageSaveOptionViewOwner& owner, ImageSaveOptionView& view);
void ReviewImageSaveOptionViewNib(ReviewImageSaveOptionViewOwner& owner, ReviewImageSaveOptionView& view);
void JPEGExportOptionViewNib(JPEGExportOptionViewOwner& owner, JPEGExportOptionView& view);
