#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "UC_Utility.h"

namespace rbn {

namespace {

constexpr uint32_t kLaunchApp = 0x20001;
constexpr uint32_t kSettingsFolder = 0x20007;
constexpr uint32_t kUsageLibrary = 0x2000E;
constexpr uint32_t kVersionText = 0xA000F;
constexpr uint32_t kNetworkDevice = 0xA0010;
constexpr uint32_t kSaveFolders = 0x6020000;
constexpr uint32_t kDeviceNames = 0x2000000;
constexpr uint32_t kDeviceFolders = 0x2010000;
constexpr uint32_t kDeviceTables = 0x2020000;
constexpr uint32_t kUITables = 0x2030000;
constexpr uint32_t kManualValues = 0x1040000;
constexpr uint32_t kInterfaces = 0x1050000;
constexpr uint32_t kNetworkPushList = 0x1060000;
constexpr uint32_t kUSBPushList = 0x1070000;
constexpr uint32_t kPageList = 0x1020000;
constexpr uint32_t kPageCount = 0x102FFFF;
constexpr uint32_t kAllowedFormats = 0x1000000;

constexpr int32_t kPageListCtrl = 3656;
constexpr int32_t kDeviceCtrl = 3592;
constexpr int32_t kDocTypeCtrl = 3572;
constexpr int32_t kOCRLanguageCtrl = 3589;
constexpr int32_t kSaveFolderCtrl = 3593;
constexpr int32_t kStitchHelp = 3637;
constexpr int32_t kSaveCodeReload = 4141;
constexpr int32_t kAsyncAllPages = 4150;
constexpr int32_t kNoSpecialRun = 4056;
constexpr int32_t kOCRInstalled = 4790;
constexpr int32_t kOCRMissing = 4791;

const QString& FileExt() { return UC_UserSettings::ExtensionName(); }

bool isPushPage(int32_t page) {
  return (page >= 3308 && page <= 3322) || page == 3334 || page == 3339 || page == 3340;
}

int32_t entryCtrl(int64_t e) { return static_cast<int32_t>(e & 0xFFFFFFFF); }
int32_t entryKind(int64_t e) { return static_cast<int32_t>(e >> 32); }
int64_t makeEntry(int32_t ctrl, int32_t kind) {
  return (static_cast<int64_t>(kind) << 32) | static_cast<uint32_t>(ctrl);
}
constexpr int64_t kDecided = -1;

// Pattern match of the common library's kind ("*" and "?").
bool matches(const QString& text, const QString& pattern) {
  ICMSTR_CLASS_ALLOC s(text, static_cast<uint32_t>(text.size()) + 1);
  if (s.IsNull()) throw s.GetErrorCode();
  int32_t r = 0;
  UC_Utility::IsError(s->ComWStrMacth(&pattern, &r));
  return r == 0;  // 0 means the text matches
}

}  // namespace

UC_UIController::UC_UIController() : env_(DefaultLLDEnvironment()) {}
UC_UIController::UC_UIController(UC_LLDEnvironment env) : env_(env) {}

UC_UIController::~UC_UIController() {
  try {
    DeAllocateMemory();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Routing

UC_UIIDInfo* UC_UIController::route(uint32_t uiid) const {
  if (model_.stores.empty()) return nullptr;
  auto it = model_.stores.find(kCommonPage);
  if (it == model_.stores.end() || !it->second) return nullptr;
  if (UC_UIIDInfo::GetSaveFile(uiid) == SAVE_CLASS_PAGE) return currentStore_;
  return it->second.get();
}

int32_t UC_UIController::routedGetValue(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetValue(key, index) : -1;
}
int32_t UC_UIController::routedGetValueNum(uint32_t key) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetValueNum(key) : -1;
}
void UC_UIController::routedSetValue(uint32_t key, int32_t value, UIID_TYPE type) {
  if (UC_UIIDInfo* s = route(key)) s->SetValue(key, value, type);
}
void UC_UIController::routedDelValueAll(uint32_t key) {
  if (UC_UIIDInfo* s = route(key)) s->DelValueAll(key);
}
const QString* UC_UIController::routedGetString(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetString(key, index) : nullptr;
}
ICMSTR_CLASS* UC_UIController::routedGetStringCls(uint32_t key, uint32_t index) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetStringCls(key, index) : nullptr;
}
int32_t UC_UIController::routedGetStringNum(uint32_t key) const {
  UC_UIIDInfo* s = route(key);
  return s ? s->GetStringNum(key) : -1;
}
void UC_UIController::routedSetString(uint32_t key, const QString& text, uint32_t length,
                                      uint32_t index, UIID_TYPE type, int32_t ctrlID) {
  if (UC_UIIDInfo* s = route(key)) s->SetString(key, text, length, index, type, ctrlID);
}
void UC_UIController::routedDelStringAll(uint32_t key) {
  if (UC_UIIDInfo* s = route(key)) s->DelStringAll(key);
}

const QString* UC_UIController::stringElement0(uint32_t key) const {
  if (routedGetStringNum(key) <= 0) return nullptr;
  return routedGetString(key, 0);
}
const QString* UC_UIController::settingsFolder() const { return stringElement0(kSettingsFolder); }
const QString* UC_UIController::launchingApp() const { return stringElement0(kLaunchApp); }

UC_UserSettings UC_UIController::files() const {
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  UC_UserSettings f(*folder);
  f.setLockTimeout(lockTimeoutMs_);
  return f;
}

template <class F>
void UC_UIController::readSettings(F&& f) {
  try {
    f();
  } catch (StatusCode code) {
    // The lock not obtained in time says nothing about the files themselves.
    if (code != kComTimeOut) settingsReadFailed_ = true;
    throw;
  }
}

UC_Control* UC_UIController::controlsOf(int32_t page) const {
  auto it = model_.controls.find(page);
  return it == model_.controls.end() ? nullptr : it->second.get();
}

UC_UIIDInfo* UC_UIController::storeOf(int32_t page) const {
  auto it = model_.stores.find(page);
  return it == model_.stores.end() ? nullptr : it->second.get();
}

int32_t UC_UIController::deviceNameCount() const {
  return std::max<int32_t>(0, routedGetStringNum(kDeviceNames));
}

// ---------------------------------------------------------------------------
// Life cycle

void UC_UIController::Initialize() {
  UC_Torvex::LoadTorvexModule();
  model_.storeOf(kCommonPage);
  ui_ = std::make_unique<UC_UITorvex>();
  ui_->Initialize();
  lld_ = std::make_unique<UC_LLDTorvex>(env_);
  lld_->Initialize();
  scan_ = std::make_unique<UC_Scan>();
  scan_->Initialize();
  qlt_ = std::make_unique<UC_QLT>();
  saveParam_ = std::make_unique<UTLP_SaveParam>();
  std::memset(saveParam_.get(), 0, sizeof(UTLP_SaveParam));
  model_.deviceName = QStringLiteral("DEVICE_NO_SELECT");
  uiTableName_.clear();
  initialized_ = true;
}

QString UC_UIController::deviceNameToSave() const {
  return UC_UserSettings::DeviceNameToSave(storeOf(kCommonPage), currentDevice_,
                                           routedGetValue(0x10016, 0),
                                           scan_ && scan_->GetPushScanning(), model_.deviceName);
}

void UC_UIController::writeSettings(bool withVersion) {
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  const QString* app = launchingApp();
  UC_UserSettings f = files();
  bool exists = false;
  if (withVersion) f.AccessUIVersion(*folder, FILE_MODE_WRITE, exists);
  f.AccessCommonUserSettings(model_, *folder, app, FILE_MODE_WRITE, exists, false,
                             deviceNameToSave());
  const uint32_t index = currentDevice_ >= kFirstDevice ? currentDevice_ - kFirstDevice : 0;
  if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(kDeviceFolders)) {
    const QString* df = routedGetString(kDeviceFolders, index);
    if (df) f.AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
  }
}

// The per-device file is worth writing only while the device's pages are completely
// built: an update that failed halfway (or its retry) has freed the pages or built only
// some of them, and such a file, once read back, would stand in for the table's pages
// for good (without page 3330 it could not even be loaded).
bool UC_UIController::devicePagesBuilt() const {
  return pagesComplete_ && controlsOf(kCommonPage) != nullptr;
}

void UC_UIController::Terminate() {
  UC_Torvex::UnLoadTorvexModule();
  if (qlt_) {
    qlt_->CountUpBootData(0);
    qlt_->Terminate();
    qlt_->UnLoadQLTLibrary();
  }
  UC_Control* settings = controlsOf(kSettingsPage);
  if (!settings) return;
  currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(kDeviceCtrl));
  if (noSave_) return;
  writeSettings(true);
}

void UC_UIController::SaveSetting() {
  if (UC_Control* settings = controlsOf(kSettingsPage))
    currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(kDeviceCtrl));
  writeSettings(false);
}

void UC_UIController::DeletePreference(const QString* subfolder, uint32_t keep) {
  // The subfolder comes from a launch option: it must stay below the settings folder.
  if (subfolder && !subfolder->isEmpty()) {
    if (QDir::isAbsolutePath(*subfolder) || subfolder->split(QLatin1Char('/')).contains(".."))
      throw kInvalidArgument;
  }
  const QString* folder = settingsFolder();
  if (!folder) throw kInvalidArgument;
  ICMLOCK_CLASS* lock = nullptr;
  const QString& name = UC_UserSettings::LockName();
  StatusCode rc = NEW_CMLOCK_CLASS(&lock, folder, &name);
  if (rc != 0) throw rc;
  rc = lock->ComLock(lockTimeoutMs_);
  if (rc != 0) {
    DELETE_CMLOCK_CLASS(&lock);
    throw rc;
  }
  StatusCode failure = 0;
  if (keep == 0) {
    QString dir = *folder;
    if (subfolder && !subfolder->isEmpty()) {
      if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
      dir += *subfolder;
    }
    const QString* rawApp = launchingApp();
    const QString* app = UC_Utility::SafeApplicationName(rawApp);
    std::vector<QString> patterns;
    try {
      if (!rawApp || rawApp->isEmpty()) {
        patterns.push_back(UC_UserSettings::DeleteFileName() + FileExt());
      } else if (app && (matches(*app, QStringLiteral("FHW*")) || *app == QLatin1String("QJ"))) {
        patterns.push_back(UC_UserSettings::DeleteFileName() + QLatin1Char('_') + *app + FileExt());
      } else {
        // Any other name, and a name that could not form a file name safely (its
        // files are the plain ones).
        patterns.push_back(QStringLiteral("UICOM") + FileExt());
        patterns.push_back(QStringLiteral("UIDEV") + FileExt());
      }
      for (const QString& p : patterns) {
        failure = ComDeleteFiles(&dir, &p);
        if (failure) break;
      }
    } catch (StatusCode code) {
      failure = code;
    }
    if (!failure) noSave_ = true;
  }
  (void)lock->ComUnLock();
  DELETE_CMLOCK_CLASS(&lock);
  if (failure) throw failure;
}

void UC_UIController::loadDeviceTable(UC_LLDTorvex& table, uint32_t index) const {
  const QString* path = index < static_cast<uint32_t>(std::max(0, routedGetStringNum(kDeviceTables)))
                            ? routedGetString(kDeviceTables, index)
                            : nullptr;
  table.SetTorvexTablePath(path ? *path : QString(), 1024);
  table.SetInterface(routedGetValueNum(kInterfaces) > static_cast<int32_t>(index)
                         ? routedGetValue(kInterfaces, index)
                         : -1);
  table.Update();
}

void UC_UIController::Update(uint32_t mode) {
  settingsReadFailed_ = false;
  if (mode > 3) return;
  const QString* folder = settingsFolder();
  const QString* app = launchingApp();

  if (mode == 0) {
    if (qlt_) qlt_->LoadQLTLibrary(stringElement0(kUsageLibrary));
    if (!folder) throw kInvalidArgument;
    bool exists = false;
    readSettings([&] { files().AccessUIVersion(*folder, FILE_MODE_READ, exists); });
    const int32_t n = routedGetValueNum(kPageList);
    if (n > 0) {
      pushAllowed_ = false;
      appPages_.clear();
      for (int32_t i = 0; i < n; ++i) {
        const int32_t p = routedGetValue(kPageList, static_cast<uint32_t>(i));
        appPages_.push_back(p);
        if (p == kPushFunctionPage) pushAllowed_ = true;
      }
      routedDelValueAll(kPageList);
    }
    if (routedGetStringNum(kSaveFolders) > 0) {
      const QString* s = routedGetString(kSaveFolders, 0);
      if (s) keptSaveFolder_ = *s;
    }
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, false,
                                       QString());
    });
    if (exists) {
      if (scan_->GetPushScanning()) currentDevice_ = kFirstDevice;
      return;
    }
    const QString pattern =
        UC_UserSettings::DevPrefName().mid(1) + UC_Utility::ApplicationSuffix(app) + FileExt();
    UC_Utility::IsError(ComDeleteFiles(folder, &pattern));
    currentDevice_ = kFirstDevice;
    return;
  }

  if (!folder) throw kInvalidArgument;
  if (mode == 3) {
    QString path;
    // Without a common file there is nothing to reload, unless an earlier reload failed
    // after freeing the pages (its retry comes here after the files were deleted): the
    // pages are then built again from the tables rather than left missing.
    if (!UC_Utility::CreatePathAndExist(path, 1024, *folder, UC_UserSettings::ComPrefName(), app,
                                        FileExt()) &&
        devicePagesBuilt())
      return;
    pagesComplete_ = false;
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_SETTING);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_ALL);
    currentControls_ = nullptr;
    scanControls_ = nullptr;
    bool exists = false;
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, false,
                                       QString());
    });
    if (exists) {
      if (scan_->GetPushScanning()) currentDevice_ = kFirstDevice;
      if (keptSaveFolder_)
        routedSetString(kSaveFolders, *keptSaveFolder_,
                        static_cast<uint32_t>(keptSaveFolder_->size()), 0,
                        UC_UIIDInfo::GetTypeInUIID(kSaveFolders + 1), -1);
    } else {
      const QString& pattern = UC_UserSettings::DeleteFileName();
      UC_Utility::IsError(ComDeleteFiles(folder, &pattern));
      currentDevice_ = kFirstDevice;
    }
  } else if (mode == 2) {
    {
      const uint32_t index = currentDevice_ >= kFirstDevice ? currentDevice_ - kFirstDevice : 0;
      if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(kDeviceFolders)) {
        if (const QString* df = routedGetString(kDeviceFolders, index)) {
          bool exists = false;
          files().AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
        }
      }
    }
    pagesComplete_ = false;
    if (UC_Control* settings = controlsOf(kSettingsPage))
      currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(kDeviceCtrl));
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_DEVICE);
    if (keptSaveFolder_)
      routedSetString(kSaveFolders, *keptSaveFolder_,
                      static_cast<uint32_t>(keptSaveFolder_->size()), 0,
                      UC_UIIDInfo::GetTypeInUIID(kSaveFolders + 1), -1);
    if (qlt_) {
      qlt_->CountUpBootData(1);
      qlt_->Terminate();
    }
  } else {  // mode 1
    pagesComplete_ = false;
    bool exists = false;
    readSettings([&] {
      files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, true,
                                       QString());
    });
    if (!exists && stringElement0(kNetworkDevice) == nullptr) SearchNetworkDevice();
    usbPush_.clear();
    networkPush_.clear();
    const int32_t n = deviceNameCount();
    usbPush_.reserve(static_cast<size_t>(n));
    networkPush_.reserve(static_cast<size_t>(n));
    UC_LLDTorvex temp(env_);
    temp.Initialize();
    for (int32_t i = 0; i < n; ++i) {
      const QString* path = i < routedGetStringNum(kDeviceTables)
                                ? routedGetString(kDeviceTables, static_cast<uint32_t>(i))
                                : nullptr;
      temp.SetTorvexTablePath(path ? *path : QString(), 1024);
      temp.SetInterface(i < routedGetValueNum(kInterfaces)
                            ? routedGetValue(kInterfaces, static_cast<uint32_t>(i))
                            : -1);
      temp.Update();
      temp.PreReadLLDTorvex(usbPush_, networkPush_);
    }
  }
  commonSteps();
}

void UC_UIController::commonSteps() {
  const QString* folder = settingsFolder();
  const QString* app = launchingApp();
  if (currentDevice_ == 0) SearchDeviceList();
  uint32_t index = currentDevice_ - kFirstDevice;
  if (currentDevice_ < kFirstDevice ||
      static_cast<int32_t>(index) >= std::max(0, routedGetStringNum(kDeviceTables))) {
    currentDevice_ = kFirstDevice;
    index = 0;
  }
  loadDeviceTable(*lld_, index);

  const QString* uiPath = static_cast<int32_t>(index) < routedGetStringNum(kUITables)
                              ? routedGetString(kUITables, index)
                              : nullptr;
  ui_->SetTorvexTablePath(uiPath ? *uiPath : QString(), 1024);
  uiTableName_ = uiPath ? QFileInfo(*uiPath).fileName() : QString();

  const int32_t rememberedPage = currentPage_;
  std::vector<int32_t> pushPages;
  lld_->GetPushPageID(pushPages);

  bool exists = false;
  const QString* devFolder = static_cast<int32_t>(index) < routedGetStringNum(kDeviceFolders)
                                 ? routedGetString(kDeviceFolders, index)
                                 : nullptr;
  if (!devFolder) throw kInvalidArgument;
  readSettings([&] { files().AccessUserSettings(model_, *devFolder, app, FILE_MODE_READ, exists); });
  (void)folder;

  int32_t ocrState = 0;
  Collected collected;
  if (exists) {
    ocrState = CheckOCRInstall();
    GetDeviceAndDicInfo(index);
    GetUndecidedCtrls(collected);
    AdjustSettingPageCtrls();
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
  } else {
    MakePage(collected, pushPages, -1);
    GetDeviceAndDicInfo(index);
    AdjustSettingPageCtrls();
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    GetSavedEveryDocs(-1);
    SetOSLanguage();
  }

  if (scan_->GetPushScanning()) SetPageID(scan_->GetPushScanPageID(lld_->GetDeviceType()));
  else SetPageID(rememberedPage);

  SynchronizeControl(kDeviceCtrl, static_cast<int32_t>(currentDevice_));

  if (!appPages_.empty()) {
    const int32_t n = GetValue(kPageCount);
    std::vector<int32_t> tablePages;
    for (int32_t i = 0; i < n; ++i)
      tablePages.push_back(routedGetValue(kPageList, static_cast<uint32_t>(i)));
    UC_Control* common = controlsOf(kCommonPage);
    if (common) common->DelCtrlList(kPageListCtrl);
    routedDelValueAll(kPageList);
    for (int32_t p : appPages_) {
      if (p == kPushFunctionPage) continue;
      if (std::find(tablePages.begin(), tablePages.end(), p) == tablePages.end()) continue;
      if (common) common->SetCtrlList(kPageListCtrl, p);
      routedSetValue(kPageList, p, UIID_TYPE_NUMBER_ELEMENT);
    }
  }
  if (pushAllowed_) {
    UC_Control* common = controlsOf(kCommonPage);
    for (int32_t p : pushPages) {
      if (common) common->SetCtrlList(kPageListCtrl, p);
      if (p != kHiddenPushPage) routedSetValue(kPageList, p, UIID_TYPE_NUMBER_ELEMENT);
    }
  }

  if (ocrState == 2) {
    const int32_t before = currentPage_;
    std::vector<int32_t> pages;
    for (const auto& [page, set] : model_.controls)
      if (set) pages.push_back(page);
    for (int32_t page : pages) {
      SetPageID(page);
      UpdateControlForOpen();
    }
    SetPageID(before);
  }

  pagesComplete_ = true;

  if (qlt_) {
    const QString* name = static_cast<int32_t>(index) < deviceNameCount()
                              ? routedGetString(kDeviceNames, index)
                              : nullptr;
    const QString& id = lld_->GetDeviceID();
    const QString* version = stringElement0(kVersionText);
    qlt_->Initialize(name, id.isEmpty() ? nullptr : &id, version);
    qlt_->SetVersion(version);
    qlt_->SetLaunchApp(routedGetStringNum(kLaunchApp) > 0 ? routedGetStringCls(kLaunchApp, 0)
                                                          : nullptr);
  }
}

void UC_UIController::SearchDeviceList() {
  currentDevice_ = kFirstDevice;
  const int32_t n = deviceNameCount();
  for (int32_t i = 0; i < n; ++i) {
    const QString* name = routedGetString(kDeviceNames, static_cast<uint32_t>(i));
    if (name && *name == model_.deviceName) {
      currentDevice_ = kFirstDevice + static_cast<uint32_t>(i);
      return;
    }
  }
}

void UC_UIController::SearchNetworkDevice() {
  currentDevice_ = kFirstDevice;
  const int32_t n = deviceNameCount();
  if (n < 1) return;
  const QString* first = routedGetString(kDeviceNames, 0);
  if (!first) return;
  const QString twin = *first + QStringLiteral(" Network");
  for (int32_t i = 0; i < n; ++i) {
    const QString* name = routedGetString(kDeviceNames, static_cast<uint32_t>(i));
    if (name && *name == twin) {
      currentDevice_ = kFirstDevice + static_cast<uint32_t>(i);
      return;
    }
  }
}

void UC_UIController::SetPageID(int32_t page) {
  currentPage_ = page;
  currentStore_ = &model_.storeOf(page);
  if (UC_Control* set = controlsOf(page)) currentControls_ = set;
  UC_Control* common = controlsOf(kCommonPage);
  if (!common) return;
  common->SetCtrlValue(3653, page);
  common->SetCtrlValueObject(3653, 3);
  uint16_t number = 7;
  (void)GetUITorvexNum(&number);
  if (number >= 5) common->SetIsPageValue(page);
  lld_->SetPageID(page);
  const int32_t support[] = {
      lld_->GetPushSupportColor(),     lld_->GetPushSupportResolution(),
      lld_->GetPushSupportDocSize(),   lld_->GetPushSupportFormat(),
      lld_->GetPushSupportUnsharp(),   lld_->GetPushSupportDescreen(),
      lld_->GetPushSupportShowThrough(), lld_->GetPushSupportDocDirect(),
      lld_->GetPushSupportDuplexScan(), lld_->GetPushSupportDuplexBind(),
      lld_->GetPushSupportDuplexOutput()};
  for (int32_t i = 0; i < 11; ++i) {
    common->SetCtrlValue(3658 + i, support[i]);
    common->SetCtrlValueObject(3658 + i, 74);
  }
}

StatusCode UC_UIController::GetUITorvexNum(uint16_t* number) const {
  static const char* const kNames[] = {"OVUI001.TBL", "OVUI002.TBL", "OVUI003.TBL", "OVUI004.TBL",
                                       "OVUI005.TBL", "OVUI006.TBL", "OVUI007.TBL"};
  for (uint16_t i = 0; i < 7; ++i) {
    if (uiTableName_ == QLatin1String(kNames[i])) {
      if (number) *number = static_cast<uint16_t>(i + 1);
      return 0;
    }
  }
  if (number) *number = 7;
  return 0xDCA00;
}

// ---------------------------------------------------------------------------
// Freeing

void UC_UIController::DeAllocateMemoryForUIIDInfo(int32_t mode) {
  if (mode == DELETE_MEMORY_ALL) {
    if (model_.stores.empty()) return;
    model_.stores.clear();
    currentStore_ = nullptr;
    return;
  }
  UC_UIIDInfo* before = currentStore_;
  for (auto& [page, set] : model_.controls) {
    if (!set) continue;
    if (mode == DELETE_MEMORY_DEVICE ? page == kSettingsPage : page != kSettingsPage) continue;
    UC_UIIDInfo* store = storeOf(page);
    if (!store) continue;
    currentStore_ = store;
    for (const auto& prop : set->properties()) {
      const uint32_t uiid = static_cast<uint32_t>(prop->uiidDefStart);
      if (prop->uiidDefStart == static_cast<int32_t>(kNoUIID)) continue;
      const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
      const uint32_t cls = UC_UIIDInfo::GetSaveFile(uiid);
      const bool remove =
          prop->save == kSaveCodeReload ||
          (mode == DELETE_MEMORY_DEVICE ? (cls == SAVE_CLASS_DEVICE || cls == SAVE_CLASS_PAGE)
                                        : cls == SAVE_CLASS_COMMON);
      if (prop->save == kSaveCodeReload) routedDelValueAll(key);
      if (!remove) continue;
      const UIID_TYPE t = UC_UIIDInfo::GetTypeInUIID(uiid);
      if (t == UIID_TYPE_STRING || t == UIID_TYPE_STRING_ELEMENT || t == UIID_TYPE_STRING_LIST ||
          t == UIID_TYPE_STRING_COUNT)
        routedDelStringAll(key);
      else
        routedDelValueAll(key);
    }
  }
  currentStore_ = before;
}

void UC_UIController::DeAllocateMemoryForMapObject(int32_t mode) {
  if (model_.controls.empty()) return;
  for (auto it = model_.controls.begin(); it != model_.controls.end();) {
    if (mode != DELETE_MEMORY_ALL && it->first == kSettingsPage) {
      ++it;
      continue;
    }
    if (it->second.get() == currentControls_) currentControls_ = nullptr;
    if (it->second.get() == scanControls_) scanControls_ = nullptr;
    it = model_.controls.erase(it);
  }
}

void UC_UIController::DeAllocateMemory() {
  DeAllocateMemoryForMapObject(DELETE_MEMORY_ALL);
  DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_ALL);
  ui_.reset();
  lld_.reset();
  scan_.reset();
  qlt_.reset();
  saveParam_.reset();
  keptSaveFolder_.reset();
  uiTableName_.clear();
}

// ---------------------------------------------------------------------------
// Page construction

void UC_UIController::MakePage(Collected& collected, const std::vector<int32_t>& pushPages,
                               int32_t page) {
  std::vector<int32_t> pages;
  if (page == -1) {
    ui_->GetInitializeList(pages);
    pages.insert(pages.end(), pushPages.begin(), pushPages.end());
  } else {
    pages.push_back(page);
  }
  for (int32_t p : pages) {
    if (controlsOf(p)) continue;
    model_.controls[p] = std::make_unique<UC_Control>();
    UC_Control* set = controlsOf(p);
    if (!set) throw kTableQueryFailed;
    const int32_t table = ui_->GetInitializeTable(p);
    std::vector<int32_t> ids;
    ui_->GetControlIDList(ids, table);
    std::vector<int64_t> entries;
    for (int32_t id : ids) {
      auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
      PVUC_CtrlProperty_struct* raw = prop.get();
      set->AddControlProperty(std::move(prop));
      ui_->GetControlProperty(*raw, id);
      if (raw->stateTableCategory == kTablePerPage)
        raw->stateTableCategory = ui_->GetTableNoFromOtherList(id, p);
      if (raw->stateTableCategory != kNoTable) entries.push_back(makeEntry(id, 1));
      if (raw->listTableCategory == kTablePerPage) {
        raw->listTableCategory = ui_->GetTableNoFromOtherList(id, p);
        entries.push_back(makeEntry(id, 0));
      } else if (!(raw->listTableCategory == kNoTable && raw->stringTableCategory == kNoTable)) {
        entries.push_back(makeEntry(id, 0));
      }
      if (raw->uiidDefStart != static_cast<int32_t>(kNoUIID)) raw->value = raw->uiidDefStart;
    }
    if (!entries.empty()) collected[p] = std::move(entries);
  }
}

void UC_UIController::GetUndecidedCtrls(Collected& collected) {
  for (auto& [page, set] : model_.controls) {
    if (!set) continue;
    std::vector<int64_t> entries;
    std::vector<int32_t> ids;
    for (const auto& prop : set->properties())
      if (prop->save == kSaveCodeReload) ids.push_back(prop->ctrlID);
    for (int32_t id : ids) {
      auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
      prop->ctrlID = id;
      PVUC_CtrlProperty_struct* raw = prop.get();
      if (!set->ModControlProperty(prop)) continue;
      ui_->GetControlProperty(*raw, id);
      if (raw->stateTableCategory != kNoTable) entries.push_back(makeEntry(id, 1));
      if (!(raw->listTableCategory == kNoTable && raw->stringTableCategory == kNoTable))
        entries.push_back(makeEntry(id, 0));
      if (raw->uiidDefStart != static_cast<int32_t>(kNoUIID)) raw->value = raw->uiidDefStart;
    }
    if (!entries.empty()) collected[page] = std::move(entries);
  }
}

void UC_UIController::AdjustSettingPageCtrls() {
  UC_Control* set = controlsOf(kSettingsPage);
  if (!set) throw kTableQueryFailed;
  std::vector<int32_t> ids;
  ui_->GetControlIDList(ids, ui_->GetInitializeTable(kSettingsPage));
  for (size_t k = 0; k < ids.size(); ++k) {
    if (set->GetCtrlItemNum() == 0 || set->GetCtrlIDExist(ids[k])) continue;
    auto prop = std::make_unique<PVUC_CtrlProperty_struct>();
    PVUC_CtrlProperty_struct* raw = prop.get();
    const int32_t at = std::min<int32_t>(static_cast<int32_t>(k),
                                         static_cast<int32_t>(set->GetCtrlItemNum()));
    set->InsertControlProperty(at, std::move(prop));
    ui_->GetControlProperty(*raw, ids[k]);
  }
  for (const auto& prop : set->properties()) {
    if (std::find(ids.begin(), ids.end(), prop->ctrlID) != ids.end()) continue;
    prop->enable = 4021;
    prop->visible = 4001;
  }
}

void UC_UIController::GetDeviceAndDicInfo(uint32_t deviceIndex) {
  auto it = model_.controls.find(kCommonPage);
  if (it == model_.controls.end()) throw kTableQueryFailed;
  UC_Control* c = it->second.get();
  if (!c) return;
  auto put = [&](int32_t id, int32_t value, int32_t slot) {
    c->SetCtrlValue(id, value);
    if (slot >= 0) c->SetCtrlValueObject(id, slot);
  };
  auto ocr = [&](uint32_t uiid) { return routedGetValue(uiid, 0) == kOCRInstalled; };
  put(3650, lld_->GetDeviceType(), -1);
  put(3651, lld_->GetScanMethod(), -1);
  put(3652, lld_->GetInterface(), 75);
  put(3680, lld_->GetJpegTrans(), 87);
  put(3698, lld_->GetSOHO(), 111);
  put(3670, ocr(0x1000B) ? 4800 : 4801, 82);
  put(3671, ocr(0x1000C) ? 4810 : 4811, 83);
  put(3672, ocr(0x1000D) ? 4820 : 4821, 84);
  put(3673, ocr(0x1000E) ? 4830 : 4831, 85);
  put(3674, ocr(0x1000F) ? 4840 : 4841, 86);
  const bool anyOCR = ocr(0x1000B) || ocr(0x1000C) || ocr(0x1000D) || ocr(0x1000E) || ocr(0x1000F);
  put(3669, anyOCR ? kOCRInstalled : kOCRMissing, 81);
  put(3675, routedGetValue(0x10009, 0), 70);
  put(3679,
      routedGetValueNum(kManualValues) > static_cast<int32_t>(deviceIndex)
          ? routedGetValue(kManualValues, deviceIndex)
          : -1,
      76);
  put(3695, lld_->GetWebManual(), 105);
  int32_t launcher = 4882;
  if (const QString* app = launchingApp()) {
    if (matches(*app, QStringLiteral("FHW_Benchloom*"))) launcher = 4881;
    else if (matches(*app, QStringLiteral("FHW*"))) launcher = 4880;
  }
  put(3681, launcher, 90);
  put(3682, 4921, 93);
  put(3706, controlsOf(3339) ? 5121 : 5120, 114);
  put(3710, lld_->GetSFS4BTNPDF() == 5180 ? 5180 : 5181, 122);
  put(3741, lld_->GetADFDocSizeSupportOneside(), 153);
  put(3742, lld_->GetADFDocSizeSupportDuplex(), 154);

  routedSetValue(0x10015, lld_->GetReadBasePos(), UIID_TYPE_NUMBER);
  routedSetValue(0x10017, lld_->GetLLDYear(), UIID_TYPE_NUMBER);
  routedSetValue(0x10018, lld_->GetWebManual(), UIID_TYPE_NUMBER);

  auto putString = [&](uint32_t uiid, const QString& text) {
    routedSetString(uiid, text, static_cast<uint32_t>(text.size()), 0, UIID_TYPE_STRING, -1);
  };
  putString(0x20012, lld_->GetWebManual_FNC());
  // A name the web-manual rule cannot split gives no device text; the device still loads.
  QString deviceText;
  if (static_cast<int32_t>(deviceIndex) < deviceNameCount()) {
    if (const QString* name = routedGetString(kDeviceNames, deviceIndex))
      deviceText = GetDeviceForWebManual(*name).value_or(QString());
  }
  putString(0x20013, deviceText);
  putString(0x20014, lld_->GetWebManual_TYP());
  putString(0x20015, lld_->GetWebManual_CTV());
  putString(0x20016, lld_->GetWebManual_CTN1());
  putString(0x20017, lld_->GetWebManual_CTN2());
  putString(0x20018, lld_->GetWebManual_CTN3());
  putString(0x20019, lld_->GetWebManual_CTN4());

  if (routedGetValue(0x5001A, 0) == -1) routedSetValue(0x5001A, 5061, UIID_TYPE_NUMBER);
  if (routedGetValueNum(kUSBPushList) <= 0)
    for (int32_t v : usbPush_) routedSetValue(kUSBPushList, v, UIID_TYPE_NUMBER_ELEMENT);
  if (routedGetValueNum(kNetworkPushList) <= 0)
    for (int32_t v : networkPush_) routedSetValue(kNetworkPushList, v, UIID_TYPE_NUMBER_ELEMENT);
  if (lld_->GetDeviceType() == 4621) {
    if (routedGetValue(0x5001E, 0) == -1) routedSetValue(0x5001E, 5091, UIID_TYPE_NUMBER);
    routedSetValue(0x1001D, lld_->GetSFSButtonNum(), UIID_TYPE_NUMBER);
  }
}

void UC_UIController::GetSavedEveryDocs(int32_t page) {
  for (auto& [p, set] : model_.controls) {
    if (!set || (page != -1 && p != page)) continue;
    const int32_t n = set->GetCtrlListSize(kDocTypeCtrl);
    if (n <= 0) continue;
    std::vector<int32_t> ids;
    ui_->GetCtrlsSavedEveryDocs(ids);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t docType = set->GetCtrlList(kDocTypeCtrl, static_cast<uint32_t>(j));
      for (int32_t id : ids)
        if (set->GetCtrlIDExist(id)) set->AddCtrlToSavedEveryDocs(docType, {id, 0});
    }
  }
}

void UC_UIController::SetOSLanguage() {
  UC_Control* set = controlsOf(kSettingsPage);
  if (!set) return;
  struct Row {
    int32_t language;
    uint32_t component;
    int32_t code;
  };
  static constexpr Row kRows[] = {
      {1028, 0x1000E, 4402}, {1041, 0x1000B, 4413}, {1042, 0x1000F, 4414}, {2052, 0x1000D, 4401},
      {1029, 0x1000C, 4403}, {1030, 0x1000C, 4405}, {1031, 0x1000C, 4404}, {1033, 0x1000C, 4423},
      {1034, 0x1000C, 4406}, {1035, 0x1000C, 4407}, {1036, 0x1000C, 4408}, {1038, 0x1000C, 4410},
      {1040, 0x1000C, 4412}, {1043, 0x1000C, 4415}, {1044, 0x1000C, 4416}, {1045, 0x1000C, 4417},
      {1046, 0x1000C, 4418}, {1049, 0x1000C, 4419}, {1053, 0x1000C, 4420}, {1055, 0x1000C, 4422}};
  const int32_t language = routedGetValue(0x10006, 0);
  for (const Row& r : kRows) {
    if (r.language != language) continue;
    if (routedGetValue(r.component, 0) == kOCRInstalled) set->SetCtrlValue(kOCRLanguageCtrl, r.code);
    return;
  }
}

int32_t UC_UIController::CheckOCRInstall() {
  UC_Control* c = controlsOf(kCommonPage);
  if (!c) throw kTableQueryFailed;
  bool any = false;
  for (uint32_t u = 0x1000B; u <= 0x1000F; ++u) any = any || routedGetValue(u, 0) == kOCRInstalled;
  const int32_t saved = c->GetCtrlValue(3669);
  if (any && saved == kOCRMissing) return 1;
  if (!any && saved == kOCRInstalled) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Dependent controls

int32_t UC_UIController::typeDefault(int32_t type) const {
  switch (type) {
    case 3421: return 4121;
    case 3420: return 4101;
    case 3419: return 4081;
    default: return -1;
  }
}

int32_t UC_UIController::resolveItemPage(int32_t page, int32_t decidingPage) const {
  if (page == 3328) return decidingPage;
  if (page == 3329) {
    UC_Control* c = controlsOf(kCommonPage);
    if (!c) return 0;
    const int32_t opener = c->GetCtrlValue(3654);
    return opener == 4055 ? 3301 : opener;
  }
  return page;
}

void UC_UIController::DecideCtrlValue(Collected& collected, int32_t from, int32_t changedType) {
  UC_Control* common = controlsOf(kCommonPage);
  if (!common) throw kTableQueryFailed;
  const int32_t platform = common->GetCtrlValue(3682);
  size_t remaining = 0;
  for (const auto& [page, entries] : collected)
    for (int64_t e : entries)
      if (e != kDecided) ++remaining;

  auto undecided = [&](int32_t page, int32_t ctrl) {
    auto it = collected.find(page);
    if (it == collected.end()) return false;
    for (int64_t e : it->second)
      if (e != kDecided && entryCtrl(e) == ctrl) return true;
    return false;
  };

  while (remaining > 0) {
    size_t decidedThisPass = 0;
    for (auto& [page, entries] : collected) {
      SetPageID(page);
      for (int64_t& entry : entries) {
        if (entry == kDecided) continue;
        const int32_t ctrl = entryCtrl(entry);
        const int32_t kind = entryKind(entry);
        if (currentControls_ && !currentControls_->GetCtrlIDExist(ctrl)) {
          entry = kDecided;
          --remaining;
          ++decidedThisPass;
          continue;
        }
        std::vector<PVUC_SearchItem_struct> items;
        ui_->GetSearchItemList(items, ctrl, kind == 0 ? 1 : 0);
        bool wait = false;
        for (auto& item : items) {
          const int32_t itemPage = resolveItemPage(item.page, page);
          if (undecided(itemPage, item.ctrlID)) {
            wait = true;
            break;
          }
          UC_Control* src = controlsOf(itemPage);
          if (!src) throw kTableQueryFailed;
          item.value = src->GetCtrlValue(item.ctrlID);
          item.slot = src->GetCtrlValueObject(item.ctrlID);
          if (item.value == -1 && item.slot == 0) {
            PVUC_CtrlProperty_struct p;
            ui_->GetControlProperty(p, item.ctrlID);
            item.slot = p.valueObject;
            item.value = typeDefault(p.type);
          }
        }
        if (wait) continue;
        UC_Control* set = controlsOf(page);
        if (!set) throw kTableQueryFailed;
        PVUC_CtrlProperty_struct prop = set->GetCtrlProperty(ctrl);
        int32_t update = UPDATE_VALUE_DEFAULT;
        int32_t saved = 0;
        if (from != CALLED_FROM_BUILD) {
          const int32_t docType = set->GetCtrlValue(kDocTypeCtrl);
          if (docType != -1 && set->GetIsCtrlIDExistInSavedEveryDocs(docType, ctrl)) {
            update = UPDATE_VALUE_GIVEN;
            saved = set->GetCtrlValueInSavedEveryDocs(docType, ctrl);
          } else {
            update = UPDATE_VALUE_KEEP;
          }
        }
        if (kind == 0) {
          if (prop.listTableCategory != kNoTable) {
            ui_->DecideValueFromListTable(prop, items, update, saved);
            if (prop.uiidDefStart != static_cast<int32_t>(kNoUIID)) {
              const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
              const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
              for (int32_t v : prop.list) routedSetValue(key, v, UC_UIIDInfo::GetTypeInUIID(u));
            }
            set->SetCtrlProperty(prop);
          }
          if (prop.stringTableCategory != kNoTable) {
            const uint32_t u = static_cast<uint32_t>(prop.uiidDefStart);
            const uint32_t key = UC_UIIDInfo::GetKeyInUIID(u);
            if (routedGetStringNum(key) <= 0) {
              if (ctrl == kSaveFolderCtrl) items.push_back({0, 0, platform, 93});
              std::vector<CWSTR_ALLOC> strings;
              ui_->DecideValueFromStringTable(prop, strings, items, update);
              for (size_t i = 0; i < strings.size(); ++i) {
                const QString* t = strings[i].get();
                const QString text = t ? *t : QString();
                routedSetString(key, text, std::max<uint32_t>(strings[i].GetMaxLength(),
                                                              static_cast<uint32_t>(text.size())),
                                static_cast<uint32_t>(i), UC_UIIDInfo::GetTypeInUIID(u), -1);
              }
            }
          }
        } else {
          ui_->DecideValueFromStateTable(prop, items, update, saved, changedType);
          set->SetCtrlProperty(prop);
        }
        entry = kDecided;
        --remaining;
        ++decidedThisPass;
      }
    }
    if (decidedThisPass == 0) throw kTableQueryFailed;
  }
}

void UC_UIController::collectDependents(Collected& collected, const std::vector<int32_t>& ids) const {
  auto& entries = collected[currentPage_];
  for (int32_t id : ids) {
    PVUC_CtrlProperty_struct p;
    ui_->GetControlProperty(p, id);
    if (p.stateTableCategory != kNoTable) entries.push_back(makeEntry(id, 1));
    if (!(p.listTableCategory == kNoTable && p.stringTableCategory == kNoTable))
      entries.push_back(makeEntry(id, 0));
  }
  if (entries.empty()) collected.erase(currentPage_);
}

void UC_UIController::SetUIAction(int32_t source, int32_t ctrlID, int32_t value) {
  switch (ctrlID) {
    case 3631: if (qlt_) qlt_->IncrementHelpMain(); break;
    case 3633: if (qlt_) qlt_->IncrementHelpScan(); break;
    case 3634: if (qlt_) qlt_->IncrementHelpSpecial(); break;
    case kStitchHelp: if (qlt_) qlt_->IncrementHelpStitch(); break;
    case 3635: RestoreUserSettings(currentPage_); break;
    case 3636: {
      const int32_t before = currentPage_;
      std::vector<int32_t> pages;
      for (const auto& [page, set] : model_.controls)
        if (set) pages.push_back(page);
      for (int32_t page : pages) {
        SetPageID(page);
        UC_Control* set = controlsOf(page);
        const int32_t v = set->GetCtrlValue(3594);
        const int32_t u = set->GetCtrlUiidDefStart(3594);
        if (v != -1 && u != -1 && u != static_cast<int32_t>(kNoUIID)) {
          if (currentStore_ && v >= u)
            currentStore_->SwapString(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(u)),
                                      static_cast<uint32_t>(v - u));
          set->SetCtrlValue(3594, u);
        }
        uint16_t number = 7;
        (void)GetUITorvexNum(&number);
        if (page == 3326 && number < 5) {
          UpdateControlForOpen();
          MergeUIIDInfo();
        }
      }
      SetPageID(before);
      SaveSetting();
      break;
    }
    case 3648:
    case 3649: if (qlt_) qlt_->SetRotateImage(1); break;
    default:
      if (currentControls_) currentControls_->SetCtrlValue(ctrlID, value);
  }
  if (currentControls_) {
    static constexpr int32_t kLists[] = {3577, 3579, 3580, 3581, 3582, 3593, 3705};
    if (std::find(std::begin(kLists), std::end(kLists), ctrlID) != std::end(kLists))
      CheckDeletedDropDownItem(ctrlID, value);
    if (currentControls_->GetCtrlAsync(ctrlID) == kAsyncAllPages) SynchronizeControl(ctrlID, value);
    const int32_t docType = currentControls_->GetCtrlValue(kDocTypeCtrl);
    if (docType != -1 && ctrlID != kDocTypeCtrl)
      currentControls_->SetCtrlValueInSavedEveryDocs(docType, ctrlID, value);
  }
  std::vector<int32_t> ids;
  ui_->GetListDependOnSearchID(ids, 5, ctrlID);
  Collected collected;
  collectDependents(collected, ids);
  if (currentControls_) {
    const int32_t type = currentControls_->GetCtrlType(ctrlID);
    DecideCtrlValue(collected, CALLED_FROM_ACTION, type);
  }
  if (ctrlID == 3612 && currentControls_) {
    bool allOff = true;
    for (int32_t c = 3619; c <= 3624; ++c) allOff = allOff && currentControls_->GetCtrlValue(c) == 4101;
    if (allOff) SetUIAction(source, 3619, 4100);
  }
}

void UC_UIController::UpdateControlForOpen() {
  std::vector<int32_t> ids;
  if (currentPage_ == kSettingsPage) AddSearchIDForSettingPage(ids);
  ui_->GetListDependOnSearchID(ids, 3, currentPage_);
  Collected collected;
  collectDependents(collected, ids);
  DecideCtrlValue(collected, CALLED_FROM_ACTION, -1);
  if (!currentControls_) return;
  const int32_t v = currentControls_->GetCtrlValue(3597);
  if (v == -1) return;
  if (v == 4120) SetUIAction(0, 3597, 4121);
  bool anyShown = false;
  for (int32_t c : {3599, 3600, 3602, 3603, 3604, 3605, 3606, 3607, 3608})
    anyShown = anyShown || currentControls_->GetCtrlVisible(c) == 4000;
  currentControls_->SetCtrlVisible(3548, anyShown ? 4000 : 4001);
  currentControls_->SetCtrlVisible(3597, anyShown ? 4000 : 4001);
  if (v == 4120) SetUIAction(0, 3597, 4120);
}

void UC_UIController::AddSearchIDForSettingPage(std::vector<int32_t>& ids) {
  if (currentPage_ != kSettingsPage) return;
  UC_Control* set = controlsOf(kSettingsPage);
  if (!set) throw kTableQueryFailed;
  if (set->GetCtrlIDExist(3708) && std::find(ids.begin(), ids.end(), 3583) == ids.end()) {
    ids.push_back(3562);
    ids.push_back(3583);
  }
}

void UC_UIController::MergeUIIDInfo() {
  if (!currentControls_) return;
  std::vector<int32_t> ids;
  for (const auto& p : currentControls_->properties()) ids.push_back(p->ctrlID);
  for (int32_t id : ids) {
    const int32_t start = currentControls_->GetCtrlUiidDefStart(id);
    const int32_t end = currentControls_->GetCtrlUiidDefEnd(id);
    if (start == static_cast<int32_t>(kNoUIID) || end == static_cast<int32_t>(kNoUIID)) continue;
    const uint32_t u = static_cast<uint32_t>(start);
    if (UC_UIIDInfo::GetTypeInUIID(u) != UIID_TYPE_STRING_ELEMENT) continue;
    const int32_t count = std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(u)));
    currentControls_->SetCtrlList(id, start, count);
    const int32_t special = currentControls_->GetCtrlSpecialRun(id);
    if (special != kNoSpecialRun) currentControls_->SetCtrlList(id, special);
  }
}

void UC_UIController::RestoreUserSettings(int32_t page) {
  if (UC_Control* set = controlsOf(page)) {
    if (set == currentControls_) currentControls_ = nullptr;
    if (set == scanControls_) scanControls_ = nullptr;
    model_.controls.erase(page);
    if (storeOf(page) == currentStore_) currentStore_ = nullptr;
    model_.stores.erase(page);
    Collected collected;
    MakePage(collected, {}, page);
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    GetSavedEveryDocs(page);
    if (page == kSettingsPage) {
      controlsOf(kSettingsPage)->SetCtrlValue(kDeviceCtrl, static_cast<int32_t>(currentDevice_));
      SetOSLanguage();
    }
  } else if (page == 3574 || page == 3584) {
    // The custom size and scaling dialogs: their defaults live on page 3330.
    Collected collected;
    if (page == 3574) {
      collected[kCommonPage] = {makeEntry(3676, 0), makeEntry(3677, 0)};
    } else {
      collected[kCommonPage] = {makeEntry(3678, 0)};
    }
    DecideCtrlValue(collected, CALLED_FROM_BUILD, -1);
    if (page == 3574) {
      const int32_t unit = routedGetValue(0x10001, 0);
      routedSetValue(0x50000, unit == -1 ? 4662 : unit, UIID_TYPE_NUMBER);
    }
  }
  SetPageID(page);
}

void UC_UIController::CheckDeletedDropDownItem(int32_t ctrlID, int32_t value) {
  const int32_t n =
      std::max(0, routedGetStringNum(UC_UIIDInfo::GetKeyInUIID(static_cast<uint32_t>(value))));
  for (auto& [page, set] : model_.controls) {
    if (!set || !set->GetCtrlIDExist(ctrlID)) continue;
    if (set->GetCtrlValue(ctrlID) - set->GetCtrlUiidDefStart(ctrlID) >= n)
      set->SetCtrlValue(ctrlID, value);
  }
}

void UC_UIController::SynchronizeControl(int32_t ctrlID, int32_t value) {
  for (auto& [page, set] : model_.controls)
    if (set && set->GetCtrlIDExist(ctrlID)) set->SetCtrlValue(ctrlID, value);
}

// ---------------------------------------------------------------------------
// Values, strings and queries

int32_t UC_UIController::GetValue(uint32_t uiid) {
  if (uiid == 0x1000FFFF) {
    UC_Control* set = controlsOf(currentPage_);
    if (!set) return -1;
    SetPageID(currentPage_);
    const int32_t n = currentControls_ ? static_cast<int32_t>(currentControls_->GetCtrlItemNum()) : -1;
    UpdateControlForOpen();
    MergeUIIDInfo();
    return n;
  }
  if (uiid >= 0x100F0001 && uiid <= 0x1F6FFFFE) {
    const uint32_t upper = uiid >> 16;
    const uint32_t index = (uiid & 0xFFFF) - 1;
    const int32_t id = currentControls_ ? currentControls_->GetCtrlID(index) : 0;
    UC_Control* c = currentControls_;
    switch (upper) {
      case 0x1F0F: return id;
      case 0x1F1F: return c ? c->GetCtrlType(id) : -1;
      case 0x1F2F: return c ? c->GetCtrlStringID(id) : -1;
      case 0x1F3F: return c ? c->GetCtrlEnable(id) : -1;
      case 0x1F4F: return c ? c->GetCtrlVisible(id) : -1;
      case 0x1F5F: return c ? c->GetCtrlValue(id) : -1;
      case 0x1F6F: return c ? c->GetCtrlListSize(id) : -1;
      default: break;
    }
    const uint32_t j = (uiid - 0x100F0000) >> 20;
    if (!c) return -1;
    const int32_t item = c->GetCtrlList(id, j);
    if (id == 3576 || id == 3590 || id == 3591) {
      UC_UIIDInfo* s = route(kAllowedFormats);
      if (s && s->GetValueNum(kAllowedFormats) > 0 && !s->IsValue(kAllowedFormats, item)) return -1;
    }
    return item;
  }
  if (uiid == 0x10002 || uiid == 0x10007) return currentPage_;
  if (uiid == 0x10008) {
    if (!currentControls_) return -1;
    const int32_t v = currentControls_->GetCtrlValue(3584);
    return (v == 4509 && scan_ && scan_->GetAutoFilmDetect() == 2) ? 4512 : v;
  }
  if (uiid == 0x10019) return scan_ ? scan_->GetCopyScaling() : 100;
  if (uiid == 0x1001C) {
    UC_Control* s = controlsOf(kSettingsPage);
    return s ? s->GetCtrlValue(3697) : -1;
  }
  if (uiid == kPageCount) {
    int32_t n = routedGetValueNum(kPageList);
    if (n < 0) n = 0;
    if (ComPictavo1Exist() && ComTWAINExist() && lld_ && lld_->GetLLDYear() <= 8) {
      UC_UIIDInfo* s = route(kPageList);
      n -= s ? static_cast<int32_t>(s->GetPushValueNum()) : 0;
    }
    return n;
  }
  if (uiid >= 0x1020001 && uiid <= 0x1020021) {
    const uint32_t i = uiid - 0x1020001;
    int32_t v = routedGetValue(kPageList, i);
    if (isPushPage(v) && ComPictavo1Exist() && ComTWAINExist() && lld_ && lld_->GetLLDYear() < 9) {
      UC_UIIDInfo* s = route(kPageList);
      v = routedGetValue(kPageList, i + (s ? s->GetPushValueNum() : 0));
    }
    return v;
  }
  if (uiid == 0x50020) {
    if (!scanControls_) return -1;
    int32_t v;
    if (scanControls_->GetCtrlValue(3609) != 4080) {
      v = scanControls_->GetCtrlValue(3703);
    } else if (currentPage_ == kSaveDialogPage && currentControls_) {
      v = currentControls_->GetCtrlValue(3703);
    } else {
      v = scanControls_->GetCtrlValue(3703);
    }
    return v == -1 ? 4081 : v;
  }
  if (uiid == 0x1001F) {
    UC_Control* s = controlsOf(kSettingsPage);
    if (!s) return -1;
    if (s->GetCtrlVisible(kOCRLanguageCtrl) != 4000) return 4423;
    const int32_t v = s->GetCtrlValue(kOCRLanguageCtrl);
    return v == -1 ? 4423 : v;
  }
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  switch (UC_UIIDInfo::GetTypeInUIID(uiid)) {
    case UIID_TYPE_NUMBER_COUNT: return routedGetValueNum(key);
    case UIID_TYPE_STRING_COUNT: return routedGetStringNum(key);
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST: {
      if (uiid == kDeviceNames) return static_cast<int32_t>(currentDevice_);
      if (!scan_) return -1;
      if (uiid == kSaveFolders && scan_->GetScanPageID() == 3317) return 0xA0009;
      auto valueOf = [&](UC_Control* c) {
        if (!c) return -1;
        const int32_t id = c->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
        return id == -1 ? -1 : c->GetCtrlValue(id);
      };
      const bool dialog = scanControls_ && scanControls_->GetCtrlValue(3609) == 4080;
      if (scanControls_ && !dialog) {
        const int32_t v = valueOf(scanControls_);
        if (v != -1) return v;
      }
      if (dialog) {
        const int32_t v = valueOf(currentControls_);
        if (v != -1) return v;
      }
      return valueOf(currentControls_);
    }
    case UIID_TYPE_NUMBER:
    case UIID_TYPE_STRING: return routedGetValue(key, 0);
    default: return routedGetValue(key, (uiid & 0xFFFF) - 1);
  }
}

void UC_UIController::SetValue(uint32_t uiid, int32_t value) {
  if (uiid == 0x1001C) {
    if (UC_Control* s = controlsOf(kSettingsPage)) s->SetCtrlValue(3697, value);
    return;
  }
  if (uiid == 0x10002) {
    UC_Control* common = controlsOf(kCommonPage);
    if ((value == 3325 || value == 3326 || value == 3333) && common) {
      common->SetCtrlValue(3654, currentPage_);
      common->SetCtrlValueObject(3654, 3);
    }
    if (currentPage_ == kSaveDialogPage && value != kSaveDialogPage) MergeSaveDlgInfo(1);
    SetPageID(value);
    if (currentPage_ == kSaveDialogPage) MergeSaveDlgInfo(0);
    return;
  }
  if (uiid == 0x10007) {
    if (UC_Control* set = controlsOf(value)) scanControls_ = set;
    routedSetValue(0x10007, value, UIID_TYPE_NUMBER);
    scan_->SetScanPageID(value);
    if (UC_Control* common = controlsOf(kCommonPage)) {
      common->SetCtrlValue(3655, scan_->GetScanPageID());
      common->SetCtrlValueObject(3655, 3);
    }
    return;
  }
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
  switch (type) {
    case UIID_TYPE_NUMBER_COUNT:
      if (UC_UIIDInfo* s = route(key)) s->SetValueNum(key, static_cast<uint32_t>(value));
      return;
    case UIID_TYPE_STRING_COUNT:
      if (UC_UIIDInfo* s = route(key)) s->SetStringNum(key, static_cast<uint32_t>(value));
      return;
    case UIID_TYPE_NUMBER_LIST:
    case UIID_TYPE_STRING_LIST:
      if (uiid == kDeviceNames) {
        currentDevice_ = static_cast<uint32_t>(value);
      } else if (currentControls_) {
        const int32_t id = currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(uiid + 1));
        if (id != -1) currentControls_->SetCtrlValue(id, value);
      }
      return;
    default:
      routedSetValue(key, value, type);
  }
}

const QString* UC_UIController::GetString(uint32_t uiid) {
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const uint32_t index =
      UC_UIIDInfo::GetTypeInUIID(uiid) == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
  if (routedGetStringNum(key) <= 0) return nullptr;
  return routedGetString(key, index);
}

void UC_UIController::SetString(uint32_t uiid, const QString& text, uint32_t length) {
  const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
  const UIID_TYPE type = UC_UIIDInfo::GetTypeInUIID(uiid);
  const uint32_t index = type == UIID_TYPE_STRING_ELEMENT ? uiid - 1 - key : 0;
  const int32_t ctrl =
      currentControls_ ? currentControls_->GetCtrlIDFromUIID(static_cast<int32_t>(key + 1)) : -1;
  routedSetString(key, text, length, index, type, ctrl);
}

// ---------------------------------------------------------------------------
// Parameters

// The scan request and the records around a scan are in UC_ScanParam.cpp and
// UC_SaveParam.cpp.

}  // namespace rbn
