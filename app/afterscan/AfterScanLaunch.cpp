// The after-scan targets: resolving a target and handing the scanned images to it (file
// manager, folders, applications, mail, the photo application, the printer, text recognition).
#include "afterscan/AfterScanLaunch.h"

#include "afterscan/FileNaming.h"
#include "afterscan/FileTransfer.h"
#include "afterscan/ProgressJob.h"
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "bindings/CInterface.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"
#include "desktop/ApplicationResolvers.h"
#include "desktop/DesktopServices.h"
#include "messages/ErrorMessageBox.h"
#include "printing/CZQPV_PrintControl.h"
#include "printing/PrintingSystem.h"

#include <ostrel/platform/atomicfile.h>
#include <ostrel/platform/fixedpath.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a target, which is an "@" word or a path, into an action and carries it out on the scanned
// pages. LaunchTargets reads the configured targets and tries them in order until
// LaunchApplication reports success; LaunchApplication has resolve() choose the action and then
// runs it through ExecuteDir, ExecuteApp or one of the helpers. They work on the one image list of
// the scan module. A folder target rewrites its paths to the copies it made, even if it then
// fails, so the next target gets those files.
const char kSelector[] = "/Applications/Ostrel Utilities/ZQ Harbinel EX/Ostrel ZQ Harbinel EX.app";
const char kEvernote[] = "/Applications/Evernote.app";
const char kDropBox[] = "~/DropBox";
const char kFileList[] = "FileList.txt";
const char kTextExtension[] = ".txt";
// A launch answers success above this.
constexpr int kLaunched = 32;
// ExecuteApp also answers 0 for a path that is no file; callers treat values below 32 as failure
// and 32 itself as success.
constexpr int kLaunchFailed = 1;

enum class Action { Reveal, CopyAndReveal, OpenWith, Mail, PhotoHandOver, Print, OpenDefault, Recognize };

struct Resolved {
    Action action;
    QString path;      // the application or folder
    QString option;    // the photo application's option text
};

QStringList pathsOf(const std::vector<ImageObject>& images)
{
    QStringList paths;
    for (const ImageObject& image : images)
        if (!image.path.isEmpty())
            paths << image.path;
    return paths;
}

QString withoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last slash and not right behind it: "/a/page.jpg" loses ".jpg",
    // while "/a/.page" and "/a.b/page" stay whole.
    return dot > slash + 1 ? path.left(dot) : path;
}

QString evernoteApplication()
{
    const QString fixed = ostrel::platform::resolveFixedPath(QString::fromLatin1(kEvernote));
    if (IsPackage(fixed))
        return fixed;
    const auto found = desktopServices().findApplication(QFileInfo(fixed).fileName());
    return found ? found->path : QString();
}

// The target's action; nothing when it cannot be resolved (`accepted` for an "@" word of no target).
std::optional<Resolved> resolve(QWidget* parent, int rbnid, const QString& target, bool& accepted)
{
    accepted = false;
    if (target == QLatin1String("@Filer") || target == QLatin1String("@Manual") || target == QLatin1String("@ManualSend"))
        return Resolved{Action::Reveal, {}, {}};
    if (target == QLatin1String("@Mailer")) {
        QString path;
        GetMAPIMailer(nullptr, &path);
        // The path decides, not the result of the call. This is the one unresolved target for
        // which resolve() itself shows a message; for the others it just leaves the next target to
        // be tried.
        if (path.isEmpty()) {
            ErrorMessageBox(parent, AppStatus::NoMailHandler);
            return std::nullopt;
        }
        return Resolved{Action::Mail, path, {}};
    }
    if (target == QLatin1String("@OCR")) {
        QString path;
        GetOCRApplication(nullptr, &path);
        if (path.isEmpty())
            return std::nullopt;
        return Resolved{Action::OpenWith, path, {}};
    }
    if (target == QLatin1String("@PVOCR"))
        return Resolved{Action::Recognize, {}, {}};
    if (target == QLatin1String("@NewApp") || target == QLatin1String("@NewAppOCR")) {
        QString path, option;
        GetNewApplication(nullptr, &path, &option, rbnid, target == QLatin1String("@NewApp") ? 0 : 4);
        if (path.isEmpty())
            return std::nullopt;
        return Resolved{Action::PhotoHandOver, path, option};
    }
    if (target == QLatin1String("@Printer"))
        return Resolved{Action::Print, {}, {}};
    if (target == QLatin1String("@Viewer"))
        return Resolved{Action::OpenDefault, {}, {}};
    if (target == QLatin1String("@Evernote")) {
        const QString path = evernoteApplication();
        if (path.isEmpty())
            return std::nullopt;
        return Resolved{Action::OpenWith, path, {}};
    }
    if (target == QLatin1String("@DropBox")) {
        const QString folder = ostrel::platform::resolveFixedPath(QString::fromLatin1(kDropBox));
        if (!IsDirectory(folder))
            return std::nullopt;
        return Resolved{Action::CopyAndReveal, folder, {}};
    }
    // Has to follow all the known words. With accepted set, LaunchApplication reports success
    // without doing anything as long as there is an image list, so an unknown "@" word ends the
    // search for a target.
    if (target.startsWith(QLatin1Char('@'))) {
        accepted = true;
        return std::nullopt;
    }
    // A path that passes both tests is taken as a folder and gets copies of the pages instead of
    // being started.
    if (IsDirectory(target))
        return Resolved{Action::CopyAndReveal, target, {}};
    if (IsApplication(target))
        return Resolved{Action::OpenWith, target, {}};
    return std::nullopt;
}

// The pages go to the printer; they are removed only once the job was handed over.
bool print(QWidget* parent, int rbnid, const std::vector<ImageObject>& images)
{
    const QStringList paths = pathsOf(images);
    const bool printed = CZQPV_PrintControl::dlgMain()->PrintFile(paths, m_UIControll.GetValue(rbnid, UIID::PrintOption),
                                                                  m_UIControll.GetValue(rbnid, UIID::PrintScale), rbnid);
    if (!printed) {
        // Said before the next target takes the pages, so that the user knows why they went there.
        ErrorMessageBox(parent, GetPrinters() > 0 ? AppStatus::PrintFailed : AppStatus::NoPrinter);
        return false;
    }
    // The image list keeps the paths of the removed files. Returning true ends the target loop, so
    // no later target is given them.
    for (const QString& path : paths)
        QFile::remove(path);
    return true;
}

// The application's own text recognition into a text file beside the first image, then opened.
void recognize(QWidget* parent, int rbnid, const std::vector<ImageObject>& images)
{
    ProgressJob job;
    job.rbnid = rbnid;
    job.scanID = AppJob::RecognizeText;
    // Needs at least one image, as the name comes from the first: "page.jpg" asks for "page.txt".
    job.argument = {ImageObject{withoutExtension(images.front().path) + QLatin1String(kTextExtension),
                                ImageInfo{0, 0, 0, 0, 0, CM_ROTATION_NONE}}};
    const uint32_t code = RunProgressDialog(parent, job);
    if (code != 0) {
        ErrorMessageBox(parent, code);
        // LaunchApplication still counts this target as started, so a failed recognition is not
        // followed by another target.
        return;
    }
    // The job gave the text file a free name.
    desktopServices().openURL(QUrl::fromLocalFile(job.argument.front().path));
}

// The file list of the photo application: the -y path, else one in the user's own temporary folder.
QString fileListPath(int rbnid)
{
    const QString given = ReadStringData(rbnid, int(UIID::FileListPath));
    if (!given.isEmpty())
        return given;
    const QString folder = SystemTemporaryFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(kFileList));
}

int handOver(const QString& app, const QString& option, const std::vector<ImageObject>& images, int rbnid)
{
    const QString list = fileListPath(rbnid);
    if (list.isEmpty())
        return kLaunchFailed;
    QByteArray text;
    for (const ImageObject& image : images)
        text += image.path.toUtf8() + "\r\n";
    // Written in place of a link at the path, never through it.
    if (!ostrel::platform::writeFileAtomically(list, text))
        return kLaunchFailed;
    // The option and the list path travel as one argument: option "-x" and list
    // "/tmp/FileList.txt" give -x -d="/tmp/FileList.txt" with the quotes in it. The files argument
    // stays empty because the pages are named in the list.
    const QString options = FormatString(QStringLiteral("%@ -d=\"%@\""), {option, list});
    return LaunchApplicationWithFilesAndOptions(app, {}, {options}) ? kLaunched : kLaunchFailed;
}

}  // namespace

bool LaunchApplicationWithFilesAndOptions(const QString& app, const QStringList& files, const QStringList& options)
{
    return desktopServices().launchApplication(app, files, options);
}

bool LaunchSelector(QWidget*)
{
    const QString selector = ostrel::platform::resolveFixedPath(QString::fromUtf8(kSelector));
    if (!QFileInfo::exists(selector))
        return false;
    return LaunchApplicationWithFilesAndOptions(selector, {}, {QStringLiteral("-f"), QStringLiteral("OVPV")});
}

bool ScanModuleInterface::LaunchTargets(QWidget* parent, int rbnid, const UTLP_SaveParam& save)
{
    std::vector<QString> targets;
    // Both limits are needed: a count larger than the array must not read past its end.
    for (uint16_t i = 0; i < save.count && i < std::size(save.applications); ++i)
        targets.push_back(ReadStringData(rbnid, int(save.applications[i])));
    targets.push_back(ReadStringData(rbnid, int(save.fallback)));
    targets.push_back(QStringLiteral("@Filer"));
    // A target that failed fails again (and says so again): each is tried once.
    QStringList tried;
    for (const QString& target : targets) {
        if (tried.contains(target))
            continue;
        tried << target;
        if (CInterface::LaunchApplication(parent, rbnid, target))
            return true;
    }
    // "@Filer" copies nothing and so succeeds whenever there is an image list; getting here means
    // that the list was null.
    ErrorMessageBox(parent, AppStatus::NoTargetStarted);
    return false;
}

bool CInterface::LaunchApplication(QWidget* parent, int rbnid, const QString& target)
{
    bool accepted = false;
    const std::optional<Resolved> resolved = resolve(parent, rbnid, target, accepted);
    if (!resolved && !accepted)
        return false;
    // Fetched after resolving, and tested before the accepted case, so even an unknown "@" word
    // fails when there is no list.
    std::vector<ImageObject>* images = m_ScanModule.GetScanedImage();
    if (!images)
        return false;
    if (!resolved)
        return true;
    switch (resolved->action) {
    case Action::Reveal: return ExecuteDir(QString(), images, 0) == kLaunched;
    case Action::CopyAndReveal: return ExecuteDir(resolved->path, images, 1) == kLaunched;
    // Mode 1 passes the pages as arguments in one start; the photo hand-over uses mode 0, which
    // passes them through the list file.
    case Action::OpenWith: return ExecuteApp(resolved->path, QString(), images, 1, rbnid) >= kLaunched;
    case Action::Mail: return desktopServices().composeMail(pathsOf(*images));
    case Action::PhotoHandOver: return ExecuteApp(resolved->path, resolved->option, images, 0, rbnid) >= kLaunched;
    case Action::Print: return print(parent, rbnid, *images);
    case Action::OpenDefault:
        for (const QString& path : pathsOf(*images))
            desktopServices().openURL(QUrl::fromLocalFile(path));
        return true;
    case Action::Recognize: recognize(parent, rbnid, *images); return true;
    }
    return false;
}

int CInterface::ExecuteDir(const QString& folder, std::vector<ImageObject>* images, int copy)
{
    if (!images)
        return kLaunched;
    // One failed copy turns the result to failure, but the remaining pages are still copied.
    bool copied = true;
    if (copy) {
        for (ImageObject& image : *images) {
            const QString to = RenameFilenameForSaveFile(QDir(folder).filePath(QFileInfo(image.path).fileName()));
            // A failed copy keeps the entry on the file that exists.
            if (to.isNull() || CopySavedFile(image.path, to) != 0)
                copied = false;
            else
                image.path = to;
        }
    }
    // Read after the copying, so the view shows the new copies, and the original for a page whose
    // copy failed. It is asked for even when the result is a failure.
    const QStringList paths = pathsOf(*images);
    if (!paths.isEmpty())
        desktopServices().revealFiles(paths);
    return copied ? kLaunched : kLaunchFailed;
}

int CInterface::ExecuteApp(const QString& app, const QString& option, std::vector<ImageObject>* images, int mode,
                           int rbnid)
{
    if (!IsFile(app))
        return 0;
    const std::vector<ImageObject> none;
    const std::vector<ImageObject>& list = images ? *images : none;
    const QStringList options = option.isEmpty() ? QStringList() : QStringList{option};
    switch (mode) {
    case 0: return handOver(app, option, list, rbnid);
    case 1: return LaunchApplicationWithFilesAndOptions(app, pathsOf(list), options) ? kLaunched : kLaunchFailed;
    case 2: {
        // Mode 2 starts the application once per page and goes on after a failure; one failed
        // start makes the whole result a failure.
        int result = kLaunched;
        for (const QString& path : pathsOf(list))
            if (!LaunchApplicationWithFilesAndOptions(app, {path}, options))
                result = kLaunchFailed;
        return result;
    }
    default: return kLaunched;
    }
}

QString CInterface::GetQNRTPlistFilePath()
{
    const QString folder = SystemTemporaryFolder();
    if (folder.isEmpty())
        return QString();
    // Fixed-width digits with the year first sort as text in time order, so plain string
    // comparison works. At 12:00:05 the limit ends in 115955, ten seconds back.
    const QString oldest = QDateTime::currentDateTime().addSecs(-10).toString(QStringLiteral("yyyyMMddHHmmss"));
    QString newest, newestStamp;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // 19 is the 4 letters, one character between and the 14 characters of the stamp, as in
        // "QNRT_20240501120000"; a shorter name would give a cut stamp.
        if (!name.startsWith(QLatin1String("QNRT"), Qt::CaseInsensitive) || name.size() < 19)
            continue;
        const QString stamp = name.mid(5, 14);
        // newestStamp starts empty and sorts before any stamp. On equal stamps the first name in
        // sorted order stays.
        if (stamp < oldest || stamp <= newestStamp)
            continue;
        const QString path = QDir(folder).filePath(name);
        // lstat looks at the entry itself, so a link is passed over even if it points to a regular
        // file; a file of another user is passed over too.
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        newest = path;
        // Set after the file test, so a newer entry that was passed over does not hide an older
        // one that qualifies.
        newestStamp = stamp;
    }
    return newest;
}
