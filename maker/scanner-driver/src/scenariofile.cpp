// Reading the scenario file: its scanners, their specs and their scripted behaviour.
#include "scenariofile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>

#include "ostrel/platform/plist.h"

namespace ostrel::standin {
namespace {

// One scanner's entry: each key that is known is read into the spec or the scenario; every other
// key, and a value of the wrong kind, is a warning.
class Entry {
 public:
  Entry(const QJsonObject& o, int index, QStringList* warnings) : o_(o), index_(index), warnings_(warnings) {}

  QString text(const char* key, const QString& fallback) {
    const QJsonValue v = take(key);
    if (v.isUndefined()) return fallback;
    if (!v.isString()) {
      wrong(key, "a text");
      return fallback;
    }
    return v.toString();
  }
  // A missing key or a wrong kind leaves *out as it was, so the default already in the field
  // stands; only the wrong kind adds a warning.
  void integer(const char* key, int* out) {
    const QJsonValue v = take(key);
    if (v.isUndefined()) return;
    if (!v.isDouble()) return wrong(key, "a number");
    *out = v.toInt();
  }
  // The type of the field pointed to picks the overload; toInteger keeps 64-bit values that would
  // not fit an int.
  void integer(const char* key, int64_t* out) {
    const QJsonValue v = take(key);
    if (v.isUndefined()) return;
    if (!v.isDouble()) return wrong(key, "a number");
    *out = v.toInteger();
  }
  void flag(const char* key, bool* out) {
    const QJsonValue v = take(key);
    if (v.isUndefined()) return;
    if (!v.isBool()) return wrong(key, "true or false");
    *out = v.toBool();
  }
  // Matches the name exactly, case included. The warning lists the accepted names in the map's
  // sorted order, so a bad errorVia is told "both, complete, encounter".
  template <typename E>
  void choice(const char* key, const std::map<QString, E>& names, E* out) {
    const QJsonValue v = take(key);
    if (v.isUndefined()) return;
    // A value that is not a string gives empty text here, which is harmless to look up; the
    // isString test below then rejects it.
    const auto it = names.find(v.toString());
    if (!v.isString() || it == names.end()) {
      QStringList known;
      for (const auto& [name, value] : names) known << name;
      // The bytes behind qPrintable live until the end of this statement, long enough for wrong()
      // to copy them into the warning.
      return wrong(key, qPrintable(known.join(QStringLiteral(", "))));
    }
    *out = it->second;
  }
  // [{"code": -9925, "forSeconds": 2}, ...]
  void openResults(std::vector<OpenResult>* out) {
    const QJsonValue v = take("openResults");
    if (v.isUndefined()) return;
    if (!v.isArray()) return wrong("openResults", "a list of {\"code\", \"forSeconds\"}");
    // Cleared only once the value is known to be a list, so a wrong kind leaves the earlier
    // contents alone.
    out->clear();
    for (const QJsonValue& r : v.toArray()) {
      // An item that is not an object turns into an empty one here and then fails the check for a
      // numeric code.
      const QJsonObject item = r.toObject();
      if (!item.value(QStringLiteral("code")).isDouble()) return wrong("openResults", "a list of {\"code\", \"forSeconds\"}");
      // forSeconds may be left out: {"code": -9925} is stored as -9925 with 0 seconds.
      out->push_back(OpenResult{item.value(QStringLiteral("code")).toInteger(),
                                item.value(QStringLiteral("forSeconds")).toDouble(0)});
    }
  }
  // Keys nobody read.
  void finish() {
    // Must run after the last reader, because a key counts as known only once take() has removed
    // it. The key "comment" is let through for free notes.
    for (auto it = o_.begin(); it != o_.end(); ++it)
      if (it.key() != QLatin1String("comment"))
        warnings_->append(QStringLiteral("scanner %1: unknown key \"%2\" (ignored)").arg(index_).arg(it.key()));
  }

 private:
  // Removes the key while reading it, which is how finish() can tell the leftovers. A missing key
  // comes back as undefined and passes silently, whereas an explicit null is a value of the wrong
  // kind and is warned about.
  QJsonValue take(const char* key) {
    const QString k = QString::fromLatin1(key);
    const QJsonValue v = o_.value(k);
    o_.remove(k);
    return v;
  }
  // Returns void so that the void readers can warn and leave in one statement.
  void wrong(const char* key, const char* expected) {
    warnings_->append(QStringLiteral("scanner %1: \"%2\" must be %3 (ignored)").arg(index_).arg(QLatin1String(key), QLatin1String(expected)));
  }

  // Its own copy, which shrinks with each take(); the caller's object is not changed.
  QJsonObject o_;
  int index_;
  // Not owned; the list must outlive the entry.
  QStringList* warnings_;
};

// The variant is read first because it picks the spec that supplies the fallback name; finish()
// comes last.
std::pair<ScannerSpec, Scenario> readScanner(const QJsonObject& o, int index, QStringList* warnings) {
  Entry e(o, index, warnings);
  const QString variant = e.text("variant", QStringLiteral("usb"));
  ScannerSpec spec = variant == QLatin1String("network") ? networkSpec()
                     : variant == QLatin1String("film")  ? filmSpec()
                                                         : usbSpec();
  if (variant != QLatin1String("usb") && variant != QLatin1String("network") && variant != QLatin1String("film"))
    warnings->append(QStringLiteral("scanner %1: unknown variant \"%2\" (a USB scanner is plugged in)").arg(index).arg(variant));
  spec.name = e.text("name", spec.name);

  // Fields whose keys are absent keep the values a fresh Scenario has.
  Scenario sc;
  e.integer("sheetsInFeeder", &sc.sheetsInFeeder);
  e.integer("openDelayMs", &sc.openDelayMs);
  e.integer("readyDelayMs", &sc.readyDelayMs);
  e.integer("pageDelayMs", &sc.pageDelayMs);
  e.flag("lzw", &sc.lzw);
  e.choice("delivery",
           std::map<QString, Delivery>{{QStringLiteral("url"), Delivery::Url},
                                       {QStringLiteral("urlData"), Delivery::UrlData},
                                       {QStringLiteral("dataNoExt"), Delivery::DataNoExt},
                                       {QStringLiteral("ica"), Delivery::Ica},
                                       {QStringLiteral("png"), Delivery::Png},
                                       {QStringLiteral("ignoreTransferMode"), Delivery::IgnoreTransferMode}},
           &sc.delivery);
  // The scripted faults.
  e.openResults(&sc.openResults);
  e.flag("openNoReply", &sc.openNoReply);
  e.flag("readyNever", &sc.readyNever);
  e.integer("errorAfterPage", &sc.errorAfterPage);
  e.integer("errorCode", &sc.errorCode);
  e.choice("errorVia",
           std::map<QString, ErrorVia>{{QStringLiteral("encounter"), ErrorVia::Encounter},
                                       {QStringLiteral("complete"), ErrorVia::Complete},
                                       {QStringLiteral("both"), ErrorVia::Both}},
           &sc.errorVia);
  e.flag("errorBeforeFirstPage", &sc.errorBeforeFirstPage);
  e.flag("coverOpen", &sc.coverOpen);
  e.integer("goneDuringPage", &sc.goneDuringPage);
  e.finish();
  return {spec, sc};
}

}  // namespace

// The result is reset first, so a failed read leaves no scanners from an earlier call. *error is
// written only on failure; problems inside an entry become warnings and the read still succeeds.
bool readScenarioFile(const QString& path, ScenarioFile* out, QString* error) {
  *out = ScenarioFile();
  QJsonObject root;
  if (path.endsWith(QLatin1String(".plist"), Qt::CaseInsensitive)) {
    QVariant v;
    QString why;
    if (!platform::readPlistFile(path, &v, &why)) {
      *error = why;
      return false;
    }
    // Turned into the same JSON object as the other branch, so one set of key rules serves both
    // formats.
    root = QJsonObject::fromVariantMap(v.toMap());
  } else {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      *error = f.errorString();
      return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // Covers broken JSON and also valid JSON with another root, such as a list; the parse error
    // tells the two apart for the message.
    if (!doc.isObject()) {
      *error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("no JSON object");
      return false;
    }
    root = doc.object();
  }
  int index = 0;
  // If "scanners" is missing or not a list, the loop sees an empty array and the call succeeds
  // with no scanners.
  for (const QJsonValue& v : root.value(QStringLiteral("scanners")).toArray()) {
    // Counted before the check, so warnings give the 1-based place in the file. If the second
    // entry is skipped, the next is still "scanner 3", though it is stored second.
    ++index;
    if (!v.isObject()) {
      out->warnings << QStringLiteral("scanner %1: not an object (ignored)").arg(index);
      continue;
    }
    out->scanners.push_back(readScanner(v.toObject(), index, &out->warnings));
  }
  return true;
}

}  // namespace ostrel::standin
