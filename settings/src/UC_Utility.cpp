#include "UC_Utility.h"

#include <Brask/Brask.h>

namespace rbn {

const QString* UC_Utility::SafeApplicationName(const QString* app) {
  if (!app) return nullptr;
  if (app->contains(QLatin1Char('/')) || app->contains(QLatin1Char('*')) ||
      app->contains(QLatin1Char('?')) || app->contains(QLatin1String("..")))
    return nullptr;
  for (QChar c : *app)
    if (c.category() == QChar::Other_Control) return nullptr;
  return app;
}

QString UC_Utility::ApplicationSuffix(const QString* app) {
  const QString* safe = SafeApplicationName(app);
  if (!safe) return QString();
  if (safe->startsWith(QLatin1String("FHW")) || *safe == QLatin1String("QJ"))
    return QLatin1Char('_') + *safe;
  return QString();
}

void UC_Utility::CreatePath(QString& out, uint32_t /*max*/, const QString& folder,
                            const QString& name, const QString* app, const QString& ext) {
  out = folder + name + ApplicationSuffix(app) + ext;
}

bool UC_Utility::CreatePathAndExist(QString& out, uint32_t max, const QString& folder,
                                    const QString& name, const QString* app, const QString& ext) {
  CreatePath(out, max, folder, name, app, ext);
  char exists = 0;
  IsError(ComFileExist(&out, &exists));
  return exists != 0;
}

}  // namespace rbn
