// Errors, the user's files, the network-settings and connect-history bookkeeping, devices, request roads.
#include <VORDAK/CZQPV_ConnectDevice.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Constants.h>

#include <Brask/Codes.h>
#include <Brask/SMScanParam.h>

#include <ostrel/platform/bundlepath.h>
#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// These helpers translate failures into the library's error objects, keep the user's property
// lists under the home Library folder, and turn browser devices into records. The connect history
// is read whole, changed in memory and written back whole, with model name and interface number
// together identifying an entry. Supported models come from CZQPV_ICASupport, and connected
// devices from the current browser access. Most list helpers give up quietly with false, an empty
// value or unchanged input when no path can be made, so callers must look at the result.
constexpr int kMaxPushDevices = 3;

PVICA_ErrorPtr makeError(const QString& domain, int64_t code, const QVariantMap& userInfo = {},
                         const QString& description = {})
{
    auto e = std::make_shared<PVICA_Error>();
    e->domain = domain;
    e->code = code;
    e->userInfo = userInfo;
    e->localizedDescription = description;
    return e;
}

// The file of one of the user's lists, with its folder made.
QString userListPath(const char* relative)
{
    // Checked before the path is resolved, since the lists live below "~". An empty result means
    // there is no home or the folder could not be made, and callers test for it before they touch
    // a file.
    if (ostrel::platform::homeRoot().isEmpty())
        return {};
    const QString path = ostrel::platform::resolveFixedPath(QStringLiteral("~/Library/") + QLatin1String(relative));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return {};
    return path;
}

// The connect history as stored: an array, or empty when there is none or it cannot be read.
QVariantList readHistory(const QString& path, bool* readable = nullptr, QString* error = nullptr)
{
    QVariant content;
    QString why;
    bool ok = ostrel::platform::readPlistFile(path, &content, &why);
    if (ok && content.typeId() != QMetaType::QVariantList) {
        ok = false;
        why = QStringLiteral("%1 does not hold an array").arg(path);
    }
    if (readable)
        *readable = ok;
    if (error)
        *error = ok ? QString() : (why.isEmpty() ? QStringLiteral("cannot read %1").arg(path) : why);
    return ok ? content.toList() : QVariantList();
}

bool writeHistory(const QString& path, const QVariantList& history)
{
    return ostrel::platform::writePlistFile(path, history, ostrel::platform::PlistFormat::Xml);
}

// Interface 0 is USB and shows the bare model name; any other number gets the network suffix.
// addConnectDevicePlistWithDSName does the reverse when it stores a name.
QString historyName(const CZQPV_ConnectDevice& d)
{
    return d.interface() == 0 ? d.modelName() : d.modelName() + QLatin1String(PVICA_NW_DS_SUFFIX);
}

}  // namespace

PVICA_ErrorPtr CZQPV_ICAUtility::errorWithPVICAError(uint32_t code)
{
    return makeError(QLatin1String(PVICA_ERROR_DOMAIN_PVICA), int64_t(code));
}

// Without scan parameters the USB code is used.
PVICA_ErrorPtr CZQPV_ICAUtility::errorWithNotConnectErrorWithScanParam(const ISM_SCAN_PARAM* scanParam,
                                                                       bool isDelegateTimeout)
{
    uint32_t code = PVICA_Code::USBNotFound;
    if (scanParam && scanParam->GetInterface() != CM_USB)
        code = PVICA_Code::NetworkNotFound;
    // Relies on the timeout variant being numbered directly after its plain code, for USB and
    // network alike. Renumbering the codes without keeping these pairs adjacent would report a
    // different error.
    return errorWithPVICAError(code + (isDelegateTimeout ? 1 : 0));
}

// The same choice as for scan parameters, made from a device record; a null device counts as USB.
PVICA_ErrorPtr CZQPV_ICAUtility::errorWithNotConnectErrorWithPVDevice(const CZQPV_ICADevice* device,
                                                                      bool isDelegateTimeout)
{
    const uint32_t code = (device && device->isLAN()) ? PVICA_Code::NetworkNotFound : PVICA_Code::USBNotFound;
    return errorWithPVICAError(code + (isDelegateTimeout ? 1 : 0));
}

// Exceptions are told apart by their name string, not by their C++ type. The first entry with an
// equal name wins, and a name outside the table gives the general "other" code.
PVICA_ErrorPtr CZQPV_ICAUtility::errorWithException(const PVICA_Exception& exception)
{
    static const struct {
        const char* name;
        uint32_t code;
    } table[] = {
        {PVICA_Exception::GenericException, PVICA_Code::ExceptionGeneric},
        {PVICA_Exception::RangeException, PVICA_Code::ExceptionRange},
        {PVICA_Exception::InvalidArgumentException, PVICA_Code::ExceptionInvalidArgument},
        {PVICA_Exception::InternalInconsistencyException, PVICA_Code::ExceptionInternalInconsistency},
        {PVICA_Exception::MallocException, PVICA_Code::OutOfMemory},
        {PVICA_Exception::ObjectInaccessibleException, PVICA_Code::ExceptionObjectInaccessible},
        {PVICA_Exception::ObjectNotAvailableException, PVICA_Code::ExceptionObjectNotAvailable},
        {PVICA_Exception::DestinationInvalidException, PVICA_Code::ExceptionDestinationInvalid},
        {PVICA_Exception::PortTimeoutException, PVICA_Code::ExceptionPortSend},
        {PVICA_Exception::InvalidSendPortException, PVICA_Code::ExceptionInvalidSendPort},
        {PVICA_Exception::InvalidReceivePortException, PVICA_Code::ExceptionInvalidReceivePort},
        {PVICA_Exception::PortSendException, PVICA_Code::ExceptionPortSend},
        {PVICA_Exception::PortReceiveException, PVICA_Code::ExceptionPortReceive},
        {PVICA_Exception::OldStyleException, PVICA_Code::ExceptionOldStyle},
    };
    for (const auto& entry : table)
        if (exception.name() == QLatin1String(entry.name))
            return errorWithPVICAError(entry.code);
    return errorWithPVICAError(PVICA_Code::ExceptionOther);
}

// The dynamic type decides, so the exception must arrive by reference; a copy made as
// std::exception would lose it and end up as "other". Classes derived from the tested ones match
// too. bad_alloc shares its code with the malloc exception of the table above.
PVICA_ErrorPtr CZQPV_ICAUtility::errorWithStdException(const std::exception& exception)
{
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return errorWithPVICAError(PVICA_Code::OutOfMemory);
    if (dynamic_cast<const std::out_of_range*>(&exception))
        return errorWithPVICAError(PVICA_Code::ExceptionRange);
    if (dynamic_cast<const std::invalid_argument*>(&exception))
        return errorWithPVICAError(PVICA_Code::ExceptionInvalidArgument);
    return errorWithPVICAError(PVICA_Code::ExceptionOther);
}

// Sorts a driver error into one of two domains. An error already in the library's domain keeps its
// code and user info but not its text. The driver's "no way to device" is moved into the library's
// domain under the library's own code. Everything else keeps its code in the driver domain. The
// domain matters later: the driver dialog's closeWindow acts only on errors of the library's
// domain.
PVICA_ErrorPtr CZQPV_ICAUtility::errorWithDriverError(const PVICA_Error& driverError)
{
    if (driverError.domain == QLatin1String(PVICA_ERROR_DOMAIN_PVICA))
        return makeError(driverError.domain, driverError.code, driverError.userInfo);
    // The driver's own text goes with its user info: it is the message the user is shown for a
    // driver error ("The scanner cover is open."), where the code alone would say nothing.
    if (driverError.code == PVICA_DriverCode::NoWayToDevice)
        return makeError(QLatin1String(PVICA_ERROR_DOMAIN_PVICA), PVICA_Code::NoWayToDevice, driverError.userInfo,
                         driverError.localizedDescription);
    return makeError(QLatin1String(PVICA_ERROR_DOMAIN_ICADRIVER), driverError.code, driverError.userInfo,
                     driverError.localizedDescription);
}

QString CZQPV_ICAUtility::agentURL()
{
    const QString bundle = ostrel::platform::mainBundlePath();
    if (bundle.isEmpty())
        return {};
    return bundle + QLatin1Char('/') + QLatin1String(PVICA_NIMBREL_FILE_PATH);
}

QString CZQPV_ICAUtility::nwSelectorPlistURL()
{
    return userListPath(PVICA_CZQNWSELECTOR_FILE_PATH);
}

QString CZQPV_ICAUtility::connectDevicePlistURL()
{
    return userListPath(PVICA_CZQCONNECTDEVICE_FILE_PATH);
}

// Reads the stored settings afresh and hands them to the settings object, which does the merging.
// Nothing is written here, and without a path the settings stay as they are.
void CZQPV_ICAUtility::updateNWPushLatest(CZQPV_ICANWSelect& settings)
{
    const QString url = nwSelectorPlistURL();
    if (url.isEmpty())
        return;
    settings.updateNWPushLatest(CZQPV_ICANWSelect::initWithContentsOfURL(url));
}

// Limits how many devices may push at once, and returns whether it switched one off so that the
// caller knows the settings changed. The settings are altered in memory only.
bool CZQPV_ICAUtility::updateNWPush(CZQPV_ICANWSelect& settings)
{
    CZQPV_ICADeviceArray sorted;
    // Nulls must go before the sort, because the comparator dereferences both sides. The copy
    // holds the same device objects as the settings, so a flag changed through it changes the
    // settings' devices, while their own order stays untouched.
    for (const auto& d : settings.nwDevices())
        if (d)
            sorted.push_back(d);
    // Devices that compare equal by date keep their list order, which makes the choice of who
    // loses push repeatable.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CZQPV_ICADevicePtr& a, const CZQPV_ICADevicePtr& b) { return a->compareByDate(*b) < 0; });
    int pushing = 0;
    bool changed = false;
    for (const auto& d : sorted) {
        if (!d->nwPush())
            continue;
        // Only devices with push on are counted. With five of them in sorted order, the first
        // three stay on and the fourth and fifth are switched off; devices with push already off
        // use up no place.
        if (++pushing > kMaxPushDevices) {
            d->setNwPush(false);
            changed = true;
        }
    }
    return changed;
}

bool CZQPV_ICAUtility::updateNWPull(CZQPV_ICANWSelect& settings)
{
    const QString url = nwSelectorPlistURL();
    if (url.isEmpty())
        return false;
    return settings.updateNWPull(CZQPV_ICANWSelect::initWithContentsOfURL(url));
}

// Elements that do not parse as a history entry are skipped, so the result can be shorter than the
// stored array. An empty result may also mean a failure, which only the error text reveals.
std::vector<CZQPV_ConnectDevice> CZQPV_ICAUtility::readConnectDevicePlist(QString* error)
{
    std::vector<CZQPV_ConnectDevice> entries;
    const QString url = connectDevicePlistURL();
    if (url.isEmpty()) {
        if (error)
            *error = QStringLiteral("no home folder for the connect history");
        return entries;
    }
    for (const QVariant& element : readHistory(url, nullptr, error))
        if (auto entry = CZQPV_ConnectDevice::initWithDictionary(element))
            entries.push_back(*entry);
    return entries;
}

// Stamps the entry for this model and interface with the current time, or adds one. The same model
// over USB and over the network are two separate entries. Elements that cannot be parsed are
// passed over but stay in the array and are written back.
bool CZQPV_ICAUtility::updateConnectDevicePlist(const QString& modelName, int32_t interface)
{
    const QString url = connectDevicePlistURL();
    if (url.isEmpty())
        return false;
    QVariantList history = readHistory(url);
    for (qsizetype i = 0; i < history.size(); ++i) {
        auto entry = CZQPV_ConnectDevice::initWithDictionary(history[i]);
        if (!entry || entry->modelName() != modelName || entry->interface() != interface)
            continue;
        // The entry touched last stands last.
        entry->setConnectLatest(QDateTime::currentDateTime());
        // Removal shifts the later elements, which is harmless because the loop is left right
        // after the write. Touching A in [A, B, C] stores [B, C, A].
        history.removeAt(i);
        history.append(entry->dictionaryRepresentation());
        return writeHistory(url, history);
    }
    history.append(CZQPV_ConnectDevice(modelName, interface, QDateTime::currentDateTime()).dictionaryRepresentation());
    return writeHistory(url, history);
}

// Records a data source name in the history if it belongs to a supported model. Unlike
// updateConnectDevicePlist, it neither moves an entry that is already there nor renews its time.
bool CZQPV_ICAUtility::addConnectDevicePlistWithDSName(const QString& deviceName)
{
    if (deviceName.isEmpty())
        return false;
    bool supported = false;
    // A prefix test, because the name may still carry the network suffix after the model. Empty
    // model names are excluded since every string starts with an empty one.
    for (const auto& model : CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices())
        if (!model.modelName.isEmpty() && deviceName.startsWith(model.modelName))
            supported = true;
    if (!supported)
        return false;
    const QString url = connectDevicePlistURL();
    if (url.isEmpty())
        return false;
    const QString suffix = QLatin1String(PVICA_NW_DS_SUFFIX);
    const bool network = deviceName.endsWith(suffix);
    // The suffix alone decides the interface: a model name followed by it is stored as that model
    // with interface 1, and a bare name is stored unchanged with interface 0.
    const QString model = network ? deviceName.left(deviceName.indexOf(suffix)) : deviceName;
    const int32_t interface = network ? 1 : 0;

    QVariantList history = readHistory(url);
    for (const QVariant& element : history) {
        const auto entry = CZQPV_ConnectDevice::initWithDictionary(element);
        // Already known: the history is written back unchanged, so the result still tells whether
        // the file can be written.
        if (entry && entry->modelName() == model && entry->interface() == interface)
            return writeHistory(url, history);
    }
    history.append(CZQPV_ConnectDevice(model, interface, QDateTime::currentDateTime()).dictionaryRepresentation());
    return writeHistory(url, history);
}

// True as soon as a readable array exists, even an empty one. The question is whether a history
// was ever stored, not whether it has entries.
bool CZQPV_ICAUtility::hasBeforeConnectDevice()
{
    const QString url = connectDevicePlistURL();
    if (url.isEmpty() || !QFileInfo::exists(url))
        return false;
    bool readable = false;
    readHistory(url, &readable);
    return readable;
}

// The given names come first in their own order, followed by remembered devices that are not among
// them, in history order. If the history cannot be read, the given names come back alone.
QStringList CZQPV_ICAUtility::mergeConnectDevicePlistWithDSNames(const QStringList& names)
{
    QStringList merged = names;
    const QString url = connectDevicePlistURL();
    if (url.isEmpty())
        return merged;
    for (const QVariant& element : readHistory(url)) {
        const auto entry = CZQPV_ConnectDevice::initWithDictionary(element);
        if (!entry || entry->modelName().isNull())
            continue;
        const QString name = historyName(*entry);
        if (!names.contains(name))
            merged.append(name);
    }
    return merged;
}

bool CZQPV_ICAUtility::isSuppotDevice(const CZQPV_ICDeviceInfo& device)
{
    // Cleaning removes a trailing slash; with it, fileName() would be empty and the prefix test
    // would fail for a valid bundle path.
    const QString module = QDir::cleanPath(device.modulePath);
    // The name test comes first, so the device list is read only for bundles with the right
    // prefix. Case matters here.
    if (module.isEmpty() || !QFileInfo(module).fileName().startsWith(QLatin1String(CZQPV_ICASupport::kBundlePrefix)))
        return false;
    return CZQPV_ICASupport::bundleHasSupportedModel(module);
}

// Interface 0 marks a USB record and 1 a network one. Callers must expect null, which is returned
// for a network device the browser cannot match to a Bonjour entry.
CZQPV_ICADevicePtr CZQPV_ICAUtility::createPVDevice(const CZQPV_ICDeviceInfo& device)
{
    auto record = std::make_shared<CZQPV_ICADevice>();
    if (!device.isTCPIP) {
        record->setModelName(device.name);
        record->setInterface(0);
        record->setUsbLocationID(device.usbLocationID);
        return record;
    }
    // A network record takes its model and service names from the Bonjour match rather than from
    // the device's own name. Later comparisons in isConnectDevice use exactly these two values.
    const auto match = CZQPV_ICABrowseAccess::current()->bonjourDeviceMatching(device);
    if (!match)
        return nullptr;
    // Null names are not copied, which leaves the record's own initial value in place.
    if (!match->modelName.isNull())
        record->setModelName(match->modelName);
    if (!match->serviceName.isNull())
        record->setBonjourName(match->serviceName);
    record->setInterface(1);
    record->setUuid(device.uuidString);
    record->setUsbLocationID(0);
    return record;
}

// Builds the list of connected supported devices anew on each call. A USB device is matched by
// model name alone, so two scanners of one model count as the same; a network device must also
// agree in Bonjour name, which separates two of the same model.
bool CZQPV_ICAUtility::isConnectDevice(const CZQPV_ICADevice& device)
{
    for (const auto& connected : CZQPV_ICAConnect::GetOstrelDevices()) {
        if (device.isUSB()) {
            if (connected->isUSB() && connected->modelName() == device.modelName())
                return true;
        } else if (connected->isLAN() && connected->modelName() == device.modelName() &&
                   connected->bonjourName() == device.bonjourName()) {
            return true;
        }
    }
    return false;
}

// Returns the name unchanged unless it ends with the suffix; a suffix text elsewhere in the name
// is not enough.
QString CZQPV_ICAUtility::RemoveNetworkSuffix(const QString& name)
{
    const QString suffix = QLatin1String(PVICA_NW_DS_SUFFIX);
    if (name.endsWith(suffix))
        return name.left(name.indexOf(suffix));
    return QString(name);
}

// This and the three tests that follow each require both the scan direction and the interface to
// match, and answer false for null. At most one of them is true for given parameters, and none is
// when a value lies outside the compared constants.
bool CZQPV_ICAUtility::isUSBPull(const ISM_SCAN_PARAM* p)
{
    return p && p->GetPullPushScan() == CM_PULL && p->GetInterface() == CM_USB;
}

bool CZQPV_ICAUtility::isUSBPush(const ISM_SCAN_PARAM* p)
{
    return p && p->GetPullPushScan() == CM_PUSH && p->GetInterface() == CM_USB;
}

bool CZQPV_ICAUtility::isLANPull(const ISM_SCAN_PARAM* p)
{
    return p && p->GetPullPushScan() == CM_PULL && p->GetInterface() == CM_NETWORK;
}

bool CZQPV_ICAUtility::isLANPush(const ISM_SCAN_PARAM* p)
{
    return p && p->GetPullPushScan() == CM_PUSH && p->GetInterface() == CM_NETWORK;
}
