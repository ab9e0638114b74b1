// What the stitch merge reads from the stitch window: the output path, the pieces and the crop.
#pragma once

#include "stitch/SMergeItem.h"

#include <QRectF>
#include <QString>

class StitchSource {
public:
    virtual ~StitchSource() = default;
    // The merged file's path (its extension follows the output format).
    virtual QString GetFileName() const = 0;
    // The number of slots in use, deleted ones included.
    virtual int GetImageCount() const = 0;
    // The four slots.
    virtual SMergeItem* GetItem() = 0;
    // The part of the output page to write, in 1/600 inch; a zero rectangle without a canvas.
    virtual QRectF GetCrop() const = 0;
};
