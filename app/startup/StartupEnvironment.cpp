// The environment pushed into a starting instance, and the registration of one device.
#include "base/AppBundle.h"
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/TemporaryFolder.h"
#include "base/Units.h"
#include "bindings/CInterface.h"
#include "bindings/UIControllInterface.h"
#include "desktop/Manual.h"
#include "startup/TorvexPath.h"

#include <ostrel/platform/fixedpath.h>
#include <ostrel/platform/plist.h>

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace {

// One of the maker's OCR sets: its parts, relative to the application bundle; the version is
// read from the first.
struct OCRSet {
    // Fills an instance's numbered values and strings with what the program finds around it:
    // folders, OCR sets, units, language and paper standard. InitializeOSInfomation writes these
    // outright, while InitializeOSInfomation2 only fills in a temporary folder and a display unit
    // that are not usable yet. The second takes its default from the LengthUnit value that the
    // first writes, so the first has to run before it. SetDevice stores one device's paths and
    // properties, each under a base number plus the device's slot.
    uint32_t presentUIID;
    uint32_t versionUIID;
    // A nullptr stands for a part the set does not have. The first part must be a bundle with an
    // Info.plist, as GetFileVersion reads it.
    const char* parts[3];
};

constexpr OCRSet kOCRSets[] = {
    {UIID::EuropeanPresent, UIID::EuropeanVersion, {"Contents/Frameworks/Zindle.framework", nullptr, nullptr}},
    {UIID::JapanesePresent,
     UIID::JapaneseVersion,
     {"Contents/Frameworks/Tulvaja.framework", "Contents/Resources/basicj.ocr", "Contents/Frameworks/mxr20.framework"}},
    {UIID::ChineseSimplifiedPresent,
     UIID::ChineseSimplifiedVersion,
     {"Contents/Frameworks/Tulvacn.framework", "Contents/Resources/basiccn.ocr", "Contents/Frameworks/mxr20cn.framework"}},
    {UIID::ChineseTraditionalPresent,
     UIID::ChineseTraditionalVersion,
     {"Contents/Frameworks/Tulvact.framework", "Contents/Resources/basicct.ocr", "Contents/Frameworks/mxr20ct.framework"}},
    {UIID::KoreanPresent,
     UIID::KoreanVersion,
     {"Contents/Frameworks/Tulvakr.framework", "Contents/Resources/basickr.ocr", "Contents/Frameworks/mxr20kr.framework"}},
};

// Keeps nullptr apart from a real path as a null string, which GetKOBInstallStatus skips.
QString part(const char* p)
{
    return p ? QString::fromLatin1(p) : QString();
}

// "1.1.20.0" gives "1,1,20": the version without its last part, with commas.
QString versionText(const QString& version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    // A version without a dot is kept whole, since dropping its last part would leave nothing.
    if (parts.size() > 1)
        parts.removeLast();
    return parts.join(QLatin1Char(','));
}

}  // namespace

QString CInterface::SettingsFolder()
{
    return ostrel::platform::resolveFixedPath(QStringLiteral("~/Library/Preferences/Ostrel/ZQ Pictavo2"));
}

// Null names are skipped, so a set with one part depends on that part alone; the first missing
// part decides.
bool CInterface::GetKOBInstallStatus(const QString& base, const QString& a, const QString& b, const QString& c)
{
    for (const QString* p : {&a, &b, &c})
        if (!p->isNull() && !QFileInfo::exists(QDir(base).filePath(*p)))
            return false;
    return true;
}

int32_t CInterface::GetFileVersion(const QString& bundlePath)
{
    QString version;
    // The first path fits a framework, the second an application bundle; an empty version in one
    // file still lets the other be tried.
    for (const char* info : {"Resources/Info.plist", "Contents/Info.plist"}) {
        QVariant plist;
        if (ostrel::platform::readPlistFile(QDir(bundlePath).filePath(QLatin1String(info)), &plist)) {
            version = plist.toMap().value(QStringLiteral("CFBundleVersion")).toString();
            if (!version.isEmpty())
                break;
        }
    }
    if (version.isEmpty())
        return 0;
    const QStringList parts = version.split(QLatin1Char('.'));
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        // Each part is read as an integer the way a number's leading digits are.
        const QString p = parts.value(i);
        qsizetype digits = 0;
        while (digits < p.size() && p.at(digits).isDigit())
            ++digits;
        const uint32_t value = p.left(digits).toUInt();
        packed |= value << (8 * (3 - i));
    }
    return static_cast<int32_t>(packed);
}

bool CInterface::IsNetworkDevice(const QString& name)
{
    return name.contains(QLatin1String("Network"), Qt::CaseInsensitive);
}

void CInterface::InitializeOSInfomation(int rbnid)
{
    const QString settings = SettingsFolder();
    CreateDeepDirectory(settings);
    WriteStringData(rbnid, UIID::SettingsFolder, settings);
    const QString bundle = AppBundle::path();
    WriteStringData(rbnid, UIID::ResourcesFolder, AppBundle::resourcesPath());

    for (const OCRSet& set : kOCRSets) {
        // With an empty bundle path the parts would be looked up relative to the working
        // directory, so the sets count as missing then.
        const bool present = !bundle.isEmpty() &&
                             GetKOBInstallStatus(bundle, part(set.parts[0]), part(set.parts[1]), part(set.parts[2]));
        m_UIControll.SetValue(rbnid, set.presentUIID, present ? CM_OCR_INSTALLED : CM_OCR_MISSING);
        m_UIControll.SetValue(rbnid, set.versionUIID,
                              present ? GetFileVersion(QDir(bundle).filePath(part(set.parts[0]))) : 0);
    }

    m_UIControll.SetValue(rbnid, UIID::LengthUnit, GetLengthUnit());
    bool ok = false;
    // Base 0 lets the prefix choose the number base: "0x10" is read as 16 and "16" as 16 too. Text
    // that is no number gives 0.
    const int32_t language = ReadStringData(rbnid, AppString::LanguageNumber).trimmed().toInt(&ok, 0);
    m_UIControll.SetValue(rbnid, UIID::LanguageNumber, ok ? language : 0);
    m_UIControll.SetValue(rbnid, UIID::PaperStandard, IsLetter() ? CM_PAPER_STANDARD_LETTER : CM_PAPER_STANDARD_A4);
    WriteStringData(rbnid, UIID::VersionText, versionText(AppBundle::version()));
}

void CInterface::InitializeOSInfomation2(int rbnid)
{
    // A stored folder is kept as long as it exists; one that has since been removed is replaced.
    if (!QFileInfo(ReadStringData(rbnid, static_cast<int>(UIID::TemporaryFolder))).isDir())
        WriteStringData(rbnid, UIID::TemporaryFolder, SystemTemporaryFolder());
    // A negative value counts as not set yet; a unit that is already there is left alone.
    if (m_UIControll.GetValue(rbnid, UIID::DisplayUnit) < 0)
        m_UIControll.SetValue(rbnid, UIID::DisplayUnit, m_UIControll.GetValue(rbnid, UIID::LengthUnit));
}

// Returns false before anything is written when a table is missing, so the caller can use the same
// slot for the next device.
bool CInterface::SetDevice(int rbnid, const QString& name, int n)
{
    if (!DeviceTablesExist(name))
        return false;
    const QString deviceTable = GetTorvexPath(name, 0);
    const QString uiTable = GetTorvexPath(name, 1);
    const uint32_t slot = static_cast<uint32_t>(n);
    WriteStringData(rbnid, UIID::DeviceName + slot, name);
    WriteStringData(rbnid, UIID::DeviceTable + slot, deviceTable);
    WriteStringData(rbnid, UIID::UITable + slot, uiTable);
    const QString folder = QDir(SettingsFolder()).filePath(name);
    CreateDeepDirectory(folder);
    WriteStringData(rbnid, UIID::DeviceFolder + slot, folder);

    // A web manual counts as a help book at once. Otherwise the registration file only has to be
    // readable; its content is not used.
    bool helpBook = m_UIControll.GetValue(rbnid, UIID::ManualKind) == CM_WEB_MANUAL;
    if (!helpBook) {
        QVariant registration;
        helpBook = ostrel::platform::readPlistFile(HelpBookRegistrationPath(GetManualName(name)), &registration);
    }
    m_UIControll.SetValue(rbnid, UIID::HelpBook + slot, helpBook ? CM_HELP_BOOK : CM_NO_HELP_BOOK);
    m_UIControll.SetValue(rbnid, UIID::Interface + slot, IsNetworkDevice(name) ? CM_NETWORK : CM_USB);
    return true;
}
