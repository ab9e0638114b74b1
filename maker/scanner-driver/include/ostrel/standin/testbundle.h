// Installs the staged stand-in driver bundle under a test root, so that the image-capture layer
// finds it at "<root>/Library/Image Capture/Devices/<entry>" (with $OSTREL_ROOT = root).
// Targets that link OstrelStandinDriver get OSTREL_STANDIN_DRIVER_BUNDLE, the staged bundle.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace ostrel::standin {

// Links "<root>/Library/Image Capture/Devices/<entryName>" to the staged bundle; returns the link's
// path (the devices' module path), or an empty string on failure.
inline QString installBundle(const QString& root, const QString& stagedBundle,
                             const QString& entryName = QStringLiteral("Ostrel ZQScanner2.app")) {
  const QString folder = root + QStringLiteral("/Library/Image Capture/Devices");
  if (!QDir().mkpath(folder)) return QString();
  const QString link = folder + QLatin1Char('/') + entryName;
  if (QFileInfo::exists(link)) return link;
  return QFile::link(stagedBundle, link) ? link : QString();
}

#ifdef OSTREL_STANDIN_DRIVER_BUNDLE
inline QString installBundle(const QString& root) {
  return installBundle(root, QStringLiteral(OSTREL_STANDIN_DRIVER_BUNDLE));
}
#endif

}  // namespace ostrel::standin
