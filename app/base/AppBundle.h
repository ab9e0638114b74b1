// The application bundle: its folder, its resources and what its Info.plist says of it.
#pragma once

#include <QString>
#include <QVariant>

namespace AppBundle {

// The bundle folder (platform rule: $OSTREL_MAIN_BUNDLE, else the bundle around the program).
QString path();
// "<bundle>/Contents/Resources"; empty without a bundle.
QString resourcesPath();
// A value of Contents/Info.plist (an invalid QVariant when the file or key is missing).
QVariant infoValue(const QString& key);
// "CFBundleName" and "CFBundleVersion" (the version falls back to the one this build was made with).
QString name();
QString version();

}  // namespace AppBundle
