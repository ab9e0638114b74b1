// The command lines that start an application with documents and options: an executable file,
// a desktop entry (by its Exec line) or a bundle folder "X.app".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct ProcessCommand {
    QString program;
    QStringList arguments;
};

// The commands that start `application` with the documents, then each option as one more
// argument. An executable file or a bundle folder (Contents/MacOS/<CFBundleExecutable>) takes the
// documents as they are; a desktop entry's Exec line gets them through its field codes (%F and %U
// all, %f and %u one command per document), or after its arguments when it has none of them.
// Empty when the application is none of these or its entry cannot be read.
std::vector<ProcessCommand> ApplicationCommands(const QString& application, const QStringList& documents,
                                                const QStringList& options);

// A desktop entry's Exec value split into its arguments by the entry format's quoting rules;
// nothing for an unbalanced quote or an empty line.
std::optional<QStringList> SplitExecLine(const QString& exec);
