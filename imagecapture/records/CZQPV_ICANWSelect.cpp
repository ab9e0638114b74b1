// The network-selector settings: file, dictionary and event forms, push and pull bookkeeping.
#include <VORDAK/CZQPV_ICANWSelect.h>

#include "RecordValues.h"

#include <ostrel/platform/plist.h>

#include <QStringList>

using ostrel::events::Descriptor;
using namespace vordak_records;

namespace {
// Keeps the push-to-all flag and the list of scanners, and moves them between a property-list
// file, a dictionary and an event list by leaving each scanner's part to its own record. The two
// update methods compare the current list with a saved one, matching scanners by Bonjour name: one
// dates new push choices, the other lets a new pull choice displace others of the same model.
// Scanners are held by shared pointer; null entries are skipped when writing and updating.
const QString kNwAllPush = QStringLiteral("nwAllPush");
const QString kNwDevices = QStringLiteral("nwDevices");
}  // namespace

// Failure still returns default settings, so only the error text tells it from a file that holds
// defaults. Success clears that text, and a reader that gives no reason gets a general message.
CZQPV_ICANWSelect CZQPV_ICANWSelect::initWithContentsOfURL(const QString& path, QString* error)
{
    QVariant content;
    QString why;
    if (path.isEmpty()) {
        why = QStringLiteral("no network-selector file");
    } else if (ostrel::platform::readPlistFile(path, &content, &why)) {
        if (content.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = content.toMap();
            if (error)
                error->clear();
            return initWithDictionary(&m);
        }
        why = QStringLiteral("%1 does not hold a dictionary").arg(path);
    }
    if (error)
        *error = why.isEmpty() ? QStringLiteral("cannot read %1").arg(path) : why;
    return CZQPV_ICANWSelect();
}

CZQPV_ICANWSelect CZQPV_ICANWSelect::initWithDictionary(const QVariantMap* dictionary)
{
    CZQPV_ICANWSelect s;
    if (!dictionary)
        return s;
    s._nwAllPush = boolValue(dictionary->value(kNwAllPush));
    const QVariant devices = dictionary->value(kNwDevices);
    if (devices.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : devices.toList()) {
            // An element that is not a dictionary cannot be a device: it is passed over.
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap m = element.toMap();
            s._nwDevices.push_back(std::make_shared<CZQPV_ICADevice>(CZQPV_ICADevice::initWithDictionary(&m)));
        }
    }
    return s;
}

CZQPV_ICANWSelect CZQPV_ICANWSelect::initWithAppleEventDescriptor(const Descriptor& descriptor)
{
    CZQPV_ICANWSelect s;
    // Set at once so that each early return below reports false; the real value is taken only
    // after both items are found.
    s._nwAllPush = false;
    const std::optional<Descriptor> inner = descriptor.item(1);
    if (!inner)
        return s;
    const std::optional<Descriptor> allPush = inner->item(1);
    const std::optional<Descriptor> devices = inner->item(2);
    if (!allPush || !devices)
        return s;
    // A malformed entry is not dropped: the record's reader returns a plain scanner for it, so the
    // list keeps its length.
    for (const Descriptor& item : devices->items())
        s._nwDevices.push_back(std::make_shared<CZQPV_ICADevice>(CZQPV_ICADevice::initWithAppleEventDescriptor(item)));
    s._nwAllPush = allPush->booleanValue();
    return s;
}

bool CZQPV_ICANWSelect::writeToURL(const QString& path, QString* error) const
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no network-selector file");
        return false;
    }
    return ostrel::platform::writePlistFile(path, dictionaryRepresentation(), ostrel::platform::PlistFormat::Xml, error);
}

QVariantMap CZQPV_ICANWSelect::dictionaryRepresentation() const
{
    QVariantList devices;
    for (const auto& d : _nwDevices)
        if (d)
            devices.append(d->dictionaryRepresentation());
    QVariantMap m;
    m.insert(kNwAllPush, _nwAllPush);
    m.insert(kNwDevices, devices);
    return m;
}

Descriptor CZQPV_ICANWSelect::appleEventDescriptorRepresentation() const
{
    Descriptor devices = Descriptor::list();
    // Each scanner brings its own outer list, which its reader expects to open with item(1).
    for (const auto& d : _nwDevices)
        if (d)
            devices.append(d->appleEventDescriptorRepresentation());
    Descriptor inner = Descriptor::list();
    inner.append(Descriptor::boolean(_nwAllPush));
    inner.append(devices);
    Descriptor outer = Descriptor::list();
    outer.append(inner);
    return outer;
}

// Changes the scanners in place. One with no saved match, or with no Bonjour name, counts as new
// and is stamped if push is on. If several saved records share the name, each is compared in turn.
void CZQPV_ICANWSelect::updateNWPushLatest(const CZQPV_ICANWSelect& saved)
{
    for (const auto& d : _nwDevices) {
        if (!d)
            continue;
        bool found = false;
        for (const auto& s : saved._nwDevices) {
            if (s && sameName(s->bonjourName(), d->bonjourName())) {
                found = true;
                d->updateNWPushLatest(s.get());
            }
        }
        if (!found)
            d->updateNWPushLatest(nullptr);
    }
}

bool CZQPV_ICANWSelect::updateNWPull(const CZQPV_ICANWSelect& saved)
{
    // The new choices are collected before any flag is cleared, since the loop below changes the
    // very flags this test reads. The raw pointers stay valid because the list itself is not
    // altered.
    std::vector<CZQPV_ICADevice*> newlyPulled;
    for (const auto& d : _nwDevices) {
        if (!d || !d->nwPull())
            continue;
        const CZQPV_ICADevice* before = nullptr;
        for (const auto& s : saved._nwDevices) {
            if (s && sameName(s->bonjourName(), d->bonjourName())) {
                before = s.get();
                break;
            }
        }
        if (!before || !before->nwPull())
            newlyPulled.push_back(d.get());
    }
    bool changed = false;
    // Say A, B and C are one model under different names, A pulled before, B and C newly chosen. B
    // clears A and C, then C is skipped, so B alone keeps pull and the result is true.
    for (CZQPV_ICADevice* p : newlyPulled) {
        // Pull already taken by an earlier new choice of the same model: that choice stands.
        if (!p->nwPull())
            continue;
        for (const auto& e : _nwDevices) {
            if (!e || e.get() == p || !e->nwPull())
                continue;
            // Entries with the same Bonjour name are the same scanner and keep their flag. A
            // missing model name matches nothing, so such a scanner displaces no other.
            if (sameName(e->modelName(), p->modelName()) && !sameName(e->bonjourName(), p->bonjourName())) {
                e->setNwPull(false);
                changed = true;
            }
        }
    }
    return changed;
}

QString CZQPV_ICANWSelect::description() const
{
    QStringList devices;
    for (const auto& d : _nwDevices)
        devices << (d ? d->description() : QStringLiteral("(null)"));
    return QString::asprintf("<CZQPV_ICANWSelect: %p nwAllPush: %d nwDevices: ", static_cast<const void*>(this),
                             int(_nwAllPush)) +
           QStringLiteral("(") + devices.join(QStringLiteral(", ")) + QStringLiteral(")>");
}
