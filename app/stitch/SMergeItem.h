// One piece of an image stitch: its file, what its loader reported, its preview pixels and where
// it lies on the output page (1/600 inch, origin at the output's top-left corner, y down).
#pragma once

#include "bindings/ScanModuleInterface.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>

// A piece's pixels: native 32-bit words 0xAARRGGBB, row after row (a QImage of Format_ARGB32 wraps
// them in place).
using StitchPixels = std::unique_ptr<uint32_t[]>;

struct StitchInfo {
    StitchPixels pixels;                    // null: the slot holds no piece
    QPointF source[3];                      // s0, s1, s2: (0, 0), (cell width, 0), (0, cell height)
    QPointF destination[3];                 // d0, d1, d2: where s0, s1, s2 lie on the output page
    double transform[6] = {1, 0, 0, 0, 1, 0};   // X = a·x + b·y + c, Y = d·x + e·y + f
    int32_t z = -1;                         // stacking order, highest on top; -1 deleted or never loaded
};

struct SMergeItem {
    QString path;
    ImageInfo info;
    StitchInfo stitch;
};
