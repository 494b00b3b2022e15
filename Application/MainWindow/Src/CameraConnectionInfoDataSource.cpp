/*
 * Supplies the two rows of the camera table: the connection with its battery, and below it the
 * memory card. tableViewObjectValue() fills one shared cell anew for the row asked for, and a
 * field keeps its value there until a row sets it again. The same call starts and stops the
 * battery timer, whose ticks move the origin within the battery strip and repaint the view. data()
 * takes the same way to get a row's text.
 */
#include "CameraConnectionInfoDataSource.h"

#include <string>

#include "CameraConnectionCell.h"
#include "CameraView.h"
#include "FBundleImage.h"
#include "FQtText.h"

CameraConnectionInfoDataSource::CameraConnectionInfoDataSource(QObject* parent)
    : QAbstractTableModel(parent),
      _cameraImage(FBundleImage::Named("CameraIcon")),
      _powerImage(FBundleImage::Named("AC_GlowingBatteryv2-26frame")),
      _cfCardImage(FBundleImage::Named("CFIcon"))
{
}

CameraConnectionInfoDataSource::~CameraConnectionInfoDataSource()
{
    // The timer's callback holds this object, so it must not outlive it.
    stopBatteryTimer();
}

void CameraConnectionInfoDataSource::stopBatteryTimer()
{
    if (_batteryTimer != 0)
        FMainQueue::Cancel(_batteryTimer);
    // Zero means that no timer runs, which is what lets the first row start a new one.
    _batteryTimer = 0;
}

void CameraConnectionInfoDataSource::setEnableCFCard(bool detected, int sizeMB)
{
    _isCFCardDetected = detected;
    // Without a card the size is 0, whatever was passed in.
    _sizeOfCFCard = detected ? sizeMB : 0;
}

int CameraConnectionInfoDataSource::numberOfRowsInTableView(const CameraView*) const
{
    return 2;
}

CameraConnectionCell* CameraConnectionInfoDataSource::tableViewObjectValue(CameraView* table,
                                                                          const QString& columnIdentifier, int row)
{
    // A null result tells the caller that there is nothing to draw for this column or row.
    if (table == nullptr || columnIdentifier != QLatin1String(CameraView::kIconColumn))
        return nullptr;
    CameraConnectionCell* cell = table->dataCell(columnIdentifier);
    if (cell == nullptr || (row != 0 && row != 1))
        return nullptr;

    if (row == 0)
    {
        if (!_isCameraConnected)
        {
            // Without a camera both images left from an earlier connection are cleared and the
            // animation ends.
            cell->setObjectImage(QImage());
            cell->setBatteryImage(QImage(), false);
            stopBatteryTimer();
            cell->setStringValue(FQtText::Localized("No_Camera_Connected"));
            return cell;
        }
        // One special battery value stands for external power.
        const bool isAC = _batteryValue == kACBatteryValue;
        cell->setIndent(10);
        cell->setObjectImage(_cameraImage);
        cell->setBatteryImage(_powerImage, isAC);
        if (isAC)
        {
            // External power: the fixed frame, no animation.
            stopBatteryTimer();
        }
        else if (_batteryTimer == 0)
        {
            // Reached only while no timer runs. This method is called for each paint, and a
            // restart each time would hold the animation at its first frame.
            _batImageOriginV = 0;
            cell->setBatteryImageOriginV(0);
            // The callback keeps the plain cell pointer, so the cell has to live until the timer
            // is cancelled.
            _batteryTimer = FMainQueue::StartTimer(kAnimationInterval, true, [this, cell] { batteryImageDrawing(cell); });
        }
        cell->setStringValue(FQtText::Localized("Camera_Connected"));
        return cell;
    }

    // Set further in than the first row. The battery is cleared because the shared cell may still
    // carry the first row's strip.
    cell->setIndent(20);
    cell->setBatteryImage(QImage(), false);
    if (!_isCameraConnected)
    {
        cell->setObjectImage(QImage());
        cell->setStringValue(QString());
    }
    else if (_isCFCardDetected)
    {
        cell->setObjectImage(_cfCardImage);
        // A size of 512 gives "512", the localized unit, a space and the localized card name.
        cell->setStringValue(QString::number(_sizeOfCFCard) + FQtText::Localized("MB_Unit") + QStringLiteral(" ") +
                             FQtText::Localized("CFCard"));
    }
    else
    {
        cell->setObjectImage(QImage());
        cell->setStringValue(FQtText::Localized("NoCard"));
    }
    return cell;
}

bool CameraConnectionInfoDataSource::tableViewAcceptDrop(CameraView*, int, int) const
{
    return false;
}

std::optional<std::vector<std::string>> CameraConnectionInfoDataSource::tableViewNamesOfPromisedFilesDroppedAtDestination(
    CameraView*, const std::vector<int>&) const
{
    return std::nullopt;
}

void CameraConnectionInfoDataSource::batteryImageDrawing(CameraConnectionCell* cell)
{
    // The origin runs through 0, one step, two steps and so on, and goes back to 0 as soon as it
    // reaches kACBatteryValue.
    _batImageOriginV += kOriginStep;
    if (_batImageOriginV >= kACBatteryValue)
        _batImageOriginV = 0;
    if (cell != nullptr)
        cell->setBatteryImageOriginV(_batImageOriginV);
    // repaint() draws at once. The paint comes back into tableViewObjectValue(), which finds the
    // timer running and leaves the origin alone.
    if (_cameraView != nullptr)
        _cameraView->viewport()->repaint();
}

int CameraConnectionInfoDataSource::rowCount(const QModelIndex& parent) const
{
    // The table is flat: Qt asks with a valid parent for the children of a cell, and there are
    // none.
    return parent.isValid() ? 0 : numberOfRowsInTableView(_cameraView);
}

int CameraConnectionInfoDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CameraConnectionInfoDataSource::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || _cameraView == nullptr)
        return {};
    // Getting the text fills the shared cell and may start or stop the timer, so a const call has
    // effects here.
    auto* self = const_cast<CameraConnectionInfoDataSource*>(this);
    const CameraConnectionCell* cell =
        self->tableViewObjectValue(_cameraView, _cameraView->columnIdentifier(index.column()), index.row());
    return cell != nullptr ? QVariant(cell->stringValue()) : QVariant();
}

Qt::ItemFlags CameraConnectionInfoDataSource::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows are selected and clicked, never edited, dragged or dropped on.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
