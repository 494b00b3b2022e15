// The owner of the nib "ImageSaveOptionView": it makes the option view that
// the batch-save panel shows below its folder list, sets its controls from
// the user defaults and answers the options chosen in it. It lives for one
// panel; the main window releases it when the panel ends.
//
// Callers make it with Make(), which tests replace (SetFactory) to record
// what the callers ask.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "ImageSaveOptionView.h"
#include "SaveOutputOptionOwner.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class SettingEntryList;

class ImageSaveOptionViewOwner : public SaveOutputOptionOwner
{
public:
    ImageSaveOptionViewOwner() = default;
    // The view belongs to whatever it is placed in (the panel) once placed;
    // until then to the owner.
    ~ImageSaveOptionViewOwner() override;
    ImageSaveOptionViewOwner(const ImageSaveOptionViewOwner&) = delete;
    ImageSaveOptionViewOwner& operator=(const ImageSaveOptionViewOwner&) = delete;

    using Factory = std::function<std::unique_ptr<ImageSaveOptionViewOwner>()>;
    // An owner with its nib loaded, from the installed factory.
    static std::unique_ptr<ImageSaveOptionViewOwner> Make();
    // Installs a factory (empty: the real owner) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Builds the view of the nib "ImageSaveOptionView", connects the outlets
    // and wakes the view and the owner (once; Make does it).
    virtual void loadNib();

    ImageSaveOptionView* optionView() const { return _optionView; }

    // Selects the group cell of `tag` (0 all, 1 marked, 2 selected); a
    // negative or unknown tag, or the tag of a disabled cell, selects 0.
    void setTargetImageGroupMatrix(int tag);
    int targetImageGroup() const;

    // The names of the named settings in list order (null: none). With a
    // name the custom cell and the box are enabled and the first name
    // chosen; without, both are disabled.
    void setSettingListToCustomComboBox(const SettingEntryList* list);
    // The chosen named setting (-1 when none).
    int customIndex() const;
    // Chooses the named setting called `name`; a name the box does not
    // list leaves the choice as it is.
    void selectCustomSetting(const QString& name);
    // The chosen named setting's name (empty when none).
    QString customSettingName() const;

    // Selects the adjust-mode cell: 0 the settings stored in each file,
    // 1 automatic, 2 a named setting; a negative or unknown tag selects 0.
    void setAdjustModeMatrix(int tag);
    int adjustMode() const;
    // The adjust-mode cells' action: the write-back box is enabled for
    // automatic and named settings, disabled for the stored settings.
    void adjustModeRBChanged();
    // The named-settings box's action: the custom mode with the box enabled.
    void customAdjustChanged();

    // Outlets, connected by the nib.
    QPointer<ImageSaveOptionView> _optionView;
    QButtonGroup* _targetImageRB = nullptr;
    QLabel* _sourceSizeText = nullptr;
    QButtonGroup* _adjustModeRB = nullptr;
    QComboBox* _customCoB = nullptr;

protected:
    // The view the nib fills; test owners give one that records.
    virtual ImageSaveOptionView* makeOptionView();
    // Takes the actions of the adjust-mode cells and the named-settings box.
    void awakeFromNib();
};
