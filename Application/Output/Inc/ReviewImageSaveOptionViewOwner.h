// The owner of the nib "ReviewImageSaveOptionView": it makes the option view
// of a review window's save-as panel, shows the source's name, size and
// adjustment, sets the output controls from the user defaults and answers
// the options chosen in it. It lives for one panel.
//
// Callers make it with Make(), which tests replace (SetFactory).
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "ReviewImageSaveOptionView.h"
#include "SaveOutputOptionOwner.h"

class QLabel;

class ReviewImageSaveOptionViewOwner : public SaveOutputOptionOwner
{
public:
    ReviewImageSaveOptionViewOwner() = default;
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    ~ReviewImageSaveOptionViewOwner() override;
    ReviewImageSaveOptionViewOwner(const ReviewImageSaveOptionViewOwner&) = delete;
    ReviewImageSaveOptionViewOwner& operator=(const ReviewImageSaveOptionViewOwner&) = delete;

    using Factory = std::function<std::unique_ptr<ReviewImageSaveOptionViewOwner>()>;
    // An owner with its nib loaded, from the installed factory.
    static std::unique_ptr<ReviewImageSaveOptionViewOwner> Make();
    // Installs a factory (empty: the real owner) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Builds the view of the nib "ReviewImageSaveOptionView", connects the
    // outlets and wakes the view (once; Make does it).
    virtual void loadNib();

    ReviewImageSaveOptionView* optionView() const { return _optionView; }
    // The three texts about the source.
    void setSourceFileName(const std::u16string& text);
    void setSourceSizeString(const std::u16string& text);
    void setAdjustSettingText(const std::u16string& text);

    // Outlets, connected by the nib.
    QPointer<ReviewImageSaveOptionView> _optionView;
    QLabel* _adjustSettingText = nullptr;
    QLabel* _sourceSizeText = nullptr;
    QLabel* _sourcFileNameText = nullptr;

protected:
    virtual ReviewImageSaveOptionView* makeOptionView();
};
