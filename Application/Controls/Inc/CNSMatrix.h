// A column of radio buttons, one per row, of which one is chosen. Only a
// press on a button's title counts: a press further right than the title
// reaches (10 points a character, less 20), or in the top 4 or bottom 10
// points of a row, chooses nothing. Rows share the matrix's height equally.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

class QButtonGroup;
class QRadioButton;

class CNSMatrix : public QWidget
{
public:
    explicit CNSMatrix(QWidget* parent = nullptr);

    // Adds a row with its title and tag.
    QRadioButton* addRow(const QString& title, int tag);
    int numberOfRows() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* cellAtRow(int row) const;

    // The chosen row and its tag (-1 when none is chosen).
    int selectedRow() const;
    int selectedTag() const;
    void selectCellAtRow(int row);
    // Chooses the first row with `tag`; false when none has it.
    bool selectCellWithTag(int tag);

    // Called after a press chose a row.
    void setAction(std::function<void(CNSMatrix&)> action) { m_action = std::move(action); }

    // The height of one row: the matrix's height over its rows, truncated.
    int rowHeight() const;
    // Whether a press at (x, y) in the matrix's coordinates, in `row`,
    // on a title of `titleLength` characters, may reach the button.
    static bool PassesClick(double x, double y, int row, int rowHeight, int titleLength);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutRows();

    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
    std::vector<int> m_tags;
    std::function<void(CNSMatrix&)> m_action;
};
