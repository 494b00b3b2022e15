// The import panel's option view and its owner as the main window's tests
// see them: the real controls, plus a record of what the main window asked.
// Installed through ImportOptionViewOwner::SetFactory while a
// RecordingImportOptionViews lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ImportOptionViewOwner.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingImportOptionView : public ImportOptionView, public RecordingStub
{
public:
    void setCameraImageList(FImageFileList* list) override
    {
        ImportOptionView::setCameraImageList(list);
        record("setCameraImageList", list);
    }
};

class RecordingImportOptionViewOwner : public ImportOptionViewOwner, public RecordingStub
{
public:
    // Every owner made while installed, in order, with what it was asked;
    // kept after the owner has gone.
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

    void loadNib() override
    {
        record("loadNib", "ImportOptionView");
        Log().push_back("loadNib");
        ImportOptionViewOwner::loadNib();
    }
    int importKindTag() const override
    {
        Log().push_back("importKindTag");
        return ImportOptionViewOwner::importKindTag();
    }
    bool needDelete() const override
    {
        Log().push_back("needDelete");
        return ImportOptionViewOwner::needDelete();
    }
    ~RecordingImportOptionViewOwner() override { Log().push_back("released"); }

protected:
    ImportOptionView* makeOptionView() override { return new RecordingImportOptionView; }
};

// Installs the recording owner for its life.
class RecordingImportOptionViews
{
public:
    RecordingImportOptionViews()
    {
        RecordingImportOptionViewOwner::Log().clear();
        m_previous = ImportOptionViewOwner::SetFactory([] { return std::make_unique<RecordingImportOptionViewOwner>(); });
    }
    ~RecordingImportOptionViews() { ImportOptionViewOwner::SetFactory(std::move(m_previous)); }
    RecordingImportOptionViews(const RecordingImportOptionViews&) = delete;
    RecordingImportOptionViews& operator=(const RecordingImportOptionViews&) = delete;

private:
    ImportOptionViewOwner::Factory m_previous;
};
} // namespace lvtest
