// The stitch page's preset sizes and layouts, and the preset progress records of the
// application's own long operations.
#pragma once

#include <TAV/TAV.h>

#include <QRect>

#include <cstdint>

// The preset's page as a rectangle at the origin in 1/600 inch; another id leaves `rect` as it is.
void GetPresetSize(int id, QRect& rect);
// The preset's layout code (0 for an id without one).
int GetPresetType(int id);

// A record that shows no progress yet (every count unknown).
void SetUndefineProgressData(SM_ProgressInfo_struct& info);
// A record of `progress` in 1/10000 (message 11, bar kind 2).
void SetProgressData(SM_ProgressInfo_struct& info, uint32_t progress);
