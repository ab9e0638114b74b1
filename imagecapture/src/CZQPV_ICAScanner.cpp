// The public operations of the device layer and their workers: device names, scan device, network settings.
#include <VORDAK/CZQPV_ICAAppleEvent.h>
#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Guard.h>

#include <Brask/SMScanParam.h>

#include <algorithm>

namespace {

// Answers requests for scanner names, scan devices and stored network settings, with each public
// operation running its worker inside pvica_guard::run. Names come from the live devices merged
// with a stored history. A scan device record is built from the request or, for a network pull,
// from the saved settings. Those settings live in one property list: GetNWDevicesMain merges it
// with the live devices, and SetNWDevicesMain writes it back and sends it to the agent.
constexpr double kNamesWaitSeconds = 2.0;
constexpr double kPollSeconds = 0.05;

// The suffix marks a network scanner. GetScanDeviceMain appends the same one when it looks for a
// name, so the two places must stay in step.
QString dsName(const CZQPV_ICADevice& d)
{
    return d.isUSB() ? d.modelName() : d.modelName() + QLatin1String(PVICA_NW_DS_SUFFIX);
}

// QString treats a null and an empty string as equal, so nulls are ruled out first. A missing name
// then matches nothing, not even another missing name.
bool sameName(const QString& a, const QString& b)
{
    return !a.isNull() && !b.isNull() && a == b;
}

}  // namespace

// ---- operations ----

std::optional<QStringList> CZQPV_ICAScanner::PVICA_GetDSNames(PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, std::optional<QStringList>(),
                            [](PVICA_ErrorPtr* e) { return CZQPV_ICAScannerMain::GetDSNamesMain(e); });
}

bool CZQPV_ICAScanner::PVICA_AddDSName(const QString& name, PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, true, [&](PVICA_ErrorPtr* e) { return CZQPV_ICAScannerMain::AddDSNameMain(name, e); });
}

CZQPV_ICADevicePtr CZQPV_ICAScanner::PVICA_GetScanDevice(const QString& name, PVICA_ErrorPtr* error)
{
    return PVICA_GetScanDevice(name, nullptr, error);
}

CZQPV_ICADevicePtr CZQPV_ICAScanner::PVICA_GetScanDevice(const QString& name, const ISM_SCAN_PARAM* scanParam,
                                                         PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, CZQPV_ICADevicePtr(), [&](PVICA_ErrorPtr* e) {
        return CZQPV_ICAScannerMain::GetScanDeviceMain(name, scanParam, e);
    });
}

CZQPV_ICANWSelectPtr CZQPV_ICAScanner::PVICA_GetNWDevices(PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, CZQPV_ICANWSelectPtr(),
                            [](PVICA_ErrorPtr* e) { return CZQPV_ICAScannerMain::GetNWDevicesMain(e); });
}

bool CZQPV_ICAScanner::PVICA_SetNWDevices(const CZQPV_ICANWSelectPtr& settings, PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, true,
                            [&](PVICA_ErrorPtr* e) { return CZQPV_ICAScannerMain::SetNWDevicesMain(settings, e); });
}

bool CZQPV_ICAScanner::PVICA_AddNWDevice(const QString& name, const QString& bonjourName, bool nwPushSupport,
                                         PVICA_ErrorPtr* error)
{
    return pvica_guard::run(error, true, [&](PVICA_ErrorPtr* e) {
        return CZQPV_ICAScannerMain::AddNWDeviceMain(name, bonjourName, nwPushSupport, e);
    });
}

// ---- workers ----

std::optional<QStringList> CZQPV_ICAScannerMain::GetDSNamesMain(PVICA_ErrorPtr* error)
{
    const auto browse = CZQPV_ICABrowseAccess::current();
    browse->setAlreadyGetDSNames();
    // Without a supported model no wait could bring up a name, so the error is returned before the
    // loop.
    if (CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices().empty()) {
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NoSupportedModel);
        return std::nullopt;
    }
    // Give the browser a moment to find the scanners, unless it has already found one or the
    // history can name them.
    CZQPV_ICADeviceArray records;
    for (;;) {
        records = CZQPV_ICAConnect::GetOstrelDevices();
        // The limit counts from the application's launch and not from this call. A call made 1.5
        // seconds after launch waits about half a second at most, and one made after 3 seconds
        // looks once.
        if (!records.empty() || CZQPV_ICAUtility::hasBeforeConnectDevice() ||
            browse->timeSinceAppLaunch() > kNamesWaitSeconds)
            break;
        browse->waitMainThread(kPollSeconds);
    }
    QStringList names;
    for (const auto& record : records) {
        const QString name = dsName(*record);
        // Two USB scanners of one model share a name and appear once.
        if (!names.contains(name))
            names.append(name);
    }
    names = CZQPV_ICAUtility::mergeConnectDevicePlistWithDSNames(names);
    // Tested after the merge, since the history can supply names while no scanner is connected.
    // Finding none is not an error: the result is empty and the slot stays as it was.
    if (names.isEmpty())
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

bool CZQPV_ICAScannerMain::AddDSNameMain(const QString& name, PVICA_ErrorPtr*)
{
    return CZQPV_ICAUtility::addConnectDevicePlistWithDSName(name);
}

// Tries USB, then network push, then network pull, and the first match decides. Only the pull case
// looks at the name argument; the others take the name from the request.
CZQPV_ICADevicePtr CZQPV_ICAScannerMain::GetScanDeviceMain(const QString& name, const ISM_SCAN_PARAM* scanParam,
                                                           PVICA_ErrorPtr* error)
{
    auto requestDeviceName = [scanParam]() -> QString {
        const QString* n = scanParam->GetDeviceName();
        return n ? *n : QString();
    };
    const bool usbPull = CZQPV_ICAUtility::isUSBPull(scanParam);
    const bool usbPush = CZQPV_ICAUtility::isUSBPush(scanParam);
    if (usbPull || usbPush) {
        auto record = std::make_shared<CZQPV_ICADevice>();
        record->setModelName(requestDeviceName());
        record->setInterface(0);
        // A push carries the location of the device that triggered it, while a pull has 0 and is
        // identified by model name alone.
        record->setUsbLocationID(usbPush ? CZQPV_ICABrowseAccess::current()->targetUsbLocationID() : 0);
        return record;
    }
    if (CZQPV_ICAUtility::isLANPush(scanParam)) {
        auto record = std::make_shared<CZQPV_ICADevice>();
        // The suffix is removed because records hold the bare model name.
        record->setModelName(CZQPV_ICAUtility::RemoveNetworkSuffix(requestDeviceName()));
        const char* bonjour = scanParam->GetBonjourName();
        record->setBonjourName(bonjour ? QString::fromUtf8(bonjour) : QString());
        record->setInterface(1);
        record->setNwConnect(true);
        record->setNwPull(true);
        record->setNwPush(true);
        return record;
    }
    if (CZQPV_ICAUtility::isLANPull(scanParam)) {
        auto record = std::make_shared<CZQPV_ICADevice>();
        const CZQPV_ICANWSelect saved =
            CZQPV_ICANWSelect::initWithContentsOfURL(CZQPV_ICAUtility::nwSelectorPlistURL());
        for (const auto& entry : saved.nwDevices()) {
            // Only entries that the user has enabled for pull can be chosen, even if another entry
            // has the right name.
            if (!entry || entry->modelName().isNull() || !entry->nwPull())
                continue;
            if (entry->modelName() + QLatin1String(PVICA_NW_DS_SUFFIX) == name) {
                *record = *entry;
                // The saved entry is copied first and the interface set afterwards, as the copy
                // would overwrite it.
                record->setInterface(1);
                return record;
            }
        }
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NetworkPullNotSelected);
        // The record returned here is empty but not null, so a caller has to look at the error and
        // not at the pointer.
        return record;
    }
    *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NoWayToDevice);
    return nullptr;
}

CZQPV_ICANWSelectPtr CZQPV_ICAScannerMain::GetNWDevicesMain(PVICA_ErrorPtr*)
{
    CZQPV_ICADeviceArray live;
    for (const auto& record : CZQPV_ICAConnect::GetAllDevices()) {
        if (record->isUSB())
            continue;
        // Devices are told apart by Bonjour name, and the first record with a given name is kept.
        const bool seen = std::any_of(live.begin(), live.end(), [&](const CZQPV_ICADevicePtr& d) {
            return d->bonjourName() == record->bonjourName();
        });
        if (seen)
            continue;
        // A fresh record takes over the identity only; the pull and push choices come from the
        // saved settings below.
        auto d = std::make_shared<CZQPV_ICADevice>();
        d->setModelName(record->modelName());
        d->setBonjourName(record->bonjourName());
        d->setUuid(record->uuid());
        d->setInterface(1);
        d->setUsbLocationID(0);
        d->setNwConnect(true);
        live.push_back(d);
    }

    auto settings = std::make_shared<CZQPV_ICANWSelect>(
        CZQPV_ICANWSelect::initWithContentsOfURL(CZQPV_ICAUtility::nwSelectorPlistURL()));
    // A working copy from which matched entries are removed. What is left after the loop are the
    // saved scanners that were not found.
    CZQPV_ICADeviceArray remaining = settings->nwDevices();
    CZQPV_ICADeviceArray result;
    for (const auto& d : live) {
        auto found = std::find_if(remaining.begin(), remaining.end(), [&](const CZQPV_ICADevicePtr& s) {
            return s && sameName(s->bonjourName(), d->bonjourName());
        });
        auto entry = std::make_shared<CZQPV_ICADevice>(*d);
        if (found != remaining.end()) {
            const CZQPV_ICADevice& s = **found;
            entry->setNwPull(s.nwPull());
            entry->setNwPush(s.nwPush());
            entry->setNwPushLatest(s.nwPushLatest());
            entry->setInterface(s.interface());
            entry->setUsbLocationID(s.usbLocationID());
            // Removing the entry keeps it from being matched again or added a second time as not
            // connected.
            remaining.erase(found);
        } else {
            entry->setNwPull(false);
            entry->setNwPush(false);
            entry->setNwPushLatest(QDateTime());
        }
        result.push_back(entry);
    }
    for (const auto& s : remaining) {
        if (!s)
            continue;
        // These scanners are saved but not found now. They stay in the result only if pull or push
        // is enabled.
        s->setNwConnect(false);
        result.push_back(s);
    }
    // A scanner that is offline with pull and push off is dropped, while a connected one stays
    // even with both off, so that it can still be chosen.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const CZQPV_ICADevicePtr& d) { return !d->nwConnect() && !d->nwPull() && !d->nwPush(); }),
                 result.end());
    std::stable_sort(result.begin(), result.end(), [](const CZQPV_ICADevicePtr& a, const CZQPV_ICADevicePtr& b) {
        // The Bonjour name settles the order between scanners of the same model.
        if (a->modelName() != b->modelName())
            return a->modelName() < b->modelName();
        return a->bonjourName() < b->bonjourName();
    });
    settings->setNwDevices(result);
    return settings;
}

bool CZQPV_ICAScannerMain::SetNWDevicesMain(const CZQPV_ICANWSelectPtr& settings, PVICA_ErrorPtr* error)
{
    if (!settings) {
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::MissingArgument);
        return false;
    }
    // The updates come before the write and the message, so that the file and the agent receive
    // the same settings.
    CZQPV_ICAUtility::updateNWPushLatest(*settings);
    CZQPV_ICAUtility::updateNWPush(*settings);
    CZQPV_ICAUtility::updateNWPull(*settings);
    // The user's choice must not be lost silently: a failed write is reported, and the agent
    // still gets the settings.
    const bool written = settings->writeToURL(CZQPV_ICAUtility::nwSelectorPlistURL());
    const bool sent = CZQPV_ICAAppleEvent().sendAppleEventWithNWSelect(*settings);
    // If both steps fail, the failed write is the one reported.
    if (!written)
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::NetworkSettingsNotSaved);
    else if (!sent)
        *error = CZQPV_ICAUtility::errorWithPVICAError(PVICA_Code::AgentNotReached);
    return !*error;
}

bool CZQPV_ICAScannerMain::AddNWDeviceMain(const QString& name, const QString& bonjourName, bool nwPushSupport,
                                           PVICA_ErrorPtr* error)
{
    const QString model = CZQPV_ICAUtility::RemoveNetworkSuffix(name);
    auto settings = std::make_shared<CZQPV_ICANWSelect>(
        CZQPV_ICANWSelect::initWithContentsOfURL(CZQPV_ICAUtility::nwSelectorPlistURL()));
    CZQPV_ICADevicePtr entry;
    for (const auto& d : settings->nwDevices()) {
        // Both names must match, so a second scanner of the same model gets an entry of its own.
        if (d && sameName(d->modelName(), model) && sameName(d->bonjourName(), bonjourName)) {
            entry = d;
            break;
        }
    }
    if (entry) {
        // The entry is changed through its shared pointer, without a call to setNwDevices, which
        // relies on the list handing out the stored objects.
        entry->setNwPull(true);
        entry->setNwPush(nwPushSupport);
    } else {
        entry = std::make_shared<CZQPV_ICADevice>();
        entry->setModelName(model);
        entry->setBonjourName(bonjourName);
        // Marked as not connected, since nothing here has looked for the scanner. Pull is on, so
        // GetNWDevicesMain keeps the entry while it is offline.
        entry->setNwConnect(false);
        entry->setNwPull(true);
        entry->setNwPush(nwPushSupport);
        entry->setInterface(1);
        entry->setUsbLocationID(0);
        CZQPV_ICADeviceArray devices = settings->nwDevices();
        devices.push_back(entry);
        settings->setNwDevices(devices);
    }
    // Saving goes through the same worker as a change by the user, so the write, the message to
    // the agent and the error rules are shared.
    return SetNWDevicesMain(settings, error);
}
