// The save and export option views and their owners as the main window's
// tests see them: the real controls, plus a record of what the main window
// asked of the views. Installed through the owners' SetFactory while a
// RecordingSaveOptionViews lives; the last owner made of each kind is at
// hand while it lives.
#pragma once

#include <memory>
#include <string>

#include "ImageSaveOptionViewOwner.h"
#include "JPEGExportOptionViewOwner.h"
#include "RecordingStub.h"

namespace lvtest
{
// Records the calls of the target-group part of `View`.
template <typename View>
class RecordingTargetGroupView : public View, public RecordingStub
{
public:
    using ItemArray = typename View::ItemArray;

    void setIPManager(FIPManager* manager) override
    {
        record("setIPManager", manager);
        View::setIPManager(manager);
    }
    void setAllThumbArray(const ItemArray& items) override
    {
        record("setAllThumbArray", ImageSaveOptionView::Paths(items));
        View::setAllThumbArray(items);
    }
    void setMarkedThumbArray(const ItemArray& items) override
    {
        record("setMarkedThumbArray", ImageSaveOptionView::Paths(items));
        View::setMarkedThumbArray(items);
    }
    void setSelectedThumbArray(const ItemArray& items) override
    {
        record("setSelectedThumbArray", ImageSaveOptionView::Paths(items));
        View::setSelectedThumbArray(items);
    }
    void targetImageChanged(void* sender) override
    {
        record("targetImageChanged");
        View::targetImageChanged(sender);
    }
};

using RecordingImageSaveOptionView = RecordingTargetGroupView<ImageSaveOptionView>;
using RecordingJPEGExportOptionView = RecordingTargetGroupView<JPEGExportOptionView>;

class RecordingImageSaveOptionViewOwner : public ImageSaveOptionViewOwner
{
public:
    RecordingImageSaveOptionViewOwner() { Last() = this; }
    ~RecordingImageSaveOptionViewOwner() override
    {
        if (Last() == this)
            Last() = nullptr;
    }
    static RecordingImageSaveOptionViewOwner*& Last()
    {
        static RecordingImageSaveOptionViewOwner* last = nullptr;
        return last;
    }
    RecordingImageSaveOptionView* view() const { return static_cast<RecordingImageSaveOptionView*>(optionView()); }

protected:
    ImageSaveOptionView* makeOptionView() override { return new RecordingImageSaveOptionView; }
};

class RecordingJPEGExportOptionViewOwner : public JPEGExportOptionViewOwner
{
public:
    RecordingJPEGExportOptionViewOwner() { Last() = this; }
    ~RecordingJPEGExportOptionViewOwner() override
    {
        if (Last() == this)
            Last() = nullptr;
    }
    static RecordingJPEGExportOptionViewOwner*& Last()
    {
        static RecordingJPEGExportOptionViewOwner* last = nullptr;
        return last;
    }
    RecordingJPEGExportOptionView* view() const { return static_cast<RecordingJPEGExportOptionView*>(optionView()); }

protected:
    JPEGExportOptionView* makeOptionView() override { return new RecordingJPEGExportOptionView; }
};

// Installs the recording owners for its life.
class RecordingSaveOptionViews
{
public:
    RecordingSaveOptionViews()
    {
        m_previousSave = ImageSaveOptionViewOwner::SetFactory(
            [] { return std::make_unique<RecordingImageSaveOptionViewOwner>(); });
        m_previousExport = JPEGExportOptionViewOwner::SetFactory(
            [] { return std::make_unique<RecordingJPEGExportOptionViewOwner>(); });
    }
    ~RecordingSaveOptionViews()
    {
        ImageSaveOptionViewOwner::SetFactory(std::move(m_previousSave));
        JPEGExportOptionViewOwner::SetFactory(std::move(m_previousExport));
    }
    RecordingSaveOptionViews(const RecordingSaveOptionViews&) = delete;
    RecordingSaveOptionViews& operator=(const RecordingSaveOptionViews&) = delete;

private:
    ImageSaveOptionViewOwner::Factory m_previousSave;
    JPEGExportOptionViewOwner::Factory m_previousExport;
};
} // namespace lvtest
