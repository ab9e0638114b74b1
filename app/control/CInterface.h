// The application's start-up interface to the settings controller: the environment it pushes,
// the devices it registers, and the launch options and events it reads.
#pragma once

#include <ostrel/events/descriptor.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

class CInterface {
public:
    // Appends the flattened items of an event descriptor to `out`: texts (QString) and event
    // data (QByteArray). Always true.
    static bool AnalysisAppleEvent(const ostrel::events::Descriptor& list, QVariantList& out);
    // The items of an event (its parameters in order), flattened.
    static QVariantList FlattenEvent(const ostrel::events::Event& event);
    // Reads the launch options, or the current launch or reopen event, or the button event handed
    // in from the device browser (empty otherwise), into the instance. False ends the start: after
    // a maintenance option, a device registration, or a button event without its eight items.
    static bool AnalysisOption(int rbnid, const QVariantMap& buttonEvent);

    // The environment before the settings controller's first update.
    static void InitializeOSInfomation(int rbnid);
    // The temporary folder and the display unit when the stored settings lack them.
    static void InitializeOSInfomation2(int rbnid);
    // Registers a device in slot n; false, with nothing set, unless both of its tables exist.
    static bool SetDevice(int rbnid, const QString& name, int n);

    // Every non-null path of a, b and c exists below base.
    static bool GetKOBInstallStatus(const QString& base, const QString& a, const QString& b, const QString& c);
    // A framework's CFBundleVersion packed as first << 24 | second << 16 | third << 8 | fourth; 0
    // when it has none.
    static int32_t GetFileVersion(const QString& bundlePath);
    // The name holds "Network" (any case).
    static bool IsNetworkDevice(const QString& name);

    // The settings folder "~/Library/Preferences/Ostrel/ZQ Pictavo2", resolved.
    static QString SettingsFolder();
};
