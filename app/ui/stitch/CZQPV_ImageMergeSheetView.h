// The stitch window's settings sheet: the panel its controls live in, which draws the step lines
// that join the numbered steps and the dots beside them behind the controls.
#pragma once

#include <QWidget>

class CUIItems;

class CZQPV_ImageMergeSheetView final : public QWidget {
    Q_OBJECT
public:
    explicit CZQPV_ImageMergeSheetView(CUIItems& items, QWidget* parent = nullptr);

    // The step line's rectangle from control `first` down to control `second` (image width w).
    QRect stepLineRect(int first, int second, int w) const;
    // The dot's rectangle beside a control, `inset` points into it.
    QRect dotRect(int ctrlID, int inset) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A control's frame in this view; an empty rectangle when it is missing.
    QRect frameOf(int ctrlID) const;

    CUIItems& m_items;
};
