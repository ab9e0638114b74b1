// Small capability tables for the query tests, compiled with the table writer.
#pragma once

#include <ostrel/tables/tablewriter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rbntest {

// Collects rows as JSON and lets the table writer compile them into a table file. The setters for
// main values and main strings replace what an earlier call stored, while v() and s() add one
// table per call through addTable, which numbers it and lists it under its category. compile()
// joins these parts in a copy, so a fixture can be extended and compiled again.
struct VRow {
  std::vector<int32_t> keys;
  int32_t a, b, c;
};

struct SRow {
  std::vector<int32_t> keys;
  int32_t id;
  QString text;
  int32_t flag;
};

class TableFixture {
 public:
  TableFixture& formatType(int32_t f) {
    root_.insert("formatType", f);
    return *this;
  }
  TableFixture& consistency(int32_t c) {
    root_.insert("consistency", c);
    return *this;
  }
  TableFixture& mainValues(const std::vector<std::array<int32_t, 3>>& rows) {
    QJsonArray a;
    for (const auto& r : rows) a.append(QJsonArray{r[0], r[1], r[2]});
    root_.insert("mainValues", a);
    return *this;
  }
  TableFixture& mainStrings(const std::vector<SRow>& rows) {
    QJsonArray a;
    // The keys of an SRow are not written here; only tables added with s() use them.
    for (const auto& r : rows) a.append(QJsonObject{{"id", r.id}, {"text", r.text}, {"flag", r.flag}});
    root_.insert("mainStrings", QJsonObject{{"rows", a}});
    return *this;
  }
  // One more value table listed for `category`, its rows keyed by `keySlots`.
  TableFixture& v(int32_t category, const std::vector<int32_t>& keySlots,
                  const std::vector<VRow>& rows, int32_t mode = 3) {
    QJsonArray jr;
    for (const auto& r : rows)
      jr.append(QJsonObject{{"keys", ints(r.keys)}, {"values", QJsonArray{r.a, r.b, r.c}}});
    addTable(category, "V",
             QJsonObject{{"mode", mode}, {"valueType", 4}, {"valueCount", 3},
                         {"keySlots", ints(keySlots)}, {"rows", jr}});
    return *this;
  }
  TableFixture& s(int32_t category, const std::vector<int32_t>& keySlots,
                  const std::vector<SRow>& rows, int32_t mode = 3) {
    QJsonArray jr;
    for (const auto& r : rows)
      jr.append(QJsonObject{
          {"keys", ints(r.keys)}, {"id", r.id}, {"text", r.text}, {"flag", r.flag}});
    addTable(category, "S",
             QJsonObject{{"mode", mode}, {"valueType", 264}, {"keySlots", ints(keySlots)},
                         {"rows", jr}});
    return *this;
  }

  QByteArray compile() const {
    QJsonObject root = root_;
    root.insert("tables", tables_);
    root.insert("categories", categories_);
    QByteArray file;
    QString error;
    // A table the writer rejects ends the test with the writer's own message instead of leaving an
    // empty result.
    if (!ostrel::tables::compileTableJson(QJsonDocument(root).toJson(), &file, &error))
      throw std::runtime_error(error.toStdString());
    return file;
  }

  void write(const QString& path) const {
    QString error;
    // compile() runs before the writer is called, so a table that does not compile leaves the path
    // untouched.
    if (!ostrel::tables::writeTableFile(path, compile(), &error))
      throw std::runtime_error(error.toStdString());
  }

 private:
  static QJsonArray ints(const std::vector<int32_t>& v) {
    QJsonArray a;
    for (int32_t x : v) a.append(x);
    return a;
  }
  void addTable(int32_t category, const char* kind, QJsonObject table) {
    // Value and string tables share one counter: the first table gets 20001, the next 20002,
    // whatever their kind.
    const int32_t id = nextId_++;
    table.insert("id", id);
    tables_.append(table);
    for (int i = 0; i < categories_.size(); ++i) {
      QJsonObject c = categories_[i].toObject();
      // Tables of the same category and kind share one entry, in the order they were added; the
      // same number used for both kinds gives two entries.
      if (c["category"].toInt() == category && c["kind"].toString() == QLatin1String(kind)) {
        QJsonArray ids = c["tables"].toArray();
        ids.append(id);
        // QJsonArray and QJsonObject are values, so ids and c are copies. Without storing both
        // back, the new id would be lost.
        c["tables"] = ids;
        categories_[i] = c;
        return;
      }
    }
    categories_.append(QJsonObject{{"category", category}, {"kind", kind}, {"tables", QJsonArray{id}}});
  }

  QJsonObject root_;
  QJsonArray tables_;
  QJsonArray categories_;
  int32_t nextId_ = 20001;
};

}  // namespace rbntest
