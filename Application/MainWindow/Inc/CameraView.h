// The camera status table of the main window: row 0 the camera and its
// battery, row 1 the memory card. Its data source and its delegate (the main
// window's controller, which decides which rows may be selected) are set by
// the window's set-up. A click posts "kCameraViewClickedNotification" with
// the table as object, whatever it selected; the table takes the keyboard
// focus only while a camera with a card is shown.
#pragma once

#include <QString>
#include <QTableView>

#include <functional>
#include <map>

class CameraConnectionCell;
class CameraConnectionInfoDataSource;

class CameraView : public QTableView
{
public:
    // The identifier of the table's one column.
    static constexpr const char* kIconColumn = "IconColumn";
    static constexpr int kRowHeight = 20;

    explicit CameraView(QWidget* parent = nullptr);

    // The data source (also the table's model); not owned.
    void setDataSource(CameraConnectionInfoDataSource* dataSource);
    CameraConnectionInfoDataSource* dataSource() const { return m_dataSource; }
    // The delegate's row rule: may `row` be selected?
    void setShouldSelectRow(std::function<bool(int row)> rule) { m_shouldSelectRow = std::move(rule); }

    // The data cell of the column `identifier` (not owned; the table draws
    // that column through it), and the identifier of a column.
    void setDataCell(const QString& identifier, CameraConnectionCell* cell);
    CameraConnectionCell* dataCell(const QString& identifier) const;
    QString columnIdentifier(int column) const;

    void cameraEnable(bool connected);
    // A card of `sizeMB` MB; below 1 no card.
    void setCardInfo(int sizeMB);
    void setBatteryValue(int value);
    // Redraws every row from the data source; the selection stays.
    void reloadData();
    void deselectAll() { clearSelection(); }

    // The click: the table's own handling, then the notification.
    void mouseDown(QMouseEvent* event);
    // True only while the data source shows a camera with a card.
    bool becomeFirstResponder() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    CameraConnectionInfoDataSource* m_dataSource = nullptr;
    std::function<bool(int row)> m_shouldSelectRow;
    std::map<QString, CameraConnectionCell*> m_cells;
};
