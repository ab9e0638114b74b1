// Command lines of applications: executables, desktop entries and bundle folders.
#include "desktop/ApplicationCommand.h"

#include "base/Paths.h"
#include "desktop/DesktopServices.h"

#include <ostrel/platform/plist.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace {

// The general escapes of a desktop entry value (\s \n \t \r \\); others stay as written.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as text.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Taking the second character here consumes the pair as a unit, so two backslashes
        // followed by "s" become one backslash and "s", not a backslash and a space.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += c; out += next; break;
        }
    }
    return out;
}

QString fileUrl(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// One argument with its field codes filled: %f / %u by `document` (removed when there is none),
// %c by the name, %k by the entry, %% by "%"; %i and the deprecated codes are removed.
QString expandArgument(const QString& arg, const QString& document, const DesktopApplication& entry)
{
    // The argument is scanned once and inserted text is not scanned again, so a document whose
    // name contains "%c" keeps it literally.
    QString out;
    for (qsizetype i = 0; i < arg.size(); ++i) {
        if (arg.at(i) != QLatin1Char('%') || i + 1 == arg.size()) {
            out += arg.at(i);
            continue;
        }
        const QChar code = arg.at(++i);
        switch (code.unicode()) {
        case '%': out += QLatin1Char('%'); break;
        case 'f': out += document; break;
        case 'u': out += document.isEmpty() ? QString() : fileUrl(document); break;
        case 'c': out += entry.name; break;
        case 'k': out += entry.path; break;
        // Unlisted codes vanish along with their letter. That includes %F and %U inside a longer
        // argument, since the caller expands those two only when they stand alone.
        default: break;
        }
    }
    return out;
}

// Splits the Exec line first and fills the codes afterwards, argument by argument. A document path
// with spaces or quotes therefore stays one argument and needs no quoting.
std::vector<ProcessCommand> desktopEntryCommands(const QString& path, const QStringList& documents,
                                                 const QStringList& options)
{
    const auto entry = XdgDesktopServices::readDesktopEntry(path);
    if (!entry || entry->exec.isEmpty())
        return {};
    const auto split = SplitExecLine(entry->exec);
    if (!split)
        return {};
    bool takesAll = false, takesOne = false;
    // The line is surveyed before anything is built, because the codes decide how many commands
    // there are. %F and %U must be a whole argument, while %f and %u may be part of one, as in
    // "--file=%f".
    for (const QString& arg : *split) {
        if (arg == QLatin1String("%F") || arg == QLatin1String("%U"))
            takesAll = true;
        else if (arg.contains(QLatin1String("%f")) || arg.contains(QLatin1String("%u")))
            takesOne = true;
    }
    // %f and %u name one document: one command for each (and one without when there is none).
    const QStringList each = takesOne && !takesAll && !documents.isEmpty() ? documents : QStringList{QString()};
    // With documents a and b and option -x, "app %f" gives two commands, "app a -x" and "app b
    // -x"; "app --new" gives the single command "app --new a b -x".
    std::vector<ProcessCommand> commands;
    for (const QString& document : each) {
        QStringList args;
        for (const QString& arg : *split) {
            if (arg == QLatin1String("%F")) {
                args += documents;
            } else if (arg == QLatin1String("%U")) {
                for (const QString& d : documents)
                    args << fileUrl(d);
            } else {
                // With no document, "%f" alone expands to nothing and is dropped, "--file=%f"
                // stays as "--file=", and a quoted empty argument survives because it holds no
                // "%".
                const QString expanded = expandArgument(arg, document, *entry);
                // A field code alone that names nothing leaves no empty argument behind.
                if (!expanded.isEmpty() || !arg.contains(QLatin1Char('%')))
                    args << expanded;
            }
        }
        if (!takesAll && !takesOne)
            args += documents;
        args += options;
        // Braced initializers are evaluated left to right, so takeFirst has removed the program
        // before the remaining list is copied as its arguments. Parentheses would not guarantee
        // that order.
        ProcessCommand command{args.takeFirst(), args};
        // An empty program name discards the whole result, including commands already built.
        if (command.program.isEmpty())
            return {};
        commands.push_back(command);
    }
    return commands;
}

// The program of a bundle folder; empty when its Info.plist names none that is there.
QString bundleProgram(const QString& bundle)
{
    QVariant plist;
    if (!ostrel::platform::readPlistFile(bundle + QStringLiteral("/Contents/Info.plist"), &plist))
        return QString();
    const QString name = plist.toMap().value(QStringLiteral("CFBundleExecutable")).toString();
    // The name must be a plain file name, so the joined path below stays directly inside
    // Contents/MacOS.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString program = bundle + QStringLiteral("/Contents/MacOS/") + name;
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? program : QString();
}

}  // namespace

// Two layers are undone in order: the value's general escapes, then the quoting. `app "my file"
// %f` gives three arguments: app, my file and %f.
std::optional<QStringList> SplitExecLine(const QString& exec)
{
    const QString line = unescapeValue(exec);
    QStringList args;
    QString current;
    bool inQuotes = false, haveArg = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes a backslash escapes only the double quote, backtick, dollar sign and
        // backslash; before any other character it is kept. Outside quotes it is ordinary text.
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                       QStringLiteral("\"`$\\").contains(line.at(i + 1))) {
                current += line.at(++i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            // The opening quote already counts as an argument, so "" yields an empty one. Quotes
            // do not end an argument either: a"b c"d becomes ab cd.
            inQuotes = haveArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // haveArg, not the length of the text, decides whether an argument ends here, so runs
            // of blanks add nothing.
            if (haveArg)
                args << current;
            current.clear();
            haveArg = false;
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (haveArg)
        args << current;
    if (args.isEmpty())
        return std::nullopt;
    return args;
}

// Relative paths are refused, so the result does not depend on the working directory.
std::vector<ProcessCommand> ApplicationCommands(const QString& application, const QStringList& documents,
                                                const QStringList& options)
{
    if (!QDir::isAbsolutePath(application))
        return {};
    const QFileInfo info(application);
    if (IsPackage(application)) {
        const QString program = bundleProgram(info.absoluteFilePath());
        if (program.isEmpty())
            return {};
        return {{program, documents + options}};
    }
    // Tested before the executable bit, so a desktop entry marked executable is still read as an
    // entry and not run as a program.
    if (info.isFile() && info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return desktopEntryCommands(application, documents, options);
    if (info.isFile() && info.isExecutable())
        return {{info.absoluteFilePath(), documents + options}};
    return {};
}
