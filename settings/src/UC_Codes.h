// The codes that only the settings model uses: the item identifiers (UIIDs) that the
// application does not name, the ids of the controls and pages that the model reads by
// name, the UI table's categories, markers and slots, and the values that the model itself
// decides. The codes shared with the other libraries are <Brask/Codes.h>; the item
// identifiers shared with the application are ::UIID of <RBN/ItemIDs.h> (written with the
// leading "::", since rbn::UIID is the identifiers' type).
#pragma once

#include <Brask/Codes.h>
#include <RBN/ItemIDs.h>

#include <cstdint>

namespace rbn {

// ---- Item identifiers (UIIDs) of the model's own ----
// Up to 0xFFFFFF a single value (bit 16 set) or string; from 0x1000000 a list whose low
// 16 bits are 0 for the whole list, 0xFFFF for its count and n for element n - 1.

// Values.
inline constexpr uint32_t UIID_TABLE_YEAR = 0x10017;          // the device table's driver year
inline constexpr uint32_t UIID_SETTINGS_CHECK = 0x1001C;   // control CTRL_SETTINGS_CHECK of the settings page

// Strings.
inline constexpr uint32_t UIID_FALLBACK_APP = 0x2000A;     // save record: the fallback application
inline constexpr uint32_t UIID_PHOTO_APP = 0x2000B;        // save record: back to the photo application
inline constexpr uint32_t UIID_NO_APP = 0x2000C;           // save record: no application
inline constexpr uint32_t UIID_PRINTER_APP = 0x2000D;      // save record: the printer
inline constexpr uint32_t UIID_USAGE_LIBRARY = 0x2000E;    // path of the usage library, when given
// The words of the web manual's address, from the device table (the device from its name).
inline constexpr uint32_t UIID_WEB_MANUAL_FNC = 0x20012;
inline constexpr uint32_t UIID_WEB_MANUAL_CTV = 0x20015;
inline constexpr uint32_t UIID_WEB_MANUAL_CTN1 = 0x20016;
inline constexpr uint32_t UIID_WEB_MANUAL_CTN2 = 0x20017;
inline constexpr uint32_t UIID_WEB_MANUAL_CTN3 = 0x20018;
inline constexpr uint32_t UIID_WEB_MANUAL_CTN4 = 0x20019;

// Lists.
inline constexpr uint32_t UIID_PAGE_LIST_LAST = 0x1020021;   // the last page-list element a query answers
inline constexpr uint32_t UIID_USB_PUSH = 0x1070000;         // per device: USB_PUSH_CAPABLE or _INCAPABLE

// Queries of the open page: ::UIID::PageEntryCount opens the current page and answers its
// number of controls; (query << 16) + 1 + i asks entry i for one of the QUERY_* properties,
// and UIID_LIST_ITEMS + 1 + i + j * 0x100000 for element j of entry i's list. The queries
// run from ::UIID::EntryList (element 0 of entry 0's list) to UIID_CONTROL_QUERY_LAST.
inline constexpr uint32_t UIID_LIST_ITEMS = 0x100F0000;
inline constexpr uint32_t UIID_CONTROL_QUERY_LAST = 0x1F6FFFFE;
inline constexpr uint32_t QUERY_CONTROL_ID = 0x1F0F;
inline constexpr uint32_t QUERY_TYPE = 0x1F1F;
inline constexpr uint32_t QUERY_STRING_ID = 0x1F2F;
inline constexpr uint32_t QUERY_ENABLE = 0x1F3F;
inline constexpr uint32_t QUERY_VISIBLE = 0x1F4F;
inline constexpr uint32_t QUERY_VALUE = 0x1F5F;
inline constexpr uint32_t QUERY_LIST_SIZE = 0x1F6F;

// ---- Pages of the model's own (the function pages are CM_FUNCTION_* and CM_PAGE_*) ----

// In a search item: the page being decided, and the page that opened the current
// sub-page (control CTRL_INFO_OPENER; OPENER_DEFAULT stands for CM_FUNCTION_AUTO).
inline constexpr int32_t PAGE_DECIDING = 3328;
inline constexpr int32_t PAGE_OPENER = 3329;
inline constexpr int32_t OPENER_DEFAULT = 4055;
// The dialogs of the custom document size and the custom scaling carry the id of the
// control that opens them; their defaults live on the common page.
inline constexpr int32_t PAGE_CUSTOM_SIZE = 3574;
inline constexpr int32_t PAGE_CUSTOM_SCALING = 3584;

// Whether a page is one of the device panel's push pages.
constexpr bool IsPushPage(int32_t page)
{
    return (page >= CM_FUNCTION_PUSH_SCAN && page <= CM_PUSH_SCANNER_PDF_3) ||
           page == CM_PUSH_SCANNER_NO_SCAN || page == CM_PUSH_SCANNER_SEND || page == CM_PUSH_MFP_MAIL_3;
}

// Whether a page sends its scan by e-mail: the panel's e-mail pages and the one-click
// e-mail.
constexpr bool IsMailPage(int32_t page)
{
    return page == CM_PUSH_MFP_MAIL_1 || page == CM_PUSH_MFP_MAIL_2 || page == CM_PUSH_MFP_MAIL_3 ||
           page == CM_PUSH_MFP_MAIL_4 || page == CM_PUSH_SCANNER_MAIL || page == CM_FUNCTION_MAIL;
}

// The TIFF of a large-size scan is the save engine's own large TIFF.
constexpr int32_t LargeWhenHuge(int32_t format, bool huge)
{
    return format == CM_FORMAT_TIFF && huge ? CM_FORMAT_LARGE_TIFF : format;
}

// ---- Controls that the model reads or sets by id ----

// The scan pages.
inline constexpr int32_t CTRL_CORRECTIONS_LABEL = 3548;  // shown with the disclosure below
inline constexpr int32_t CTRL_JPEG_QUALITY_LABEL = 3556;
inline constexpr int32_t CTRL_PDF_COMPRESSION_LABEL = 3557;
inline constexpr int32_t CTRL_DOCUMENT_TYPE = 3572;    // CM_SCAN_TYPE_*
inline constexpr int32_t CTRL_COLOR = 3573;            // colour mode
inline constexpr int32_t CTRL_PAPER_SIZE = 3574;       // CM_PAPER_*
inline constexpr int32_t CTRL_RESOLUTION = 3575;       // CM_RESOLUTION_*
inline constexpr int32_t CTRL_FORMAT = 3576;           // CM_FORMAT_*
inline constexpr int32_t CTRL_SCALING = 3584;          // CM_SCALE_*
inline constexpr int32_t CTRL_JPEG_QUALITY = 3587;     // CM_JPEG_QUALITY_*
inline constexpr int32_t CTRL_PDF_COMPRESSION = 3588;  // CM_PDF_*
inline constexpr int32_t CTRL_SAVE_FOLDER = 3593;
inline constexpr int32_t CTRL_FILE_NAME = 3594;               // the file-name prefix, with a history
inline constexpr int32_t CTRL_CORRECTIONS_DISCLOSURE = 3597;  // CM_DISCLOSURE_* over the image corrections
inline constexpr int32_t CTRL_AUTO_FIX = 3599;                // the two automatic image fixes
inline constexpr int32_t CTRL_AUTO_FIX_2 = 3600;
inline constexpr int32_t CTRL_DUPLEX_AUTO_SCAN = 3601;  // both sides in an automatic scan
inline constexpr int32_t CTRL_UNSHARP_MASK = 3602;
inline constexpr int32_t CTRL_SHOW_THROUGH = 3603;  // show-through removal
inline constexpr int32_t CTRL_DESCREEN = 3604;
inline constexpr int32_t CTRL_CUBS = 3605;  // the two switches of the request's CuBS
inline constexpr int32_t CTRL_CUBS_2 = 3606;
inline constexpr int32_t CTRL_ADJUST_SKEW = 3607;
inline constexpr int32_t CTRL_ADJUST_DIRECTION = 3608;
inline constexpr int32_t CTRL_SAVE_DIALOG = 3609;  // CM_ON: the save dialog follows the scan
inline constexpr int32_t CTRL_SEARCHABLE_PDF = 3610;
inline constexpr int32_t CTRL_DEVICE_COMPRESSION = 3611;
inline constexpr int32_t CTRL_LARGE_SIZE_SCAN = 3612;
inline constexpr int32_t CTRL_BRIGHTNESS = 3645;      // index 0 to 7
inline constexpr int32_t CTRL_DATE_SUBFOLDER = 3703;  // CM_OFF: the date goes into the name
// The applications (or folders) of the after-scan choices (CM_AFTER_*).
inline constexpr int32_t CTRL_OPEN_APPLICATIONS = 3577;
inline constexpr int32_t CTRL_OPEN_APPLICATIONS_LARGE = 3578;  // in place of 3577 for a large-size scan
inline constexpr int32_t CTRL_MAIL_APPLICATIONS = 3579;
inline constexpr int32_t CTRL_SEND_APPLICATIONS = 3580;
inline constexpr int32_t CTRL_COPY_FOLDERS = 3581;
inline constexpr int32_t CTRL_OCR_APPLICATIONS = 3582;
inline constexpr int32_t CTRL_SEND_DEVICE_APPLICATIONS = 3705;  // the send page of a send device

// The format page of the older UI tables (CM_PAGE_FORMAT).
inline constexpr int32_t CTRL_AUTO_DOCUMENT_FORMAT = 3590;
inline constexpr int32_t CTRL_AUTO_PHOTO_FORMAT = 3591;

// The settings page (CM_FUNCTION_SETTINGS).
inline constexpr int32_t CTRL_RESIZE_LABEL = 3562;
inline constexpr int32_t CTRL_RESIZE = 3583;  // CM_RESIZE_* of an e-mailed scan
inline constexpr int32_t CTRL_OCR_LANGUAGE = 3589;
inline constexpr int32_t CTRL_DEVICE = 3592;          // the chosen device (::UIID::DeviceName + index)
inline constexpr int32_t CTRL_SETTINGS_CHECK = 3697;  // read and written through UIID_SETTINGS_CHECK
inline constexpr int32_t CTRL_SEND_RESIZE = 3708;     // CM_RESIZE_* of a send device

// Buttons with an action of the model's own.
inline constexpr int32_t CTRL_HELP_MAIN = 3631;
inline constexpr int32_t CTRL_HELP_SCAN = 3633;
inline constexpr int32_t CTRL_HELP_SPECIAL = 3634;
inline constexpr int32_t CTRL_RESTORE_DEFAULTS = 3635;  // the current page back to the table's defaults
inline constexpr int32_t CTRL_APPLY_TO_ALL = 3636;      // the file names of every page, then save
inline constexpr int32_t CTRL_HELP_STITCH = 3637;
inline constexpr int32_t CTRL_ROTATE_LEFT = 3648;
inline constexpr int32_t CTRL_ROTATE_RIGHT = 3649;

// The information controls of the common page (CM_PAGE_COMMON), which the tables'
// decisions read.
inline constexpr int32_t CTRL_INFO_DEVICE_TYPE = 3650;  // CM_DEVICE_MFP or CM_DEVICE_SCANNER
inline constexpr int32_t CTRL_INFO_SCAN_METHOD = 3651;  // SCAN_METHOD_*
inline constexpr int32_t CTRL_INFO_INTERFACE = 3652;    // CM_USB or CM_NETWORK
inline constexpr int32_t CTRL_INFO_CURRENT_PAGE = 3653;
inline constexpr int32_t CTRL_INFO_OPENER = 3654;  // the page that opened a sub-page
inline constexpr int32_t CTRL_INFO_SCAN_PAGE = 3655;
inline constexpr int32_t CTRL_PAGE_LIST = 3656;          // the pages the application shows
inline constexpr int32_t CTRL_INFO_PUSH_SUPPORT = 3658;  // 3658 to 3668: PUSH_SETTABLE or _NOT_SETTABLE
inline constexpr int32_t CTRL_INFO_OCR = 3669;           // CM_OCR_INSTALLED when any component is
inline constexpr int32_t CTRL_INFO_OCR_JAPANESE = 3670;  // 3670 to 3674: OCR_*_INSTALLED or _MISSING
inline constexpr int32_t CTRL_INFO_OCR_EUROPEAN = 3671;
inline constexpr int32_t CTRL_INFO_OCR_CHINESE_SIMPLIFIED = 3672;
inline constexpr int32_t CTRL_INFO_OCR_CHINESE_TRADITIONAL = 3673;
inline constexpr int32_t CTRL_INFO_OCR_KOREAN = 3674;
inline constexpr int32_t CTRL_INFO_PAPER_STANDARD = 3675;
inline constexpr int32_t CTRL_CUSTOM_SIZE_WIDTH = 3676;  // defaults of the custom size and scaling
inline constexpr int32_t CTRL_CUSTOM_SIZE_HEIGHT = 3677;
inline constexpr int32_t CTRL_CUSTOM_SCALING = 3678;
inline constexpr int32_t CTRL_INFO_HELP_BOOK = 3679;
inline constexpr int32_t CTRL_INFO_JPEG_TRANSFER = 3680;  // JPEG_TRANSFER_*
inline constexpr int32_t CTRL_INFO_LAUNCHER = 3681;       // LAUNCHER_*
inline constexpr int32_t CTRL_INFO_PLATFORM = 3682;       // PLATFORM_OWN
inline constexpr int32_t CTRL_INFO_WEB_MANUAL = 3695;
inline constexpr int32_t CTRL_INFO_SOHO = 3698;             // CM_SOHO_*
inline constexpr int32_t CTRL_INFO_SEND_PAGE = 3706;        // SEND_PAGE_*
inline constexpr int32_t CTRL_INFO_FOUR_BUTTON_PDF = 3710;  // FOUR_BUTTON_PDF_*
inline constexpr int32_t CTRL_INFO_FEEDER_SIZES = 3741;     // FEEDER_SIZES_*, one-sided
inline constexpr int32_t CTRL_INFO_FEEDER_SIZES_DUPLEX = 3742;
// The page indicators: one control per function page, INDICATOR_ON for the current one.
inline constexpr int32_t CTRL_INDICATOR_FIRST = 3712;

// ---- Fields of a control ----

inline constexpr int32_t CONTROL_SLIDER = 3432;    // a control kind whose value need not be in its list
inline constexpr int32_t SAVE_CODE_RELOAD = 4141;  // save code: decided again from the tables on every load
inline constexpr int32_t ASYNC_ALL_PAGES = 4150;   // async code: a change reaches every page

// ---- The UI table ----

// From this UI table number on (of the seven, OVUI001 to OVUI007) the format controls
// are on each scan page and the save dialog, the common page marks the current page,
// and the automatic formats come from the allowed formats.
inline constexpr uint16_t UI_TABLE_FORMATS_PER_PAGE = 5;

// Categories.
inline constexpr int32_t TABLE_INITIALIZE_LIST = 3000;  // the pages built at the start
inline constexpr int32_t TABLE_PAGE_CONTROLS = 3001;    // the control-list category of each page
inline constexpr int32_t TABLE_CONTROL_PROPERTIES = 3022;
inline constexpr int32_t TABLE_PER_PAGE_TABLES = 3023;  // a control's table on one page
inline constexpr int32_t TABLE_VALUE_SEARCH = 3024;     // search items of a control's value decision
inline constexpr int32_t TABLE_STATE_SEARCH = 3025;     // search items of its state decision
inline constexpr int32_t TABLE_CONTROL_DEPENDENTS = 3026;
inline constexpr int32_t TABLE_PAGE_DEPENDENTS = 3027;   // the controls decided when a page opens
inline constexpr int32_t TABLE_SAVED_EVERY_DOCS = 3028;  // the controls kept per document type
inline constexpr int32_t TABLE_SAVE_PATHS = 3143;
inline constexpr int32_t TABLE_FALLBACK_APPS = 3145;
inline constexpr int32_t TABLE_APP_PHOTO = 3146;
inline constexpr int32_t TABLE_APP_NONE = 3147;
inline constexpr int32_t TABLE_APP_PRINTER = 3148;
inline constexpr int32_t TABLE_TRANSFER_TYPES = 3169;
// Markers in the rows and in a control's table fields.
inline constexpr int32_t TABLE_PER_PAGE = 3149;                   // the control's table depends on the page
inline constexpr int32_t TABLE_NONE = 3150;                       // the control has no such table
inline constexpr int32_t TABLE_SEARCH_END = CM_FUNCTION_NOTHING;  // a search-item list ends at this page
inline constexpr int32_t TABLE_LIST_END = 3691;                   // ends a list
inline constexpr int32_t TABLE_ENTRY = 9000;                      // row flag: an entry of the list
inline constexpr int32_t TABLE_DEFAULT_ENTRY = 9002;              // row flag: the default entry
// Slots of a condition: a page id, a control id, the platform, a page's push support.
inline constexpr int32_t TABLE_SLOT_PAGE = 3;
inline constexpr int32_t TABLE_SLOT_CONTROL = 5;
inline constexpr int32_t TABLE_SLOT_PUSH_SUPPORT = 74;
inline constexpr int32_t TABLE_SLOT_PLATFORM = 93;
// The four outputs of the transfer-type table.
inline constexpr int32_t XFER_OUTPUT_DEVICE = 5140;
inline constexpr int32_t XFER_OUTPUT_AUTO_FAU = 5143;

// ---- The modes of UIController_Update ----

// The first load (before any device is registered), after the devices were registered,
// after the application changed the current device, and a reload of the settings files.
inline constexpr uint32_t UPDATE_FIRST_LOAD = 0;
inline constexpr uint32_t UPDATE_DEVICES_REGISTERED = 1;
inline constexpr uint32_t UPDATE_DEVICE_CHANGE = 2;
inline constexpr uint32_t UPDATE_RELOAD = 3;

// ---- The transform settings (UIController_GetXFormInfo) ----

// The scan's pages saved through the save dialog page, the stitch merge, and a save
// without the dialog or a read-back of an image.
inline constexpr uint32_t XFORM_SAVE_DIALOG = 0;
inline constexpr uint32_t XFORM_STITCH_MERGE = 1;
inline constexpr uint32_t XFORM_DIRECT = 2;

// ---- The next-page record (UTLP_RequireNextParam) ----

// What the application asks about: an ordinary page, a stitch piece, the end of a
// stitch, the back pass of a manual two-sided scan, or a scan that stops.
inline constexpr uint32_t SITUATION_PAGE = 0;
inline constexpr uint32_t SITUATION_STITCH_PIECE = 1;
inline constexpr uint32_t SITUATION_STITCH_END = 2;
inline constexpr uint32_t SITUATION_BACK_PASS = 3;
inline constexpr uint32_t SITUATION_STOP = 4;
// What follows: nothing, the next page of a multi-page PDF, or the back pass of a manual
// two-sided scan with the feeder page's orientation and binding.
inline constexpr uint32_t NEXT_NONE = 0;
inline constexpr uint32_t NEXT_PDF_PAGE = 1;
inline constexpr uint32_t NEXT_BACK_UPRIGHT_BINDING_1 = 2;
inline constexpr uint32_t NEXT_BACK_UPRIGHT_BINDING_2 = 3;
inline constexpr uint32_t NEXT_BACK_TURNED_BINDING_1 = 4;
inline constexpr uint32_t NEXT_BACK_TURNED_BINDING_2 = 5;

// ---- Values that the model decides ----

// Whether the device panel sets a setting of a push page.
inline constexpr int32_t PUSH_SETTABLE = 4710;
inline constexpr int32_t PUSH_NOT_SETTABLE = 4711;
// The OCR components as the information controls carry them.
inline constexpr int32_t OCR_JAPANESE_INSTALLED = 4800;
inline constexpr int32_t OCR_JAPANESE_MISSING = 4801;
inline constexpr int32_t OCR_EUROPEAN_INSTALLED = 4810;
inline constexpr int32_t OCR_EUROPEAN_MISSING = 4811;
inline constexpr int32_t OCR_CHINESE_SIMPLIFIED_INSTALLED = 4820;
inline constexpr int32_t OCR_CHINESE_SIMPLIFIED_MISSING = 4821;
inline constexpr int32_t OCR_CHINESE_TRADITIONAL_INSTALLED = 4830;
inline constexpr int32_t OCR_CHINESE_TRADITIONAL_MISSING = 4831;
inline constexpr int32_t OCR_KOREAN_INSTALLED = 4840;
inline constexpr int32_t OCR_KOREAN_MISSING = 4841;
// The launching application.
inline constexpr int32_t LAUNCHER_FHW = 4880;        // a name matching "FHW*"
inline constexpr int32_t LAUNCHER_BENCHLOOM = 4881;  // a name matching "FHW_Benchloom*"
inline constexpr int32_t LAUNCHER_MAIN = 4882;       // none, or any other name
inline constexpr int32_t PLATFORM_OWN = 4921;        // the platform value of this system
inline constexpr int32_t SEND_PAGE_ABSENT = 5120;    // no control set for CM_PUSH_SCANNER_SEND
inline constexpr int32_t SEND_PAGE_PRESENT = 5121;
inline constexpr int32_t FOUR_BUTTON_PDF = 5180;  // the scanner has the four-button PDF key
inline constexpr int32_t NO_FOUR_BUTTON_PDF = 5181;
inline constexpr int32_t INDICATOR_ON = 5190;
inline constexpr int32_t INDICATOR_OFF = 5191;

// ---- Values read from the device table ----

inline constexpr int32_t SCAN_METHOD_FLATBED = 4630;
inline constexpr int32_t SCAN_METHOD_FLATBED_FEEDER = 4631;
inline constexpr int32_t SCAN_METHOD_DUPLEX_FEEDER = 4632;
inline constexpr int32_t SCAN_METHOD_FLATBED_FILM = 4633;
inline constexpr int32_t JPEG_TRANSFER = 4850;
inline constexpr int32_t NO_JPEG_TRANSFER = 4851;
inline constexpr int32_t READ_BASE_POSITION_FIRST = 4890;  // 4890 to 4894 for the table's 1 to 5
inline constexpr int32_t USB_PUSH_CAPABLE = 5080;
inline constexpr int32_t USB_PUSH_INCAPABLE = 5081;
// Transfer support of a source: both marks of the table, none, or only the second.
inline constexpr int32_t XFER_SUPPORT_BOTH = 5130;
inline constexpr int32_t XFER_SUPPORT_NONE = 5131;
inline constexpr int32_t XFER_SUPPORT_SECOND = 5132;
inline constexpr int32_t AUTO_SUPPORTED = 5170;
inline constexpr int32_t AUTO_UNSUPPORTED = 5171;
inline constexpr int32_t JPEG_CORRECT_NONE = 5200;
inline constexpr int32_t JPEG_CORRECT_DEVICE = 5201;
// Feeder document sizes, by the table's size numbers listed.
inline constexpr int32_t FEEDER_SIZES_DEFAULT = 5210;  // not 1, or 1, 5 and 4
inline constexpr int32_t FEEDER_SIZES_1_5 = 5211;      // 1 and 5 without 4
inline constexpr int32_t FEEDER_SIZES_1 = 5212;        // 1 without 5

}  // namespace rbn
