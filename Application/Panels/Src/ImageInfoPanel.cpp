/*
 * Builds the image information panel: a box of file facts, a table of capture data, a table of
 * development settings, and the copy and close buttons. The widgets are placed at fixed positions
 * from the layout constants and handed to the controller through its outlets; labels for facts and
 * the tables start without content. Stacking follows creation order, so a box's background is made
 * before the widgets that lie on it. Clicks go back to the controller, which has to outlive the
 * panel's use.
 */
#include "ImageInfoPanel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "FImageView.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "ImageInfoPanelController.h"
#include "ImageInfoPanelLayout.h"
#include "ImageInfoPanelRoundRectView.h"
#include "ImageInfoPanelStripeTableView.h"

namespace
{
using namespace ImageInfoPanelLayout;

QLabel* Field(QWidget* parent, const QRect& frame, int size = 11, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setGeometry(frame);
    label->setFont(FQtDrawing::SansFont(size, bold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Plain text keeps Qt from guessing the format, so a file name or value that contains markup
    // is shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label of a fact: right-aligned, grey.
QLabel* FactLabel(QWidget* parent, const QRect& frame)
{
    QLabel* label = Field(parent, frame);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FQtDrawing::Grey(0.3));
    label->setPalette(palette);
    return label;
}

// A header text in the box's band: white on the band's colour.
QLabel* HeaderField(QWidget* parent, const QRect& frame)
{
    QLabel* label = Field(parent, frame, 12, true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FQtDrawing::Grey(1.0));
    label->setPalette(palette);
    return label;
}

ImageInfoPanelStripeTableView* Table(QWidget* parent, const QRect& frame)
{
    auto* table = new ImageInfoPanelStripeTableView(parent, frame);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // A style's own minimum could be higher than kRowHeight and stretch the rows; the tables'
    // frames are cut for rows of exactly this height.
    table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    // With both scroll bars off, a row beyond the frame has no bar to reach it. The frames below
    // hold 15 and 5 rows, so adding a row means enlarging the frame too.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setFont(FQtDrawing::SansFont(11));
    return table;
}
}

QWidget* ImageInfoPanel(ImageInfoPanelController& owner)
{
    // The panel has no parent, so no Qt parent deletes it.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setFixedSize(kPanelWidth, kPanelHeight);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, FQtDrawing::Grey(kPanelGrey));
    panel->setPalette(palette);

    // The file facts: a box with two pages, the message and the facts.
    owner.FileInfoView = new ImageInfoPanelRoundRectView(panel, kFileBox);
    owner.FileInfoTabView = new QStackedWidget(panel);
    // Inset by 4 on all sides so that the box's edge stays visible around the pages. A page is
    // thus 8 narrower and 8 lower than kFileBox, which is where the "- 8" in the frames below
    // comes from.
    owner.FileInfoTabView->setGeometry(kFileBox.adjusted(4, 4, -4, -4));
    // Made without a parent; addWidget below hands the page to the stack, which then owns it.
    auto* messagePage = new QWidget;
    owner.FileNotSelectedTextField = Field(messagePage, QRect(0, 0, kFileBox.width() - 8, kFileBox.height() - 8), 12);
    owner.FileNotSelectedTextField->setAlignment(Qt::AlignCenter);
    owner.FileNotSelectedTextField->setWordWrap(true);
    auto* factsPage = new QWidget;
    owner.ImageView = new FImageView(factsPage, kImageView);
    owner.IconView1 = new FImageView(factsPage, QRect(kIconX, kIconTop, kIconSide, kIconSide));
    owner.IconView2 = new FImageView(factsPage, QRect(kIconX, kIconTop + kIconStep, kIconSide, kIconSide));
    owner.IconView3 = new FImageView(factsPage, QRect(kIconX, kIconTop + 2 * kIconStep, kIconSide, kIconSide));
    // Pairs of outlet addresses, label first and value second. The loop writes the new labels
    // through these pointers, so a further fact needs one more pair here and room for its row.
    QLabel** facts[][2] = {{&owner.FileTypeLabel, &owner.FileTypeTextField},
                           {&owner.ImageSizeLabel, &owner.ImageSizeTextField},
                           {&owner.FileSizeLabel, &owner.FileSizeTextField},
                           {&owner.FilePathLabel, &owner.FilePathTextField}};
    // Rows are kRowHeight + 1 apart: the fourth, the path, starts at kFactsTop + 3 * (kRowHeight +
    // 1).
    int y = kFactsTop;
    for (auto& fact : facts)
    {
        *fact[0] = FactLabel(factsPage, QRect(0, y, kFactLabelWidth, kRowHeight));
        *fact[1] = Field(factsPage, QRect(kFactLabelWidth + 6, y, kFileBox.width() - 8 - kFactLabelWidth - 10, kRowHeight));
        y += kRowHeight + 1;
    }
    owner.FilePathTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The order fixes the page indices: 0 is the message, 1 the facts. A stack shows its first
    // page at the start, so the panel opens with the message.
    owner.FileInfoTabView->addWidget(messagePage);
    owner.FileInfoTabView->addWidget(factsPage);

    // The capture box: header band, 15 rows, the identifier below.
    owner.CaptureInfoView = new ImageInfoPanelRoundRectView(panel, kCaptureBox);
    owner.CaptureInfoHeaderTextField = HeaderField(panel, QRect(kCaptureBox.x() + 12, kCaptureBox.y() + 1, kCaptureBox.width() - 24, 22));
    // Starts 28 below the box's top, clear of the header text, which ends at 23.
    owner.CaptureInfoTableView = Table(panel, QRect(kCaptureBox.x() + 6, kCaptureBox.y() + 28, kCaptureBox.width() - 12, 15 * kRowHeight));
    // The identifier (32 digits) takes the box's width after its label.
    const int captureFooter = kCaptureBox.y() + 30 + 15 * kRowHeight;
    // Measured because the label's length depends on the language. The font must match the one
    // FactLabel uses, size 11 and not bold, or the text could be cut; 4 pixels are spare.
    const int idLabelWidth =
        QFontMetrics(FQtDrawing::SansFont(11)).horizontalAdvance(FQtText::Localized("imageInfoPanel_CaptureInfo_UniqID")) + 4;
    owner.CaptureInfoFooterTextField1 = FactLabel(panel, QRect(kCaptureBox.x() + 6, captureFooter, idLabelWidth, kRowHeight));
    // The value starts 6 after the label and ends 6 before the box's right edge: 12 + idLabelWidth
    // plus the width - 18 - idLabelWidth is the box's width - 6.
    owner.CaptureInfoFooterTextField2 = Field(panel, QRect(kCaptureBox.x() + 12 + idLabelWidth, captureFooter,
                                                           kCaptureBox.width() - 18 - idLabelWidth, kRowHeight));

    // The development-settings box: header band, 5 rows of two pairs, two
    // footer pairs.
    owner.K7RInfoView = new ImageInfoPanelRoundRectView(panel, kSettingsBox);
    owner.K7RInfoHeaderTextField = HeaderField(panel, QRect(kSettingsBox.x() + 12, kSettingsBox.y() + 1, kSettingsBox.width() - 24, 22));
    owner.K7RInfoTableView = Table(panel, QRect(kSettingsBox.x() + 6, kSettingsBox.y() + 28, kSettingsBox.width() - 12, 5 * kRowHeight));
    // The table ends at 28 + 5 * kRowHeight below the box's top, so the footer follows after a gap
    // of 2.
    const int settingsFooter = kSettingsBox.y() + 30 + 5 * kRowHeight;
    // Unlike the identifier's label, these have a fixed width, which lines up the two footer rows.
    // The label ends at kCaptureKeyWidth + 2 from the box's left and the value starts at
    // kCaptureKeyWidth + 10.
    owner.K7RInfoFooterTextField1 = FactLabel(panel, QRect(kSettingsBox.x() + 6, settingsFooter, kCaptureKeyWidth - 4, kRowHeight));
    owner.K7RInfoFooterTextField2 = Field(panel, QRect(kSettingsBox.x() + 6 + kCaptureKeyWidth + 4, settingsFooter,
                                                       kSettingsBox.width() - kCaptureKeyWidth - 22, kRowHeight));
    // The second footer pair lies one row and one pixel below the first.
    owner.K7RInfoFooterTextField3 = FactLabel(panel, QRect(kSettingsBox.x() + 6, settingsFooter + kRowHeight + 1, kCaptureKeyWidth - 4, kRowHeight));
    owner.K7RInfoFooterTextField4 = Field(panel, QRect(kSettingsBox.x() + 6 + kCaptureKeyWidth + 4, settingsFooter + kRowHeight + 1,
                                                       kSettingsBox.width() - kCaptureKeyWidth - 22, kRowHeight));

    // The buttons.
    owner.CopyToPasteBoardButton = new QPushButton(FQtText::Localized("InfoWinCopyButton"), panel);
    // Laid out from the right edge: the close button keeps 12 to the edge, and this one ends at
    // kPanelWidth - kButtonWidth - 22, 10 before the close button starts.
    owner.CopyToPasteBoardButton->setGeometry(kPanelWidth - 2 * kButtonWidth - 22, kButtonTop, kButtonWidth, 28);
    owner.CancelButton = new QPushButton(FQtText::Localized("InfoWinCloseButton"), panel);
    owner.CancelButton->setGeometry(kPanelWidth - kButtonWidth - 12, kButtonTop, kButtonWidth, 28);
    // The panel is the connection's context, so destroying it ends the connection; the controller
    // is captured by reference and not kept alive by it.
    QObject::connect(owner.CopyToPasteBoardButton, &QPushButton::clicked, panel,
                     [&owner] { owner.CopyToPasteBoardButtonPushed(owner.CopyToPasteBoardButton); });
    QObject::connect(owner.CancelButton, &QPushButton::clicked, panel, [&owner] { owner.CancelButtonPushed(owner.CancelButton); });
    return panel;
}
