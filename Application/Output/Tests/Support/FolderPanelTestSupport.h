// The folder panels of the save, the export and the import, driven as a user
// drives them, and the alert with which they refuse a folder.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "AlertResponder.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"

namespace lvtest
{
// Types `path` into the folder panel's name field, as a user does: the
// panel active, showing the folder above it.
inline QLineEdit* TypeIntoFolderPanel(QDialog& dialog, const std::string& path)
{
    if (auto* panel = qobject_cast<QFileDialog*>(&dialog))
        panel->setDirectory(QString::fromStdString(FPlatformPath::ParentFolder(path)));
    dialog.show();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    EXPECT_NE(name, nullptr);
    if (name == nullptr)
        return nullptr;
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, QString::fromStdString(path));
    QApplication::processEvents();
    return name;
}

// The one alert so far is the panel's refusal of the folder `name`, which
// cannot be written to.
inline void ExpectFolderRefused(const AlertResponder& alerts, const std::u16string& name)
{
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.message, u"Nothing can be saved into the folder \u201C" + name + u"\u201D.");
    EXPECT_EQ(alerts.Alerts()[0].request.informative,
              FLocalizedString::Get("ErrorFolderReadOnly") + u" " + FLocalizedString::Get("SaveFolderChooseAnother"));
}
} // namespace lvtest
