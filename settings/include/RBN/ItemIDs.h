// The item identifiers (UIIDs) that the application names when it reads and writes the settings
// controller (UIController_GetValue, _SetValue, _GetString, _SetString). The controller decodes
// the same identifiers, so both take them from here; those only the controller names are its own
// (src/UC_Codes.h).
//
// Up to 0xFFFFFF an identifier is a single value (bit 16 set) or string; from 0x1000000 a list
// whose low 16 bits are 0 for the whole list, 0xFFFF for its count and n for element n - 1.
#pragma once

#include <cstdint>

namespace UIID {

// ---- Values ----
constexpr uint32_t LengthUnit = 0x10001;       // the system's length unit (CM_UNIT_*)
constexpr uint32_t Function = 0x10002;         // the current page; writing it switches pages
constexpr uint32_t LanguageNumber = 0x10006;   // the system's language, a Windows language id
constexpr uint32_t ScanPage = 0x10007;         // the page whose settings a scan uses (names its controls)
constexpr uint32_t PrintOption = 0x10008;      // query: the current page's scaling choice (the copy's)
constexpr uint32_t PaperStandard = 0x10009;    // CM_PAPER_STANDARD_A4 or _LETTER
// The OCR sets, each CM_OCR_INSTALLED or CM_OCR_MISSING, and their versions (the engine itself
// reads the European languages).
constexpr uint32_t JapanesePresent = 0x1000B;
constexpr uint32_t EuropeanPresent = 0x1000C;
constexpr uint32_t ChineseSimplifiedPresent = 0x1000D;
constexpr uint32_t ChineseTraditionalPresent = 0x1000E;
constexpr uint32_t KoreanPresent = 0x1000F;
constexpr uint32_t JapaneseVersion = 0x10010;
constexpr uint32_t EuropeanVersion = 0x10011;
constexpr uint32_t ChineseSimplifiedVersion = 0x10012;
constexpr uint32_t ChineseTraditionalVersion = 0x10013;
constexpr uint32_t KoreanVersion = 0x10014;
constexpr uint32_t ReadBasePosition = 0x10015;  // the device table's read base position
constexpr uint32_t DeviceNamed = 0x10016;       // CM_DEVICE_NAMED or CM_DEVICE_NOT_NAMED
constexpr uint32_t ManualKind = 0x10018;        // CM_WEB_MANUAL or CM_NO_WEB_MANUAL
constexpr uint32_t PrintScale = 0x10019;        // query: the copy's scaling in percent
constexpr uint32_t ScannerButtons = 0x1001D;    // the number of the device's panel buttons
constexpr uint32_t OCRLanguage = 0x1001F;       // query: the OCR language of a scan, as the engine takes it
constexpr uint32_t DisplayUnit = 0x50000;       // the length unit of the user interface
constexpr uint32_t CustomWidth = 0x50003;       // custom document size, 1/19200 inch
constexpr uint32_t CustomHeight = 0x50004;
constexpr uint32_t CustomScale = 0x50005;       // custom copy scaling, percent
constexpr uint32_t AutoScanMessage = 0x5001A;   // CM_AUTO_MESSAGE_ON or _OFF
constexpr uint32_t ButtonInformation = 0x5001E; // CM_BUTTON_INFO_ON or _OFF
constexpr uint32_t DateFolderMode = 0x50020;    // query: the date choice of the save (control 3703)

// ---- Strings ----
constexpr uint32_t CallerName = 0x20001;        // the launching application's name
constexpr uint32_t ResourcesFolder = 0x20002;
constexpr uint32_t PhotoAppView = 0x20004;
constexpr uint32_t FileListPath = 0x20005;
constexpr uint32_t DeviceNameFile = 0x20006;
constexpr uint32_t SettingsFolder = 0x20007;    // the folder of the settings files
constexpr uint32_t WebManualDevice = 0x20013;   // the device and its type as the web manual
constexpr uint32_t WebManualType = 0x20014;     //   names them ("" for the type: by the device)
constexpr uint32_t TemporaryFolder = 0xA0009;
constexpr uint32_t VersionText = 0xA000F;       // the application's version for the usage reports
// The maker's setup program's times of the device the application took over from it; without
// them the controller looks for the network twin of the first device itself.
constexpr uint32_t SetupTime = 0xA0010;
constexpr uint32_t SetupModelTime = 0xA0011;

// ---- Lists ----
constexpr uint32_t AllowedFormats = 0x1000000;  // the formats the launch allows (values)
constexpr uint32_t Format = 0x1000001;          // + i
constexpr uint32_t FormatCount = 0x100FFFF;
// The pages of the function set (values); as a value, the index of the page shown.
constexpr uint32_t PageList = 0x1020000;
constexpr uint32_t FurtherFunction = 0x1020001;  // + i
constexpr uint32_t FurtherFunctionCount = 0x102FFFF;
// Per device, by slot: its help book (CM_HELP_BOOK or CM_NO_HELP_BOOK), interface (CM_USB or
// CM_NETWORK) and network push support (CM_PUSH_CAPABLE or _INCAPABLE).
constexpr uint32_t HelpBookList = 0x1040000;
constexpr uint32_t HelpBook = 0x1040001;        // + slot
constexpr uint32_t InterfaceList = 0x1050000;
constexpr uint32_t Interface = 0x1050001;       // + slot
constexpr uint32_t PushSupportList = 0x1060000;
constexpr uint32_t PushSupport = 0x1060001;     // + slot
// The registered devices' names; as a value, the UIID of the current device's name (DeviceName
// + its slot).
constexpr uint32_t CurrentDevice = 0x2000000;
constexpr uint32_t DeviceName = 0x2000001;      // + slot
constexpr uint32_t DeviceCount = 0x200FFFF;
// Per device, by slot: its settings folder, the paths of its device table and its UI table, and
// its Bonjour name.
constexpr uint32_t DeviceFolderList = 0x2010000;
constexpr uint32_t DeviceFolder = 0x2010001;    // + slot
constexpr uint32_t DeviceTableList = 0x2020000;
constexpr uint32_t DeviceTable = 0x2020001;     // + slot
constexpr uint32_t UITableList = 0x2030000;
constexpr uint32_t UITable = 0x2030001;         // + slot
constexpr uint32_t BonjourNameList = 0x2040000;
constexpr uint32_t BonjourName = 0x2040001;     // + slot
// The save folders: the list, whose value is the string id of the save folder in use, and the first.
constexpr uint32_t SaveFolderStringID = 0x6020000;
constexpr uint32_t SaveFolder = 0x6020001;

// ---- The open page's table ----
// PageEntryCount opens the current page and answers its number of entries; field f of entry i is
// (f << 16) + 1 + i (the fields below are those of entry 0), and element j of entry i's list is
// EntryList + i + j x EntryListStep.
constexpr uint32_t PageEntryCount = 0x1000FFFF;
constexpr uint32_t EntryControl = 0x1F0F0001;
constexpr uint32_t EntryType = 0x1F1F0001;
constexpr uint32_t EntryCaption = 0x1F2F0001;
constexpr uint32_t EntryEnable = 0x1F3F0001;
constexpr uint32_t EntryVisible = 0x1F4F0001;
constexpr uint32_t EntryValue = 0x1F5F0001;
constexpr uint32_t EntryListSize = 0x1F6F0001;
constexpr uint32_t EntryList = 0x100F0001;      // the lowest query of the table
constexpr uint32_t EntryListStep = 0x100000;

}  // namespace UIID
