// A connect-history entry and its dictionary form.
#include <VORDAK/CZQPV_ConnectDevice.h>

#include "RecordValues.h"

using namespace vordak_records;

namespace {
// Converts a connect-history record to and from a string-keyed map. Reading and writing share
// these three keys, so changing one leaves entries saved under the old key unread.
const QString kModelName = QStringLiteral("modelName");
const QString kInterface = QStringLiteral("interface");
const QString kConnectLatest = QStringLiteral("connectLatest");
}  // namespace

CZQPV_ConnectDevice::CZQPV_ConnectDevice(const QString& modelName, int32_t interface, const QDateTime& connectLatest)
    : _modelName(modelName), _interface(interface), _connectLatest(connectLatest)
{
}

std::optional<CZQPV_ConnectDevice> CZQPV_ConnectDevice::initWithDictionary(const QVariant& dictionary)
{
    // Only a value that is not a map is rejected; missing keys do not cause a rejection here.
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = dictionary.toMap();
    const QVariant latest = m.value(kConnectLatest);
    // A date stored as another type, such as text, is not parsed: it becomes an invalid QDateTime.
    return CZQPV_ConnectDevice(stringValue(m.value(kModelName)), int32Value(m.value(kInterface)),
                               latest.typeId() == QMetaType::QDateTime ? latest.toDateTime() : QDateTime());
}

QVariantMap CZQPV_ConnectDevice::dictionaryRepresentation() const
{
    QVariantMap m;
    // Tests null, not empty: a name of "" is still written.
    if (!_modelName.isNull())
        m.insert(kModelName, _modelName);
    m.insert(kInterface, _interface);
    // An invalid date is left out, and reading gives an invalid date again.
    if (_connectLatest.isValid())
        m.insert(kConnectLatest, _connectLatest);
    return m;
}
