// When the model reads and writes the user's settings files (through UC_UserSettings),
// and the deletion of those files.
#include "UC_UIController.h"

#include <Brask/Brask.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <vector>

#include "UC_Utility.h"

namespace rbn {

namespace {

// The folder and each folder of `subfolder` below it are folders of their own, none a symbolic
// link: a link points at something that is not this settings folder.
bool ownFolders(const QString& folder, const QString& subfolder)
{
    QString path = folder;
    QStringList parts{QString()};
    parts += subfolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!part.isEmpty())
            path += QLatin1Char('/') + part;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

}  // namespace

UC_UserSettings UC_UIController::files() const
{
    const QString* folder = settingsFolder();
    if (!folder)
        throw kInvalidArgument;
    UC_UserSettings f(*folder);
    f.setLockTimeout(lockTimeoutMs_);
    return f;
}

void UC_UIController::readSettings(const std::function<void()>& f)
{
    try {
        f();
    } catch (StatusCode code) {
        // The lock not obtained in time says nothing about the files themselves.
        if (code != kComTimeOut)
            settingsReadFailed_ = true;
        throw;
    }
}

QString UC_UIController::deviceNameToSave() const
{
    return UC_UserSettings::DeviceNameToSave(storeOf(CM_PAGE_COMMON), currentDevice_,
                                             routedGetValue(::UIID::DeviceNamed, 0),
                                             scan_ && scan_->GetPushScanning(), model_.deviceName);
}

void UC_UIController::writeSettings(bool withVersion)
{
    const QString* folder = settingsFolder();
    if (!folder)
        throw kInvalidArgument;
    const QString* app = launchingApp();
    UC_UserSettings f = files();
    bool exists = false;
    if (withVersion)
        f.AccessUIVersion(*folder, FILE_MODE_WRITE, exists);
    f.AccessCommonUserSettings(model_, *folder, app, FILE_MODE_WRITE, exists, false, deviceNameToSave());
    const uint32_t index = currentDevice_ >= ::UIID::DeviceName ? currentDevice_ - ::UIID::DeviceName : 0;
    if (devicePagesBuilt() && static_cast<int32_t>(index) < routedGetStringNum(::UIID::DeviceFolderList)) {
        const QString* df = routedGetString(::UIID::DeviceFolderList, index);
        if (df)
            f.AccessUserSettings(model_, *df, app, FILE_MODE_WRITE, exists);
    }
}

// The per-device file is worth writing only while the device's pages are completely
// built: an update that failed halfway (or its retry) has freed the pages or built only
// some of them, and such a file, once read back, would stand in for the table's pages
// for good (without the common page it could not even be loaded).
bool UC_UIController::devicePagesBuilt() const
{
    return pagesComplete_ && controlsOf(CM_PAGE_COMMON) != nullptr;
}

void UC_UIController::SaveSetting()
{
    if (UC_Control* settings = controlsOf(CM_FUNCTION_SETTINGS))
        currentDevice_ = static_cast<uint32_t>(settings->GetCtrlValue(CTRL_DEVICE));
    writeSettings(false);
}

void UC_UIController::DeletePreference(const QString* subfolder, uint32_t keep)
{
    // The subfolder comes from a launch option: it must stay below the settings folder.
    if (subfolder && !subfolder->isEmpty()) {
        if (QDir::isAbsolutePath(*subfolder) || subfolder->split(QLatin1Char('/')).contains(".."))
            throw kInvalidArgument;
    }
    const QString* folder = settingsFolder();
    if (!folder)
        throw kInvalidArgument;
    if (keep == 0 && !ownFolders(*folder, subfolder ? *subfolder : QString())) {
        // Nothing is deleted behind a link, nor where there is no folder: the preferences are
        // gone all the same, and are not written again.
        noSave_ = true;
        return;
    }
    ICMLOCK_CLASS* lock = nullptr;
    const QString& name = UC_UserSettings::LockName();
    StatusCode rc = NEW_CMLOCK_CLASS(&lock, folder, &name);
    if (rc != 0)
        throw rc;
    rc = lock->ComLock(lockTimeoutMs_);
    if (rc != 0) {
        DELETE_CMLOCK_CLASS(&lock);
        throw rc;
    }
    StatusCode failure = 0;
    if (keep == 0) {
        QString dir = *folder;
        if (subfolder && !subfolder->isEmpty()) {
            if (!dir.endsWith(QLatin1Char('/')))
                dir += QLatin1Char('/');
            dir += *subfolder;
        }
        const QString* rawApp = launchingApp();
        const QString* app = UC_Utility::SafeApplicationName(rawApp);
        std::vector<QString> patterns;
        try {
            if (!rawApp || rawApp->isEmpty()) {
                patterns.push_back(UC_UserSettings::DeleteFileName() + UC_UserSettings::ExtensionName());
            } else if (app && (UC_Utility::MatchesPattern(*app, QStringLiteral("FHW*")) ||
                               *app == QLatin1String("QJ"))) {
                patterns.push_back(UC_UserSettings::DeleteFileName() + QLatin1Char('_') + *app +
                                   UC_UserSettings::ExtensionName());
            } else {
                // Any other name, and a name that could not form a file name safely (its
                // files are the plain ones).
                patterns.push_back(QStringLiteral("UICOM") + UC_UserSettings::ExtensionName());
                patterns.push_back(QStringLiteral("UIDEV") + UC_UserSettings::ExtensionName());
            }
            for (const QString& p : patterns) {
                failure = ComDeleteFiles(&dir, &p);
                if (failure)
                    break;
            }
        } catch (StatusCode code) {
            failure = code;
        }
        if (!failure)
            noSave_ = true;
    }
    (void)lock->ComUnLock();
    DELETE_CMLOCK_CLASS(&lock);
    if (failure)
        throw failure;
}

}  // namespace rbn
