// The supported-model list from the driver bundles, and the connected supported scanners.
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <Brask/CMEnvironment.h>

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QVariantMap>

namespace {

// Supported scanner models come from the property lists inside installed driver bundles whose
// names start with a fixed prefix, and are matched by name against the connected scanners. One
// process-wide instance holds the model list and fills it on the first call to
// arrayPictavoSupportDevices; the mutex guards the list and its built flag. The connect class
// turns the browser's devices into records and keeps those whose model is in that list. Push-scan
// permission is answered from the same list.
const QString kDeviceListPath = QStringLiteral("/Contents/Resources/OstrelDevice.plist");
const QString kSettingsKey = QStringLiteral("CZQSDL");
const QString kPictavoKey = QStringLiteral("Pictavo");
const QString kYearKey = QStringLiteral("LLD_YEAR");

// The model dictionaries of a bundle's device list, or nothing when it cannot be read.
bool readDeviceList(const QString& bundlePath, QVariantMap* out)
{
    QVariant content;
    if (!ostrel::platform::readPlistFile(bundlePath + kDeviceListPath, &content))
        return false;
    if (content.typeId() != QMetaType::QVariantMap)
        return false;
    *out = content.toMap();
    return true;
}

// Anything that is not a map, at either level, becomes an empty map, so callers can test for keys
// without checking types first.
QVariantMap settingsOf(const QVariant& model)
{
    if (model.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant s = model.toMap().value(kSettingsKey);
    return s.typeId() == QMetaType::QVariantMap ? s.toMap() : QVariantMap();
}

// The year may be stored as text, a real or an integer. Text is trimmed first, so " 9 " gives 9,
// and text that is not a whole number gives 0.
uint32_t unsignedValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return uint32_t(v.toString().trimmed().toLongLong());
    // The detour through int64_t matters for negative reals: converting one straight to an
    // unsigned type is undefined, while 9.7 simply becomes 9.
    if (v.typeId() == QMetaType::Double)
        return uint32_t(int64_t(v.toDouble()));
    return uint32_t(v.toLongLong());
}

}  // namespace

const char* const CZQPV_ICASupport::kBundlePrefix = "Ostrel ZQScanner";

CZQPV_ICASupport& CZQPV_ICASupport::sharedInstance()
{
    // Created once, on first use, and kept until the process ends.
    static CZQPV_ICASupport* instance = new CZQPV_ICASupport();
    return *instance;
}

QString CZQPV_ICASupport::driversFolder()
{
    return ostrel::platform::resolveFixedPath(QStringLiteral("/Library/Image Capture/Devices"));
}

std::vector<CZQPV_ICASupportDevice> CZQPV_ICASupport::readBundleModels(const QString& bundlePath)
{
    std::vector<CZQPV_ICASupportDevice> models;
    QVariantMap list;
    if (!readDeviceList(bundlePath, &list))
        return models;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        const QVariantMap settings = settingsOf(it.value());
        // Only the presence of the two keys counts here, not the value of the first. A model
        // without a year is left out of this list, although bundleHasSupportedModel still accepts
        // its bundle.
        if (settings.contains(kPictavoKey) && settings.contains(kYearKey))
            models.push_back({it.key(), unsignedValue(settings.value(kYearKey))});
    }
    return models;
}

bool CZQPV_ICASupport::bundleHasSupportedModel(const QString& bundlePath)
{
    QVariantMap list;
    if (!readDeviceList(bundlePath, &list))
        return false;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it)
        if (settingsOf(it.value()).contains(kPictavoKey))
            return true;
    return false;
}

// Expects the caller to hold m_mutex. It must not lock it itself, because std::mutex is not
// recursive.
void CZQPV_ICASupport::build()
{
    // Set before the folder is read, so a missing folder or a bundle without a readable list is
    // not tried again on each call; resetForTesting makes the next call read afresh.
    m_built = true;
    const QString folder = driversFolder();
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        // The prefix is matched without regard to case. Entries are taken in name order, which
        // together with the key order of each map fixes the order of the models.
        if (!entry.startsWith(QLatin1String(kBundlePrefix), Qt::CaseInsensitive))
            continue;
        for (auto& model : readBundleModels(folder + QLatin1Char('/') + entry))
            _pictavoSupportDevices.push_back(std::move(model));
    }
}

const std::vector<CZQPV_ICASupportDevice>& CZQPV_ICASupport::arrayPictavoSupportDevices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_built)
        build();
    return _pictavoSupportDevices;
}

void CZQPV_ICASupport::addObjectWithModelName(const QString& modelName, uint32_t lld_year)
{
    if (modelName.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    _pictavoSupportDevices.push_back({modelName, lld_year});
}

// Restricted only when both components exist; otherwise push scan is allowed for every model. The
// first entry with exactly this name decides: a year value of 9 allows it and 8 does not. A model
// that is not in the list is allowed.
bool CZQPV_ICASupport::isEnablePushScan(const QString& modelName)
{
    if (!(ComTWAINExist() && ComPictavo1Exist()))
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& d : _pictavoSupportDevices)
        if (d.modelName == modelName)
            return d.lld_year > 8;
    return true;
}

void CZQPV_ICASupport::resetForTesting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_built = false;
    _pictavoSupportDevices.clear();
}

CZQPV_ICADeviceArray CZQPV_ICAConnect::GetAllDevices()
{
    CZQPV_ICADeviceArray records;
    // createPVDevice gives null for a network device without a Bonjour match, so such a device is
    // dropped here and callers get no null records.
    for (const auto& device : CZQPV_ICABrowseAccess::current()->devices())
        if (auto record = CZQPV_ICAUtility::createPVDevice(device))
            records.push_back(record);
    return records;
}

CZQPV_ICADeviceArray CZQPV_ICAConnect::GetOstrelDevices()
{
    const auto& models = CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices();
    CZQPV_ICADeviceArray records;
    for (const auto& record : GetAllDevices())
        for (const auto& model : models)
            if (record->modelName() == model.modelName)
                records.push_back(record);
    return records;
}
