// The records' text constants.
#include <VORDAK/PVICA_RecordConstants.h>

// Defines shared texts: a date pattern, a suffix with its leading blank, and two relative
// property-list paths.
const char PVICA_DATE_FORMAT[] = "yyyy-MM-dd'T'HH:mm:ssZZZ";
const char PVICA_NW_DS_SUFFIX[] = " Network";
const char PVICA_CZQNWSELECTOR_FILE_PATH[] = "Preferences/Ostrel/ZQ Pictavo2/CZQNWSelector.plist";
const char PVICA_CZQCONNECTDEVICE_FILE_PATH[] = "Preferences/Ostrel/ZQ Pictavo2/CZQConnectDevices.plist";
