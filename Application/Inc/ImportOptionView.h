// The options of a camera import, shown below the import panel's folder
// list: which pictures (all, marked or selected) and whether they are
// deleted from the camera afterwards. A stand-in for now: plain controls,
// and it records what it is told.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

#include "FQtText.h"
#include "RecordingStub.h"

class FImageFileList;

class ImportOptionView : public QWidget, public RecordingStub
{
public:
    explicit ImportOptionView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName("ImportOptionView");
        auto* layout = new QVBoxLayout(this);
        m_kinds = new QButtonGroup(this);
        const char* keys[] = {"ImportOptionAllImages", "ImportOptionMarkedImages", "ImportOptionSelectedImages"};
        for (int tag = 0; tag < 3; ++tag)
        {
            auto* choice = new QRadioButton(FQtText::Localized(keys[tag]), this);
            m_kinds->addButton(choice, tag);
            layout->addWidget(choice);
        }
        m_kinds->button(0)->setChecked(true);
        m_delete = new QCheckBox(FQtText::Localized("ImportOptionDeleteAfterImport"), this);
        m_delete->setObjectName("ImportOptionDelete");
        layout->addWidget(m_delete);
    }

    // The camera's list, whose counts title the choices; not owned.
    void setCameraImageList(FImageFileList* list)
    {
        m_list = list;
        record("setCameraImageList");
    }
    FImageFileList* cameraImageList() const { return m_list; }

    // 0 all, 1 marked, 2 selected pictures.
    int importKindTag() const { return m_kinds->checkedId() < 0 ? 0 : m_kinds->checkedId(); }
    void setImportKindTag(int tag)
    {
        if (QAbstractButton* choice = m_kinds->button(tag))
            choice->setChecked(true);
    }
    bool needDelete() const { return m_delete->isChecked(); }
    void setNeedDelete(bool needDelete) { m_delete->setChecked(needDelete); }

private:
    FImageFileList* m_list = nullptr;
    QButtonGroup* m_kinds = nullptr;
    QCheckBox* m_delete = nullptr;
};
