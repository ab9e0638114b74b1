// ostrel-tablewriter: compiles a JSON table description into a table file, or dumps a table
// file as JSON.
#include "ostrel/tables/tablewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Runs one of two commands, compile or dump, on files named on the command line. main picks the
// command by its name and argument count, readAll loads the input, and the table functions do the
// conversion and hand errors back as text for stderr. The exit status is 0 on success, 1 when
// reading, converting or writing fails, and 2 when the arguments fit neither command.
int usage() {
    std::fputs("usage: ostrel-tablewriter compile <description.json> <table-file>\n"
               "       ostrel-tablewriter dump <table-file> [<description.json>]\n",
               stderr);
    return 2;
}

bool readAll(const QString& path, QByteArray* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ostrel-tablewriter: %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    *out = f.readAll();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return usage();
    const QString command = args.at(1);
    QString error;
    if (command == QLatin1String("compile") && args.size() == 4) {
        QByteArray json;
        if (!readAll(args.at(2), &json)) return 1;
        if (!ostrel::tables::compileTableFile(json, args.at(3), &error)) {
            std::fprintf(stderr, "ostrel-tablewriter: %s: %s\n", qPrintable(args.at(2)), qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("dump") && (args.size() == 3 || args.size() == 4)) {
        QByteArray file, json;
        if (!readAll(args.at(2), &file)) return 1;
        if (!ostrel::tables::dumpTableFile(file, &json, &error)) {
            std::fprintf(stderr, "ostrel-tablewriter: %s: %s\n", qPrintable(args.at(2)), qPrintable(error));
            return 1;
        }
        // Without a target path the JSON goes to stdout with nothing added, so it can be piped on
        // or compiled again.
        if (args.size() == 3) {
            std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
            return 0;
        }
        QFile out(args.at(3));
        // A write that takes fewer bytes than the JSON holds counts as a failure too.
        if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size()) {
            std::fprintf(stderr, "ostrel-tablewriter: %s: %s\n", qPrintable(args.at(3)), qPrintable(out.errorString()));
            return 1;
        }
        return 0;
    }
    return usage();
}
