// Bonjour browsing for the maker's network scanners and the pairing with image-capture devices.
#include <VORDAK/CZQPV_ICABonjour.h>
#include <VORDAK/CZQPV_ICASupport.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <algorithm>

namespace icl = ostrel::icl;

namespace {

// Compared with the family of each resolved address; 2 is AF_INET, so IPv6 addresses never lead to
// a record.
constexpr int kAddressFamilyIPv4 = 2;
// A UUID is 16 bytes at two hex digits each, written without dashes. The padding helpers fill
// shorter texts up to this length.
constexpr int kUUIDDigits = 32;

// Exact, case-sensitive comparison with the full model name, so the caller has to put the "Ostrel
// " prefix on before asking.
bool isSupportedModel(const QString& model)
{
    for (const auto& d : CZQPV_ICASupport::sharedInstance().arrayPictavoSupportDevices())
        if (d.modelName == model)
            return true;
    return false;
}

// The signed decimal number at the start of the text (white space skipped); 0 when none.
long long leadingNumber(const QString& text)
{
    // i marks the start of the number with its sign, j runs to its end: "  -12ab" gives -12, while
    // "ab12" and a lone "-" give 0.
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    int j = i;
    if (j < text.size() && (text[j] == QLatin1Char('-') || text[j] == QLatin1Char('+')))
        ++j;
    const int digits = j;
    while (j < text.size() && text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9'))
        ++j;
    if (j == digits)
        return 0;
    bool ok = false;
    // Nineteen digits can still exceed a long long (9999999999999999999 does), so the conversion
    // may fail even after the cut.
    const long long v = text.mid(i, std::min(j - i, 19)).toLongLong(&ok);
    return ok ? v : 1;   // too many digits to read still counts as not zero
}

}  // namespace

QString CZQPV_ICABonjourDevice::description() const
{
    // One arg call fills all three places at once, so a network name that happens to contain "%3"
    // is not taken for a place marker.
    return QStringLiteral("_model = %1, _bonjourName = %2, _uuid = %3")
        .arg(model, bonjourName, uuid.isNull() ? QStringLiteral("(null)") : uuid);
}

// ---- the list ----

CZQPV_ICABonjour& CZQPV_ICABonjour::sharedInstance()
{
    static CZQPV_ICABonjour* instance = new CZQPV_ICABonjour();   // lives until the process ends
    return *instance;
}

// Services can be held elsewhere too; stopBonjour takes this object off them as delegate before it
// goes.
CZQPV_ICABonjour::~CZQPV_ICABonjour() { stopBonjour(); }

void CZQPV_ICABonjour::startBonjour()
{
    // Calling this again during a search changes nothing. After stopBonjour it makes a new
    // browser, because stopping drops the old one.
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_serviceBrowser)
        _serviceBrowser = std::make_unique<icl::NetServiceBrowser>();
    if (_isSearching)
        return;
    // The delegate is in place before the search starts, so the first service found already has a
    // receiver.
    _serviceBrowser->setDelegate(this);
    _serviceBrowser->searchForServices(QStringLiteral("_scanner._tcp."), QString());
    _isSearching = true;
}

void CZQPV_ICABonjour::stopBonjour()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_serviceBrowser && _isSearching)
        _serviceBrowser->stop();
    _isSearching = false;
    _serviceBrowser.reset();
    // A shared service may outlive the list, so its delegate pointer is cleared before the
    // reference is dropped.
    for (const auto& s : _services)
        s->setDelegate(nullptr);
    _services.clear();
    _bonjourDevices.clear();
    _timeoutDic.clear();
}

bool CZQPV_ICABonjour::isSearching() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _isSearching;
}

std::vector<CZQPV_ICABonjourDevice> CZQPV_ICABonjour::getBonjourDevices() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // A copy, so callers can walk the records without the lock while notices change the list.
    return _bonjourDevices;
}

CZQPV_ICABonjourDelegate* CZQPV_ICABonjour::delegate() const
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _delegate;
}

void CZQPV_ICABonjour::setDelegate(CZQPV_ICABonjourDelegate* delegate)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _delegate = delegate;
}

void CZQPV_ICABonjour::updateBonjour(uint32_t kind)
{
    // The delegate is fetched under the lock but called after its release, so it may ask for the
    // devices from any thread. Kind 0 follows an added record, 1 comes before a removal and 2
    // after it.
    if (CZQPV_ICABonjourDelegate* d = delegate())
        d->updateBonjourDevice(kind);
}

// ---- notices ----

void CZQPV_ICABonjour::didFindService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> service, bool)
{
    if (!service)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // This reference lasts until the service is removed or browsing stops, so the service
        // stays alive while it resolves.
        _services.push_back(service);
    }
    service->setDelegate(this);
    service->resolve(kResolveSeconds);
}

// Turns a resolved service into a record when it has a name, an IPv4 address and a "mdl" text
// entry naming a supported model. Records are collected under the lock and reported after it.
void CZQPV_ICABonjour::didResolveAddress(icl::NetService& service)
{
    const QString name = service.name();
    int added = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // A success ends the run of timeouts, so a later timeout of the same name gets the full
        // number of retries again.
        if (!name.isEmpty())
            _timeoutDic.remove(name);
        for (const auto& address : service.addresses()) {
            if (address.family != kAddressFamilyIPv4)
                continue;
            const auto txt = service.txtRecord();
            const auto mdl = txt.find(QStringLiteral("mdl"));
            const auto uuid = txt.find(QStringLiteral("uuid"));
            // The text record carries the model without the maker's prefix: "X200" becomes "Ostrel
            // X200", the form used in the list of supported models.
            const QString model =
                QStringLiteral("Ostrel %1").arg(mdl != txt.end() ? QString::fromUtf8(mdl->second) : QString());
            if (name.isEmpty() || mdl == txt.end() || !isSupportedModel(model))
                continue;
            // A service with two IPv4 addresses passes here twice, and a service may resolve
            // again; model and name together keep it to one record.
            const bool known = std::any_of(_bonjourDevices.begin(), _bonjourDevices.end(), [&](const auto& d) {
                return d.model == model && d.bonjourName == name;
            });
            if (known)
                continue;
            _bonjourDevices.push_back({model, name, uuid != txt.end() ? QString::fromUtf8(uuid->second) : QString()});
            CZQPV_ICAUtility::updateConnectDevicePlist(model, 1);
            ++added;
        }
    }
    // Reported only now that the lock is released and the records are in the list, so the delegate
    // finds them there.
    for (int i = 0; i < added; ++i)
        updateBonjour(0);
}

void CZQPV_ICABonjour::didNotResolve(icl::NetService& service, long errorCode)
{
    const QString name = service.name();
    // Only a timeout is worth another try, and the count needs a name as its key. Other failures
    // leave the service unresolved.
    if (errorCode != icl::kNetServiceTimeoutError || name.isEmpty())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        const auto it = _timeoutDic.find(name);
        // Counts timeouts per name. If kResolveRetries were 3, timeouts one to three would store
        // 1, 2, 3 and resolve again; the fourth would find 3, erase the entry and give up. Erasing
        // lets the name start afresh if it turns up later.
        if (it == _timeoutDic.end()) {
            _timeoutDic.insert(name, 1);
        } else if (it.value() >= kResolveRetries) {
            _timeoutDic.erase(it);
            return;
        } else {
            it.value() += 1;
        }
    }
    service.resolve(kResolveSeconds);
}

void CZQPV_ICABonjour::didRemoveService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> service, bool)
{
    if (!service)
        return;
    const QString name = service->name();
    bool any = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        any = !name.isEmpty() && std::any_of(_bonjourDevices.begin(), _bonjourDevices.end(),
                                             [&](const auto& d) { return d.bonjourName == name; });
    }
    // Kind 1 goes out while the record is still listed, so the delegate can look it up; kind 2
    // follows once it is gone. The lock is free during both calls, which is why the erase searches
    // again instead of keeping a position.
    if (any) {
        updateBonjour(1);
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            _bonjourDevices.erase(std::remove_if(_bonjourDevices.begin(), _bonjourDevices.end(),
                                                 [&](const auto& d) { return d.bonjourName == name; }),
                                  _bonjourDevices.end());
        }
        updateBonjour(2);
    }
    // Done even when no record was made, for instance for an unsupported model, since
    // didFindService stores every service it is given.
    std::lock_guard<std::recursive_mutex> lock(_lock);
    service->setDelegate(nullptr);
    _services.erase(std::remove(_services.begin(), _services.end(), service), _services.end());
}

// ---- matching ----

QString CZQPV_ICAMatching::getUUIDStringFromUUIDFormat(const QString& text)
{
    // QString::remove changes the string in place, hence the copy.
    QString out = text;
    return out.remove(QLatin1Char('-'));
}

QString CZQPV_ICAMatching::getUUIDStringFromBonjourUUID_AddZeroFromStart(const QString& text)
{
    // A null result means the text is too long to pad, and the caller tests for it. "1A2B" becomes
    // 28 zeros followed by 1A2B; 32 characters come back unchanged.
    if (text.size() > kUUIDDigits)
        return QString();
    return QString(kUUIDDigits - text.size(), QLatin1Char('0')) + text;
}

QString CZQPV_ICAMatching::getUUIDStringFromBonjourUUID_AddZeroFromEnd(const QString& text)
{
    // Same limit as above, with the zeros behind: "1A2B" becomes 1A2B followed by 28 zeros.
    if (text.size() > kUUIDDigits)
        return QString();
    return text + QString(kUUIDDigits - text.size(), QLatin1Char('0'));
}

// The type selects the comparison: 0 pads the record's uuid with zeros at its end, 1 at its start,
// 2 accepts it as the beginning or end of the device's. The first matching record wins.
std::optional<CZQPV_ICABonjourDevice> CZQPV_ICAMatching::bonjourDeviceMatchingByUUID(const CZQPV_ICDeviceInfo& device,
                                                                                     int type, const Records& records)
{
    const QString key = getUUIDStringFromUUIDFormat(device.uuidString);
    for (const auto& r : records) {
        // Keeps out records without a uuid. Padded, an empty text would be 32 zeros, and in type 2
        // it would match every device, since any string starts with an empty one.
        if (leadingNumber(r.uuid) == 0)
            continue;
        bool match = false;
        switch (type) {
        case 0: {
            const QString padded = getUUIDStringFromBonjourUUID_AddZeroFromEnd(r.uuid);
            match = !padded.isNull() && key == padded;
            break;
        }
        case 1: {
            const QString padded = getUUIDStringFromBonjourUUID_AddZeroFromStart(r.uuid);
            match = !padded.isNull() && key == padded;
            break;
        }
        case 2: match = key.startsWith(r.uuid) || key.endsWith(r.uuid); break;
        default: break;
        }
        if (match)
            return r;
    }
    return std::nullopt;
}

std::optional<CZQPV_ICABonjourDevice> CZQPV_ICAMatching::bonjourDeviceMatchingByName(const CZQPV_ICDeviceInfo& device,
                                                                                     const Records& records)
{
    // An empty service name identifies nothing, yet it would equal the name of a record that has
    // none.
    if (device.bonjourServiceName.isEmpty())
        return std::nullopt;
    // The loop runs to the end, so the last record of that name is returned, unlike the uuid
    // search.
    std::optional<CZQPV_ICABonjourDevice> found;
    for (const auto& r : records)
        if (r.bonjourName == device.bonjourServiceName)
            found = r;
    return found;
}

bool CZQPV_ICAMatching::isBojourMatchPattern(const QString& location, const CZQPV_ICABonjourDevice& record)
{
    // With model "Ostrel X200" and name "Ostrel X200 Lab" the rest is " Lab", and a location of "
    // Lab" or "Lab" matches. When name and model are equal the rest is empty, so only an empty
    // location matches.
    if (record.bonjourName.startsWith(record.model)) {
        const QString rest = record.bonjourName.mid(record.model.size());
        return location == rest || location == rest.trimmed();
    }
    return location == record.bonjourName || location == record.bonjourName.trimmed();
}

std::optional<CZQPV_ICABonjourDevice> CZQPV_ICAMatching::bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device)
{
    return bonjourDeviceMatching(device, CZQPV_ICABonjour::sharedInstance().getBonjourDevices());
}

// Goes from the strongest sign to the weakest: uuid padded at the end, uuid padded at the start,
// device name when there is no location, location pattern, then service name.
std::optional<CZQPV_ICABonjourDevice> CZQPV_ICAMatching::bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device,
                                                                               const Records& records)
{
    if (auto r = bonjourDeviceMatchingByUUID(device, 0, records))
        return r;
    if (auto r = bonjourDeviceMatchingByUUID(device, 1, records))
        return r;
    // Without a location the device's own name is tried first. If no record has it, the search
    // continues below.
    if (device.locationDescription.isEmpty()) {
        for (const auto& r : records)
            if (r.bonjourName == device.name)
                return r;
    }
    Records candidates;
    for (const auto& r : records)
        if (isBojourMatchPattern(device.locationDescription, r))
            candidates.push_back(r);
    // No location fits, so the service name is the last chance, and the result may be empty.
    if (candidates.empty())
        return bonjourDeviceMatchingByName(device, records);
    // Several records share the location. The service name decides, looked up among all records
    // and not just the candidates; failing that, the first candidate is taken.
    if (candidates.size() > 1) {
        if (auto r = bonjourDeviceMatchingByName(device, records))
            return r;
    }
    return candidates.front();
}
