// The control types' own Qt controls.
#include "ui/widgets/ControlWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

// ---- Radio matrix ----

CZQPV_RadioMatrix::CZQPV_RadioMatrix(int rows, int columns, int members, QWidget* parent)
    : QWidget(parent), m_rows(rows), m_columns(columns), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // Cells lie row by row: with 3 columns, row 1 column 2 is place 5. Members' places stay null
    // until putCell fills them.
    m_cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), nullptr);
    // With 2 rows, 3 columns and 5 members, only place 5 gets an empty cell.
    for (size_t place = static_cast<size_t>(members); place < m_cells.size(); ++place) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("emptyCell"));
        m_cells[place] = empty;
    }
}

// Puts a new button in the place and returns it, or null outside the grid. A second call for the
// same place replaces the button, so pointers to the earlier one are dead.
QRadioButton* CZQPV_RadioMatrix::putCell(int row, int column, int tag)
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    QWidget*& place = m_cells[static_cast<size_t>(row * m_columns + column)];
    // Deleting null does nothing, and a deleted button leaves its group by itself.
    delete place;
    auto* button = new QRadioButton(this);
    m_group->addButton(button, tag);
    place = button;
    placeCells();
    // A child added to a parent already on screen stays hidden until it is shown.
    button->show();
    return button;
}

QRadioButton* CZQPV_RadioMatrix::cellWithTag(int tag) const
{
    return qobject_cast<QRadioButton*>(m_group->button(tag));
}

QWidget* CZQPV_RadioMatrix::cellAt(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return m_cells[static_cast<size_t>(row * m_columns + column)];
}

// False for a place outside the grid and for a member's place not filled yet, as both give a null
// cell.
bool CZQPV_RadioMatrix::isEmptyCell(int row, int column) const
{
    const QWidget* cell = cellAt(row, column);
    return cell && !qobject_cast<const QRadioButton*>(cell);
}

void CZQPV_RadioMatrix::selectCellWithTag(int tag)
{
    // Every cell off first: an exclusive group never lets the last one go.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(false);
    // A tag that no button has leaves the whole matrix unselected.
    if (QAbstractButton* b = m_group->button(tag))
        b->setChecked(true);
    m_group->setExclusive(true);
}

void CZQPV_RadioMatrix::setCellSize(QSize size)
{
    m_cellSize = size;
    placeCells();
}

void CZQPV_RadioMatrix::setIntercellSpacing(QSize spacing)
{
    m_spacing = spacing;
    placeCells();
}

// Places every cell from the sizes and the present width. With cells 100 wide and 10 apart, column
// 2 starts at 220; right to left in a matrix 320 wide it lands at 320 - 220 - 100 = 0. The
// mirrored places depend on the width at the time of the call, so set the width before the cell
// size or spacing.
void CZQPV_RadioMatrix::placeCells()
{
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            if (QWidget* cell = m_cells[static_cast<size_t>(r * m_columns + c)]) {
                const int x = c * (m_cellSize.width() + m_spacing.width());
                const int y = r * (m_cellSize.height() + m_spacing.height());
                // Right to left, the first column is the rightmost.
                const int mirrored = layoutDirection() == Qt::RightToLeft ? width() - x - m_cellSize.width() : x;
                cell->setGeometry(mirrored, y, m_cellSize.width(), m_cellSize.height());
            }
}

// ---- Pop-up ----

CZQPV_PopUpButton::CZQPV_PopUpButton(QWidget* parent) : QComboBox(parent)
{
    // Focus by click or key, never by a wheel passing over it.
    setFocusPolicy(Qt::StrongFocus);
}

// Disabled entries, separators among them, are passed over as well as those that open a dialog. An
// index outside the list has no flags and is not steppable either.
bool CZQPV_PopUpButton::steppable(int index) const
{
    const QModelIndex entry = model()->index(index, modelColumn(), rootModelIndex());
    return (entry.flags() & Qt::ItemIsEnabled) && !entry.data(OpensDialogRole).toBool();
}

void CZQPV_PopUpButton::wheelEvent(QWheelEvent* event)
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const int delta = event->angleDelta().y();
    // A delta of 0 is a purely sideways turn, which is not for the pop-up.
    if (!hasFocus() || !style()->styleHint(QStyle::SH_ComboBox_AllowWheelScrolling, &option, this) || delta == 0) {
        event->ignore();   // the page under the pop-up scrolls
        return;
    }
    // Turning the wheel up goes to the entry before, turning it down to the one after.
    const int step = delta > 0 ? -1 : 1;
    int index = currentIndex() + step;
    // If entry 1 opens a dialog, a step down from entry 0 lands on 2. When no entry that way will
    // do, the index runs off the list and the choice stays.
    while (index >= 0 && index < count() && !steppable(index))
        index += step;
    if (index >= 0 && index < count() && index != currentIndex()) {
        setCurrentIndex(index);
        // Setting the index from code does not send activated, so it is sent here for listeners
        // that wait for a user's choice.
        emit activated(index);
    }
    // Taken even at the end of the list, so that the page does not start to scroll there.
    event->accept();
}

// ---- Disclosure ----

CZQPV_DisclosureButton::CZQPV_DisclosureButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // Gives the button its first arrow, which otherwise would be missing until the first call from
    // outside.
    setOpen(false);
}

// Only records the state and picks the arrow. A click does not change it: whoever handles the
// click calls this.
void CZQPV_DisclosureButton::setOpen(bool open)
{
    m_open = open;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    setArrowType(open ? Qt::DownArrow : (rtl ? Qt::LeftArrow : Qt::RightArrow));
}

// The closed arrow depends on the layout direction, so it is picked again with the state
// unchanged.
void CZQPV_DisclosureButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        setOpen(m_open);
}

// ---- Add and remove ----

CZQPV_AddRemoveButtons::CZQPV_AddRemoveButtons(int addTag, int removeTag, QWidget* parent)
    : QWidget(parent), m_add(new QToolButton(this)), m_remove(new QToolButton(this)), m_addTag(addTag),
      m_removeTag(removeTag)
{
    const QIcon add = QIcon::fromTheme(QStringLiteral("list-add"));
    const QIcon remove = QIcon::fromTheme(QStringLiteral("list-remove"));
    // An icon theme may lack the icon; a plain sign then takes its place.
    if (add.isNull())
        m_add->setText(QStringLiteral("+"));
    else
        m_add->setIcon(add);
    if (remove.isNull())
        m_remove->setText(QStringLiteral("\u2212"));
    else
        m_remove->setIcon(remove);
}

// In a width of 60 the add button starts at 0 and the remove button at 24; right to left they
// start at 36 and 12, so the add button keeps the leading edge.
void CZQPV_AddRemoveButtons::resizeEvent(QResizeEvent*)
{
    constexpr int kSegment = 24;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_add->setGeometry(rtl ? width() - kSegment : 0, 0, kSegment, height());
    m_remove->setGeometry(rtl ? width() - 2 * kSegment : kSegment, 0, kSegment, height());
}

// ---- Stepper ----

CZQPV_Stepper::CZQPV_Stepper(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)), m_min(minimum),
      m_max(std::max(minimum, maximum)), m_value(minimum)
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // Clicking an arrow leaves the keyboard focus where it was, for example in a number field
    // beside it.
    m_up->setFocusPolicy(Qt::NoFocus);
    m_down->setFocusPolicy(Qt::NoFocus);
    // The limits are kept by setValue, so a click at the maximum or minimum changes nothing and
    // sends no signal.
    connect(m_up, &QToolButton::clicked, this, [this] { setValue(m_value + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { setValue(m_value - 1); });
}

// Brings the value into the range first: in 0 to 10, 12 becomes 10. The constructor never lets the
// maximum fall below the minimum, which the clamp relies on. The signal goes out only on a real
// change, so a field and a stepper that set each other come to rest.
void CZQPV_Stepper::setValue(int value)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    // Stored before the signal, so that a receiver asking for value() gets the new one.
    m_value = value;
    emit valueChanged(value);
}

void CZQPV_Stepper::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 25 splits into 12 and 13.
    m_down->setGeometry(0, half, width(), height() - half);
}

// ---- Path field ----

CZQPV_PathField::CZQPV_PathField(QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Right-aligned in a right-to-left layout, whatever the path's own direction.
    setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignAbsolute | Qt::AlignVCenter);
}

// The full path is kept apart from the label's text, which may be shortened; read it with path(),
// not text(). The tool tip shows it whole.
void CZQPV_PathField::setPath(const QString& path)
{
    m_path = path;
    setToolTip(path);
    elide();
}

void CZQPV_PathField::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

// Starts from the full path each time, so a widened field shows the left-out part again. Four
// pixels are held back, and a field narrower than that counts as 0 wide.
void CZQPV_PathField::elide()
{
    const int room = contentsRect().width() - 4;
    setText(QFontMetrics(font()).elidedText(m_path, Qt::ElideMiddle, std::max(room, 0)));
}

// ---- Image view ----

CZQPV_ImageView::CZQPV_ImageView(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void CZQPV_ImageView::setImage(const QImage& image)
{
    m_image = image;
    fit();
}

void CZQPV_ImageView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

// Scales from the kept image and not from the pixmap shown, so repeated resizing loses no quality.
// An image of 400 by 300 in a view of 200 by 200 is shown at 200 by 150.
void CZQPV_ImageView::fit()
{
    if (m_image.isNull()) {
        // Clears the picture shown before.
        setPixmap(QPixmap());
        return;
    }
    QImage shown = m_image;
    if (shown.width() > width() || shown.height() > height())
        shown = shown.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(QPixmap::fromImage(shown));
}
