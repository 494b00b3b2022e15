// The thumbnail grid's drawing pass: a 1280 x 800 viewport of cells at size
// 160 (192 x 192 cells, 6 columns), each with a 160 x 120 picture, a caption
// and a kind badge, drawn by the grid against painting the same cells
// (rounded background and frame, picture, name bar and name) with QPainter
// alone (the target: at most 2 times the floor). "x_floor" is the ratio of
// the median pass to the floor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "ThumbnailView.h"

namespace
{
using namespace benchfloors;

constexpr int kViewportWidth = 1280;
constexpr int kViewportHeight = 800;
constexpr int kItems = 60;

// Qt on its offscreen platform, made once for the process.
void EnsureApplication()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_grid";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

ThumbPicture::Pointer Picture(int seed)
{
    std::vector<std::uint32_t> words(160 * 120);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = 0xFF000000u | static_cast<std::uint32_t>((i * 2654435761u + static_cast<std::size_t>(seed) * 40503u) & 0xFFFFFFu);
    return ThumbPicture::FromWords(160, 120, std::move(words));
}

void BM_GridDrawingPass(benchmark::State& state)
{
    EnsureApplication();
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    auto* view = new ThumbnailView(&area);
    area.resize(kViewportWidth + area.verticalScrollBar()->sizeHint().width(), kViewportHeight);
    area.show();
    auto items = std::make_shared<ThumbnailView::ItemArray>();
    for (int i = 0; i < kItems; ++i)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        const std::string name = "DSC_" + std::to_string(1000 + i) + ".JPG";
        item->setFileName(std::u16string(name.begin(), name.end()));
        item->SetPath("/photos/" + name);
        item->setSmallThumbCGImage(Picture(i));
        items->push_back(item);
    }
    view->SetThumbnailArray(items);
    view->ChangeThumbnailSize(160);
    const QRect viewport(0, 0, kViewportWidth, kViewportHeight);
    QImage target(viewport.size(), QImage::Format_ARGB32_Premultiplied);

    // The floor: the visible cells painted with QPainter alone.
    std::vector<QImage> pictures;
    for (const auto& item : *items)
        pictures.push_back(ThumbnailView::QImageOf(*item->smallThumbCGImage()));
    const QFont font = ThumbnailView::CaptionFont();
    const QImage badge(22, 9, QImage::Format_ARGB32_Premultiplied);
    const double floor = SecondsPerRun([&] {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(viewport, Qt::gray);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        for (int i = 0; i < kItems; ++i)
        {
            const QRectF cell((i % 6) * 192.0, (i / 6) * 192.0, 192.0, 192.0);
            if (!cell.intersects(viewport))
                continue;
            QPainterPath outline;
            outline.addRoundedRect(cell.adjusted(2, 2, -2, -2), 10, 10);
            painter.fillPath(outline, Qt::white);
            painter.drawImage(QRectF(cell.x() + 16, cell.y() + 36, 160, 120), pictures[static_cast<std::size_t>(i)]);
            painter.fillRect(QRectF(cell.x() + 10, cell.bottom() - 16, 172, 12), Qt::white);
            painter.drawText(QRectF(cell.x(), cell.bottom() - 16, 192, 30), Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(QString::fromStdString("DSC_" + std::to_string(1000 + i) + ".JPG"),
                                                Qt::ElideRight, 192));
            painter.drawImage(QRectF(cell.right() - 28, cell.y() + 5, 22, 9), badge);
            painter.strokePath(outline, QPen(QColor(170, 170, 170), 2.0));
        }
    }, 15);

    RunAgainstFloor(state, floor, [&] {
        view->render(&target, QPoint(), QRegion(viewport), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    });
}
BENCHMARK(BM_GridDrawingPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

const int gContext = (ReportMachine(), 0);
}  // namespace
