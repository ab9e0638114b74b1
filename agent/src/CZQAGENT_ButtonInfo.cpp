// The button record and its 'prdt' and dictionary forms.
#include "CZQAGENT_ButtonInfo.h"

using ostrel::events::Descriptor;

namespace {

// Carries one button press between three forms: an object, a nested descriptor list and a keyed
// map. Reading a descriptor is all or nothing, as the fields are filled only after the eight items
// have passed their checks. Writing uses the same item order, so a change on one side must be
// matched on the other. A null text means not set, and both writers test for it.
QString emptyIfNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

}  // namespace

CZQAGENT_ButtonInfo CZQAGENT_ButtonInfo::init()
{
    const QString e = QStringLiteral("");
    return initWithAppName(e, e, e, QByteArray(), e, e, e, e);
}

CZQAGENT_ButtonInfo CZQAGENT_ButtonInfo::initWithAppName(const QString& appName, const QString& connection,
                                                         const QString& deviceName, const QByteArray& eventData,
                                                         const QString& fileID, const QString& version,
                                                         const QString& bonjourName, const QString& eventTime)
{
    CZQAGENT_ButtonInfo b;
    b.m_appName = appName;
    b.m_connection = connection;
    b.m_deviceName = deviceName;
    b.m_eventData = eventData;
    // Presence is tracked apart from content, so a press with zero bytes of event data still
    // counts as having some.
    b.m_hasEventData = true;
    b.m_fileID = fileID;
    b.m_version = version;
    b.m_bonjourName = bonjourName;
    b.m_eventTime = eventTime;
    return b;
}

CZQAGENT_ButtonInfo CZQAGENT_ButtonInfo::initWithAppleEventDescriptor(const Descriptor& list)
{
    CZQAGENT_ButtonInfo b;
    // Items are numbered from 1. A list of more than eight is accepted and the rest ignored; a
    // shorter one gives the unset record.
    const std::optional<Descriptor> inner = list.item(1);
    if (!inner || !inner->isList() || inner->count() < 8)
        return b;
    std::optional<QString> texts[8];
    for (int i : {1, 2, 3, 5, 6, 7, 8}) {
        // Each item goes one slot lower: item 5, the file ID, lands in texts[4]. Slot 3 stays
        // unused, because item 4 holds bytes and is read separately.
        texts[i - 1] = inner->item(i)->stringValue();
        if (!texts[i - 1])
            return b;
    }
    const std::optional<Descriptor> data = inner->item(4);
    if (!data->isScalar())
        return b;
    // Nothing can be rejected from here on, so a half-filled record is never returned.
    b.m_appName = *texts[0];
    b.m_connection = *texts[1];
    b.m_deviceName = *texts[2];
    b.m_eventData = data->bytes();
    b.m_hasEventData = true;
    b.m_fileID = *texts[4];
    b.m_version = *texts[5];
    b.m_bonjourName = *texts[6];
    b.m_eventTime = *texts[7];
    return b;
}

Descriptor CZQAGENT_ButtonInfo::appleEventDescriptorRepresentation() const
{
    Descriptor inner = Descriptor::list();
    const bool complete = !m_appName.isNull() && !m_connection.isNull() && !m_deviceName.isNull() &&
                          m_hasEventData && !m_fileID.isNull() && !m_version.isNull() && !m_eventTime.isNull();
    if (complete) {
        inner.append(Descriptor::text(m_appName));
        inner.append(Descriptor::text(m_connection));
        inner.append(Descriptor::text(m_deviceName));
        inner.append(Descriptor::typed(kNimbrelEventDataType, m_eventData));
        inner.append(Descriptor::text(m_fileID));
        inner.append(Descriptor::text(m_version));
        // The Bonjour name is the one item that may be unset. A null one is replaced, not skipped,
        // so the event time stays at position 8.
        inner.append(Descriptor::text(emptyIfNull(m_bonjourName)));
        inner.append(Descriptor::text(m_eventTime));
    }
    Descriptor outer = Descriptor::list();
    // The outer list always holds one item. For an incomplete record that item is an empty list,
    // which the reader above turns back into an unset record.
    outer.append(inner);
    return outer;
}

QVariantMap CZQAGENT_ButtonInfo::dictionaryRepresentation() const
{
    QVariantMap m;
    auto put = [&m](const char* key, const QString& value) {
        if (!value.isNull())
            m.insert(QLatin1String(key), value);
    };
    put(NIMBREL_QNRT_KEY_APP_NAME, m_appName);
    put(NIMBREL_QNRT_KEY_CONNECTION, m_connection);
    put(NIMBREL_QNRT_KEY_DEVICE_NAME, m_deviceName);
    if (m_hasEventData)
        m.insert(QLatin1String(NIMBREL_QNRT_KEY_EVENTDATA), m_eventData);
    put(NIMBREL_QNRT_KEY_FILEID, m_fileID);
    put(NIMBREL_QNRT_KEY_VERSION, m_version);
    put(NIMBREL_QNRT_KEY_BONJOUR_NAME, m_bonjourName);
    put(NIMBREL_QNRT_KEY_EVENTTIME, m_eventTime);
    return m;
}
