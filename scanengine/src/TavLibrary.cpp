// Library load: the engine's neighbours are installed before any export can run.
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
        // The device layer's scan operations are not connected yet: no device is found.
        tav::SetAdapters(nullptr, save);
    }
} g_installNeighbours;

}  // namespace
