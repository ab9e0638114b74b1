// Texts and event codes of the device records, shared with the agent.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <ostrel/events/descriptor.h>

// Constants shared by the device records, the network-selector files and the agent's event.
VORDAK_API const char PVICA_DATE_FORMAT[];                  // "yyyy-MM-dd'T'HH:mm:ssZZZ"
VORDAK_API const char PVICA_NW_DS_SUFFIX[];                 // " Network"
VORDAK_API const char PVICA_CZQNWSELECTOR_FILE_PATH[];      // under the user's Library folder
VORDAK_API const char PVICA_CZQCONNECTDEVICE_FILE_PATH[];   // under the user's Library folder

// RefreshPollingEvent: class and id 'CAgt', settings under the keyword 'prdt'.
inline constexpr ostrel::events::FourCC kPVICA_RefreshPollingEventClass = ostrel::events::fourCC("CAgt");
inline constexpr ostrel::events::FourCC kPVICA_RefreshPollingEventID = ostrel::events::fourCC("CAgt");
inline constexpr ostrel::events::FourCC kPVICA_RefreshPollingParamKeyword = ostrel::events::fourCC("prdt");
