/*
 * Stacks radio buttons as rows of equal height, one of them checked at a time. A button's group
 * id, its index in m_buttons and its tag's index in m_tags are the same row number, so the three
 * must grow together. Presses on the buttons pass an event filter first, which drops those too far
 * from the title.
 */
#include "CNSMatrix.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QRadioButton>

CNSMatrix::CNSMatrix(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // idClicked reports clicks, not setChecked, so selecting a row from code sends no action.
    QObject::connect(m_group, &QButtonGroup::idClicked, this, [this](int) {
        if (m_action)
            m_action(*this);
    });
}

QRadioButton* CNSMatrix::addRow(const QString& title, int tag)
{
    auto* button = new QRadioButton(title, this);
    button->installEventFilter(this);
    // The id is the size before the push, so the first button gets 0 and checkedId() serves as the
    // row.
    m_group->addButton(button, static_cast<int>(m_buttons.size()));
    m_buttons.push_back(button);
    m_tags.push_back(tag);
    LayoutRows();
    button->show();
    return button;
}

QRadioButton* CNSMatrix::cellAtRow(int row) const
{
    return row >= 0 && row < numberOfRows() ? m_buttons[static_cast<std::size_t>(row)] : nullptr;
}

int CNSMatrix::selectedRow() const
{
    return m_group->checkedId();
}

int CNSMatrix::selectedTag() const
{
    const int row = selectedRow();
    return row >= 0 ? m_tags[static_cast<std::size_t>(row)] : -1;
}

void CNSMatrix::selectCellAtRow(int row)
{
    if (QRadioButton* button = cellAtRow(row))
        button->setChecked(true);
}

// The first row wins when several share the tag; without a match the selection stays.
bool CNSMatrix::selectCellWithTag(int tag)
{
    for (std::size_t i = 0; i < m_tags.size(); ++i)
        if (m_tags[i] == tag)
        {
            m_buttons[i]->setChecked(true);
            return true;
        }
    return false;
}

int CNSMatrix::rowHeight() const
{
    return numberOfRows() > 0 ? height() / numberOfRows() : 0;
}

// x and y are the matrix's, not the button's. A title of 8 characters takes presses up to x = 60;
// row 1 at height 20 takes y from 24 to 30.
bool CNSMatrix::PassesClick(double x, double y, int row, int rowHeight, int titleLength)
{
    const double top = static_cast<double>(rowHeight) * row;
    if (x > 10.0 * titleLength - 20.0)
        return false;
    if (y < top + 4.0)
        return false;
    if (y > top + rowHeight - 10.0)
        return false;
    return true;
}

bool CNSMatrix::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt sends the second press of a double click as its own type, which would otherwise bypass
    // the test.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    for (int row = 0; row < numberOfRows(); ++row)
    {
        QRadioButton* button = m_buttons[static_cast<std::size_t>(row)];
        if (button != watched)
            continue;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = button->mapTo(this, mouse->position());
        // The press is eaten: the button is never pressed, so its release
        // chooses nothing either.
        if (!PassesClick(at.x(), at.y(), row, rowHeight(), static_cast<int>(button->text().size())))
            return true;
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CNSMatrix::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutRows();
}

void CNSMatrix::LayoutRows()
{
    const int h = rowHeight();
    for (int row = 0; row < numberOfRows(); ++row)
        m_buttons[static_cast<std::size_t>(row)]->setGeometry(0, row * h, width(), h);
}
