// The Qt controls of the control types that Qt has no class for: the radio matrix of a group, the
// disclosure triangle, the add-and-remove pair, the stepper, the middle-truncated path field and the
// centred image view; and the pop-up that the mouse wheel cannot change by chance.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include <vector>

// The radio buttons of one group in a grid of rows and columns; the group's button ids are the
// members' control ids, and the places after the last member hold empty cells.
class CZQPV_RadioMatrix final : public QWidget {
    Q_OBJECT
public:
    CZQPV_RadioMatrix(int rows, int columns, int members, QWidget* parent);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    QButtonGroup* group() const { return m_group; }
    // Makes the button of a member at its place, tagged with its id.
    QRadioButton* putCell(int row, int column, int tag);
    QRadioButton* cellWithTag(int tag) const;
    // The cell at a place: a member's button, an empty cell, or null outside the grid.
    QWidget* cellAt(int row, int column) const;
    bool isEmptyCell(int row, int column) const;
    // Chooses the cell of `tag` alone.
    void selectCellWithTag(int tag);
    void setCellSize(QSize size);
    void setIntercellSpacing(QSize spacing);
    QSize cellSize() const { return m_cellSize; }
    QSize intercellSpacing() const { return m_spacing; }

private:
    void placeCells();

    int m_rows;
    int m_columns;
    QButtonGroup* m_group;
    std::vector<QWidget*> m_cells;   // row by row
    QSize m_cellSize{0, 0};
    QSize m_spacing{0, 0};
};

// A pop-up menu (or combo box) that a wheel turned to scroll the page never changes: without focus
// the wheel goes on to the page under it, and with focus it steps over the entries that open a
// dialog, which only a deliberate choice opens. Clicks and keys work as in any combo box.
class CZQPV_PopUpButton final : public QComboBox {
    Q_OBJECT
public:
    // Item data role: true for an entry that opens a dialog when it is chosen.
    static constexpr int OpensDialogRole = Qt::UserRole + 1;

    explicit CZQPV_PopUpButton(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    bool steppable(int index) const;
};

// A disclosure triangle: pointing to the text side when closed, down when open.
class CZQPV_DisclosureButton final : public QToolButton {
    Q_OBJECT
public:
    explicit CZQPV_DisclosureButton(QWidget* parent);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }

protected:
    void changeEvent(QEvent*) override;

private:
    bool m_open = false;
};

// An add button and a remove button side by side, 24 points each, tagged with the list's two tags.
class CZQPV_AddRemoveButtons final : public QWidget {
    Q_OBJECT
public:
    CZQPV_AddRemoveButtons(int addTag, int removeTag, QWidget* parent);
    QToolButton* button(int segment) const { return segment == 0 ? m_add : m_remove; }
    int tagOf(int segment) const { return segment == 0 ? m_addTag : m_removeTag; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QToolButton* m_add;
    QToolButton* m_remove;
    int m_addTag;
    int m_removeTag;
};

// Two small arrows that step a number between a minimum and a maximum.
class CZQPV_Stepper final : public QWidget {
    Q_OBJECT
public:
    CZQPV_Stepper(int minimum, int maximum, QWidget* parent);
    int value() const { return m_value; }
    void setValue(int value);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

signals:
    void valueChanged(int value);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min;
    int m_max;
    int m_value;
};

// A read-only path shown whole when it fits, else with its middle left out.
class CZQPV_PathField final : public QLabel {
    Q_OBJECT
public:
    explicit CZQPV_PathField(QWidget* parent);
    void setPath(const QString& path);
    QString path() const { return m_path; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void elide();
    QString m_path;
};

// An image centred in its frame, scaled down to fit but never enlarged.
class CZQPV_ImageView final : public QLabel {
    Q_OBJECT
public:
    explicit CZQPV_ImageView(QWidget* parent);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fit();
    QImage m_image;
};
