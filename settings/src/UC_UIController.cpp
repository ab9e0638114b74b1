// The settings model's life cycle: building the model, the updates that read the
// settings and build the pages of the current device, the choice of that device, the
// current page and freeing.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "UC_Utility.h"

namespace rbn {

UC_UIController::UC_UIController() : env_(DefaultLLDEnvironment()) {}

UC_UIController::UC_UIController(UC_LLDEnvironment env) : env_(env) {}

UC_UIController::~UC_UIController()
{
    try {
        DeAllocateMemory();
    } catch (...) {
    }
}

void UC_UIController::Initialize()
{
    UC_Torvex::LoadTorvexModule();
    model_.storeOf(CM_PAGE_COMMON);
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

void UC_UIController::Terminate()
{
    UC_Torvex::UnLoadTorvexModule();
    if (qlt_) {
        qlt_->CountUpBootData(0);
        qlt_->Terminate();
        qlt_->UnLoadQLTLibrary();
    }
    UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS);
    if (!settings)
        return;
    currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
    if (noSave_)
        return;
    writeSettings(true);
}

void UC_UIController::Update(uint32_t mode)
{
    settingsReadFailed_ = false;
    if (mode > UPDATE_RELOAD)
        return;
    const QString* folder = settingsFolder();
    const QString* app = launchingApp();

    if (mode == UPDATE_FIRST_LOAD) {
        firstLoad(folder, app);
        return;
    }
    if (!folder)
        throw kInvalidArgument;
    if (mode == UPDATE_RELOAD) {
        if (!reloadSettings(*folder, app))
            return;
    } else if (mode == UPDATE_DEVICE_CHANGE) {
        leaveDevice(app);
    } else {
        readRegisteredDevices(*folder, app);
    }
    commonSteps();
}

// Before any device is registered: the usage library, the settings version, the
// application's pages (3308 among them allows the push pages) and the save folder it
// names, then the common settings; without them the device files go and the first
// device is current.
void UC_UIController::firstLoad(const QString* folder, const QString* app)
{
    if (qlt_)
        qlt_->LoadQLTLibrary(stringElement0(UIID_USAGE_LIBRARY));
    if (!folder)
        throw kInvalidArgument;
    bool exists = false;
    readSettings([&] { files().AccessUIVersion(*folder, FILE_MODE_READ, exists); });
    const int32_t n = routedGetValueNum(::UIID::PageList);
    if (n > 0) {
        pushAllowed_ = false;
        appPages_.clear();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t p = routedGetValue(::UIID::PageList, static_cast<uint32_t>(i));
            appPages_.push_back(p);
            if (p == CM_FUNCTION_PUSH_SCAN)
                pushAllowed_ = true;
        }
        routedDelValueAll(::UIID::PageList);
    }
    if (routedGetStringNum(::UIID::SaveFolderStringID) > 0) {
        const QString* s = routedGetString(::UIID::SaveFolderStringID, 0);
        if (s)
            keptSaveFolder_ = *s;
    }
    readSettings([&] {
        files().AccessCommonUserSettings(model_, *folder, app, FILE_MODE_READ, exists, false, QString());
    });
    if (exists) {
        if (scan_->GetPushScanning())
            currentDevice_ = ::UIID::DeviceName;
        return;
    }
    const QString pattern = UC_UserSettings::DevPrefName().mid(1) + UC_Utility::ApplicationSuffix(app) +
                            UC_UserSettings::ExtensionName();
    UC_Utility::IsError(ComDeleteFiles(folder, &pattern));
    currentDevice_ = ::UIID::DeviceName;
}

// The settings files read again: every page is freed and the common settings read;
// without them the files go and the first device is current. False when there is
// nothing to reload.
bool UC_UIController::reloadSettings(const QString& folder, const QString* app)
{
    QString path;
    // Without a common file there is nothing to reload, unless an earlier reload failed
    // after freeing the pages (its retry comes here after the files were deleted): the
    // pages are then built again from the tables rather than left missing.
    if (!UC_Utility::CreatePathAndExist(path, 1024, folder, UC_UserSettings::ComPrefName(), app,
                                        UC_UserSettings::ExtensionName()) &&
        devicePagesBuilt())
        return false;
    pagesComplete_ = false;
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_SETTING);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_ALL);
    currentControls_ = nullptr;
    scanControls_ = nullptr;
    bool exists = false;
    readSettings([&] {
        files().AccessCommonUserSettings(model_, folder, app, FILE_MODE_READ, exists, false, QString());
    });
    if (exists) {
        if (scan_->GetPushScanning())
            currentDevice_ = ::UIID::DeviceName;
        keepSaveFolder();
    } else {
        const QString& pattern = UC_UserSettings::DeleteFileName();
        UC_Utility::IsError(ComDeleteFiles(&folder, &pattern));
        currentDevice_ = ::UIID::DeviceName;
    }
    return true;
}

// A device change: the old device's settings are written, the settings page's device
// becomes current and the device's pages are freed.
void UC_UIController::leaveDevice(const QString* app)
{
    const uint32_t index = currentDevice_ >= ::UIID::DeviceName ? currentDevice_ - ::UIID::DeviceName : 0;
    if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(::UIID::DeviceFolderList)) {
        if (const QString* df = routedGetString(::UIID::DeviceFolderList, index)) {
            bool exists = false;
            files().AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
        }
    }
    pagesComplete_ = false;
    if (UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS))
        currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
    DeAllocateMemoryForUIIDInfo(DELETE_MEMORY_DEVICE);
    DeAllocateMemoryForMapObject(DELETE_MEMORY_DEVICE);
    keepSaveFolder();
    if (qlt_) {
        qlt_->CountUpBootData(1);
        qlt_->Terminate();
    }
}

// The save folder that the launch named stays the first one across reloads.
void UC_UIController::keepSaveFolder()
{
    if (keptSaveFolder_)
        routedSetString(::UIID::SaveFolderStringID, *keptSaveFolder_,
                        static_cast<uint32_t>(keptSaveFolder_->size()), 0,
                        UC_UIIDInfo::GetTypeInUIID(::UIID::SaveFolderStringID + 1), -1);
}

// After the devices were registered: the common settings with the saved device (the
// network twin of the first device when nothing was saved and none was registered for
// the user), and the push support of every registered device.
void UC_UIController::readRegisteredDevices(const QString& folder, const QString* app)
{
    pagesComplete_ = false;
    bool exists = false;
    readSettings([&] {
        files().AccessCommonUserSettings(model_, folder, app, FILE_MODE_READ, exists, true, QString());
    });
    if (!exists && stringElement0(::UIID::SetupTime) == nullptr)
        SearchNetworkDevice();
    usbPush_.clear();
    networkPush_.clear();
    const int32_t n = deviceNameCount();
    usbPush_.reserve(static_cast<size_t>(n));
    networkPush_.reserve(static_cast<size_t>(n));
    UC_LLDTorvex temp(env_);
    temp.Initialize();
    for (int32_t i = 0; i < n; ++i) {
        const QString* path = i < routedGetStringNum(::UIID::DeviceTableList)
                                  ? routedGetString(::UIID::DeviceTableList, static_cast<uint32_t>(i))
                                  : nullptr;
        temp.SetTorvexTablePath(path ? *path : QString(), 1024);
        temp.SetInterface(i < routedGetValueNum(::UIID::InterfaceList)
                              ? routedGetValue(::UIID::InterfaceList, static_cast<uint32_t>(i))
                              : -1);
        temp.Update();
        temp.PreReadLLDTorvex(usbPush_, networkPush_);
    }
}

// The steps every update but the first ends with: the current device's tables and
// pages, the page list and the usage reporter.
void UC_UIController::commonSteps()
{
    const uint32_t index = chooseCurrentDevice();
    loadTables(index);

    const int32_t rememberedPage = currentPage_;
    std::vector<int32_t> pushPages;
    lld_->GetPushPageID(pushPages);
    const int32_t ocrChange = buildPages(index, pushPages);

    if (scan_->GetPushScanning())
        SetPageID(scan_->GetPushScanPageID(lld_->GetDeviceType()));
    else
        SetPageID(rememberedPage);

    SynchronizeControl(CTRL_DEVICE, static_cast<int32_t>(currentDevice_));
    listPages(pushPages);
    // Without the OCR component the pages' OCR controls are decided again.
    if (ocrChange == OCR_REMOVED)
        reopenPages();
    pagesComplete_ = true;
    startUsage(index);
}

// The current device: the saved device name's when none is current, the first one when
// the current one is not registered. Returns its index.
uint32_t UC_UIController::chooseCurrentDevice()
{
    if (currentDevice_ == 0)
        SearchDeviceList();
    uint32_t index = currentDevice_ - ::UIID::DeviceName;
    if (currentDevice_ < ::UIID::DeviceName ||
        static_cast<int32_t>(index) >= std::max(0, routedGetStringNum(::UIID::DeviceTableList))) {
        currentDevice_ = ::UIID::DeviceName;
        index = 0;
    }
    return index;
}

// The device's table and UI table.
void UC_UIController::loadTables(uint32_t index)
{
    loadDeviceTable(*lld_, index);
    const QString* uiPath = static_cast<int32_t>(index) < routedGetStringNum(::UIID::UITableList)
                                ? routedGetString(::UIID::UITableList, index)
                                : nullptr;
    ui_->SetTorvexTablePath(uiPath ? *uiPath : QString(), 1024);
    uiTableName_ = uiPath ? QFileInfo(*uiPath).fileName() : QString();
}

// The device's pages: read from its settings file and completed (the controls decided on
// every load, the settings page's new controls), or built from the tables. Returns the
// change of the OCR components since the file was saved.
int32_t UC_UIController::buildPages(uint32_t index, const std::vector<int32_t>& pushPages)
{
    const QString* app = launchingApp();
    bool exists = false;
    const QString* devFolder = static_cast<int32_t>(index) < routedGetStringNum(::UIID::DeviceFolderList)
                                   ? routedGetString(::UIID::DeviceFolderList, index)
                                   : nullptr;
    if (!devFolder)
        throw kInvalidArgument;
    readSettings([&] { files().AccessUserSettings(model_, *devFolder, app, FILE_MODE_READ, exists); });

    int32_t ocrChange = OCR_UNCHANGED;
    Collected collected;
    if (exists) {
        ocrChange = CheckOCRInstall();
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
    return ocrChange;
}

// The page list: the application's pages that the table has (in the application's
// order, 3308 left out), then the device's push pages when they are allowed (3334 only
// in the list control).
void UC_UIController::listPages(const std::vector<int32_t>& pushPages)
{
    if (!appPages_.empty()) {
        const int32_t n = GetValue(::UIID::FurtherFunctionCount);
        std::vector<int32_t> tablePages;
        for (int32_t i = 0; i < n; ++i)
            tablePages.push_back(routedGetValue(::UIID::PageList, static_cast<uint32_t>(i)));
        UC_Control* common = controlsOf(CM_PAGE_COMMON);
        if (common)
            common->DelCtrlList(CTRL_PAGE_LIST);
        routedDelValueAll(::UIID::PageList);
        for (int32_t p : appPages_) {
            if (p == CM_FUNCTION_PUSH_SCAN)
                continue;
            if (std::find(tablePages.begin(), tablePages.end(), p) == tablePages.end())
                continue;
            if (common)
                common->SetCtrlList(CTRL_PAGE_LIST, p);
            routedSetValue(::UIID::PageList, p, UIID_TYPE_NUMBER_ELEMENT);
        }
    }
    if (pushAllowed_) {
        UC_Control* common = controlsOf(CM_PAGE_COMMON);
        for (int32_t p : pushPages) {
            if (common)
                common->SetCtrlList(CTRL_PAGE_LIST, p);
            if (p != CM_PUSH_SCANNER_NO_SCAN)
                routedSetValue(::UIID::PageList, p, UIID_TYPE_NUMBER_ELEMENT);
        }
    }
}

// Every page opened once, so that its dependents are decided again.
void UC_UIController::reopenPages()
{
    const int32_t before = currentPage_;
    for (int32_t page : builtPages()) {
        SetPageID(page);
        UpdateControlForOpen();
    }
    SetPageID(before);
}

// The usage reporter for the current device.
void UC_UIController::startUsage(uint32_t index)
{
    if (!qlt_)
        return;
    const QString* name = static_cast<int32_t>(index) < deviceNameCount()
                              ? routedGetString(::UIID::CurrentDevice, index)
                              : nullptr;
    const QString& id = lld_->GetDeviceID();
    const QString* version = stringElement0(::UIID::VersionText);
    qlt_->Initialize(name, id.isEmpty() ? nullptr : &id, version);
    qlt_->SetVersion(version);
    qlt_->SetLaunchApp(routedGetStringNum(::UIID::CallerName) > 0 ? routedGetStringCls(::UIID::CallerName, 0)
                                                               : nullptr);
}

void UC_UIController::loadDeviceTable(UC_LLDTorvex& table, uint32_t index) const
{
    const QString* path =
        index < static_cast<uint32_t>(std::max(0, routedGetStringNum(::UIID::DeviceTableList)))
            ? routedGetString(::UIID::DeviceTableList, index)
            : nullptr;
    table.SetTorvexTablePath(path ? *path : QString(), 1024);
    table.SetInterface(routedGetValueNum(::UIID::InterfaceList) > static_cast<int32_t>(index)
                           ? routedGetValue(::UIID::InterfaceList, index)
                           : -1);
    table.Update();
}

void UC_UIController::SearchDeviceList()
{
    currentDevice_ = ::UIID::DeviceName;
    const int32_t n = deviceNameCount();
    for (int32_t i = 0; i < n; ++i) {
        const QString* name = routedGetString(::UIID::CurrentDevice, static_cast<uint32_t>(i));
        if (name && *name == model_.deviceName) {
            currentDevice_ = ::UIID::DeviceName + static_cast<uint32_t>(i);
            return;
        }
    }
}

void UC_UIController::SearchNetworkDevice()
{
    currentDevice_ = ::UIID::DeviceName;
    const int32_t n = deviceNameCount();
    if (n < 1)
        return;
    const QString* first = routedGetString(::UIID::CurrentDevice, 0);
    if (!first)
        return;
    const QString twin = *first + QStringLiteral(" Network");
    for (int32_t i = 0; i < n; ++i) {
        const QString* name = routedGetString(::UIID::CurrentDevice, static_cast<uint32_t>(i));
        if (name && *name == twin) {
            currentDevice_ = ::UIID::DeviceName + static_cast<uint32_t>(i);
            return;
        }
    }
}

void UC_UIController::SetPageID(int32_t page)
{
    currentPage_ = page;
    currentStore_ = &model_.storeOf(page);
    if (UC_Control* set = controlsOf(page))
        currentControls_ = set;
    UC_Control* common = controlsOf(CM_PAGE_COMMON);
    if (!common)
        return;
    common->SetCtrlValue(CTRL_INFO_CURRENT_PAGE, page);
    common->SetCtrlValueObject(CTRL_INFO_CURRENT_PAGE, TABLE_SLOT_PAGE);
    uint16_t number = 7;
    (void)GetUITorvexNum(&number);
    if (number >= UI_TABLE_FORMATS_PER_PAGE)
        common->SetIsPageValue(page);
    lld_->SetPageID(page);
    const int32_t support[] = {lld_->GetPushSupportColor(),       lld_->GetPushSupportResolution(),
                               lld_->GetPushSupportDocSize(),     lld_->GetPushSupportFormat(),
                               lld_->GetPushSupportUnsharp(),     lld_->GetPushSupportDescreen(),
                               lld_->GetPushSupportShowThrough(), lld_->GetPushSupportDocDirect(),
                               lld_->GetPushSupportDuplexScan(),  lld_->GetPushSupportDuplexBind(),
                               lld_->GetPushSupportDuplexOutput()};
    for (int32_t i = 0; i < 11; ++i) {
        common->SetCtrlValue(CTRL_INFO_PUSH_SUPPORT + i, support[i]);
        common->SetCtrlValueObject(CTRL_INFO_PUSH_SUPPORT + i, TABLE_SLOT_PUSH_SUPPORT);
    }
}

StatusCode UC_UIController::GetUITorvexNum(uint16_t* number) const
{
    static const char* const kNames[] = {"OVUI001.TBL", "OVUI002.TBL", "OVUI003.TBL", "OVUI004.TBL",
                                         "OVUI005.TBL", "OVUI006.TBL", "OVUI007.TBL"};
    for (uint16_t i = 0; i < 7; ++i) {
        if (uiTableName_ == QLatin1String(kNames[i])) {
            if (number)
                *number = static_cast<uint16_t>(i + 1);
            return 0;
        }
    }
    if (number)
        *number = 7;
    return kUnknownUITable;
}

void UC_UIController::DeAllocateMemoryForUIIDInfo(int32_t mode)
{
    if (mode == DELETE_MEMORY_ALL) {
        if (model_.stores.empty())
            return;
        model_.stores.clear();
        currentStore_ = nullptr;
        return;
    }
    UC_UIIDInfo* before = currentStore_;
    for (auto& [page, set] : model_.controls) {
        if (!set)
            continue;
        if (mode == DELETE_MEMORY_DEVICE ? page == CM_FUNCTION_SETTINGS : page != CM_FUNCTION_SETTINGS)
            continue;
        UC_UIIDInfo* store = storeOf(page);
        if (!store)
            continue;
        currentStore_ = store;
        for (const auto& prop : set->properties()) {
            const uint32_t uiid = static_cast<uint32_t>(prop->uiidDefStart);
            if (prop->uiidDefStart == static_cast<int32_t>(CM_NO_ITEM))
                continue;
            const uint32_t key = UC_UIIDInfo::GetKeyInUIID(uiid);
            const uint32_t cls = UC_UIIDInfo::GetSaveFile(uiid);
            const bool remove =
                prop->save == SAVE_CODE_RELOAD ||
                (mode == DELETE_MEMORY_DEVICE ? (cls == SAVE_CLASS_DEVICE || cls == SAVE_CLASS_PAGE)
                                              : cls == SAVE_CLASS_COMMON);
            if (prop->save == SAVE_CODE_RELOAD)
                routedDelValueAll(key);
            if (!remove)
                continue;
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

void UC_UIController::DeAllocateMemoryForMapObject(int32_t mode)
{
    if (model_.controls.empty())
        return;
    for (auto it = model_.controls.begin(); it != model_.controls.end();) {
        if (mode != DELETE_MEMORY_ALL && it->first == CM_FUNCTION_SETTINGS) {
            ++it;
            continue;
        }
        if (it->second.get() == currentControls_)
            currentControls_ = nullptr;
        if (it->second.get() == scanControls_)
            scanControls_ = nullptr;
        it = model_.controls.erase(it);
    }
}

void UC_UIController::DeAllocateMemory()
{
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

}  // namespace rbn
