// The polling manager: reading the settings file and bringing the started clients in line.
#include "CZQAGENT_Polling.h"

#include "CZQAGENT_Bonjour.h"
#include "CZQAGENT_Utility.h"

#include <ostrel/platform/plist.h>

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

// Keeps a set of running notify clients in step with the agent's settings file. The file is turned
// into a list of configured but unstarted clients, and the removal and addition passes each build
// such a list and compare it with mPollingObjects by Bonjour name alone. A client whose name is
// still listed keeps its thread and its state. mPollingThreadNum moves together with that list and
// is what the limit mMaxButton is tested against. Running clients call back into this object from
// their own threads when they need an address.
constexpr int kEventSize = 32;

bool hasClientNamed(const CZQAGENT_PollingList& list, const QString& name)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c->getBonjourName() == name; });
}

}  // namespace

CZQAGENT_Polling::CZQAGENT_Polling(nimbrel::AgentContext context, CZQAGENT_Bonjour& bonjour,
                                   std::function<QString()> settingsFile)
    : m_context(std::move(context)),
      m_bonjour(bonjour),
      m_settingsFile(settingsFile ? std::move(settingsFile) : std::function<QString()>(CZQAGENT_Utility::NimbrelPlistURL))
{
}

CZQAGENT_Polling::~CZQAGENT_Polling()
{
    for (const auto& client : mPollingObjects)
        client->requestStop();
    // Blocks until each thread has ended; the resolver given to the clients holds this object's
    // pointer, so it must stay whole until then.
    for (const auto& client : mPollingObjects)
        client->deletePollingThread();
    mPollingObjects.clear();
    mPollingThreadNum = 0;
}

void CZQAGENT_Polling::setButtonArray(CZQAGENT_PollingList& out) const
{
    const QString path = m_settingsFile();
    if (path.isEmpty())
        return;
    QVariant value;
    if (!ostrel::platform::readPlistFile(path, &value))
        return;
    const QVariantMap settings = value.toMap();
    // A missing key reads as false. The list then stays empty, and the next removal pass stops
    // every running client.
    if (!settings.value(QStringLiteral("nwAllPush")).toBool())
        return;
    if (!settings.contains(QStringLiteral("nwDevices")))
        return;
    const QString version = CZQAGENT_Utility::NimbrelBundleVersion();
    for (const QVariant& item : settings.value(QStringLiteral("nwDevices")).toList()) {
        const QVariantMap entry = item.toMap();
        // An entry that says nothing of push ends the list.
        if (entry.isEmpty() || !entry.contains(QStringLiteral("nwPush")))
            break;
        if (!entry.value(QStringLiteral("nwPush")).toBool())
            continue;
        auto client = std::make_unique<CZQAGENT_WXNP_Polling>(m_context);
        if (!version.isNull())
            client->setBundleVersion(version);
        // A value that is not text becomes a null string, which setPollingInfo takes as "leave
        // this field alone".
        auto text = [&entry](const char* key) {
            const QVariant v = entry.value(QLatin1String(key));
            return v.typeId() == QMetaType::QString ? v.toString() : QString();
        };
        client->setPollingInfo(text("bonjourName"), text("nwPushLatest"), text("modelName"));
        client->setEventSize(kEventSize);
        client->setBonjourResolver([this](CZQAGENT_BonjourRequest& request) { rcvUpdateBonjourRequest(request); });
        out.push_back(std::move(client));
    }
}

bool CZQAGENT_Polling::refreshPollingThread()
{
    // Removal goes first to free places: with three clients running and one device replaced in the
    // file, the opposite order would find the limit reached and skip the new device.
    deletePollingThread();
    return detatchPollingThread();
}

void CZQAGENT_Polling::deletePollingThread()
{
    if (mPollingObjects.empty())
        return;
    CZQAGENT_PollingList fresh;
    setButtonArray(fresh);
    // Walks from the end, so an erase shifts only entries that were already looked at.
    for (size_t i = mPollingObjects.size(); i-- > 0;) {
        if (hasClientNamed(fresh, mPollingObjects[i]->getBonjourName()))
            continue;
        mPollingObjects[i]->deletePollingThread();
        mPollingObjects.erase(mPollingObjects.begin() + qsizetype(i));
        --mPollingThreadNum;
    }
}

bool CZQAGENT_Polling::detatchPollingThread()
{
    CZQAGENT_PollingList fresh;
    setButtonArray(fresh);
    // Also from the end: with five new devices and none running, the last three of the file are
    // started. Of two entries with the same name the later one wins, because it is in
    // mPollingObjects when the earlier one is tested.
    for (size_t i = fresh.size(); i-- > 0;) {
        if (hasClientNamed(mPollingObjects, fresh[i]->getBonjourName()) || mPollingThreadNum >= mMaxButton)
            continue;
        fresh[i]->detatchPollingThread();
        mPollingObjects.push_back(std::move(fresh[i]));
        ++mPollingThreadNum;
    }
    // Moved-out entries stay behind as null pointers, so the size still tells whether the file
    // listed a device.
    return !fresh.empty();
}

void CZQAGENT_Polling::rcvUpdateBonjourRequest(CZQAGENT_BonjourRequest& request) const
{
    if (request.bonjourName.isNull())
        return;
    const QString address = ipAddressFromBonjourName(request.bonjourName);
    if (address.isNull())
        return;
    // The client repeats its request until this flag is set, so both early returns above mean "ask
    // again".
    request.flag = 1;
    request.ip = address;
}

QString CZQAGENT_Polling::ipAddressFromBonjourName(const QString& name) const
{
    return m_bonjour.ipAddressForBonjourName(name);
}

std::vector<QString> CZQAGENT_Polling::pollingNames() const
{
    std::vector<QString> names;
    for (const auto& c : mPollingObjects)
        names.push_back(c->getBonjourName());
    return names;
}
