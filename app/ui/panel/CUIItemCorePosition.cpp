// A control record's frame: where the layout puts its control, and whether it is shown.
#include "base/AppCodes.h"
#include "ui/panel/CUIItemCore.h"
#include "ui/widgets/ControlWidgets.h"

#include <QPushButton>

#include <algorithm>

namespace {

// The extent of the radio group being placed, from its first member to its last.
PVPoint pointMin;
PVPoint pointMax;

constexpr int kLabelDrop = 3;
constexpr int kRadioCellInset = 6;

}  // namespace

int CUIItemCore::SetItemPosition(const PVPoint& p, const PVSize& s, int rowImageHeight)
{
    QWidget* control = CtrlInstance();
    if (!control || !(m_nUpdateInfo & UpdateFlag::Layout)) {
        m_nUpdateInfo &= ~UpdateFlag::Layout;
        return 0;
    }
    m_nUpdateInfo &= ~UpdateFlag::Layout;
    int changes = 0;
    const bool shown = m_nVisible == CM_SHOWN;
    if (shown) {
        if (m_nCtrlType == CtrlType::RightLabel) {
            // Lowered by 3 points to sit on the line of the control beside it.
            const QRect frame(p.x, p.y + kLabelDrop, s.nWidth, s.nHeight);
            if (control->geometry() != frame) {
                control->setGeometry(frame);
                changes = 1;
            }
        } else if (m_nCtrlType == CtrlType::Radio) {
            // The members are cells of one matrix, which the last member frames over the rows that
            // the layout gave the group: from the first member's top to the last member's bottom.
            if (m_vecItems.size() > 1 && m_vecItems[1] == m_nCtrlID) {
                pointMin = p;
                pointMax = {0, 0};
            }
            pointMax.x = std::max(pointMax.x, p.x + s.nWidth);
            pointMax.y = std::max(pointMax.y, p.y + s.nHeight);
            auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control);
            if (matrix && IsLastItem()) {
                const int members = static_cast<int>(m_vecItems.size()) - 1;
                const int columns = std::max(1, m_vecItems[0]);
                matrix->setIntercellSpacing(members < 3 || columns == 1 ? QSize(0, 10) : QSize(0, 34));
                matrix->setGeometry(pointMin.x, pointMin.y, pointMax.x - pointMin.x, pointMax.y - pointMin.y);
                matrix->setCellSize(QSize((pointMax.x - pointMin.x) / columns,
                                          std::max(rowImageHeight, s.nHeight) - kRadioCellInset));
            }
            changes = 1;
        } else {
            const QRect frame(p.x, p.y, s.nWidth, s.nHeight);
            if (control->geometry() != frame) {
                if (m_nCtrlType == CtrlType::PushButton && m_vecItems.size() == 8)
                    if (auto* button = qobject_cast<QPushButton*>(control))
                        button->setIconSize(QSize(s.nWidth, s.nHeight - 5));
                control->setGeometry(frame);
                changes = 1;
            }
        }
    }
    // A radio member shows or hides its own cell; the matrix stays while any member shows.
    QWidget* hidden = m_nCtrlType == CtrlType::Radio ? target() : control;
    if (hidden && hidden->isHidden() == shown) {
        hidden->setHidden(!shown);
        ++changes;
    }
    return changes;
}
