// The codes that cross the libraries: the option values of the capability tables, the scan
// request and the save records, the function and page identifiers, and the few decisions
// that every library makes the same way about an output format. Plain C++ without Qt, so
// that any program of the system can include it.
//
// Each constant has the width of the record field that carries it between the libraries
// (formats are the save engine's 16-bit format codes, although the request stores them in
// 32 bits). The functions take 32-bit codes and never truncate them: 0x10000 + 4320 is no
// JPEG.
#pragma once

#include <cstdint>

// ---- Control values (the tables, the settings pages, the request's switches) ----

constexpr int32_t CM_NO_VALUE = -1;             // a control or item without a value
constexpr uint32_t CM_NO_ITEM = 0x7FFFFFFF;     // no item identifier
constexpr uint16_t CM_SHOWN = 4000;             // control visible
constexpr uint16_t CM_HIDDEN = 4001;            // control hidden
constexpr uint16_t CM_ENABLED = 4020;           // control enabled
constexpr uint16_t CM_DISABLED = 4021;          // control disabled
constexpr uint16_t CM_ON = 4080;                // check box or request switch on
constexpr uint16_t CM_OFF = 4081;               // check box or request switch off
constexpr uint16_t CM_RADIO_ON = 4100;          // radio button chosen
constexpr uint16_t CM_RADIO_OFF = 4101;         // radio button not chosen
constexpr uint16_t CM_DISCLOSURE_CLOSED = 4120; // disclosure triangle closed
constexpr uint16_t CM_DISCLOSURE_OPEN = 4121;   // disclosure triangle open
constexpr uint16_t CM_ADD_APPLICATION = 4054;   // list entry "add an application"
constexpr uint16_t CM_ACTS_FOR_ITSELF = 4056;   // push-button value: the table never replaces it

// Control kinds whose default value the settings model decides (4081, 4101, 4121).
constexpr int32_t CM_CONTROL_CHECK_BOX = 3419;
constexpr int32_t CM_CONTROL_RADIO = 3420;
constexpr int32_t CM_CONTROL_DISCLOSURE = 3421;

// ---- Functions and pages (the tables' page identifiers, the request's button type) ----

constexpr int32_t CM_FUNCTION_MAIN = 3300;            // the main one-click window
constexpr int32_t CM_FUNCTION_AUTO = 3301;            // one-click auto scan
constexpr int32_t CM_FUNCTION_PHOTO = 3302;           // one-click photo scan
constexpr int32_t CM_FUNCTION_DOCUMENT = 3303;        // one-click document scan
constexpr int32_t CM_FUNCTION_COPY = 3304;            // one-click copy (scan and print)
constexpr int32_t CM_FUNCTION_DRIVER_DIALOG = 3305;   // scan through the driver's own dialog
constexpr int32_t CM_FUNCTION_STITCH = 3306;          // stitch scan
constexpr int32_t CM_FUNCTION_CUSTOM = 3307;          // one-click custom scan
constexpr int32_t CM_FUNCTION_PUSH_SCAN = 3308;       // scan started from the device's panel
constexpr int32_t CM_FUNCTION_SETTINGS = 3323;        // the settings page
constexpr int32_t CM_FUNCTION_PREFERENCES = 3324;     // the preferences window
constexpr int32_t CM_PAGE_FEEDER = 3325;              // feeder options (orientation, binding)
constexpr int32_t CM_PAGE_FORMAT = 3326;              // format options of the older tables
constexpr int32_t CM_PAGE_SAVE_DIALOG = 3327;         // the save dialog
constexpr int32_t CM_PAGE_COMMON = 3330;              // the hidden page of common values
constexpr int32_t CM_FUNCTION_DEVICE_SETTINGS = 3331; // device settings through the scan engine
constexpr int32_t CM_FUNCTION_DEVICE_SETTINGS_2 = 3332; // the same, second entry
constexpr int32_t CM_PAGE_DUPLEX_OUTPUT = 3333;       // feeder duplex output options
constexpr int32_t CM_FUNCTION_NOTHING = 3335;         // does nothing
constexpr int32_t CM_FUNCTION_OCR = 3336;             // one-click OCR
constexpr int32_t CM_FUNCTION_MAIL = 3337;            // one-click e-mail
constexpr int32_t CM_FUNCTION_PDF = 3338;             // one-click PDF
constexpr int32_t CM_FUNCTION_PREFERENCES_2 = 3632;   // the preferences window, second entry
constexpr int32_t CM_FUNCTION_WRITE_DEVICE_NAME = 8106; // write the current device's name to a file
constexpr int32_t CM_FUNCTION_STITCH_PIECE = 8111;    // scan one stitch piece
constexpr int32_t CM_FUNCTION_MAIN_2 = 8112;          // the main window, second entry
constexpr int32_t CM_FUNCTION_PULL_SELECTOR = 8115;   // network scanners for scanning from here
constexpr int32_t CM_FUNCTION_PUSH_SELECTOR = 8116;   // network scanners for panel scans

// Panel pages of a multifunction printer: push mode 1 (save to the computer) and mode 2
// (e-mail), by the function index 1 to 4 of the event.
constexpr int32_t CM_PUSH_MFP_PC_1 = 3311;  // save to computer, function 1 (source set on the device)
constexpr int32_t CM_PUSH_MFP_PC_2 = 3310;  // save to computer, function 2
constexpr int32_t CM_PUSH_MFP_PC_3 = 3309;  // save to computer, function 3; also push mode 0
constexpr int32_t CM_PUSH_MFP_PC_4 = 3312;  // save to computer, function 4
constexpr int32_t CM_PUSH_MFP_MAIL_1 = 3314; // e-mail, function 1 (source set on the device)
constexpr int32_t CM_PUSH_MFP_MAIL_2 = 3313; // e-mail, function 2
constexpr int32_t CM_PUSH_MFP_MAIL_3 = 3340; // e-mail, function 3
constexpr int32_t CM_PUSH_MFP_MAIL_4 = 3315; // e-mail, function 4
// Panel pages of a single-function scanner, one per button.
constexpr int32_t CM_PUSH_SCANNER_AUTO = 3316;    // auto scan (also when no button bit is set)
constexpr int32_t CM_PUSH_SCANNER_COPY = 3317;    // copy: scan and print
constexpr int32_t CM_PUSH_SCANNER_MAIL = 3318;    // e-mail
constexpr int32_t CM_PUSH_SCANNER_PDF = 3319;     // PDF (the four-button PDF key)
constexpr int32_t CM_PUSH_SCANNER_PDF_1 = 3320;   // PDF button 1
constexpr int32_t CM_PUSH_SCANNER_PDF_2 = 3321;   // PDF button 2
constexpr int32_t CM_PUSH_SCANNER_PDF_3 = 3322;   // PDF button 3
constexpr int32_t CM_PUSH_SCANNER_NO_SCAN = 3334; // a button type that starts no scan
constexpr int32_t CM_PUSH_SCANNER_SEND = 3339;    // send (e-mail from a send device)

// ---- Scan request values ----

// Document type and source (the request's ScanType).
constexpr uint32_t CM_SCAN_TYPE_PHOTO = 4160;             // photo on the platen
constexpr uint32_t CM_SCAN_TYPE_MAGAZINE = 4161;          // magazine on the platen
constexpr uint32_t CM_SCAN_TYPE_DOCUMENT = 4162;          // document on the platen
// Document, platen or feeder as detected; on the panel pages 3311 and 3314: chosen on the device.
constexpr uint32_t CM_SCAN_TYPE_DOCUMENT_AUTO = 4163;
constexpr uint32_t CM_SCAN_TYPE_FILM_NEGATIVE = 4164;     // negative film
constexpr uint32_t CM_SCAN_TYPE_FILM_POSITIVE = 4165;     // positive film
constexpr uint32_t CM_SCAN_TYPE_FILM_AUTO = 4166;         // film, kind detected
constexpr uint32_t CM_SCAN_TYPE_ADF_SIMPLEX = 4167;       // document feeder, one side
constexpr uint32_t CM_SCAN_TYPE_ADF_MANUAL_DUPLEX = 4168; // document feeder, both sides by turning the stack
constexpr uint32_t CM_SCAN_TYPE_ADF_AUTO_DUPLEX = 4169;   // document feeder, both sides
constexpr uint32_t CM_SCAN_TYPE_AUTO = 4170;              // automatic scan: source and kind detected
constexpr uint32_t CM_SCAN_TYPE_ADF_DUPLEX = 4171;        // document feeder, both sides (duplex unit)

// Colour mode.
constexpr uint16_t CM_COLOR = 4220;           // 24-bit colour
constexpr uint16_t CM_GRAY = 4221;            // 8-bit gray
constexpr uint16_t CM_BLACK_AND_WHITE = 4222; // 1 bit
constexpr uint16_t CM_GRAY_16 = 4223;         // 16-bit gray
constexpr uint16_t CM_COLOR_48 = 4224;        // 48-bit colour
constexpr uint16_t CM_COLOR_ON_DEVICE = 4225; // panel page: chosen on the device

// Paper size.
constexpr uint16_t CM_PAPER_MULTI_CROP = 4240;         // several items cut out of the platen image
constexpr uint16_t CM_PAPER_MULTI_CROP_PHOTO = 4241;   // the same for a photo scan (driver slant value 2)
constexpr uint16_t CM_PAPER_BUSINESS_CARD_AUTO = 4242; // business card, 91 x 55 mm, automatic
constexpr uint16_t CM_PAPER_BUSINESS_CARD_PORTRAIT = 4243;  // 55 x 91 mm
constexpr uint16_t CM_PAPER_BUSINESS_CARD_LANDSCAPE = 4244; // 91 x 55 mm
constexpr uint16_t CM_PAPER_4X6_PORTRAIT = 4245;       // 4 x 6 in
constexpr uint16_t CM_PAPER_4X6_LANDSCAPE = 4246;
constexpr uint16_t CM_PAPER_L_PORTRAIT = 4247;         // 89 x 127 mm
constexpr uint16_t CM_PAPER_L_LANDSCAPE = 4248;
constexpr uint16_t CM_PAPER_HAGAKI_PORTRAIT = 4249;    // 100 x 148 mm
constexpr uint16_t CM_PAPER_HAGAKI_LANDSCAPE = 4250;
constexpr uint16_t CM_PAPER_2L_PORTRAIT = 4251;        // 127 x 178 mm
constexpr uint16_t CM_PAPER_2L_LANDSCAPE = 4252;
constexpr uint16_t CM_PAPER_2L_PORTRAIT_B = 4253;      // a second code of the 2L size (not counted by usage)
constexpr uint16_t CM_PAPER_2L_LANDSCAPE_B = 4254;
constexpr uint16_t CM_PAPER_A5_PORTRAIT = 4255;        // 148 x 210 mm
constexpr uint16_t CM_PAPER_A5_LANDSCAPE = 4256;
constexpr uint16_t CM_PAPER_B5 = 4257;                 // 182 x 257 mm
constexpr uint16_t CM_PAPER_A4 = 4258;                 // 210 x 297 mm
constexpr uint16_t CM_PAPER_LETTER = 4259;             // 8.5 x 11 in
constexpr uint16_t CM_PAPER_LEGAL = 4260;              // 8.5 x 14 in
constexpr uint16_t CM_PAPER_PLATEN = 4261;             // the whole platen
constexpr uint16_t CM_PAPER_CUSTOM = 4262;             // the request's custom width and height
constexpr uint16_t CM_PAPER_35MM_SLEEVE = 4263;        // 35 mm film sleeve
constexpr uint16_t CM_PAPER_AUTO = 4264;               // size detected
constexpr uint16_t CM_PAPER_ON_DEVICE = 4265;          // panel page: chosen on the device

// Resolution (CMResolutionDpi gives the dpi).
constexpr uint16_t CM_RESOLUTION_75 = 4280;
constexpr uint16_t CM_RESOLUTION_100 = 4281;
constexpr uint16_t CM_RESOLUTION_150 = 4282;
constexpr uint16_t CM_RESOLUTION_200 = 4283;
constexpr uint16_t CM_RESOLUTION_300 = 4284;
constexpr uint16_t CM_RESOLUTION_400 = 4285;
constexpr uint16_t CM_RESOLUTION_600 = 4286;
constexpr uint16_t CM_RESOLUTION_800 = 4287;
constexpr uint16_t CM_RESOLUTION_1200 = 4288;
constexpr uint16_t CM_RESOLUTION_1600 = 4289;
constexpr uint16_t CM_RESOLUTION_2400 = 4290;
constexpr uint16_t CM_RESOLUTION_3200 = 4291;
constexpr uint16_t CM_RESOLUTION_4800 = 4292;
constexpr uint16_t CM_RESOLUTION_6400 = 4293;
constexpr uint16_t CM_RESOLUTION_9600 = 4294;
constexpr uint16_t CM_RESOLUTION_12800 = 4295;
constexpr uint16_t CM_RESOLUTION_AUTO = 4296;      // chosen by the scan
constexpr uint16_t CM_RESOLUTION_ON_DEVICE = 4297; // panel page: chosen on the device

// Output format: the save engine's 16-bit format codes (SM_FORMAT_TYPE).
constexpr uint16_t CM_FORMAT_NONE = 0;              // no format (answer of CMJobFormat)
constexpr uint16_t CM_FORMAT_JPEG = 4320;           // JPEG with the image layer's Exif block
constexpr uint16_t CM_FORMAT_JPEG_EXIF = 4321;      // JPEG with the save engine's own Exif block
constexpr uint16_t CM_FORMAT_TIFF = 4322;           // TIFF; as save input: any readable image file
constexpr uint16_t CM_FORMAT_PNG = 4323;            // PNG
constexpr uint16_t CM_FORMAT_PICT = 4324;           // PICT (refused by the save engine)
constexpr uint16_t CM_FORMAT_PDF_PAGE = 4325;       // one PDF file per page
constexpr uint16_t CM_FORMAT_PDF_MULTI = 4326;      // one multi-page PDF file
constexpr uint16_t CM_FORMAT_PICT2 = 4327;          // PICT, second code (refused)
constexpr uint16_t CM_FORMAT_PDF_PLATFORM = 4328;   // PDF through the platform (refused)
constexpr uint16_t CM_FORMAT_PAGE_IMAGE = 4329;     // the save engine's in-memory page image
constexpr uint16_t CM_FORMAT_LARGE_TIFF = 4330;     // the save engine's own uncompressed big TIFF
constexpr uint16_t CM_FORMAT_AUTO = 4331;           // per page: the request's photo or document format
constexpr uint16_t CM_FORMAT_ON_DEVICE = 4332;      // panel page: chosen on the device
constexpr uint16_t CM_FORMAT_RAW = 4333;            // raw band data (save input only)

// OCR language (4401 to 4427; the save engine refuses 4411 and 4421).
constexpr uint16_t CM_OCR_LANGUAGE_FIRST = 4401;
constexpr uint16_t CM_OCR_LANGUAGE_LAST = 4427;
constexpr uint16_t CM_OCR_LANGUAGE_DEFAULT = 4423; // English, also used when none is chosen

// JPEG quality of saved files (the request's CompressionQuality).
constexpr uint16_t CM_JPEG_QUALITY_LOW = 4460;      // quality 42
constexpr uint16_t CM_JPEG_QUALITY_STANDARD = 4461; // quality 67, the default
constexpr uint16_t CM_JPEG_QUALITY_HIGH = 4462;     // quality 99

// PDF compression.
constexpr uint16_t CM_PDF_STANDARD = 4480;         // standard compression
constexpr uint16_t CM_PDF_HIGH_COMPRESSION = 4481; // high compression

// Copy scaling (printing a copy).
constexpr int32_t CM_SCALE_25 = 4500;          // 25 %
constexpr int32_t CM_SCALE_47 = 4501;          // 47 %
constexpr int32_t CM_SCALE_70 = 4502;          // 70 %
constexpr int32_t CM_SCALE_86 = 4503;          // 86 %
constexpr int32_t CM_SCALE_100 = 4504;         // 100 %, the default
constexpr int32_t CM_SCALE_115 = 4505;         // 115 %
constexpr int32_t CM_SCALE_141 = 4506;         // 141 %
constexpr int32_t CM_SCALE_200 = 4507;         // 200 %
constexpr int32_t CM_SCALE_400 = 4508;         // 400 %
constexpr int32_t CM_SCALE_FIT = 4509;         // fitted to the paper, not turned
constexpr int32_t CM_SCALE_CUSTOM = 4510;      // the custom percentage
constexpr int32_t CM_SCALE_FIT_L = 4511;       // fitted to 89 x 127 mm, turned when that fits better
constexpr int32_t CM_SCALE_FIT_TURNED = 4512;  // fitted to the paper, turned when that fits better

// Resize of saved images (boxes in pixels; images are never enlarged).
constexpr uint16_t CM_RESIZE_640 = 4550;       // into 640 x 480
constexpr uint16_t CM_RESIZE_800 = 4551;       // into 800 x 600
constexpr uint16_t CM_RESIZE_1024 = 4552;      // into 1024 x 768
constexpr uint16_t CM_RESIZE_NONE = 4553;      // no resize
constexpr uint16_t CM_RESIZE_160 = 4554;       // into 160 x 120 (thumbnails)
constexpr uint16_t CM_RESIZE_106 = 4555;       // into 106 x 106 (small thumbnails)

// Device kind, interface and who started the scan.
constexpr uint16_t CM_DEVICE_MFP = 4620;     // multifunction printer
constexpr uint16_t CM_DEVICE_SCANNER = 4621; // single-function scanner
constexpr uint16_t CM_USB = 4720;            // connected by USB
constexpr uint16_t CM_NETWORK = 4721;        // connected over the network
constexpr uint16_t CM_PULL = 4770;           // scan started here (pull scan)
constexpr uint16_t CM_PUSH = 4771;           // scan started from the device's panel (push scan)

// Feeder settings: the radio buttons of pages 3325 and 3333, carried as they are.
constexpr uint16_t CM_FEEDER_UPRIGHT = 3613;     // pages fed upright (the default)
constexpr uint16_t CM_FEEDER_TURNED = 3614;      // pages fed turned: saved a quarter counter-clockwise
constexpr uint16_t CM_BINDING_1 = 3615;          // duplex binding 1 (the default)
constexpr uint16_t CM_BINDING_2 = 3616;          // duplex binding 2
constexpr uint16_t CM_DUPLEX_OUTPUT_1 = 3617;    // duplex output 1 (the default)
constexpr uint16_t CM_DUPLEX_OUTPUT_2 = 3618;    // duplex output 2: the driver's feeder-rejection feature on

// Office class of the device (the request's SOHO, from the device table).
constexpr uint32_t CM_SOHO_NONE = 5100;    // the table's office switch is off
constexpr uint32_t CM_SOHO_OTHER = 5101;   // office value other than 1 to 3
constexpr uint32_t CM_SOHO_VALUE_1 = 5102; // office value 1
constexpr uint32_t CM_SOHO_OFFICE = 5103;  // office value 2 or 3 (its feeder turns rear pages otherwise)

// Transfer from the device.
constexpr uint32_t CM_XFER_UNCOMPRESSED = 5150;   // pages arrive uncompressed
constexpr uint32_t CM_XFER_JPEG = 5151;           // pages arrive as JPEG
constexpr uint32_t CM_XFER_QUALITY_LOW = 5160;    // JPEG transfer quality 1, the default
constexpr uint32_t CM_XFER_QUALITY_MEDIUM = 5161; // JPEG transfer quality 2
constexpr uint32_t CM_XFER_QUALITY_HIGH = 5162;   // JPEG transfer quality 3

// ---- Page records and save records ----

// Rotation of a page or stitch piece, as seen on screen; as a command, turn by that much.
constexpr int16_t CM_ROTATION_NONE = 4750; // upright
constexpr int16_t CM_ROTATION_CW = 4751;   // a quarter turn clockwise
constexpr int16_t CM_ROTATION_HALF = 4752; // a half turn
constexpr int16_t CM_ROTATION_CCW = 4753;  // a quarter turn counter-clockwise

// What an automatic scan found on a page (the device layer's page record).
constexpr uint32_t CM_PAGE_NOT_DETECTED = 0; // not an automatic scan
constexpr uint32_t CM_PAGE_PHOTO = 1;        // a photo: the request's OutFormatAutoPic
constexpr uint32_t CM_PAGE_DOCUMENT = 2;     // a document: the request's OutFormatAutoDoc

// Where the page was found (the device layer's page record: autoDetect of an automatic scan,
// docAutoDetect of a 4163 scan, which tells whether a document lay in the feeder).
constexpr uint32_t CM_SOURCE_NOT_DETECTED = 0; // not detected
constexpr uint32_t CM_SOURCE_PLATEN = 1;       // on the platen (no document in the feeder)
constexpr uint32_t CM_SOURCE_FEEDER = 2;       // in the feeder: its pages are turned as feeder pages

// Image type of a finished scan (the scan engine's document flag, the scanned-parameter
// record, the usage counters).
constexpr uint32_t CM_IMAGE_PHOTO = 0;    // photo
constexpr uint32_t CM_IMAGE_DOCUMENT = 1; // document
constexpr uint32_t CM_IMAGE_FEEDER = 3;   // pages of a 4163 scan that came through the feeder

// Save mode of the save record.
constexpr uint32_t CM_SAVE_AT_ONCE = 0;      // save under generated names without a dialog
constexpr uint32_t CM_SAVE_DIALOG = 1;       // the save dialog follows the scan
constexpr uint32_t CM_SAVE_NOTHING = 2;      // save nothing (a stitch piece)
constexpr uint32_t CM_SAVE_PDF_PER_PAGE = 3; // one PDF file per page
constexpr uint32_t CM_SAVE_PDF_MULTI = 4;    // one PDF file for all pages

// After-scan action (radio buttons of the scan page, reported to the usage counters).
constexpr uint32_t CM_AFTER_OPEN_APPLICATION = 3619;    // open the files in an application
constexpr uint32_t CM_AFTER_MAIL = 3620;                // attach the files to an e-mail
constexpr uint32_t CM_AFTER_SEND_TO_APPLICATION = 3621; // hand the files to an application
constexpr uint32_t CM_AFTER_COPY_TO_FOLDER = 3622;      // copy the files to a folder
constexpr uint32_t CM_AFTER_OCR = 3623;                 // run OCR on the files
constexpr uint32_t CM_AFTER_NOTHING = 3624;             // do nothing

// ---- Values the application and the settings model exchange ----

constexpr int32_t CM_UNIT_NUMBER = 4660;         // a plain number (formatting only)
constexpr int32_t CM_UNIT_INCH = 4661;           // lengths shown in inches
constexpr int32_t CM_UNIT_MM = 4662;             // lengths shown in millimetres
constexpr int32_t CM_PAPER_STANDARD_A4 = 4670;   // the locale's paper is A4
constexpr int32_t CM_PAPER_STANDARD_LETTER = 4671; // the locale's paper is Letter
constexpr int32_t CM_HELP_BOOK = 4730;           // the device's help book is available
constexpr int32_t CM_NO_HELP_BOOK = 4731;        // no help book
constexpr int32_t CM_OCR_INSTALLED = 4790;       // an OCR component is installed
constexpr int32_t CM_OCR_MISSING = 4791;         // the OCR component is missing
constexpr int32_t CM_DEVICE_NAMED = 4910;        // a launch option named the device
constexpr int32_t CM_DEVICE_NOT_NAMED = 4911;    // no device named at launch
constexpr int32_t CM_WEB_MANUAL = 5050;          // the manual is the web manual
constexpr int32_t CM_NO_WEB_MANUAL = 5051;       // the manual is the help book
constexpr int32_t CM_AUTO_MESSAGE_OFF = 5060;    // the automatic-scan message is not shown
constexpr int32_t CM_AUTO_MESSAGE_ON = 5061;     // the automatic-scan message is shown
constexpr int32_t CM_PUSH_CAPABLE = 5070;        // the device can scan from its panel
constexpr int32_t CM_PUSH_INCAPABLE = 5071;      // it cannot
constexpr int32_t CM_BUTTON_INFO_OFF = 5090;     // the scanner-button information is not shown
constexpr int32_t CM_BUTTON_INFO_ON = 5091;      // the scanner-button information is shown

// ---- Decisions on output formats ----

// The kind of file a format is saved as.
enum class CMFileKind : uint8_t { None, Jpeg, Tiff, Png, Pdf };

constexpr CMFileKind CMFormatFileKind(uint32_t format)
{
    switch (format) {
    case CM_FORMAT_JPEG:
    case CM_FORMAT_JPEG_EXIF: return CMFileKind::Jpeg;
    case CM_FORMAT_TIFF:
    case CM_FORMAT_LARGE_TIFF: return CMFileKind::Tiff;
    case CM_FORMAT_PNG: return CMFileKind::Png;
    case CM_FORMAT_PDF_PAGE:
    case CM_FORMAT_PDF_MULTI: return CMFileKind::Pdf;
    default: return CMFileKind::None;
    }
}

// The extension of a file saved in `format` ("jpg", "tif", "png", "pdf"), null for a code
// that names no saved file.
constexpr const char* CMFormatExtension(uint32_t format)
{
    switch (CMFormatFileKind(format)) {
    case CMFileKind::Jpeg: return "jpg";
    case CMFileKind::Tiff: return "tif";
    case CMFileKind::Png: return "png";
    case CMFileKind::Pdf: return "pdf";
    case CMFileKind::None: break;
    }
    return nullptr;
}

// 4325 or 4326: the settings model's and the usage counters' "PDF".
constexpr bool CMIsPDFFormat(uint32_t format)
{
    return format == CM_FORMAT_PDF_PAGE || format == CM_FORMAT_PDF_MULTI;
}

// An output the save engine makes as an image file rather than a PDF. PICT and "PDF through
// the platform" count, so that the engine refuses them with its own code.
constexpr bool CMIsImageFileFormat(uint32_t format)
{
    switch (format) {
    case CM_FORMAT_JPEG:
    case CM_FORMAT_JPEG_EXIF:
    case CM_FORMAT_TIFF:
    case CM_FORMAT_PNG:
    case CM_FORMAT_PICT:
    case CM_FORMAT_PICT2:
    case CM_FORMAT_PDF_PLATFORM:
    case CM_FORMAT_LARGE_TIFF: return true;
    default: return false;
    }
}

// The save job's output format for a page of a request whose OutFormat is `outFormat`, or
// CM_FORMAT_NONE. `autoFormat` is the request's format for the page's kind under 4331
// (OutFormatAutoPic for a CM_PAGE_PHOTO page, else OutFormatAutoDoc) and is taken as it
// stands; otherwise JPEG is written with the engine's Exif block, large TIFF as TIFF, and a
// multi-page PDF as one PDF per page (TIFF pages in a panel scan) that the application joins.
constexpr uint16_t CMJobFormat(uint32_t outFormat, uint32_t autoFormat, bool pushScan)
{
    switch (outFormat) {
    case CM_FORMAT_JPEG:
    case CM_FORMAT_JPEG_EXIF: return CM_FORMAT_JPEG_EXIF;
    case CM_FORMAT_TIFF:
    case CM_FORMAT_LARGE_TIFF: return CM_FORMAT_TIFF;
    case CM_FORMAT_PNG: return CM_FORMAT_PNG;
    case CM_FORMAT_PDF_PAGE: return CM_FORMAT_PDF_PAGE;
    case CM_FORMAT_PDF_MULTI: return pushScan ? CM_FORMAT_TIFF : CM_FORMAT_PDF_PAGE;
    case CM_FORMAT_AUTO:
        // Any format that names a saved file, taken unchanged (4320 stays 4320 here).
        return CMFormatFileKind(autoFormat) == CMFileKind::None ? CM_FORMAT_NONE
                                                                : static_cast<uint16_t>(autoFormat);
    default: return CM_FORMAT_NONE;
    }
}

// The extension of the file that a scanned page is saved as, null when the request names
// no format the engine saves (same arguments as CMJobFormat).
constexpr const char* CMPageExtension(uint32_t outFormat, uint32_t autoFormat, bool pushScan)
{
    return CMFormatExtension(CMJobFormat(outFormat, autoFormat, pushScan));
}

// Dots per inch of a resolution code 4280 to 4295, 0 for any other code.
constexpr uint32_t CMResolutionDpi(uint32_t code)
{
    constexpr uint32_t dpi[] = {75,   100,  150,  200,  300,  400,  600,  800,
                                1200, 1600, 2400, 3200, 4800, 6400, 9600, 12800};
    return code >= CM_RESOLUTION_75 && code <= CM_RESOLUTION_12800 ? dpi[code - CM_RESOLUTION_75] : 0;
}
