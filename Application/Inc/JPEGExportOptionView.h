// The options of a JPEG export, shown below the export panel's folder list:
// which raw files give up the JPEG image they carry (every raw file in
// view, the marked ones, the selected ones, each titled with its count). A
// stand-in for now: plain controls, and it records every message with its
// arguments.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "FQtText.h"
#include "ImageSaveOptionView.h"
#include "NSThumbnailItem.h"
#include "RecordingStub.h"

// Builds a panel of three exclusive radio buttons and keeps a list of pictures behind each one. A
// new list is stored, logged as paths, and followed by a pass that rewrites all three titles and
// enabled states from the current lists. The owner class reads and sets the choice directly
// through the public button group, so the button ids are part of the interface.
class FIPManager;

class JPEGExportOptionView : public QWidget, public RecordingStub
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;

    explicit JPEGExportOptionView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName("JPEGExportOptionView");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        _messageTF = new QLabel(FQtText::Localized("JPEGExportMessage"), this);
        _messageTF->setWordWrap(true);
        layout->addWidget(_messageTF);
        _sourceBox = new QGroupBox(FQtText::Localized("SaveImagesAsSource"), this);
        auto* sourceLayout = new QVBoxLayout(_sourceBox);
        _targetImageRB = new QButtonGroup(this);
        for (int tag = 0; tag < 3; ++tag)
        {
            auto* choice = new QRadioButton(_sourceBox);
            // The explicit id makes button(tag) and checkedId() work with 0 to 2; without one, Qt
            // assigns negative ids.
            _targetImageRB->addButton(choice, tag);
            sourceLayout->addWidget(choice);
        }
        // Keeps checkedId() at 0 from the start, even though titleGroups() then disables this
        // button while its list is empty.
        _targetImageRB->button(0)->setChecked(true);
        _sourceSizeText = new QLabel(_sourceBox);
        sourceLayout->addWidget(_sourceSizeText);
        layout->addWidget(_sourceBox);
        // idClicked fires for clicks, not for setChecked(), so a choice set by code does not
        // record "targetImageChanged".
        QObject::connect(_targetImageRB, &QButtonGroup::idClicked, this, [this](int) { targetImageChanged(this); });
        // Must come after the loop above, because it looks up all three buttons by id.
        titleGroups();
    }

    // The manager that reads image sizes; not owned.
    void setIPManager(FIPManager* manager)
    {
        _ipMgr = manager;
        record("setIPManager", manager);
    }
    FIPManager* ipManager() const { return _ipMgr; }
    void setAllThumbArray(const ItemArray& items)
    {
        _allThumbArray = items;
        record("setAllThumbArray", ImageSaveOptionView::Paths(items));
        titleGroups();
    }
    void setMarkedThumbArray(const ItemArray& items)
    {
        _markedThumbArray = items;
        record("setMarkedThumbArray", ImageSaveOptionView::Paths(items));
        titleGroups();
    }
    void setSelectedThumbArray(const ItemArray& items)
    {
        _selectedThumbArray = items;
        record("setSelectedThumbArray", ImageSaveOptionView::Paths(items));
        titleGroups();
    }
    void targetImageChanged(void*)
    {
        record("targetImageChanged");
        titleGroups();
    }

    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;
    QGroupBox* _sourceBox = nullptr;
    QLabel* _messageTF = nullptr;

private:
    void titleGroups()
    {
        // Both tables are indexed by button id, so their order must match: 0 all, 1 marked, 2
        // selected.
        const char* keys[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
        const ItemArray* arrays[] = {&_allThumbArray, &_markedThumbArray, &_selectedThumbArray};
        for (int tag = 0; tag < 3; ++tag)
        {
            const auto count = static_cast<qulonglong>(arrays[tag]->size());
            QAbstractButton* choice = _targetImageRB->button(tag);
            // arg() applies to the literal alone, so a percent sign in a localized text is left as
            // it is. One picture gives " (1 " and the singular word; 0 or 2 take the plural.
            choice->setText(FQtText::Localized(keys[tag]) + QStringLiteral(" (%1 ").arg(count) +
                            FQtText::Localized(count == 1 ? "ImageStringSingle" : "ImageStringMulti") +
                            QStringLiteral(")"));
            // An empty group cannot be clicked, but disabling it does not uncheck it.
            choice->setEnabled(count > 0);
        }
    }

    FIPManager* _ipMgr = nullptr;
    // These copies share ownership of the items, keeping them alive until the next list replaces
    // them.
    ItemArray _allThumbArray;
    ItemArray _markedThumbArray;
    ItemArray _selectedThumbArray;
};
