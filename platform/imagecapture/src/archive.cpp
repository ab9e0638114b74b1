// Dictionaries archived as binary property lists, as driver messages carry them.
#include "ostrel/imagecapture/types.h"
#include "ostrel/platform/plist.h"

namespace ostrel::icl {

Bytes archiveDictionary(const Dict& dict) {
  return platform::toPlistData(QVariant(dict), platform::PlistFormat::Binary);
}

std::optional<Dict> unarchiveDictionary(const Bytes& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  QVariant v;
  if (!platform::fromPlistData(bytes, &v)) return std::nullopt;
  if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return v.toMap();
}

}  // namespace ostrel::icl
