// The application's own vocabulary: its two instances, the function keys of its own, its string
// ids, the controls, jobs and dialogs it treats by id, and its status codes (module byte 0x09).
// Codes shared with the libraries (functions, formats, on and off, units, interfaces, ...) come
// from <Brask/Codes.h>, the settings controller's item identifiers (UIIDs) from <RBN/ItemIDs.h>.
#pragma once

#include <Brask/Codes.h>
#include <Brask/StatusCode.h>
#include <RBN/ItemIDs.h>

#include <cstdint>

// The two settings-controller instances.
namespace AppInstance {
constexpr int Launch = 123456;   // the start at launch completion
constexpr int Reopen = 654321;   // a reopen, or a panel button reported by the device browser
}  // namespace AppInstance

// Function keys of the preferences opened by the maker's other programs (the function lock
// of 3324 started from them), so that they do not suppress each other's busy message.
namespace AppFunction {
constexpr int32_t PreferencesFromScan = 93324;
constexpr int32_t PreferencesFromBenchloom = 83324;
}  // namespace AppFunction

// Application string ids.
namespace AppString {
constexpr int32_t Name = 9153;
constexpr int32_t OK = 3899;
constexpr int32_t Cancel = 3900;
constexpr int32_t LanguageNumber = 9137;
constexpr int32_t UnitInch = 9135;
constexpr int32_t UnitMillimetre = 9140;
constexpr int32_t SelectScanner = 9240;
constexpr int32_t SelectorDefault = 9241;
constexpr int32_t None = 9016;
constexpr int32_t ChooseLater = 9138;
constexpr int32_t TextFileOCR = 9327;
constexpr int32_t FileManager = 9328;   // "@Filer" where the desktop names no application for folders
constexpr int32_t WebManualLanguage = 9161;   // the web manual's language code
constexpr int32_t SizeUnitFormat = 9018;          // "unit, one inch, the longest side" of the size dialog
constexpr int32_t ReplacedCaption = 3875;         // a caption the panels show as
constexpr int32_t ReplacementCaption = 9319;      //   this one
constexpr int32_t TitleApplication = 9017;        // titles of the dialogs the controls open
constexpr int32_t TitleFolder = 9020;
constexpr int32_t TitleCustomSize = 9142;
constexpr int32_t TitleCustomScale = 9141;
constexpr int32_t TitleFeeder = 9158;
constexpr int32_t TitleFormat = 9120;
constexpr int32_t TitleDuplexOutput = 9159;
constexpr int32_t TitleTurnOver = 9139;           // the manual two-sided turn-over dialogs
constexpr int32_t TitleScanFinish = 9600;         // the panel between pages
constexpr int32_t TitleImageMerge = 9134;         // the stitch window
constexpr int32_t ToolTipDriverDialog = 9325;     // the tool tip of function button 3305
constexpr int32_t RestoreDefaults = 3870;         // the sub-dialogs' button 3635
constexpr int32_t Help = 3866;
constexpr int32_t PageNumber = 9314;              // "Page %d" of the progress dialog
constexpr int32_t StatusScanning = 9303;          // the progress dialog's generic status text
constexpr int32_t StatusProcessingImages = 9312;  // conversions, read-backs and merges after the scan
constexpr int32_t MultiPageMessage = 9242;
constexpr int32_t ScanNext = 9602;
constexpr int32_t Finish = 9603;
constexpr int32_t ScanFinishMessage = 9601;
constexpr int32_t AutoScanMessage = 9322;
constexpr int32_t DoNotShowAgain = 9323;
constexpr int32_t TurnOverHeading = 9008;
constexpr int32_t LastLocalized = 0xEFFF;   // ids above belong to the settings controller
}  // namespace AppString

// Controls the control model treats by their id.
namespace AppControl {
constexpr int32_t OK = 1;
constexpr int32_t Cancel = 2;
constexpr int32_t PaperSize = 3574;
constexpr int32_t Format = 3576;
constexpr int32_t AfterScanApplication = 3577;   // the after-scan lists, with "add" (4054)
constexpr int32_t AfterScanMail = 3579;
constexpr int32_t AfterScanPrinter = 3580;
constexpr int32_t AfterScanFolder = 3581;
constexpr int32_t AfterScanOCR = 3582;
constexpr int32_t CopyScale = 3584;
constexpr int32_t HostFilledPopUp = 3585;        // pop-ups whose entries the host fills; with
constexpr int32_t HostFilledPopUpMain = 3586;    //   no value, these two, 3595 and 3626 are disabled
constexpr int32_t Device = 3592;
constexpr int32_t SaveFolder = 3593;
constexpr int32_t FilePrefix = 3594;
constexpr int32_t RememberedValue = 3595;        // its value is appended to the list of 3646
constexpr int32_t TakesRememberedValue = 3646;
constexpr int32_t TemporaryFolder = 3596;
constexpr int32_t QuestionReplace = 3611;        // check boxes that ask before they turn on
constexpr int32_t QuestionKeep = 3612;
constexpr int32_t DisabledWithHostPopUp = 3626;
constexpr int32_t PrintPageLayout = 3627;
constexpr int32_t Print = 3628;
constexpr int32_t ChooseTemporaryFolder = 3629;
constexpr int32_t NetworkSelector = 3630;
constexpr int32_t HelpMain = 3631;
constexpr int32_t HelpPage3 = 3633;
constexpr int32_t HelpPage2 = 3634;
constexpr int32_t HelpPage4 = 3637;
constexpr int32_t Thumbnails = 3647;              // the save dialog's strip and its turns
constexpr int32_t RotateLeft = 3648;
constexpr int32_t RotateRight = 3649;
constexpr int32_t HelpWebMain = 3692;
constexpr int32_t HelpWebPage3 = 3693;
constexpr int32_t HelpWebPage4 = 3694;
constexpr int32_t RestoreDefaults = 3635;       // the sub-dialogs' third button
constexpr int32_t DateFolder = 3703;
constexpr int32_t SendTo = 3705;
constexpr int32_t Picture1 = 8001;               // the turn-over dialogs' three pictures
constexpr int32_t Picture2 = 8002;
constexpr int32_t Picture3 = 8003;
constexpr int32_t StitchPiece1 = 8014;           // scan a stitch piece (function 8111)
constexpr int32_t StitchPiece2 = 8015;
constexpr int32_t LengthUnit = 8019;
constexpr int32_t CustomHeight = 8020;
constexpr int32_t CustomScale = 8021;
constexpr int32_t CustomWidth = 8022;
constexpr int32_t CopyrightLabel = 8023;
constexpr int32_t SizeUnitLabel = 8024;
constexpr int32_t SizeUnitLabelLetter = 8031;
constexpr int32_t ProgressBar = 8042;
constexpr int32_t StatusText = 8088;             // the progress dialog's status text
constexpr int32_t StitchFunction = 8107;
constexpr int32_t PushNetworkSelector = 9320;
constexpr int32_t HelpSelector = 9321;
constexpr int32_t AutoScanText = 9612;
constexpr int32_t AutoScanMessage = 9613;
constexpr int32_t HelpSource = 9614;
constexpr int32_t PanelDescription = 9615;       // the seven-button panel's description and
constexpr int32_t PanelSeparator = 9616;         //   the separator it is stretched past
constexpr int32_t PageNumberLabel = 9617;        // the progress dialog's page text (string 9314)
constexpr int32_t ButtonInformation = 9618;
constexpr int32_t MultiPageEnd = 9619;           // the progress dialog's multi-page and cancel buttons
constexpr int32_t MultiPageNext = 9620;
constexpr int32_t ScanCancel = 9621;
}  // namespace AppControl

// Scan ids of the progress dialog's jobs other than a scan.
namespace AppJob {
constexpr int32_t MergeStitch = 8125;      // ExecuteImageStitch over the stitch window
constexpr int32_t ConvertFormats = 8126;   // ExecuteXfromFormat over the outputs
constexpr int32_t RecognizeText = 8127;    // ExecuteOCR over the outputs
}  // namespace AppJob

// Dialog ids of the dialog host window (besides the pages of the settings controller it shows).
namespace AppDialog {
constexpr int32_t About = 8100;
constexpr int32_t ApplicationList = 8101;
constexpr int32_t TurnOverLeftLong = 8102;     // the manual two-sided turn-over dialogs
constexpr int32_t TurnOverLeftShort = 8103;
constexpr int32_t TurnOverTopLong = 8104;
constexpr int32_t TurnOverTopShort = 8105;
constexpr int32_t Progress = 8114;
constexpr int32_t AutoScanMessage = 8117;
constexpr int32_t ButtonInformation7 = 8118;   // the device's panel buttons, seven or five
constexpr int32_t ButtonInformation5 = 8119;
constexpr int32_t PanelColor = 8120;           // the multi-page panels, also shown inside 8114
constexpr int32_t PanelBlack = 8121;
constexpr int32_t PanelCustom = 8122;
constexpr int32_t PanelPDF = 8123;
constexpr int32_t ScanFinish = 8124;           // the panel between pages
constexpr int32_t SendList = 8130;
constexpr int32_t ImageMerge = 8108;           // the stitch window
}  // namespace AppDialog

// The application's own status codes (module byte 0x09).
namespace AppStatus {
constexpr StatusCode SaveFolderMissingStitch = 0x97201;
constexpr StatusCode SaveFolderMissing = 0x97202;
constexpr StatusCode FileMissingOnMove = 0x97203;
constexpr StatusCode FileMissingOnCopy = 0x97204;
constexpr StatusCode NumbersExhaustedStitch = 0x97301;
constexpr StatusCode NumbersExhausted = 0x97302;
constexpr StatusCode QuestionImagesKept = 0x97400;
constexpr StatusCode QuestionImagesReplaced = 0x97500;
constexpr StatusCode PathTooLongStitch = 0x97902;
constexpr StatusCode PathTooLong = 0x97903;
constexpr StatusCode PrefixEmpty = 0x97A00;
constexpr StatusCode PrefixTooLong = 0x97B00;
constexpr StatusCode NoMailHandler = 0x97D00;
constexpr StatusCode WidthOutOfRange = 0x97F00;
constexpr StatusCode HeightOutOfRange = 0x98000;
constexpr StatusCode ScaleOutOfRange = 0x98100;
constexpr StatusCode NoTargetStarted = 0x98200;
constexpr StatusCode NoPrinterStitch = 0x98400;
constexpr StatusCode NoPrinter = 0x98401;
constexpr StatusCode PrintFailed = 0x98500;     // the printing system did not take the job
constexpr StatusCode PrefixHidden = 0x98800;   // a file name beginning with "."
constexpr StatusCode InvalidInput = 0x9CA00;
constexpr StatusCode Busy = 0x98A00;
constexpr StatusCode QuestionPageCountsDiffer = 0x98B00;
constexpr StatusCode NoDevice = 0x99200;
constexpr StatusCode StitchPieceUnreadable = 0x9CA01;
constexpr StatusCode StitchMergeFailed = 0x9CA02;
constexpr StatusCode MoveFailed = 0x9CA03;
constexpr StatusCode CopyFailed = 0x9CA04;
constexpr StatusCode ReadBackMissingSave = 0x9CA05;
constexpr StatusCode ReadBackMissingStitch = 0x9CA06;
constexpr StatusCode DiskFullOnMove = 0x9E700;
constexpr StatusCode DiskFullOnCopy = 0x9E701;
constexpr StatusCode QuestionLittleSpaceStitch = 0x9E900;
constexpr StatusCode QuestionLittleSpace = 0x9E901;
constexpr StatusCode FolderNotWritableStitch = 0x9F402;
constexpr StatusCode FolderNotWritable = 0x9F403;
constexpr StatusCode NoPermissionOnMove = 0x9F404;
constexpr StatusCode NoPermissionOnCopy = 0x9F405;
constexpr StatusCode NoPagePull = 0x90A00;
constexpr StatusCode NoPagePush = 0x90B00;
constexpr StatusCode NoPagePullAgain = 0x90A01;
constexpr StatusCode NoPagePushAgain = 0x90B01;
constexpr StatusCode PushTypeWithoutScan = 0x90B02;
constexpr StatusCode ProgressPollFailed = 0x90B03;
constexpr StatusCode OutOfMemoryReadBack = 0xFF9800;
// The application lists and the network selectors.
constexpr StatusCode ChosenFolderNotWritable = 0x9F401;   // a folder the user chose (lists, save dialog)
constexpr StatusCode ListPathTooLong = 0x97900;
constexpr StatusCode QuestionNoNetworkScanner = 0x98D00;
// The save dialog's checks before it closes.
constexpr StatusCode PDFTooLarge = 0x96F01;
constexpr StatusCode QuestionSixteenBits = 0x97001;
constexpr StatusCode QuestionDiscardImages = 0x97E00;
// A recorded failure that shows nothing (a quiet stop).
constexpr StatusCode QuietStop = 2;
}  // namespace AppStatus

// The stitch function: its read orders and output-size presets (string ids that name them), the
// largest cell of its grid, and the scanner's read base positions that pick the canvas's guide.
namespace StitchCode {
constexpr int32_t ReadFromLeft = 9148;
constexpr int32_t ReadFromRight = 9149;
constexpr int32_t SizeB4 = 9125;           // 8598 x 6070
constexpr int32_t SizeA3 = 9124;           // 9921 x 7015
constexpr int32_t SizeLedger = 9130;       // 10200 x 6600, 11 x 17 in
constexpr int32_t SizeMaximum = 9131;      // 10208 x 7016, two of the largest cells
constexpr int32_t CellWidthMax = 5104;     // 8.5 in
constexpr int32_t CellHeightMax = 7016;    // 11.69 in
// The settings controller's read base positions (value 0x10015) that have a guide of their own.
constexpr int32_t ReadBase1 = 4890;
constexpr int32_t ReadBase2 = 4891;
constexpr int32_t ReadBase3 = 4892;
}  // namespace StitchCode

// The stitch canvas's guide images, by the string ids that name them.
namespace StitchString {
constexpr int32_t GuideBase = 813;
constexpr int32_t GuideBaseWide = 819;
constexpr int32_t GuideFirstFromLeft = 809;
constexpr int32_t GuideFirstFromRight = 807;
constexpr int32_t GuideSecondFromLeft = 806;
constexpr int32_t GuideSecondFromRight = 812;
constexpr int32_t GuideFirstFromLeftAlt = 805;
constexpr int32_t GuideFirstFromRightAlt = 811;
constexpr int32_t GuideSecondFromLeftAlt = 810;
constexpr int32_t GuideSecondFromRightAlt = 808;
constexpr int32_t GuideCorner = 814;
constexpr int32_t GuideCornerWide = 820;
constexpr int32_t GuideArrow = 804;
constexpr int32_t GuideArrowAlt = 802;
}  // namespace StitchString
