// A stitch view of 490 x 432 points over a model with the test's pieces, shown offscreen, with
// helpers that place the pointer at model points and send it mouse, wheel and key events.
#pragma once

#include "base/AppCodes.h"
#include "ui/stitch/CZQPV_CustomMergeDocumentView.h"
#include "ui/stitch/CZQPV_CustomMergeView.h"

#include "tests/stitch/StitchTestPieces.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>

namespace stitchtest {

class StitchCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bundle the build staged: its strings name the guide images, its resources hold them.
        qputenv("OSTREL_MAIN_BUNDLE", QByteArray(OSTREL_APP_BUNDLE_DIR));
        model.SetPixelLoader(pieces.loader());
        model.SetReadOrder(StitchCode::ReadFromLeft);
        view = std::make_unique<CZQPV_CustomMergeView>(QRect(0, 0, 490, 432), &model);
        view->SetOutputSize(StitchCode::SizeA3);
        view->show();
        canvas = view->canvas();
    }
    void TearDown() override { view.reset(); }

    int load(const QString& name)
    {
        const int slot = model.SetImage(pieces.add(name), 1.0f, AppInstance::Launch);
        view->UpdateImage(slot);
        return slot;
    }
    QImage shot() const { return view->grab().toImage(); }

    // The view point (from its top-left, y down) over a model point.
    QPointF at(const QPointF& q) const
    {
        const QRectF F = canvas->rectFrame();
        const QRectF O = canvas->rectOutputSize();
        const QRectF V = canvas->visibleRect();
        return QPointF(q.x() * F.width() / O.width() + F.x() - V.x(),
                       V.y() + V.height() - (F.y() + F.height() - q.y() * F.height() / O.height()));
    }
    // Points per model unit across.
    double scale() const { return canvas->rectFrame().width() / canvas->rectOutputSize().width(); }

    void mouse(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local = canvas->mapFrom(view.get(), p);
        QMouseEvent event(type, local, view->mapToGlobal(p), button, buttons, modifiers);
        QApplication::sendEvent(canvas, &event);
    }
    void move(const QPointF& p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void press(const QPointF& p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, p, button, button, m);
    }
    void drag(const QPointF& p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(const QPointF& p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, p, button, Qt::NoButton, m);
    }
    // A click where the pointer already rests (the mode is chosen on the move there).
    void click(const QPointF& p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        move(p);
        press(p, button, m);
        release(p, button, m);
    }
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(view.get(), &event);
    }
    void wheel(const QPointF& p, int dy)
    {
        const QPointF local = view->viewport()->mapFrom(view.get(), p);
        QWheelEvent event(local, view->mapToGlobal(p), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The view shows the named cursor image with its hot spot at (8, 8); null: the arrow.
    void expectCursor(const char* name)
    {
        SCOPED_TRACE(name ? name : "arrow");
        if (!name) {
            EXPECT_TRUE(canvas->strCursorName().isNull());
            EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
            return;
        }
        EXPECT_EQ(canvas->strCursorName(), QString::fromLatin1(name));
        EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(view->cursor().hotSpot(), QPoint(8, 8));
        EXPECT_EQ(view->cursor().pixmap().size(), QSize(16, 16));
    }

    Pieces pieces;
    CStitchController model;
    std::unique_ptr<CZQPV_CustomMergeView> view;
    CZQPV_CustomMergeDocumentView* canvas = nullptr;
};

}  // namespace stitchtest
