// The page "camera": the folder's and the camera's bars over a folder area
// and the camera table, with a camera on external power and a 256 MB card;
// the grid shows the camera, so its bar is coloured and the folder's grey.
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "BottomInfoView.h"
#include "CameraConnectionCell.h"
#include "CameraConnectionInfoDataSource.h"
#include "CameraView.h"
#include "FQtDrawing.h"
#include "GalleryPages.h"
#include "TopInfoView.h"

namespace
{
// Builds the complete scene in its constructor. The widgets are children of m_window, so
// destroying the page frees them with it.
class CameraPage : public gallery::Page
{
public:
    CameraPage() : m_window(new QWidget)
    {
        m_window->setWindowTitle(QStringLiteral("LumiVane camera status"));
        m_window->setFixedSize(240, 200);
        m_window->setAutoFillBackground(true);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, FQtDrawing::Grey(0.93));
        m_window->setPalette(palette);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(0);

        auto* folderBar = new TopInfoView(m_window.get());
        folderBar->setFixedHeight(14);
        folderBar->setEnabledColor(false);
        layout->addWidget(folderBar);
        auto* folders = new QWidget(m_window.get());
        // A child widget doesn't paint its own background by default; without this the window's
        // grey would show instead of white.
        folders->setAutoFillBackground(true);
        QPalette white = folders->palette();
        white.setColor(QPalette::Window, FQtDrawing::Grey(1.0));
        folders->setPalette(white);
        // The only stretched item, so it takes the height the fixed ones leave: 192 inside the
        // margins, less 14, 6, 14, 24 and the table.
        layout->addWidget(folders, 1);
        layout->addSpacing(6);

        auto* cameraBar = new TopInfoView(m_window.get());
        cameraBar->setFixedHeight(14);
        cameraBar->setEnabledColor(true);
        layout->addWidget(cameraBar);
        auto* table = new CameraView(m_window.get());
        table->setFixedHeight(2 * CameraView::kRowHeight + 2);
        auto* source = new CameraConnectionInfoDataSource(table);
        // Source and table are linked both ways, and the icon cell is set, before the camera's
        // state is filled in below.
        source->setCameraView(table);
        table->setDataCell(CameraView::kIconColumn, new CameraConnectionCell(table));
        table->setDataSource(source);
        table->cameraEnable(true);
        table->setBatteryValue(CameraConnectionInfoDataSource::kACBatteryValue);
        table->setCardInfo(256);
        layout->addWidget(table);
        auto* tab = new BottomInfoView(m_window.get());
        tab->setFixedHeight(24);
        layout->addWidget(tab);
    }
    QWidget* window() override { return m_window.get(); }

private:
    std::unique_ptr<QWidget> m_window;
};

// Runs during static initialisation, when no QApplication exists yet; the lambda puts off creating
// widgets until it is called.
const gallery::PageRegistration kCameraPage("camera", [] { return std::make_unique<CameraPage>(); });
}
