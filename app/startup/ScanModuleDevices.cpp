// The device registration at each instance's start.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "bindings/CInterface.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

#include <VORDAK/CZQPV_ICAScanner.h>

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

// Registers the devices an instance can work with, under numbered slots. The engine's device list
// is read into m_vecDeviceName, and then one of two ways is taken: a stored current device is
// registered alone in slot 0, or the listed devices are registered one after the other. On the
// second way a device named by the setup files is added to the list and becomes the current one.
// Its two times are then stored, so that the same setup is not taken over again at the next start.
QVariantMap readSetupFile(const char* path)
{
    QVariant value;
    if (!ostrel::platform::readPlistFile(ostrel::platform::resolveFixedPath(QString::fromUtf8(path)), &value))
        return {};
    return value.toMap();
}

// A number or text of a setup file as text; null when the key is missing.
QString textOf(const QVariantMap& dictionary, const char* key)
{
    const QVariant v = dictionary.value(QLatin1String(key));
    return v.isValid() ? v.toString() : QString();
}

// The device the maker's setup program set up last, unless it was taken over already.
struct InitialDevice {
    // An empty name means that there is nothing to take over; the two times count only together
    // with a name.
    QString name;
    QString setupTime;
    QString modelTime;
};

// Compares both files' times with the stored ones; each early return leaves the name empty.
InitialDevice initialDeviceFromSetup(int rbnid)
{
    InitialDevice device;
    const QVariantMap setup = readSetupFile("/Library/Preferences/ostrelinc.KVD.SetupInfo.plist");
    const QString time = textOf(setup, "Time");
    // A missing file or one unchanged since the last start names no device.
    if (time.isEmpty() || time == ReadStringData(rbnid, static_cast<int>(UIID::SetupTime)))
        return device;
    const QString model = textOf(setup, "Model");
    const QVariantList models =
        readSetupFile("/Library/Preferences/ostrelhq.KVD.InterfaceInfo.plist").value(QStringLiteral("ModelInfo")).toList();
    const auto entry = std::find_if(models.begin(), models.end(), [&](const QVariant& e) {
        return e.toMap().value(QStringLiteral("DevName")).toString() == model;
    });
    if (entry == models.end())
        return device;
    const QVariantMap info = entry->toMap();
    const QString entryTime = textOf(info, "Time");
    // The second check is on the model's own entry: a newer setup file alone is not enough while
    // this entry's time is unchanged.
    if (entryTime == ReadStringData(rbnid, static_cast<int>(UIID::SetupModelTime)))
        return device;
    const QString interface = textOf(info, "Interface");
    if (interface.isEmpty())
        return device;
    // The text has to match the engine's spelling, as it is looked up in the device list later. An
    // "MFP" entry on any interface but "USB" gets the "Network" suffix, from which
    // CInterface::IsNetworkDevice tells the interface.
    if (textOf(info, "CAT") == QLatin1String("MFP")) {
        device.name = FormatString(interface == QLatin1String("USB") ? QStringLiteral("Ostrel %@")
                                                                       : QStringLiteral("Ostrel %@ Network"),
                                   {model});
    } else {
        device.name = FormatString(QStringLiteral("Vexmar %@"), {model});
        if (device.name == QLatin1String("Vexmar 7310Q II"))
            device.name = QStringLiteral("Vexmar 7310Q Mark II");
    }
    device.setupTime = time;
    device.modelTime = entryTime;
    return device;
}

}  // namespace

bool ScanModuleInterface::InitializeDeviceInfomation(int rbnid)
{
    // The engine is asked just while the list is empty; later calls work with the names already
    // held.
    if (m_vecDeviceName.empty()) {
        char** names = nullptr;
        uint32_t count = 0;
        bool ok = Initialize(false, nullptr, 0, rbnid) && SCM_GetDeviceListL && SCM_GetDeviceListL(&names, &count);
        if (ok) {
            // The names are copied into strings here because the engine's array is released right
            // after the loop.
            for (uint32_t i = 0; i < count; ++i)
                if (names && names[i])
                    m_vecDeviceName.emplace_back(names[i]);
            if (SCM_ReleaseDeviceListL)
                ok = SCM_ReleaseDeviceListL(names, count) != 0;
            std::sort(m_vecDeviceName.begin(), m_vecDeviceName.end());
        }
        // A failed start, a missing entry point, a failed listing and a failed release all end
        // here.
        if (!ok) {
            recordEngineError();
            Terminate(nullptr, 0, rbnid);
            return false;
        }
        Terminate(nullptr, 0, rbnid);
    }

    // CurrentDevice holds the number of a string, not the name itself, hence the two reads.
    const QString current = ReadStringData(rbnid, m_UIControll.GetValue(rbnid, UIID::CurrentDevice));
    if (!current.isEmpty()) {
        if (CInterface::SetDevice(rbnid, current, 0))
            return true;
        // A stored device that cannot be registered is an error; no other device is put in its
        // place.
        m_uiError = AppStatus::NoDevice;
        Terminate(nullptr, 0, rbnid);
        return false;
    }

    const InitialDevice initial = initialDeviceFromSetup(rbnid);
    if (!initial.name.isEmpty()) {
        const std::string utf8 = initial.name.toStdString();
        if (std::find(m_vecDeviceName.begin(), m_vecDeviceName.end(), utf8) == m_vecDeviceName.end()) {
            PVICA_ErrorPtr error;
            // The name joins the list only when the scanner layer accepts it; otherwise the start
            // goes on without it.
            if (CZQPV_ICAScanner::PVICA_AddDSName(initial.name, &error)) {
                m_vecDeviceName.push_back(utf8);
                std::sort(m_vecDeviceName.begin(), m_vecDeviceName.end());
            }
        }
    }

    // The count comes first: the names are elements of that list.
    m_UIControll.SetValue(rbnid, UIID::DeviceCount, static_cast<int32_t>(m_vecDeviceName.size()));
    // The slot moves on only after a successful registration, so the slots have no gaps: with A, B
    // and C listed and no tables for B, A gets 0 and C gets 1.
    int slot = 0;
    int initialSlot = -1;
    for (const std::string& name : m_vecDeviceName) {
        const QString device = QString::fromStdString(name);
        if (!CInterface::SetDevice(rbnid, device, slot))
            continue;
        if (device == initial.name)
            initialSlot = slot;
        ++slot;
    }
    // The times are stored only once the device is registered, so a setup whose device failed is
    // tried again at the next start.
    if (initialSlot >= 0) {
        WriteStringData(rbnid, UIID::SetupTime, initial.setupTime);
        WriteStringData(rbnid, UIID::SetupModelTime, initial.modelTime);
        // The value is the string number of the name: slot 2 gives DeviceName + 2.
        m_UIControll.SetValue(rbnid, UIID::CurrentDevice, static_cast<int32_t>(UIID::DeviceName) + initialSlot);
    }
    if (slot > 0)
        return true;
    m_uiError = AppStatus::NoDevice;
    Terminate(nullptr, 0, rbnid);
    return false;
}
