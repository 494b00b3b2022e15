// The part of the save and export option views that chooses the group of
// pictures: three radio cells (every raw file in view, the marked pictures,
// the selected raw files), each titled with its count and size and enabled
// only when its group holds a picture, and the picture size of the chosen
// group under them, read through a request manager.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "SaveTargetGroupText.h"

class FIPManager;
class NSThumbnailItem;
class QButtonGroup;
class QLabel;

class TargetGroupOptionView : public QWidget
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;

    explicit TargetGroupOptionView(QWidget* parent = nullptr);

    // What the nib does when the view wakes: no groups, no manager.
    virtual void awakeFromNib();

    // The manager that reads the pictures' sizes; not owned.
    virtual void setIPManager(FIPManager* manager);
    FIPManager* ipManager() const { return _ipMgr; }
    // Keep the group and title its cell (tag 0, 1 or 2).
    virtual void setAllThumbArray(const ItemArray& items);
    virtual void setMarkedThumbArray(const ItemArray& items);
    virtual void setSelectedThumbArray(const ItemArray& items);
    // The radio cells' action: the chosen group's picture size. Nothing
    // happens until all three groups are set; an empty group keeps the text.
    virtual void targetImageChanged(void* sender);

    // Outlets, connected by the nib.
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;

protected:
    std::optional<ItemArray> _allThumbArray;
    std::optional<ItemArray> _selectedThumbArray;
    std::optional<ItemArray> _markedThumbArray;
    FIPManager* _ipMgr = nullptr;

private:
    void titleCell(int tag, const ItemArray& items);
};
