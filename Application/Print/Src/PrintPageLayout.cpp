/*
 * Does the geometry of a printed page without touching a widget. PageRect supplies the printable
 * area and the resolution, Layout splits that area into cells with their texts, and Place fits a
 * picture into one cell. ClampSource and Dragged move the cropped part of a picture. The functions
 * keep no state between calls, so results depend on the arguments alone.
 */
#include "PrintPageLayout.h"

#include <algorithm>

#include "VisibleText.h"

namespace PrintPageLayout
{
int PageCount(std::size_t count, int perPage)
{
    if (perPage < 1 || count == 0)
        return 0;
    // 10 pictures at 4 a page give 2 full pages and 1 for the remainder, 3 in all.
    const std::size_t per = static_cast<std::size_t>(perPage);
    return static_cast<int>(count / per + (count % per != 0 ? 1 : 0));
}

FPrintRect PaperFrame(FPrintRect original, FPrintSize paper)
{
    if (paper.width <= 0.0f || paper.height <= 0.0f)
        return original;
    // Upright paper keeps the frame's height, other paper its width, and the other side is
    // centred: 8 x 10 paper in a 400 x 400 frame becomes 320 wide, starting 40 further right.
    if (paper.width < paper.height)
    {
        const float w1 = paper.width * original.height / paper.height;
        return FPrintRect{original.x + (original.width - w1) / 2.0f, original.y, w1, original.height};
    }
    const float h1 = paper.height * original.width / paper.width;
    return FPrintRect{original.x, original.y + (original.height - h1) / 2.0f, original.width, h1};
}

PageArea PageRect(FPrintRect bounds, FPrintSize paper, Margins margins)
{
    PageArea area;
    if (paper.width <= 0.0f || paper.height <= 0.0f)
        return area;
    // Paper and margins are in points, 72 to the inch. Paper 612 wide in bounds 306 wide gives a
    // scale of 0.5 and a resolution of 36 pixels an inch, and a left margin of 18 takes 9.
    const float s = bounds.width / paper.width;
    const float t = bounds.height / paper.height;
    area.resolution = 72.0f * s;
    FPrintRect& r = area.pageRect;
    r.x = bounds.x + s * margins.left;
    r.y = bounds.y + t * margins.top;
    r.width = bounds.x + bounds.width - s * margins.right - r.x;
    r.height = bounds.y + bounds.height - t * margins.bottom - r.y;
    return area;
}

Page Layout(FPrintRect pageRect, const Options& options)
{
    Page page;
    page.area = pageRect;
    if (options.hfPrint)
    {
        // Positions 0 to 2 lie at the top and 3 to 5 at the bottom, left to right, so 4 is bottom
        // centre; anything else counts as 0.
        const int position = options.hfPosition >= 0 && options.hfPosition <= 5 ? options.hfPosition : 0;
        const float hb = 1.5f * options.hfFontSize;
        if (position <= 2)
        {
            page.hfBand = FPrintRect{pageRect.x, pageRect.y, pageRect.width, hb};
            page.area = FPrintRect{pageRect.x, pageRect.y + hb, pageRect.width, pageRect.height - hb};
        }
        else
        {
            page.hfBand = FPrintRect{pageRect.x, pageRect.y + pageRect.height - hb, pageRect.width, hb};
            page.area = FPrintRect{pageRect.x, pageRect.y, pageRect.width, pageRect.height - hb};
        }
        static constexpr Alignment kAlign[3] = {Alignment::Left, Alignment::Centre, Alignment::Right};
        page.hfAlignment = kAlign[position % 3];
    }
    const FPrintRect& a = page.area;
    const int columns = std::max(1, static_cast<int>(options.columns));
    const int rows = std::max(1, static_cast<int>(options.rows));
    const float cw = a.width / static_cast<float>(columns);
    const float ch = a.height / static_cast<float>(rows);
    const float iw = options.resolution * options.eachImageSize.width;
    const float ih = options.resolution * options.eachImageSize.height;
    // Half of each column's spare width: 400 wide with 2 columns of 150 leaves 100 / 2 / 2 = 25 on
    // either side of a picture.
    const float mx = (a.width - static_cast<float>(columns) * iw) / static_cast<float>(columns) / 2.0f;
    const float my = (a.height - static_cast<float>(rows) * ih) / static_cast<float>(rows) / 2.0f;
    const int lines = (options.basicInfo ? 2 : 0) + (options.captureInfo ? 1 : 0);
    const float hi = static_cast<float>(static_cast<double>(options.infoFontSize) * 1.5 * lines);
    const int position = options.infoPosition >= 0 && options.infoPosition <= 6 ? options.infoPosition : 0;
    static constexpr Alignment kInfoAlign[7] = {Alignment::Right, Alignment::Left,   Alignment::Centre,
                                                Alignment::Right, Alignment::Left,   Alignment::Centre,
                                                Alignment::Right};
    // Cells are listed down each column before the next column, and pictures take them in that
    // order.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            Cell cell;
            const float x = a.x + static_cast<float>(c) * cw + mx;
            const float y = a.y + static_cast<float>(r) * ch + my;
            const float yb = y + ih + my;
            cell.imageBox = FPrintRect{x, y, iw, ih};
            cell.infoAlignment = kInfoAlign[position];
            if (position <= 3)
            {
                // Positions up to 3 put the text at the foot of the cell. When texts are on, the
                // picture's height is set so that it ends where the text begins, but never below
                // 0. Higher positions lay the text over the foot of the picture.
                cell.infoBox = FPrintRect{x, yb - hi, iw, hi};
                if (options.infoPrint)
                    cell.imageBox.height = std::max(0.0f, ih - (hi - my));
            }
            else
                cell.infoBox = FPrintRect{x, y + ih - hi, iw, hi};
            page.cells.push_back(cell);
        }
    return page;
}

Placement Place(FPrintSize imageSize, FPrintSize bounds, bool autoRotate, bool autoCrop)
{
    Placement p;
    const float W = imageSize.width;
    const float H = imageSize.height;
    // An image whose size cannot be read, or a cell without area, draws
    // nothing (the ratios would divide by zero).
    if (W <= 0.0f || H <= 0.0f || bounds.width <= 0.0f || bounds.height <= 0.0f)
        return p;
    const float ratio = W / H;
    const float fa = bounds.width / bounds.height;
    // Turned when one is upright and the other is not; a square counts as wide.
    p.rotate = autoRotate && ((ratio >= 1.0f) != (fa >= 1.0f));
    if (autoCrop)
    {
        // The cell's sides as seen from the unturned picture. A 6000 x 4000 picture in a 400 x 400
        // cell has ratio 1.5 against 1, so the source is the middle 4000 x 4000, starting at x
        // 1000.
        const float tw = p.rotate ? bounds.height : bounds.width;
        const float th = p.rotate ? bounds.width : bounds.height;
        const float a2 = tw / th;
        if (ratio > a2)
        {
            p.source = FPrintRect{(W - H * a2) / 2.0f, 0.0f, H * a2, H};
            p.scale = th / H;
        }
        else
        {
            p.source = FPrintRect{0.0f, (H - W / a2) / 2.0f, W, W / a2};
            p.scale = tw / W;
        }
        p.destination = FPrintRect{0.0f, 0.0f, bounds.width, bounds.height};
        return p;
    }
    const float ar = p.rotate ? H / W : ratio;
    if (ar > fa)
    {
        p.destination =
            FPrintRect{0.0f, (bounds.height - bounds.width / ar) / 2.0f, bounds.width, bounds.width / ar};
        p.scale = bounds.width / W;
    }
    else
    {
        p.destination =
            FPrintRect{(bounds.width - ar * bounds.height) / 2.0f, 0.0f, ar * bounds.height, bounds.height};
        p.scale = bounds.height / H;
    }
    p.source = FPrintRect{0.0f, 0.0f, W, H};
    return p;
}

FPrintRect ClampSource(FPrintRect rect, std::optional<FPrintSize> imageSize)
{
    if (imageSize)
    {
        // The far edges come first and 0 last, so a rectangle wider than the picture ends at 0
        // rather than at a negative start.
        if (rect.x + rect.width > imageSize->width)
            rect.x = imageSize->width - rect.width;
        if (rect.y + rect.height > imageSize->height)
            rect.y = imageSize->height - rect.height;
    }
    rect.x = std::max(rect.x, 0.0f);
    rect.y = std::max(rect.y, 0.0f);
    return rect;
}

FPrintRect Dragged(FPrintRect start, float downX, float downY, float toX, float toY, float scale, bool rotated)
{
    if (scale == 0.0f)
        return start;
    // Screen distance becomes picture distance, and the source moves against the pointer: 20 to
    // the right at scale 0.1 shifts it by -200.
    const float dx = (downX - toX) / scale;
    const float dy = (downY - toY) / scale;
    if (rotated)
    {
        start.x += dy;
        start.y -= dx;
    }
    else
    {
        start.x += dx;
        start.y += dy;
    }
    return start;
}

std::u16string JobTitle(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return {};
    const auto name = [](const std::string& path) { return VisibleText::FileName(path); };
    std::u16string title = name(paths[0]);
    if (paths.size() == 2)
    {
        const std::u16string second = name(paths[1]);
        if (!second.empty())
            title += u"&" + second;
    }
    else if (paths.size() >= 3)
        title += u" & others";
    return title;
}
} // namespace PrintPageLayout
