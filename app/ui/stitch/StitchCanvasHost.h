// What the stitch canvas asks of the window that holds it.
#pragma once

class StitchCanvasHost {
public:
    virtual ~StitchCanvasHost() = default;
    // Selects the piece of slot n in the window (its thumbnail strip and the model), before the
    // canvas drags it.
    virtual void SetActive(int n) = 0;
};
