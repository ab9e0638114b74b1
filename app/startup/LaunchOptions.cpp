// Launch options and launch events: the process arguments, the text items of a launch or reopen
// event, and the button events of the agent and the device browser, read into the instance.
#include "base/AppCodes.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "bindings/CInterface.h"
#include "bindings/UIControllInterface.h"
#include "desktop/AgentLoginItem.h"
#include "messages/ErrorMessageBox.h"
#include "startup/LaunchContext.h"
#include "startup/LaunchTestMode.h"
#include "startup/TorvexPath.h"

#include <Brask/DelegateProtocols.h>
#include <VORDAK/CZQPV_ICAScanner.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <map>

using ostrel::events::Descriptor;
using ostrel::events::fourCC;

namespace {

Q_LOGGING_CATEGORY(lcOptions, "ostrel.app.options")

constexpr ostrel::events::FourCC kTypeText = fourCC("TEXT");
// Items of this type flatten to a byte array, and AnalysisOption takes an event with such an item
// for a button event.
constexpr ostrel::events::FourCC kTypeEventData = fourCC("CAgt");
constexpr int kButtonItems = 8;

// The button dictionary's keys by the position of the item in a flattened button event.
const char* const kButtonKeys[kButtonItems] = {"AppName", "Connection", "DeviceName", "EventData",
                                               "FileID",  "Version",    "BonjourName", "EventTime"};
// Must be spelt as in kButtonKeys, since AnalysisOption reads the name back from the dictionary
// under this key.
const char kBonjourNameKey[] = "BonjourName";
const char kFamily[] = "Vexmar";

// Words are stored in lower case: both users lowercase their input before lookUp, whose comparison
// is case-sensitive.
struct Word {
    const char* word;
    int32_t code;
};

constexpr Word kFunctionWords[] = {
    {"preferences", CM_FUNCTION_PREFERENCES},    {"mainoneclick", CM_FUNCTION_MAIN},
    {"auto", CM_FUNCTION_AUTO},                  {"photo", CM_FUNCTION_PHOTO},
    {"document", CM_FUNCTION_DOCUMENT},          {"copy", CM_FUNCTION_COPY},
    {"custom", CM_FUNCTION_CUSTOM},              {"stitch", CM_FUNCTION_STITCH},
    {"lumidex", CM_FUNCTION_DRIVER_DIALOG},      {"ocr", CM_FUNCTION_OCR},
    {"settings", CM_FUNCTION_SETTINGS},          {"pushscan", CM_FUNCTION_PUSH_SCAN},
    {"pushscansettings", CM_FUNCTION_SETTINGS},  {"silent", CM_FUNCTION_DEVICE_SETTINGS},
    {"autopower", CM_FUNCTION_DEVICE_SETTINGS_2}, {"none", CM_FUNCTION_NOTHING},
    {"selector", CM_FUNCTION_PULL_SELECTOR},     {"selector_pushscan", CM_FUNCTION_PUSH_SELECTOR},
    {"pdf", CM_FUNCTION_PDF},                    {"mail", CM_FUNCTION_MAIL},
};

// "jepg", not "jpeg", is the word of 4320.
constexpr Word kFormatWords[] = {
    {"auto", CM_FORMAT_AUTO}, {"jepg", CM_FORMAT_JPEG}, {"jpg", CM_FORMAT_JPEG_EXIF}, {"tif", CM_FORMAT_TIFF},
    {"png", CM_FORMAT_PNG},   {"pdf", CM_FORMAT_PDF_PAGE}, {"mpdf", CM_FORMAT_PDF_MULTI},
};

// N follows the table's length, so a new row needs no count elsewhere. The first match wins, and
// null means an unknown word, which the callers treat differently: an unknown function is dropped,
// an unknown format keeps its place as 0.
template <size_t N>
const Word* lookUp(const Word (&table)[N], const QString& word)
{
    for (const Word& w : table)
        if (word == QLatin1String(w.word))
            return &w;
    return nullptr;
}

// A 'TEXT' item: tokens end at a blank outside double quotes (the blank belongs to the token
// before trimming); the text after the last such blank, less its final character, is the last.
void appendTextTokens(const QString& text, QVariantList& out)
{
    // Quotes stay in the token and are stripped later by parseOptions. The text '-p="/a b"
    // -o=photo' plus one closing character gives '-p="/a b"' and '-o=photo': the blank inside the
    // quotes does not split. Two blanks in a row give an empty token, which parseOptions skips.
    QString token;
    bool quoted = false;
    for (const QChar c : text) {
        token += c;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            out << token.trimmed();
            token.clear();
        }
    }
    // Text that ends in a blank leaves the token empty here; chop then does nothing and an empty
    // string is added.
    token.chop(1);
    out << token.trimmed();
}

// The options by their letter: "-k=value" or "/k=value", keyed on k's first letter (lowercased).
std::map<QChar, QString> parseOptions(const QStringList& options)
{
    std::map<QChar, QString> parsed;
    for (const QString& option : options) {
        if (option.isEmpty() || (!option.startsWith(QLatin1Char('-')) && !option.startsWith(QLatin1Char('/'))))
            continue;
        const QString rest = option.mid(1);
        const qsizetype eq = rest.indexOf(QLatin1Char('='));
        // An argument without an equals sign is skipped, so "-photo" selects nothing. Only the
        // first equals sign splits, so the value may contain others.
        if (eq < 0 || rest.size() < 2)
            continue;
        const QString key = rest.left(eq).toLower();
        // An option without a key names nothing.
        if (key.isEmpty())
            continue;
        QString value = rest.mid(eq + 1).trimmed();
        // Text outside the outermost quotes is dropped, while a lone quote stays in the value.
        const qsizetype firstQuote = value.indexOf(QLatin1Char('"'));
        const qsizetype lastQuote = value.lastIndexOf(QLatin1Char('"'));
        if (firstQuote >= 0 && lastQuote > firstQuote)
            value = value.mid(firstQuote + 1, lastQuote - firstQuote - 1);
        // "o" and "s" both name the functions: the later one counts.
        const QChar letter = key.at(0) == QLatin1Char('s') ? QLatin1Char('o') : key.at(0);
        // Assignment lets a repeated letter keep its last value: "-o=photo" followed by
        // "-scan=pdf" leaves pdf under o.
        parsed[letter] = value;
    }
    return parsed;
}

// A missing option and one with an empty value both read as an empty string, so callers cannot
// tell them apart.
QString item(const std::map<QChar, QString>& options, char letter)
{
    const auto it = options.find(QLatin1Char(letter));
    return it == options.end() ? QString() : it->second;
}

// A button dictionary from positions 0 to 7 of a flattened button event; a position of the wrong
// type reads as empty. Nothing when the event holds fewer than eight items.
std::optional<QVariantMap> buttonDictionary(const QVariantList& items)
{
    // Longer events pass, and the items after the eighth are ignored.
    if (items.size() < kButtonItems)
        return std::nullopt;
    QVariantMap dictionary;
    for (int i = 0; i < kButtonItems; ++i) {
        const QVariant& v = items.at(i);
        const QString key = QLatin1String(kButtonKeys[i]);
        if (key == QLatin1String(ButtonInfoKey::EventData))
            dictionary.insert(key, v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray());
        else
            dictionary.insert(key, v.typeId() == QMetaType::QString ? v.toString() : QString());
    }
    return dictionary;
}

// The program path is dropped first: it may begin with a slash, and with an equals sign in it
// parseOptions would take it for an option.
QStringList processOptions()
{
    QStringList arguments = LaunchContext::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

// The last eight characters as a hexadecimal number; nothing when they are not eight hex digits.
std::optional<uint32_t> testModeNumber(const QString& words)
{
    if (words.size() < 8)
        return std::nullopt;
    const QString hex = words.right(8);
    for (const QChar c : hex)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    return hex.toUInt(nullptr, 16);
}

// Bits 16 to 23 choose the test. "error00010002" gives 0x00010002, where they are not zero, so a
// message box is previewed; "error00000002" has them zero and opens a dialog.
void runTestMode(int rbnid, uint32_t n)
{
    if ((n & 0x00FF0000) != 0)
        PreviewErrorMessageBox(nullptr, n);
    else
        OpenDialogTestMode(rbnid, n);
}

// Registers a network scanner for scanning from here (and for its panel when it can push).
void registerNetworkDevice(int rbnid, const QString& device, const QString& bonjourName)
{
    // The device is set between the two Update calls, in the order StartPictavo also keeps, and
    // push support is read only after the second. If the device is refused, neither the agent nor
    // the network list is touched.
    m_UIControll.Update(rbnid, 0);
    if (!CInterface::SetDevice(rbnid, device, 0))
        return;
    m_UIControll.Update(rbnid, 1);
    const bool push = m_UIControll.GetValue(rbnid, UIID::PushSupport) == CM_PUSH_CAPABLE;

    PVICA_ErrorPtr error;
    const CZQPV_ICANWSelectPtr settings = CZQPV_ICAScanner::PVICA_GetNWDevices(&error);
    // Stays false when the settings could not be read or hold no scanner with this Bonjour name;
    // the scanner is then added as a new entry. A known scanner is changed in place, so
    // registering it again does not add it twice.
    bool known = false;
    if (settings) {
        for (const CZQPV_ICADevicePtr& d : settings->nwDevices()) {
            if (d && d->bonjourName() == bonjourName) {
                d->setNwPull(true);
                d->setNwPush(push);
                known = true;
            }
        }
    }
    SetNWScanAgent(CM_ON);
    // A failed save is logged and does not stop the add below.
    if (settings && !CZQPV_ICAScanner::PVICA_SetNWDevices(settings, &error))
        qCWarning(lcOptions) << "the network settings were not saved:" << (error ? error->code : 0);
    if (!known && !CZQPV_ICAScanner::PVICA_AddNWDevice(device, bonjourName, push, &error))
        qCWarning(lcOptions) << "the network scanner was not added:" << (error ? error->code : 0);
}

void runMaintenance(int rbnid, const QString& what, const QString& device, const QString& caller)
{
    // A mode other than the three below does nothing, and AnalysisOption still ends the start.
    const QString mode = what.toLower();
    if (mode == QLatin1String("uninstall")) {
        if (!caller.isEmpty())
            WriteStringData(rbnid, UIID::CallerName, caller);
        const QString settings = CInterface::SettingsFolder();
        // cleanPath folds the ".." by text alone and follows no links, so the test below still
        // sees a link at the parent folder.
        const QString maker = QDir::cleanPath(settings + QStringLiteral("/.."));
        // A settings folder reached through a link (".../Ostrel" or the folder itself) is not ours
        // to empty: the link goes as a link, and what it points to stays as it is.
        const QString link = IsSymbolicLink(maker) ? maker : IsSymbolicLink(settings) ? settings : QString();
        if (link.isEmpty()) {
            // With a device named, only its preferences are deleted; the folders are removed only
            // when none is named.
            m_UIControll.DeletePreference(rbnid, device.isEmpty() ? QString() : device, 0);
            if (device.isEmpty()) {
                RemoveFolderTree(settings);
                // The parent folder goes only when no subfolder is left in it, hidden ones
                // included, so another folder stored there keeps it.
                if (QFileInfo(maker).isDir() &&
                    QDir(maker).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
                    RemoveFolderTree(maker);
            }
        } else if (device.isEmpty()) {
            RemoveFolderTree(link);
            // Nothing is left to delete; the preferences are not written again either.
            m_UIControll.DeletePreference(rbnid, QString(), 0);
        }
        SetNWScanAgent(CM_OFF);
    } else if (mode == QLatin1String("install")) {
        SetNWScanAgent(CM_ON);
    } else if (mode == QLatin1String("update")) {
        // Uses the same call as uninstall but passes 1 instead of 0, and leaves the folders and
        // the agent alone.
        m_UIControll.DeletePreference(rbnid, device.isEmpty() ? QString() : device, 1);
    }
}

// Builds the name that AnalysisOption looks up in the device tables. A name that already starts
// with the family word is used unchanged.
QString buttonDeviceName(const QVariantMap& button)
{
    const QString name = button.value(QLatin1String(ButtonInfoKey::DeviceName)).toString();
    if (name.startsWith(QLatin1String(kFamily)))
        return name;
    const bool network = button.value(QLatin1String(ButtonInfoKey::Connection)).toString() == QLatin1String("Network");
    // For example, a name of "X1" becomes "Ostrel X1 Network" when the connection is "Network",
    // and "Ostrel X1 series" otherwise.
    return FormatString(network ? QStringLiteral("Ostrel %@ Network") : QStringLiteral("Ostrel %@ series"), {name});
}

}  // namespace

// Walks nested lists depth first into one flat list, keeping the order. An item of another type
// adds nothing, so those after it move up one position, which matters to buttonDictionary. One
// text item may add several entries.
bool CInterface::AnalysisAppleEvent(const Descriptor& list, QVariantList& out)
{
    for (const Descriptor& d : list.items()) {
        if (d.type() == kTypeEventData) {
            out << d.bytes();
        } else if (d.type() == kTypeText) {
            appendTextTokens(QString::fromUtf8(d.bytes()), out);
        } else if (d.isList()) {
            AnalysisAppleEvent(d, out);
        } else if (d.type() == ostrel::events::type::UnicodeText) {
            // A string that cannot be read still adds an empty entry, so the positions after it do
            // not move.
            out << d.stringValue().value_or(QString());
        }
    }
    return true;
}

// Only the values are kept, in the order of the event's parameters; the keywords are lost, so
// readers rely on position or on the option letters.
QVariantList CInterface::FlattenEvent(const ostrel::events::Event& event)
{
    Descriptor items = Descriptor::list();
    for (const auto& [keyword, value] : event.params())
        items.append(value);
    QVariantList out;
    AnalysisAppleEvent(items, out);
    return out;
}

// False means the instance has nothing more to run: a registration or maintenance job was handled
// here, or a button event was too short. StartPictavo then abandons the start. This must run
// before the locks are taken, because StartPictavo picks them from the function and caller name
// written here.
bool CInterface::AnalysisOption(int rbnid, const QVariantMap& buttonEvent)
{
    const std::optional<ostrel::events::Event> event = LaunchContext::currentEvent();
    const bool eventHasItems = event && !event->params().empty();
    const QVariantList items = eventHasItems ? FlattenEvent(*event) : QVariantList();

    std::optional<QVariantMap> button;
    // A button passed in by the device browser takes precedence over one carried by the current
    // event.
    if (!buttonEvent.isEmpty())
        button = buttonEvent;
    QStringList options;
    const bool hasData = std::any_of(items.begin(), items.end(),
                                     [](const QVariant& v) { return v.typeId() == QMetaType::QByteArray; });
    if (hasData) {
        if (!button) {
            button = buttonDictionary(items);
            if (!button) {
                qCWarning(lcOptions) << "a button event with" << items.size() << "items instead of" << kButtonItems
                                     << "is ignored";
                return false;
            }
        }
        // The items of a button event are data read by position, so the options come from the
        // process arguments instead.
        options = processOptions();
    } else if (eventHasItems) {
        for (const QVariant& v : items)
            if (v.typeId() == QMetaType::QString)
                options << v.toString();
    } else {
        options = processOptions();
    }

    const std::map<QChar, QString> parsed = parseOptions(options);
    QString device = item(parsed, 'd');
    const QString caller = item(parsed, 'f');
    const QString maintenance = item(parsed, 'i');
    const QString view = item(parsed, 'l');
    QString words = item(parsed, 'o');
    const QString saveFolder = item(parsed, 'p');
    const QString registration = item(parsed, 'r');
    const QString formats = item(parsed, 'x');
    const QString fileList = item(parsed, 'y');
    const QString deviceNameFile = item(parsed, 'z');

    // Registration is tested before maintenance and wins when both are given. Both return before
    // the function, formats and folders below are written.
    if (!registration.isEmpty()) {
        registerNetworkDevice(rbnid, device, registration);
        return false;
    }
    if (!maintenance.isEmpty()) {
        runMaintenance(rbnid, maintenance, device, caller);
        return false;
    }

    QByteArray pushEventData;
    // A button replaces the device and function words of the options; the save folder, formats and
    // other options still apply.
    if (button) {
        device = buttonDeviceName(*button);
        words = QStringLiteral("pushscan");
        pushEventData = button->value(QLatin1String(ButtonInfoKey::EventData)).toByteArray();
    }

    // The number is read from the end of the whole value, before it is split at commas. Replacing
    // the words with "None" then selects CM_FUNCTION_NOTHING, so the test is not followed by the
    // main function.
    if (words.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        if (const std::optional<uint32_t> n = testModeNumber(words))
            runTestMode(rbnid, *n);
        words = QStringLiteral("None");
    }
    // Unknown words are dropped and the order is kept: "photo,foo,pdf" gives photo and pdf. When
    // nothing is recognised, an empty value included, the main function runs.
    std::vector<int32_t> functions;
    for (const QString& word : words.toLower().split(QLatin1Char(',')))
        if (const Word* w = lookUp(kFunctionWords, word.trimmed()))
            functions.push_back(w->code);
    if (functions.empty())
        functions.push_back(CM_FUNCTION_MAIN);

    if (!caller.isEmpty())
        WriteStringData(rbnid, UIID::CallerName, caller);
    // A name without device tables counts as no name at all. CurrentDevice receives the identifier
    // of the DeviceName entry, not the name itself, so the name is written first.
    if (!device.isEmpty() && DeviceTablesExist(device)) {
        WriteStringData(rbnid, UIID::DeviceName, device);
        m_UIControll.SetValue(rbnid, UIID::CurrentDevice, static_cast<int32_t>(UIID::DeviceName));
        m_UIControll.SetValue(rbnid, UIID::DeviceNamed, CM_DEVICE_NAMED);
    } else {
        m_UIControll.SetValue(rbnid, UIID::DeviceNamed, CM_DEVICE_NOT_NAMED);
    }
    if (button) {
        const QString bonjour = button->value(QLatin1String(kBonjourNameKey)).toString();
        if (!bonjour.isEmpty())
            WriteStringData(rbnid, UIID::BonjourName, bonjour);
    }
    // Writing the device name replaces the whole function list, even the push scan set by a
    // button.
    if (!deviceNameFile.isEmpty()) {
        WriteStringData(rbnid, UIID::DeviceNameFile, deviceNameFile);
        functions = {CM_FUNCTION_WRITE_DEVICE_NAME};
    }
    // The save folder is kept only when it is an existing folder.
    if (IsDirectory(saveFolder))
        WriteStringData(rbnid, UIID::SaveFolder, saveFolder);
    // Unlike functions, unknown formats keep their place as 0, so the count matches the entries:
    // "jpg,foo,pdf" stores a count of 3 and the codes for jpg, 0 and pdf. The first entry also
    // becomes AllowedFormats.
    if (!formats.isEmpty()) {
        const QStringList list = formats.split(QLatin1Char(','));
        m_UIControll.SetValue(rbnid, UIID::FormatCount, static_cast<int32_t>(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Word* w = lookUp(kFormatWords, list.at(i).trimmed().toLower());
            const int32_t format = w ? w->code : 0;
            m_UIControll.SetValue(rbnid, UIID::Format + static_cast<uint32_t>(i), format);
            if (i == 0)
                m_UIControll.SetValue(rbnid, UIID::AllowedFormats, format);
        }
    }
    if (!view.isEmpty())
        WriteStringData(rbnid, UIID::PhotoAppView, view);
    if (!fileList.isEmpty())
        WriteStringData(rbnid, UIID::FileListPath, fileList);

    m_UIControll.SetValue(rbnid, UIID::Function, functions.front());
    // The first function is stored apart and the others are numbered from 0: "photo,pdf,mail" sets
    // Function to photo, a count of 2, then pdf at offset 0 and mail at offset 1.
    if (functions.size() >= 2) {
        m_UIControll.SetValue(rbnid, UIID::FurtherFunctionCount, static_cast<int32_t>(functions.size() - 1));
        for (size_t i = 1; i < functions.size(); ++i)
            m_UIControll.SetValue(rbnid, UIID::FurtherFunction + static_cast<uint32_t>(i - 1), functions[i]);
    }
    // Handed over only when the button carried event data; an item of the wrong type was read as
    // empty and is skipped here.
    if (!pushEventData.isEmpty())
        m_UIControll.SetPushScan(rbnid, pushEventData);
    return true;
}
