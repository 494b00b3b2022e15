// The owner of the nib "JPEGExportOptionView": it makes the option view that
// the JPEG-export panel shows below its folder list and answers the group of
// pictures chosen in it. A stand-in for now: it records every message with
// its arguments.
#pragma once

#include <QPointer>

#include <string>

#include "JPEGExportOptionView.h"
#include "RecordingStub.h"

class JPEGExportOptionViewOwner : public RecordingStub
{
public:
    JPEGExportOptionViewOwner() { record("loadNib", "JPEGExportOptionView"); }
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    ~JPEGExportOptionViewOwner()
    {
        if (m_view && m_view->parent() == nullptr)
            delete m_view.data();
    }
    JPEGExportOptionViewOwner(const JPEGExportOptionViewOwner&) = delete;
    JPEGExportOptionViewOwner& operator=(const JPEGExportOptionViewOwner&) = delete;

    JPEGExportOptionView* optionView() const { return m_view; }

    // A negative tag, or the tag of a group without pictures, selects 0.
    void setTargetImageGroupMatrix(int tag)
    {
        record("setTargetImageGroupMatrix", tag);
        QAbstractButton* choice = tag >= 0 ? m_view->_targetImageRB->button(tag) : nullptr;
        if (choice == nullptr || !choice->isEnabled())
            choice = m_view->_targetImageRB->button(0);
        choice->setChecked(true);
    }
    // 0 every raw file in view, 1 the marked, 2 the selected raw files.
    int targetImageGroup() const
    {
        const int id = m_view->_targetImageRB->checkedId();
        return id < 0 ? 0 : id;
    }

private:
    QPointer<JPEGExportOptionView> m_view = new JPEGExportOptionView;
};
