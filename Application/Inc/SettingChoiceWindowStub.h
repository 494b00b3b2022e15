// The common body of the two small dialogs that ask which colour mode or
// which white-balance preset the selected raw files get. A stand-in for now:
// a modal dialog with the file line, a list of the localized entries (the
// first selected at start), a Cancel button (answer 0) and a Save button
// (answer 1); it records what it is told. Tests answer its runs (choose an
// entry, return the answer) without a user.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "FModalRun.h"
#include "FQtText.h"
#include "FWindowController.h"
#include "RecordingStub.h"

class SettingChoiceWindowStub : public FWindowController, public RecordingStub
{
public:
    SettingChoiceWindowStub(std::string nibName, const char* titleKey, std::vector<const char*> entryKeys)
        : FWindowController(std::move(nibName)), m_titleKey(titleKey), m_entryKeys(std::move(entryKeys))
    {
    }

    // The text of the file line: one file's name, or the text for several.
    void setSelectedFileText(const std::u16string& text)
    {
        m_fileText = text;
        record("setSelectedFileText");
        window();
        m_fileLabel->setText(QString::fromStdU16String(text));
    }
    const std::u16string& selectedFileText() const { return m_fileText; }
    // The index of the chosen entry: the list's, or the one a test set
    // (which may lie outside the list).
    int comboSelectedIndex()
    {
        window();
        return m_index;
    }
    void setComboSelectedIndex(int index)
    {
        window();
        if (index >= 0 && index < m_combo->count())
            m_combo->setCurrentIndex(index);
        m_index = index;
    }
    QComboBox* comboBox()
    {
        window();
        return m_combo;
    }
    const std::vector<const char*>& entryKeys() const { return m_entryKeys; }
    // Shows the dialog centred and runs it application-modal: 1 when it was
    // ended by Save, 0 by Cancel (or closed).
    int runModal()
    {
        record("runModal");
        auto* dialog = static_cast<QDialog*>(window());
        if (const Responder responder = TestResponder())
            return responder(*this);
        return FModalRun::Run(*dialog);
    }

    // Tests: answers every run of either dialog in place of the user (it may
    // choose an entry first). An empty one restores the user; returns the
    // one it replaces.
    using Responder = std::function<int(SettingChoiceWindowStub&)>;
    static Responder SetResponderForTesting(Responder responder)
    {
        Responder previous = std::move(TestResponder());
        TestResponder() = std::move(responder);
        return previous;
    }

protected:
    QWidget* loadNib() override
    {
        auto* dialog = new QDialog(nullptr);
        dialog->setObjectName(QString::fromStdString(windowNibName()));
        dialog->setWindowTitle(FQtText::Localized(m_titleKey));
        auto* layout = new QVBoxLayout(dialog);
        m_fileLabel = new QLabel(dialog);
        layout->addWidget(m_fileLabel);
        m_combo = new QComboBox(dialog);
        for (const char* key : m_entryKeys)
            m_combo->addItem(FQtText::Localized(key));
        m_combo->setCurrentIndex(m_entryKeys.empty() ? -1 : 0);
        m_index = m_combo->currentIndex();
        QObject::connect(m_combo, &QComboBox::currentIndexChanged, dialog, [this](int index) { m_index = index; });
        layout->addWidget(m_combo);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(FQtText::Localized("Cancel"), dialog);
        auto* save = new QPushButton(FQtText::Localized("Save"), dialog);
        save->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
        QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        layout->addLayout(buttons);
        dialog->resize(360, dialog->sizeHint().height());
        return dialog;
    }

private:
    static Responder& TestResponder()
    {
        static Responder responder;
        return responder;
    }

    const char* m_titleKey;
    std::vector<const char*> m_entryKeys;
    std::u16string m_fileText;
    QLabel* m_fileLabel = nullptr;
    QComboBox* m_combo = nullptr;
    int m_index = -1;
};
