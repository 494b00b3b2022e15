// The data source of the camera table: two rows, the camera (with its
// battery) and the memory card (with its size), both drawn by the table's
// CameraConnectionCell in the column "IconColumn". While a camera on battery
// power is shown, a 0.2 s timer on the main queue steps the battery frame
// through the strip (origins 0, 9, ..., 216, then 0 again).
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "FMainQueue.h"

class CameraConnectionCell;
class CameraView;

class CameraConnectionInfoDataSource : public QAbstractTableModel
{
public:
    // The battery value of external power; the step of the animation.
    static constexpr int kACBatteryValue = 225;
    static constexpr int kOriginStep = 9;
    static constexpr double kAnimationInterval = 0.2;

    // Loads the three pictures; no camera, no card, no timer, no table.
    explicit CameraConnectionInfoDataSource(QObject* parent = nullptr);
    // Stops a running timer.
    ~CameraConnectionInfoDataSource() override;

    // The table, not owned; redrawn by the animation.
    void setCameraView(CameraView* table) { _cameraView = table; }
    CameraView* cameraView() const { return _cameraView; }

    void setEnableCameraConnection(bool connected) { _isCameraConnected = connected; }
    void setBatteryValue(int value) { _batteryValue = value; }
    // The flag, and the size when the flag is set (else 0).
    void setEnableCFCard(bool detected, int sizeMB);
    bool isCameraConnected() const { return _isCameraConnected; }
    bool isCFCardDetected() const { return _isCFCardDetected; }
    int sizeOfCFCard() const { return _sizeOfCFCard; }
    int batteryValue() const { return _batteryValue; }
    int batImageOriginV() const { return _batImageOriginV; }
    bool isBatteryAnimating() const { return _batteryTimer != 0; }

    int numberOfRowsInTableView(const CameraView* table) const;
    // Sets the column's data cell up for `row` and answers it; null for a
    // column other than "IconColumn" and for rows other than 0 and 1.
    CameraConnectionCell* tableViewObjectValue(CameraView* table, const QString& columnIdentifier, int row);
    // Nothing can be dropped on the table, and it promises no files.
    bool tableViewAcceptDrop(CameraView* table, int row, int dropOperation) const;
    std::optional<std::vector<std::string>> tableViewNamesOfPromisedFilesDroppedAtDestination(
        CameraView* table, const std::vector<int>& rows) const;
    // One step of the battery animation for `cell`.
    void batteryImageDrawing(CameraConnectionCell* cell);

    // The table model: one column, two rows, the prepared cell's text.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    void stopBatteryTimer();

    QImage _cameraImage;
    QImage _powerImage;
    QImage _cfCardImage;
    bool _isCameraConnected = false;
    bool _isCFCardDetected = false;
    int _sizeOfCFCard = 0;
    int _batteryValue = 0;
    FMainQueue::TimerId _batteryTimer = 0;
    int _batImageOriginV = 0;
    CameraView* _cameraView = nullptr;
};
