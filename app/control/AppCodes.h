// The application's own vocabulary: its two instances, the function keys of its own, its string
// ids, the settings controller's item identifiers (UIIDs) it reads and writes, and its status codes
// (module byte 0x09). Codes shared with the libraries (functions, formats, on and
// off, units, interfaces, ...) come from <Brask/Codes.h>.
#pragma once

#include <Brask/Codes.h>
#include <Brask/StatusCode.h>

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
constexpr int32_t WebManualLanguage = 9161;   // the web manual's language code
constexpr int32_t LastLocalized = 0xEFFF;   // ids above belong to the settings controller
}  // namespace AppString

// Item identifiers of the settings controller.
namespace UIID {
constexpr uint32_t SettingsFolder = 0x20007;
constexpr uint32_t ResourcesFolder = 0x20002;
constexpr uint32_t CallerName = 0x20001;
constexpr uint32_t PhotoAppView = 0x20004;
constexpr uint32_t FileListPath = 0x20005;
constexpr uint32_t DeviceNameFile = 0x20006;
constexpr uint32_t OCREnginePresent = 0x1000C;
constexpr uint32_t OCREngineVersion = 0x10011;
constexpr uint32_t JapanesePresent = 0x1000B;
constexpr uint32_t JapaneseVersion = 0x10010;
constexpr uint32_t ChineseSimplifiedPresent = 0x1000D;
constexpr uint32_t ChineseSimplifiedVersion = 0x10012;
constexpr uint32_t ChineseTraditionalPresent = 0x1000E;
constexpr uint32_t ChineseTraditionalVersion = 0x10013;
constexpr uint32_t KoreanPresent = 0x1000F;
constexpr uint32_t KoreanVersion = 0x10014;
constexpr uint32_t LengthUnit = 0x10001;
constexpr uint32_t LanguageNumber = 0x10006;
constexpr uint32_t PaperStandard = 0x10009;
constexpr uint32_t VersionText = 0xA000F;
constexpr uint32_t SaveFolder = 0x6020001;
constexpr uint32_t SaveFolderStringID = 0x6020000;
constexpr uint32_t DeviceNamed = 0x10016;
constexpr uint32_t Function = 0x10002;
constexpr uint32_t FurtherFunctionCount = 0x102FFFF;
constexpr uint32_t FurtherFunction = 0x1020001;   // + i
constexpr uint32_t FormatCount = 0x100FFFF;
constexpr uint32_t Format = 0x1000001;            // + i
constexpr uint32_t FirstFormat = 0x1000000;
constexpr uint32_t DeviceCount = 0x200FFFF;
constexpr uint32_t CurrentDevice = 0x2000000;     // the UIID of the current device's name
constexpr uint32_t DeviceName = 0x2000001;        // + slot
constexpr uint32_t DeviceFolder = 0x2010001;      // + slot
constexpr uint32_t DeviceTable = 0x2020001;       // + slot
constexpr uint32_t UITable = 0x2030001;           // + slot
constexpr uint32_t BonjourName = 0x2040001;       // + slot
constexpr uint32_t HelpBook = 0x1040001;          // + slot
constexpr uint32_t Interface = 0x1050001;         // + slot
constexpr uint32_t PushSupport = 0x1060001;       // + slot
constexpr uint32_t ManualKind = 0x10018;
constexpr uint32_t TemporaryFolder = 0xA0009;
constexpr uint32_t SetupTime = 0xA0010;
constexpr uint32_t SetupModelTime = 0xA0011;
constexpr uint32_t DisplayUnit = 0x50000;
constexpr uint32_t DateFolderMode = 0x50020;
constexpr uint32_t WebManualDevice = 0x20013;     // the device and its type as the web manual
constexpr uint32_t WebManualType = 0x20014;       //   names them ("" for the type: by the device)
}  // namespace UIID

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
constexpr StatusCode FolderUnusable = 0x97A00;
constexpr StatusCode PrefixTooLong = 0x97B00;
constexpr StatusCode NoMailHandler = 0x97D00;
constexpr StatusCode WidthOutOfRange = 0x97F00;
constexpr StatusCode HeightOutOfRange = 0x98000;
constexpr StatusCode ScaleOutOfRange = 0x98100;
constexpr StatusCode NoTargetStarted = 0x98200;
constexpr StatusCode NoPrinterStitch = 0x98400;
constexpr StatusCode NoPrinter = 0x98401;
constexpr StatusCode NoOCRText = 0x98800;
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
