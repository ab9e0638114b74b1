// The after-scan applications found on the machine: the mail handler, the outside OCR
// application and the maker's photo application. Every out-parameter may be null.
#pragma once

#include <QString>

// The default "mailto:" handler; "" for both when there is none.
void GetMAPIMailer(QString* name, QString* path);
// The outside OCR application; "" for both when there is none.
void GetOCRApplication(QString* name, QString* path);
// The maker's photo application and its option text (-f="<view>"): the view is the instance's
// photo-application view when set, else the one of `mode`. Without the application name and path
// are "" and the option is left as it is.
void GetNewApplication(QString* name, QString* path, QString* option, int rbnid, int mode);

// The name under which an application is shown: a package's bundle name (else its file name
// without ".app"), a desktop entry's name, or the file name.
QString ApplicationDisplayName(const QString& path);
