// A plain container whose children are placed from its top-left corner, as every Qt widget's
// are: the panel a host gives the control model.
#pragma once

#include <QWidget>

class CZQPV_CustomView final : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr bool isFlipped() { return true; }
};
