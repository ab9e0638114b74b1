/*
 * Turns the numbered rows of a device's table into capabilities: scan method, transfer modes, size
 * limits, identification strings and the pages its push buttons can open. Initialize() must come
 * before Update(), which reads the main rows first because the later steps choose their queries by
 * the scan method and device kind found there. Push information is kept as records by page for
 * multifunction devices and as a plain page list for scanners. SetPageID() then picks the record
 * from which the GetPushSupport getters answer. PreReadLLDTorvex() stands apart: it reads the main
 * rows itself and reports only whether push is possible.
 */
#include "UC_LLDTorvex.h"

#include <Brask/Brask.h>

#include <QStringList>

#include <algorithm>
#include <new>

#include "RBNStatus.h"

namespace rbn {

namespace {

constexpr int32_t kFlagOn = 1;

bool holds(const std::vector<int32_t>& list, int32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A row whose flag is off counts as absent, so a listed but disabled feature gives false.
bool hasMainRow(const std::vector<tagTXCommonV>& values, int32_t key, int32_t value) {
  for (const auto& r : values)
    if (r.a == key && r.b == value && r.c == kFlagOn) return true;
  return false;
}

// The value 4 matters only when 1 and 5 are both present: {1} and {1, 4} give FEEDER_SIZES_1, {1,
// 5} gives FEEDER_SIZES_1_5, and {1, 4, 5} falls back to the default, as does a list without 1.
int32_t feederSizes(const std::vector<int32_t>& list) {
  int32_t r = FEEDER_SIZES_DEFAULT;
  if (holds(list, 1)) {
    r = FEEDER_SIZES_1;
    if (holds(list, 5)) {
      r = FEEDER_SIZES_1_5;
      if (holds(list, 4)) r = FEEDER_SIZES_DEFAULT;
    }
  }
  return r;
}

// Codes 11 and 14 share one page; readScannerPush() tells them apart by the code itself. The
// result 0 means no page, and the caller skips that button.
int32_t pushPageOfButton(int32_t code) {
  switch (code) {
    case 4: return CM_PUSH_SCANNER_PDF_1;
    case 5: return CM_PUSH_SCANNER_PDF_2;
    case 6: return CM_PUSH_SCANNER_PDF_3;
    case 7: return CM_PUSH_SCANNER_NO_SCAN;
    case 8: return CM_PUSH_SCANNER_COPY;
    case 11: return CM_PUSH_SCANNER_PDF;
    case 12: return CM_PUSH_SCANNER_MAIL;
    case 13: return CM_PUSH_SCANNER_AUTO;
    case 14: return CM_PUSH_SCANNER_PDF;
    case 17: return CM_PUSH_SCANNER_SEND;
    default: return 0;
  }
}

// Gives str() an object that outlives the call, since it returns a reference.
const QString& emptyText() {
  static const QString empty;
  return empty;
}

}  // namespace

// Builds a search term of the form model+suffix. No value means a family name too short to use; an
// empty string means the name follows neither known pattern. "Vexmar X100 Mark II" gives
// "X100+II", and "Vexmar X100 Plus" gives "X100+Plus".
std::optional<QString> GetDeviceForWebManual(const QString& name) {
  static const QString family = QStringLiteral("Vexmar ");
  const QStringList words = name.split(QLatin1Char(' '));
  if (name.startsWith(family)) {
    if (words.size() < 2) return std::nullopt;
    // The search starts after the model word, and the word following "Mark" is needed, so a name
    // ending in "Mark" gives no value.
    for (qsizetype i = 2; i < words.size(); ++i) {
      if (words[i] == QLatin1String("Mark")) {
        if (i + 1 >= words.size()) return std::nullopt;
        return words[1] + QLatin1Char('+') + words[i + 1];
      }
    }
    if (words.size() < 3) return std::nullopt;
    return words[1] + QLatin1Char('+') + words[2];
  }
  if (name.contains(family)) return QString();
  // The word must match exactly and have at least two words before it: "Acme 200 series" gives
  // "200+series", while "200 series" gives an empty string.
  const qsizetype at = words.indexOf(QStringLiteral("series"));
  if (at < 2) return QString();
  return words[at - 1] + QLatin1Char('+') + QStringLiteral("series");
}

// The platform checks are held as callables, so the second constructor can be given other answers
// than those of the running system.
UC_LLDEnvironment DefaultLLDEnvironment() {
  UC_LLDEnvironment env;
  env.isWindows = [] { return ComWinOrNot() != 0; };
  env.twainExists = [] { return ComTWAINExist() != 0; };
  env.olderProductExists = [] { return ComPictavo1Exist() != 0; };
  return env;
}

UC_LLDTorvex::UC_LLDTorvex() : env_(DefaultLLDEnvironment()) {}
UC_LLDTorvex::UC_LLDTorvex(UC_LLDEnvironment env) : env_(env) {}
UC_LLDTorvex::~UC_LLDTorvex() = default;

// Clearing first keeps a repeated call from doubling the list. If an allocation fails, the list
// stays short and Update() refuses to run on it.
void UC_LLDTorvex::Initialize() {
  UC_Torvex::Initialize();
  strings_.clear();
  for (int i = 0; i < kStringCount; ++i) {
    std::unique_ptr<QString> s(new (std::nothrow) QString());
    if (!s) throw kOutOfMemory;
    strings_.push_back(std::move(s));
  }
}

// Also answers before Initialize() and after the strings were released, with an empty text in
// place of an invalid access.
const QString& UC_LLDTorvex::str(StringIndex i) const {
  if (static_cast<size_t>(i) >= strings_.size() || !strings_[i]) return emptyText();
  return *strings_[i];
}

// Mode 0 releases the strings as well, after which Initialize() is needed again; other modes drop
// just the push data. The current pointers refer to elements of the two record containers, so they
// must be reset together with them.
void UC_LLDTorvex::DeAllocateMemory(int32_t mode) {
  if (mode == 0) strings_.clear();
  pushRecords_.clear();
  adfRecords_.clear();
  currentPush_ = nullptr;
  currentADF_ = nullptr;
  pushPages_.clear();
  buttonNum_ = 0;
  sfs4BtnPdf_ = NO_FOUR_BUTTON_PDF;
}

void UC_LLDTorvex::Update() {
  if (strings_.size() != kStringCount) throw kInvalidArgument;  // not initialised
  std::vector<tagResultS> mainStrings;
  std::vector<tagTXCommonV> mainValues;
  GetMainInfo(mainStrings, mainValues, kMainStringRows, kMainValueRows);
  readMainRows(mainStrings, mainValues);
  GetTransMethodInfo();
  GetReadBasePosInfo();
  // The push records always belong to the table just read: a device whose table has
  // no push information must not keep the previous device's records.
  DeAllocateMemory(1);
  // Tables of a format below 5 are not asked for push data, which leaves the records just cleared
  // empty.
  if (GetTableFormatType() >= 5) {
    if (deviceType_ == CM_DEVICE_MFP) readPrinterPush(mainValues);
    else readScannerPush(mainValues);
  }
}

// Members are set to defaults before the rows are read, so a row missing from this table cannot
// leave the previous device's value behind. Where a single-valued row occurs more than once, the
// last one wins.
void UC_LLDTorvex::readMainRows(const std::vector<tagResultS>& mainStrings,
                                const std::vector<tagTXCommonV>& values) {
  maxPDFWidth_ = 9600;
  maxPDFLength_ = 9600;
  minPDFWidth_ = 16;
  minPDFLength_ = 16;
  lldYear_ = 0;
  jpegCorrect_ = JPEG_CORRECT_NONE;

  std::vector<int32_t> list2, list75, list253, list254;
  int32_t typeValue = 0, officeValue = 0, officeSwitch = 0;
  for (const auto& r : values) {
    if (r.a == 91) {  // the device kind counts whatever its flag
      typeValue = r.b;
      continue;
    }
    if (r.c != kFlagOn) continue;
    switch (r.a) {
      case 2: list2.push_back(r.b); break;
      case 75: list75.push_back(r.b); break;
      case 147: lldYear_ = r.b; break;
      case 181: maxPDFWidth_ = r.b; break;
      case 182: maxPDFLength_ = r.b; break;
      case 183: minPDFWidth_ = r.b; break;
      case 184: minPDFLength_ = r.b; break;
      case 243: break;  // web manual: decided by the platform below
      case 246: officeValue = r.b; break;
      case 251: officeSwitch = r.b; break;
      case 252: if (r.b == 3) jpegCorrect_ = JPEG_CORRECT_DEVICE; break;
      case 253: list253.push_back(r.b); break;
      case 254: list254.push_back(r.b); break;
      default: break;
    }
  }

  *strings_[kProducer] = QStringLiteral("ZQ Pictavo");
  // Emptied first, because a string whose row is absent or switched off is not written below.
  for (int i = kFNC; i < kStringCount; ++i) strings_[i]->clear();
  for (const auto& s : mainStrings) {
    if (s.flag != kFlagOn) continue;
    StringIndex idx;
    switch (s.id) {
      case 180: idx = kProducer; break;
      case 233: idx = kFNC; break;
      case 234: idx = kDEV; break;
      case 235: idx = kTYP; break;
      case 236: idx = kCTV; break;
      case 237: idx = kCTN1; break;
      case 238: idx = kCTN2; break;
      case 239: idx = kCTN3; break;
      case 240: idx = kCTN4; break;
      case 242: idx = kDeviceID; break;
      // Continues the loop over the rows, so idx is always set when the assignment below is
      // reached.
      default: continue;
    }
    *strings_[idx] = TextOfRow(s);
  }

  int32_t n = 0;
  const auto cat1 = GetCategoryInfoV(1, {}, kCategoryRows, n);
  autoSupport_ = AUTO_UNSUPPORTED;
  for (int32_t i = 0; i < n; ++i) {
    const auto& r = cat1[static_cast<size_t>(i)];
    if (r.a == 248 && r.c == kFlagOn) autoSupport_ = r.b != 0 ? AUTO_SUPPORTED : AUTO_UNSUPPORTED;
  }

  // Without a row 91 the value stays 0 and the device counts as a scanner.
  deviceType_ = typeValue == 3 ? CM_DEVICE_MFP : CM_DEVICE_SCANNER;
  webManual_ = CM_WEB_MANUAL;  // the manual on the web is only offered on Windows

  // A 2 in the first list means a feeder and outranks a 3: with {2, 3} the film method is not
  // considered, and list75 decides between one-sided and duplex.
  if (!holds(list2, 2))
    scanMethod_ = holds(list2, 3) ? SCAN_METHOD_FLATBED_FILM : SCAN_METHOD_FLATBED;
  else scanMethod_ = holds(list75, 2) ? SCAN_METHOD_DUPLEX_FEEDER : SCAN_METHOD_FLATBED_FEEDER;

  // The switch outranks the value: value 3 with the switch at 0 gives CM_SOHO_NONE, but with the
  // switch at 1 it gives CM_SOHO_OFFICE. A value outside 1 to 3 then gives CM_SOHO_OTHER.
  if (officeSwitch == 0) soho_ = CM_SOHO_NONE;
  else if (officeValue == 1) soho_ = CM_SOHO_VALUE_1;
  else if (officeValue == 2 || officeValue == 3) soho_ = CM_SOHO_OFFICE;
  else soho_ = CM_SOHO_OTHER;

  adfOneSide_ = feederSizes(list253);
  adfDuplex_ = feederSizes(list254);
}

// Needs interface_ and the scan method from readMainRows(). One matching row under any candidate
// of the interface is enough for JPEG transfer, so the search stops at the first.
void UC_LLDTorvex::GetTransMethodInfo() {
  const std::vector<int32_t> candidates =
      interface_ == CM_USB ? std::vector<int32_t>{1, 2, 6} : std::vector<int32_t>{4, 5};
  jpegTrans_ = NO_JPEG_TRANSFER;
  for (int32_t cand : candidates) {
    int32_t n = 0;
    const auto rows = GetCategoryInfoV(7, {TXCond(3, cand, TABLE_ENTRY)}, kCategoryRows, n);
    bool found = false;
    for (int32_t i = 0; i < n && !found; ++i) {
      const auto& r = rows[static_cast<size_t>(i)];
      found = r.a == 6 && r.b == 2 && r.c == kFlagOn;
    }
    if (found) {
      jpegTrans_ = JPEG_TRANSFER;
      break;
    }
  }

  // Source 1 is always queried, and at most one of 2 and 3 is added by the scan method. A source
  // not queried keeps XFER_SUPPORT_NONE.
  std::vector<int32_t> sources = {1};
  if (scanMethod_ == SCAN_METHOD_FLATBED_FILM) sources.push_back(3);
  else if (scanMethod_ == SCAN_METHOD_FLATBED_FEEDER || scanMethod_ == SCAN_METHOD_DUPLEX_FEEDER)
    sources.push_back(2);
  // Slot 0 is unused so that the source number can serve as the index.
  int32_t support[4] = {0, XFER_SUPPORT_NONE, XFER_SUPPORT_NONE, XFER_SUPPORT_NONE};
  for (int32_t s : sources) {
    int32_t n = 0;
    const auto rows = GetCategoryInfoV(7, {TXCond(2, s, TABLE_ENTRY)}, kCategoryRows, n);
    // The two marks have opposite defaults: a missing row with value 4 counts as supported, a
    // missing row with value 2 does not. A lone (5, 2, on) gives BOTH, adding (5, 4, off) gives
    // SECOND, and without (5, 2, on) the result is NONE.
    bool mark1 = true, mark2 = false;
    for (int32_t i = 0; i < n; ++i) {
      const auto& r = rows[static_cast<size_t>(i)];
      if (r.a != 5) continue;
      if (r.b == 4 && r.c != kFlagOn) mark1 = false;
      if (r.b == 2 && r.c == kFlagOn) mark2 = true;
    }
    support[s] =
        (mark1 && mark2) ? XFER_SUPPORT_BOTH : (mark2 ? XFER_SUPPORT_SECOND : XFER_SUPPORT_NONE);
  }
  transBook_ = support[1];
  transADF_ = support[2];
  transFAU_ = support[3];
}

// The position is required: a table with no enabled row 40 ends in an exception instead of a
// default, which also ends Update().
void UC_LLDTorvex::GetReadBasePosInfo() {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(12, {TXCond(2, 1, kFlagOn)}, kCategoryRows, n);
  for (int32_t i = 0; i < n; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    if (r.a == 40 && r.c == kFlagOn) {
      if (r.b < 1 || r.b > 5) throw kTableQueryFailed;
      // Maps 1 to 5 onto consecutive enumerators starting at READ_BASE_POSITION_FIRST, so 3 gives
      // FIRST + 2; those enumerators must stay in sequence.
      readBasePos_ = READ_BASE_POSITION_FIRST - 1 + r.b;
      return;
    }
  }
  throw kTableQueryFailed;
}

// A mode is read only if the main rows enable both that mode and the interface in use. Page and
// function numbers do not run in parallel: function 1 belongs to page 3, 2 to page 1, 3 to page 2
// and 4 to page 4.
void UC_LLDTorvex::readPrinterPush(const std::vector<tagTXCommonV>& values) {
  const bool mode1 = hasMainRow(values, 154, 1);
  const bool mode2 = hasMainRow(values, 154, 2);
  const bool usb = interface_ == CM_USB;
  const bool ifSupported = usb ? hasMainRow(values, 164, 1) : hasMainRow(values, 164, 2);
  const int32_t ifNo = usb ? 1 : 2;
  if (ifSupported && mode1) {
    GetPushSupport(CM_PUSH_MFP_PC_3, ifNo, 1, 1);
    GetPushSupport(CM_PUSH_MFP_PC_2, ifNo, 1, 3);
    GetPushSupport(CM_PUSH_MFP_PC_1, ifNo, 1, 2);
    GetPushSupport(CM_PUSH_MFP_PC_4, ifNo, 1, 4);
    GetPushADFSupport(1);
  }
  if (ifSupported && mode2) {
    GetPushSupport(CM_PUSH_MFP_MAIL_3, ifNo, 2, 1);
    GetPushSupport(CM_PUSH_MFP_MAIL_2, ifNo, 2, 3);
    GetPushSupport(CM_PUSH_MFP_MAIL_1, ifNo, 2, 2);
    GetPushSupport(CM_PUSH_MFP_MAIL_4, ifNo, 2, 4);
    GetPushADFSupport(2);
  }
}

void UC_LLDTorvex::GetPushSupport(int32_t page, int32_t interfaceNo, int32_t mode,
                                  int32_t function) {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(
      25, {TXCond(164, interfaceNo, 1), TXCond(154, mode, 1), TXCond(166, function, 1)},
      kCategoryRows, n);
  // The first row for the function decides and ends the search. If it is off, no record is made,
  // and the page is then missing from GetPushPageID().
  for (int32_t i = 0; i < n; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    if (r.a != 166 || r.b != function) continue;
    if (r.c == kFlagOn) {
      PVUC_PushSupportStruct_struct rec;
      rec.mode = mode;
      // The record must be stored before the next call, which finds it by page and fills it in
      // place.
      pushRecords_.emplace(page, rec);
      GetPushSupportReadSet(page, mode, function);
    }
    return;
  }
}

// Merges the four read sets into one record: fields are only ever switched on, so a setting counts
// as settable when any one of the sets offers it.
void UC_LLDTorvex::GetPushSupportReadSet(int32_t page, int32_t mode, int32_t function) {
  auto it = pushRecords_.find(page);
  if (it == pushRecords_.end()) return;
  PVUC_PushSupportStruct_struct& rec = it->second;
  for (int32_t readSet = 1; readSet <= 4; ++readSet) {
    int32_t n = 0;
    const auto rows = GetCategoryInfoV(
        25, {TXCond(154, mode, 1), TXCond(166, function, 1), TXCond(168, readSet, 1)},
        kCategoryRows, n);
    // Color needs no row of its own; having a record is enough.
    rec.color = PUSH_SETTABLE;
    for (int32_t i = 0; i < n; ++i) {
      const auto& r = rows[static_cast<size_t>(i)];
      if (r.a == 168 && r.b == readSet && r.c == kFlagOn) rec.format = PUSH_SETTABLE;
      else if (r.a == 169 && r.b == 1 && r.c == kFlagOn) rec.resolution = PUSH_SETTABLE;
      else if (r.a == 171 && r.b == 1 && r.c == kFlagOn) rec.docSize = PUSH_SETTABLE;
      else if (r.a == 170 && r.c != 0) {
        // Rows 170 count with any nonzero flag, whereas the other rows here need exactly 1.
        switch (r.b) {
          case 5: rec.autoDocFix = PUSH_SETTABLE; break;
          case 3: rec.unsharp = PUSH_SETTABLE; break;
          case 1: rec.showThrough = PUSH_SETTABLE; break;
          case 2: rec.descreen = PUSH_SETTABLE; break;
          case 4: rec.removeShadow = PUSH_SETTABLE; break;
          default: break;
        }
      } else if (r.a == 167 && r.b == 5 && r.c == kFlagOn) {
        rec.adjustSkew = PUSH_SETTABLE;
      } else if (r.a == 167 && r.b == 6 && r.c == kFlagOn) {
        rec.adjustDirection = PUSH_SETTABLE;
      }
    }
  }
}

// Feeder settings are kept once per mode and shared by the pages of that mode; SetPageID() reaches
// them through the mode noted in the push record.
void UC_LLDTorvex::GetPushADFSupport(int32_t mode) {
  int32_t n = 0;
  const auto rows = GetCategoryInfoV(25, {TXCond(154, mode, 1)}, kCategoryRows, n);
  auto [it, inserted] = adfRecords_.emplace(mode, PVUC_PushADFSupportStruct_struct{});
  (void)inserted;
  currentADF_ = &it->second;
  for (int32_t i = 0; i < n; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    if (r.a != 167 || r.c != kFlagOn) continue;
    switch (r.b) {
      case 1: it->second.docDirect = PUSH_SETTABLE; break;
      case 2: it->second.duplexScan = PUSH_SETTABLE; break;
      case 3: it->second.duplexBind = PUSH_SETTABLE; break;
      case 4: it->second.duplexOutput = PUSH_SETTABLE; break;
      default: break;
    }
  }
}

// Only appends to pushPages_, so it relies on Update() having cleared the list. Buttons keep the
// order of their main rows, and two buttons leading to the same page are both listed.
void UC_LLDTorvex::readScannerPush(const std::vector<tagTXCommonV>& values) {
  buttonNum_ = 0;
  sfs4BtnPdf_ = NO_FOUR_BUTTON_PDF;
  for (const auto& v : values) {
    if (v.a != 153 || v.c != kFlagOn) continue;
    int32_t n = 0;
    const auto rows = GetCategoryInfoV(22, {TXCond(153, v.b, 1)}, kButtonRows, n);
    // Only the first row answers for the button; it must exist and be enabled.
    if (n < 1 || rows[0].c != kFlagOn) continue;
    const int32_t page = pushPageOfButton(rows[0].b);
    if (page == 0) continue;
    if (rows[0].b == 11) sfs4BtnPdf_ = FOUR_BUTTON_PDF;
    pushPages_.push_back(page);
  }
  // Counts accepted buttons, so disabled ones and those with an unknown code are not included.
  buttonNum_ = static_cast<int32_t>(pushPages_.size());
}

// Appends exactly one entry to each list per call, so entries at the same index belong to the same
// device. The list of the interface not in use gets the incapable value, whatever the table says.
void UC_LLDTorvex::PreReadLLDTorvex(std::vector<int32_t>& usbList,
                                    std::vector<int32_t>& networkList) {
  std::vector<tagResultS> mainStrings;
  std::vector<tagTXCommonV> values;
  GetMainInfo(mainStrings, values, kMainStringRows, kMainValueRows);
  const bool usbPush = hasMainRow(values, 164, 1);
  bool networkPush = hasMainRow(values, 164, 2);
  int32_t year = 0;
  for (const auto& r : values)
    if (r.a == 147 && r.c == kFlagOn) year = r.b;
  // Network push is withdrawn when all conditions hold together: not Windows, driver year 8 or
  // lower, and both other programs installed. A table without a year row has year 0 and so meets
  // the year condition. An unset twainExists or olderProductExists leaves push as the table states
  // it; USB push is not affected.
  if (!(env_.isWindows && env_.isWindows()) && year <= 8 && env_.twainExists &&
      env_.twainExists() && env_.olderProductExists && env_.olderProductExists())
    networkPush = false;
  if (interface_ == CM_USB) {
    usbList.push_back(usbPush ? USB_PUSH_CAPABLE : USB_PUSH_INCAPABLE);
    networkList.push_back(CM_PUSH_INCAPABLE);
  } else {
    usbList.push_back(USB_PUSH_INCAPABLE);
    networkList.push_back(networkPush ? CM_PUSH_CAPABLE : CM_PUSH_INCAPABLE);
  }
}

// Must be called again after Update(), which discards the records the pointers refer to. For a
// page without a record it returns false and leaves both pointers null, so the getters below
// answer PUSH_NOT_SETTABLE.
bool UC_LLDTorvex::SetPageID(int32_t page) {
  auto it = pushRecords_.find(page);
  currentPush_ = it == pushRecords_.end() ? nullptr : &it->second;
  currentADF_ = nullptr;
  if (currentPush_) {
    auto a = adfRecords_.find(currentPush_->mode);
    if (a != adfRecords_.end()) currentADF_ = &a->second;
  }
  return currentPush_ != nullptr;
}

// The last four getters read the feeder record of the mode, the others the record of the page;
// each handles a null pointer itself.
#define RBN_PUSH_GETTER(Name, rec, field) \
  int32_t UC_LLDTorvex::Name() const { return rec ? rec->field : PUSH_NOT_SETTABLE; }
RBN_PUSH_GETTER(GetPushSupportColor, currentPush_, color)
RBN_PUSH_GETTER(GetPushSupportDocSize, currentPush_, docSize)
RBN_PUSH_GETTER(GetPushSupportResolution, currentPush_, resolution)
RBN_PUSH_GETTER(GetPushSupportFormat, currentPush_, format)
RBN_PUSH_GETTER(GetPushSupportAutoDocFix, currentPush_, autoDocFix)
RBN_PUSH_GETTER(GetPushSupportUnsharp, currentPush_, unsharp)
RBN_PUSH_GETTER(GetPushSupportShowThrough, currentPush_, showThrough)
RBN_PUSH_GETTER(GetPushSupportDescreen, currentPush_, descreen)
RBN_PUSH_GETTER(GetPushSupportRemoveShadow, currentPush_, removeShadow)
RBN_PUSH_GETTER(GetPushSupportAdjustSkew, currentPush_, adjustSkew)
RBN_PUSH_GETTER(GetPushSupportAdjustDirection, currentPush_, adjustDirection)
RBN_PUSH_GETTER(GetPushSupportDocDirect, currentADF_, docDirect)
RBN_PUSH_GETTER(GetPushSupportDuplexScan, currentADF_, duplexScan)
RBN_PUSH_GETTER(GetPushSupportDuplexBind, currentADF_, duplexBind)
RBN_PUSH_GETTER(GetPushSupportDuplexOutput, currentADF_, duplexOutput)
#undef RBN_PUSH_GETTER

void UC_LLDTorvex::GetPushPageID(std::vector<int32_t>& pages) const {
  // Multifunction pages come from the record keys, in the container's order; scanner pages come in
  // button order and may repeat.
  pages.clear();
  if (deviceType_ == CM_DEVICE_MFP) {
    for (const auto& [page, rec] : pushRecords_) pages.push_back(page);
  } else {
    pages = pushPages_;
  }
}

// Always false for a multifunction device, since the page list and button count are filled only
// for scanners.
bool UC_LLDTorvex::IsSendDevice() const {
  return buttonNum_ >= 1 && holds(pushPages_, CM_PUSH_SCANNER_SEND);
}

}  // namespace rbn
