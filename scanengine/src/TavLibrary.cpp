// Library load: the engine's neighbours are installed before any export can run; when the
// library goes, a scan that still runs is ended first.
#include "ICAHandler.h"
#include "TAVAdapters.h"

namespace {

struct InstallNeighbours {
    InstallNeighbours()
    {
#ifdef TAV_WITH_SAVE_ENGINE
        tav::ISaveEngine* save = tav::DoxSaveEngine();
#else
        tav::ISaveEngine* save = nullptr;
#endif
#ifdef TAV_WITH_DEVICE_LAYER
        tav::IDeviceLayer* device = tav::VordakDeviceLayer();
#else
        tav::IDeviceLayer* device = nullptr;   // no device is found
#endif
        tav::SetAdapters(device, save);
    }
    // Made after the neighbours were loaded, so this runs before they go.
    ~InstallNeighbours() { tav::EndWhenLibraryGoes(); }
} g_installNeighbours;

}  // namespace
