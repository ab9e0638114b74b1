// The application's start-up interface to the settings controller: the environment it pushes,
// the devices it registers, and the launch options and events it reads.
#pragma once

#include <ostrel/events/descriptor.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <vector>

class QWidget;
struct ImageObject;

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

    // After-scan targets: a built-in "@" word, an application or a folder, performed on the
    // scanned-image list. False when there are no images, the target cannot be resolved or its
    // action failed (then the next target is tried); an "@" word of no target answers true.
    static bool LaunchApplication(QWidget* parent, int rbnid, const QString& target);
    // With `copy`, copies every image into the folder under a free name (the entry then names the
    // copy; a failed copy keeps its old path), then reveals the images. 32, or 1 when a copy failed.
    static int ExecuteDir(const QString& folder, std::vector<ImageObject>* images, int copy);
    // Starts the application on the images: mode 1 once with all, 2 once per image, 0 the photo
    // application's hand-over (option text and file list). 0 when no file is at `app`, 32 when
    // started, 1 when a start failed; any other mode does nothing and answers 32.
    static int ExecuteApp(const QString& app, const QString& option, std::vector<ImageObject>* images, int mode,
                          int rbnid);
    // The newest "QNRT<c><yyyyMMddHHmmss>..." file of the user's temporary folder not older than
    // 10 s (regular files of the user only); a null string when there is none.
    static QString GetQNRTPlistFilePath();
};
