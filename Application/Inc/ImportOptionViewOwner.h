// The owner of the nib "ImportOptionView": it makes the option view that the
// import panel shows below its folder list, and answers the options chosen
// in it. A stand-in for now: it records what it is told.
#pragma once

#include <QPointer>

#include "ImportOptionView.h"
#include "RecordingStub.h"

class ImportOptionViewOwner : public RecordingStub
{
public:
    ImportOptionViewOwner() { record("loadNib ImportOptionView"); }
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    ~ImportOptionViewOwner()
    {
        if (m_view && m_view->parent() == nullptr)
            delete m_view.data();
    }
    ImportOptionViewOwner(const ImportOptionViewOwner&) = delete;
    ImportOptionViewOwner& operator=(const ImportOptionViewOwner&) = delete;

    ImportOptionView* optionView() const { return m_view; }
    // 0 all, 1 marked, 2 selected pictures.
    int importKindTag() const { return m_view->importKindTag(); }
    bool needDelete() const { return m_view->needDelete(); }

private:
    QPointer<ImportOptionView> m_view = new ImportOptionView;
};
