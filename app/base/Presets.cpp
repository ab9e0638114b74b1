// Stitch presets and preset progress records.
#include "base/Presets.h"

namespace {

struct Preset {
    int id;
    int width;    // 1/600 inch; 0 for a preset without a size
    int height;
    int type;
};

// Sizes are in 1/600 inch: 9130 is 17 by 11 inches. The rows with zeros are known ids without a
// size or layout.
constexpr Preset kPresets[] = {
    {9122, 19842, 14030, 0x402}, {9123, 9921, 14030, 0x202}, {9124, 9921, 7015, 0x201},
    {9125, 8598, 6070, 0x201},   {9126, 0, 0, 0},            {9127, 0, 0, 0},
    {9128, 0, 0, 0},             {9129, 0, 0, 0},            {9130, 10200, 6600, 0x201},
    {9131, 10208, 7016, 0x201},
};

const Preset* find(int id)
{
    for (const Preset& p : kPresets)
        if (p.id == id)
            return &p;
    return nullptr;
}

}  // namespace

void GetPresetSize(int id, QRect& rect)
{
    const Preset* p = find(id);
    // Ids with a zero width are treated like unknown ones, so the caller must set `rect`
    // beforehand to tell whether a size was found.
    if (p && p->width > 0)
        rect = QRect(0, 0, p->width, p->height);
}

int GetPresetType(int id)
{
    const Preset* p = find(id);
    return p ? p->type : 0;
}

// Sets the same nine fields as SetProgressData, so a record can pass from one state to the other
// with nothing left over; a field added to one belongs in the other.
void SetUndefineProgressData(SM_ProgressInfo_struct& info)
{
    info.uiTotalFileNum = 0xFFFFFFFF;
    info.uiSavedFileNum = 0xFFFFFFFF;
    info.bFinishSaveProcess = 1;
    info.uiProgress = 0xFFFFFFFF;
    info.uiStatus = 0xFFFFFFFF;
    info.uiScanStatusMsg = 10;
    info.uiScanStatusProgressInfo = 0;
    info.uiScanStatusCancelButton = 0;
    info.uiScanPage = 0xFFFFFFFF;
}

void SetProgressData(SM_ProgressInfo_struct& info, uint32_t progress)
{
    info.uiTotalFileNum = 0;
    info.uiSavedFileNum = 0;
    info.bFinishSaveProcess = 0;
    // Stored unchecked: 2500 stands for 25 percent, and keeping within 10000 is up to the caller.
    info.uiProgress = progress;
    info.uiStatus = 0;
    info.uiScanStatusMsg = 11;
    info.uiScanStatusProgressInfo = 2;
    info.uiScanStatusCancelButton = 0;
    info.uiScanPage = 0;
}
