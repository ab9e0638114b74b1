// The thumbnail strip: a horizontal row of images with titles in a scroll area, selection by mouse
// and arrow keys, and reordering by dragging an image (with automatic scrolling near the edges).
// The items come from a data source, which owns them and performs the moves.
//
// The geometry is the strip's own, measured upwards from the bottom edge of the document: with
// L = the cell length and T = the title band (28 with titles, 2 without), cell i spans x from
// (L + 10) i + 10 to (L + 10) i + 10 + L, titles lie in y 0 to T and the selection square L x L
// from y = T. Drawing converts to Qt's top-down coordinates.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QTimer>

#include <optional>

class CZQPV_CustomListView;
class CustomDocumentView;

// An item of the strip: its image and its title.
class CZQPV_ListItem {
public:
    virtual ~CZQPV_ListItem() = default;
    virtual QImage imageRepresentation() const = 0;
    virtual QString imageTitle() const = 0;
};

// Every method is optional: the defaults answer as a data source without it.
class CZQPV_CustomListViewDataSource {
public:
    virtual ~CZQPV_CustomListViewDataSource() = default;
    // No value: the data source has no count, and the strip shows nothing.
    virtual std::optional<int> numberOfItemsInListView(CustomDocumentView*) { return std::nullopt; }
    // The item (kept by the data source), or null.
    virtual const CZQPV_ListItem* imageListViewItemAtIndex(CustomDocumentView*, int) { return nullptr; }
    // Moves the items of `indexes` to `toIndex` (n: after the last).
    virtual bool imageListViewMoveItemsAtIndexes(CustomDocumentView*, const QList<int>&, int) { return false; }
    virtual void imageListViewCellWasDoubleClickedAtIndex(CustomDocumentView*, int) {}
    virtual void imageListViewSelectionDidChange(CZQPV_CustomListView*) {}
};

// The drawn document inside the strip.
class CustomDocumentView final : public QWidget {
    Q_OBJECT
public:
    CustomDocumentView(CZQPV_CustomListView* view);

    // Recomputes the cell length from the strip's height and the document's width from the count.
    void UpdateItem();
    // Selects an item (clamped to the items), scrolls it into view and tells the data source when
    // the selection changed. An empty strip keeps no selection.
    void SelectItem(int index);
    // The data source's count; 0 without one or without that method.
    int ItemsCount() const;
    // The rectangle (strip coordinates) of an image fitted into L x L in cell i; the origin cell for
    // a negative index.
    QRect calcDrawingArea(QSize imageSize, int index) const;
    // The drawn size of an image: fitted into L - 10, never enlarged.
    QSize drawnSize(QSize imageSize) const;
    // Where the image of cell i is drawn (strip coordinates).
    QRect imageRect(QSize imageSize, int index) const;
    // The item under a click, before clamping.
    int clickIndex(int x) const;
    // The drop position for the pointer at x (document coordinates); -1 past the end.
    int dropIndex(int x) const;
    int titleBand() const { return m_bHasString ? 28 : 2; }

    // While dragging: the pointer moved to document x.
    void dragging(int x);
    // The 0.25 s step of the automatic scrolling while dragging.
    void timeControl();

    int m_nImageLength = 148;
    float m_fImageScale = 1.0f;
    int m_nDstItem = -1;
    bool m_bIsDragging = false;
    bool m_bCanDragImage = false;
    bool m_bHasString = false;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    // A strip rectangle in Qt's top-down coordinates.
    QRect toWidget(const QRect& r) const;
    QRect visibleRect() const;
    void endDrag();

    CZQPV_CustomListView* m_pView;
    QTimer m_timer;
    int m_nPointerX = 0;        // the pointer in the strip's viewport while dragging
    QPoint m_dragPoint;         // the pointer in the document while dragging
    bool m_bDoubleClick = false;
};

class CZQPV_CustomListView final : public QScrollArea {
    Q_OBJECT
public:
    explicit CZQPV_CustomListView(QWidget* parent = nullptr);

    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }
    void setDataSource(CZQPV_CustomListViewDataSource* source) { m_DataSource = source; }
    CZQPV_CustomListViewDataSource* dataSource() const { return m_DataSource; }
    void setSelectedItem(int index) { m_nSrcItem = index; }
    int selectedItem() const { return m_nSrcItem; }
    CustomDocumentView* documentView() const { return m_document; }

    void UpdateItem() { m_document->UpdateItem(); }
    void setImageLength(int length) { m_document->m_nImageLength = length; }
    void setCanDragDrop(bool on) { m_document->m_bCanDragImage = on; }
    void setHasString(bool on) { m_document->m_bHasString = on; }

    int m_nSrcItem = -1;

protected:
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    int m_tag = 0;
    CZQPV_CustomListViewDataSource* m_DataSource = nullptr;   // not owned: the host keeps it
    CustomDocumentView* m_document;
};
