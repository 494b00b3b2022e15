// The options of a camera import, shown below the import panel's folder
// list (nib "ImportOptionView", built by its owner): which pictures to import
// (all, marked or selected, each titled with its count and size), the picture
// size of the chosen group, and the delete-after-import box.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

class FImageFileList;
class QButtonGroup;
class QCheckBox;
class QLabel;

class ImportOptionView : public QWidget
{
public:
    // Group tags: the radio cells' tags and the import kind.
    enum : int
    {
        kAllImages = 0,
        kMarkedImages = 1,
        kSelectedImages = 2,
    };

    explicit ImportOptionView(QWidget* parent = nullptr);

    // Keeps the camera's list (not owned), titles the three group cells from
    // its statistics and sets the picture-size text of the chosen group.
    virtual void setCameraImageList(FImageFileList* list);
    FImageFileList* cameraImageList() const { return _cameraImageList; }
    // The radio cells' action: the picture-size text of the chosen group.
    // Without a list, or when no raw picture of the group counts, the text
    // stays as it was.
    void targetImageChanged(void* sender);

    // What a click does: chooses a group (as the user would, so the size
    // text follows) or sets the delete box. For the panel's callers and tests.
    void setImportKindTag(int tag);
    int importKindTag() const;
    void setNeedDelete(bool needDelete);
    bool needDelete() const;

    // " (1 image, 1.25 MB)" after the group's name: the title of a cell, as
    // the save panels title theirs (a negative count or size counts as 0).
    static std::u16string GroupTitle(int tag, int32_t count, int64_t bytes);
    // The picture-size text of group `tag`: "13.9 MP (2640 x 1760 x 3)" after
    // its label, or the mixed-size text when the group's raw pictures differ
    // in size. False, with `text` untouched, when no raw picture counts.
    static bool SourceSizeText(const FImageFileList& list, int tag, std::u16string& text);

    // Outlets, connected by the nib.
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;
    // The delete box lives in this view; its outlet is the owner's.
    QCheckBox* m_deleteBox = nullptr;

    FImageFileList* _cameraImageList = nullptr;
};
