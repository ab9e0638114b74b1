// The settings controller's small path and application-name helpers.
#include "UC_Utility.h"

#include <Brask/Brask.h>

#include <QFile>

#include "StringHolders.h"

#include <sys/stat.h>

namespace rbn {

bool UC_Utility::MatchesPattern(const QString& text, const QString& pattern) {
  ICMSTR_CLASS_ALLOC s(text, static_cast<uint32_t>(text.size()) + 1);
  if (s.IsNull()) throw s.GetErrorCode();
  int32_t r = 0;
  IsError(s->ComWStrMacth(&pattern, &r));
  return r == 0;  // 0 means the text matches
}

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
  // Only a regular file is a settings file: a FIFO, device or folder planted at its name is
  // read as no file (the atomic write later replaces it), so it costs nothing but its own file.
  struct stat st {};
  return !out.isEmpty() && ::stat(QFile::encodeName(out).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rbn
