// Expands a readable UI-table source (pages as rows of controls, control properties
// by name, lists with their defaults, dependencies) into the table writer's JSON.
//
//   ostrel-uitable <source.json> <writer.json>
//
// The layout of the result (categories, markers, row order) is described in
// maker/tables/set/README.md.
#include <Brask/Codes.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Turns a JSON description of UI pages and controls into tables of keyed rows for the table
// writer. Expander keeps shared state between its steps: controls_ takes the declared controls and
// then the layout markers that the pages bring in, tables_ and categoryKinds_ take each finished
// table through addV and addS, and perPage_ and pageControls_ record what checkControls compares
// at the end. run() fixes the order, since later steps use what earlier ones stored. Errors are
// thrown by fail() and caught in main, which then leaves the output file as it was.
constexpr int kEntry = 9000;
// Goes into the third value of a list row whose code equals the source's default; the other rows
// of the list carry kEntry there.
constexpr int kDefault = 9002;
// Stands in a control's state, list or strings when it names no table. checkControls passes over
// this number and kPerPage when it looks for missing tables.
constexpr int kNoTable = 3150;
constexpr int kPerPage = 3149;
constexpr int kNoUIID = static_cast<int>(CM_NO_ITEM);

[[noreturn]] void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

// One control with the values used when the source leaves a property out. The id becomes the row
// key and slot the first number of the row that carries value; the other thirteen fields become
// one row each in table 3022.
struct Control {
  int id = 0;
  int type = 3412;
  int caption = 0;
  int visible = CM_SHOWN;
  int enable = CM_ENABLED;
  int slot = 0;
  int value = 0;
  int state = kNoTable;
  int list = kNoTable;
  int strings = kNoTable;
  int defStart = kNoUIID;
  int defEnd = kNoUIID;
  int specialRun = CM_ACTS_FOR_ITSELF;
  int save = 0;
  int async = 0;
};

// A missing or null reference gives the fallback, but a value of the wrong kind stops the run, so
// a misspelt "perPage" is not taken for "no table".
int tableRef(const QJsonValue& v, int fallback) {
  if (v.isUndefined() || v.isNull()) return fallback;
  if (v.isString() && v.toString() == QLatin1String("perPage")) return kPerPage;
  if (v.isDouble()) return v.toInt();
  fail(QStringLiteral("a table reference is a number or \"perPage\""));
}

// Base 0 lets the prefix choose the notation, so the string "0x2000001" gives 33554433. A missing
// value, a string that is no number and one that does not fit an int all end in fail().
int number(const QJsonValue& v) {
  if (v.isDouble()) return v.toInt();
  if (v.isString()) {
    bool ok = false;
    const int n = v.toString().toInt(&ok, 0);  // "0x2000001"
    if (ok) return n;
  }
  fail(QStringLiteral("not a number: ") + v.toVariant().toString());
}

QJsonArray ints(std::initializer_list<int> v) {
  QJsonArray a;
  for (int x : v) a.append(x);
  return a;
}

// Builds one integer row: a is a slot number, b the value that goes with it and c a flag such as
// kEntry. The valueCount of 3 in addV depends on there being exactly three.
QJsonObject vRow(const QJsonArray& keys, int a, int b, int c) {
  return QJsonObject{{"keys", keys}, {"values", ints({a, b, c})}};
}

class Expander {
 public:
  explicit Expander(const QJsonObject& src) : src_(src) {}

  // readControls goes first because markers are checked against the declared ids and per-page
  // lists take their slot from the control. fixedTables has to follow readPages, or table 3022
  // would lack the markers. checkControls asks which tables exist, so it has to come after every
  // add call.
  QJsonObject run() {
    readControls();
    readPages();
    readLists();
    readPerPageLists();
    readStrings();
    readStates();
    readDependencies();
    fixedTables();
    checkControls();
    QJsonArray categories;
    // Each table gets a category of its own number that lists just that table: table 3001 becomes
    // category 3001 with tables [3001]. The map yields the categories in ascending order, while
    // tables_ keeps the order of the add calls.
    for (const auto& [cat, kind] : categoryKinds_)
      categories.append(QJsonObject{{"category", cat}, {"kind", kind}, {"tables", QJsonArray{cat}}});
    QJsonObject out{{"consistency", 0},
                    {"formatType", src_.value("formatType").toInt(0)},
                    {"categories", categories},
                    {"tables", tables_}};
    return out;
  }

 private:
  // Integer and string tables share one number range, so the duplicate check looks in
  // categoryKinds_ for both. A maxMatches of 0 is left out of the JSON, and the writer then has no
  // limit from the table itself to check.
  void addV(int id, const QJsonArray& keySlots, const QJsonArray& rows, int mode = 3,
            int maxMatches = 0) {
    if (categoryKinds_.count(id)) fail(QStringLiteral("table %1 declared twice").arg(id));
    QJsonObject t{{"id", id}, {"mode", mode}, {"valueType", 4}, {"valueCount", 3},
                  {"keySlots", keySlots}, {"rows", rows}};
    if (maxMatches > 0) t.insert("maxMatches", maxMatches);
    tables_.append(t);
    categoryKinds_[id] = QStringLiteral("V");
  }
  // Value type 264 is the writer's record of id, text and flag. The fixed maxMatches of 32 makes
  // the writer refuse an unkeyed mode 3 string list of more than 32 items.
  void addS(int id, const QJsonArray& keySlots, const QJsonArray& rows, int mode = 3) {
    if (categoryKinds_.count(id)) fail(QStringLiteral("table %1 declared twice").arg(id));
    tables_.append(QJsonObject{{"id", id}, {"mode", mode}, {"valueType", 264},
                               {"keySlots", keySlots}, {"rows", rows}, {"maxMatches", 32}});
    categoryKinds_[id] = QStringLiteral("S");
  }

  // Properties read through number() or tableRef() stop the run on a wrong type, while those read
  // with toInt quietly take the default. The id has no default, so a control without one is
  // refused.
  void readControls() {
    for (const QJsonValue& v : src_.value("controls").toArray()) {
      const QJsonObject o = v.toObject();
      Control c;
      c.id = number(o.value("id"));
      c.type = o.value("type").toInt(c.type);
      c.caption = o.value("caption").toInt(0);
      c.visible = o.value("visible").toInt(c.visible);
      c.enable = o.value("enable").toInt(c.enable);
      c.slot = o.value("slot").toInt(0);
      c.value = o.contains("value") ? number(o.value("value")) : 0;
      c.state = tableRef(o.value("state"), kNoTable);
      c.list = tableRef(o.value("list"), kNoTable);
      c.strings = tableRef(o.value("strings"), kNoTable);
      c.defStart = o.contains("uiidStart") ? number(o.value("uiidStart")) : kNoUIID;
      c.defEnd = o.contains("uiidEnd") ? number(o.value("uiidEnd")) : kNoUIID;
      c.specialRun = o.value("specialRun").toInt(c.specialRun);
      c.save = o.value("save").toInt(0);
      c.async = o.value("async").toInt(0);
      // Both would be looked up through the same row of table 3023, which names a single category
      // for a control and page.
      if (c.state == kPerPage && c.list == kPerPage)
        fail(QStringLiteral("control %1: only one of state and list can be per page").arg(c.id));
      if (controls_.count(c.id)) fail(QStringLiteral("control %1 declared twice").arg(c.id));
      controls_[c.id] = c;
    }
  }

  // Layout markers get ids of their own; a marker id means the same everywhere.
  int marker(int type, int caption) {
    // Labels and groups carry the caption in their id, so one caption is one control on every
    // page: label 250 is 100250 and group 250 is 170250. The other types get a base number, to
    // which readPages adds a running count.
    const int id = type == 3400   ? 30000
                   : type == 3402 ? 30500
                   : type == 3406 ? 30600
                   : type == 3409 ? 30700
                   : type == 3408 ? 170000 + caption
                                  : 100000 + caption;
    Control c;
    c.id = id;
    c.type = type;
    c.caption = caption;
    auto it = controls_.find(id);
    // Refuses a declared control of another type or caption on a marker's number, and markers that
    // meet: label 70000 and group 0 both give 170000, so the second one fails.
    if (it != controls_.end() && (it->second.type != type || it->second.caption != caption))
      fail(QStringLiteral("marker id %1 is taken").arg(id));
    controls_[id] = c;
    return id;
  }

  // Flattens each page to one ordered list of ids, written as table 10000 + page, so page 3301
  // gets table 13301. Template rows come first, then the page's own rows, then its loose controls.
  // Table 3001 leads from the page number to that table.
  void readPages() {
    QJsonArray init, pageRows;
    for (const QJsonValue& v : src_.value("initializeList").toArray()) init.append(vRow({}, 0, v.toInt(), kEntry));
    for (const QJsonValue& pv : src_.value("pages").toArray()) {
      const QJsonObject p = pv.toObject();
      const int page = p.value("page").toInt();
      const int category = 10000 + page;
      std::vector<int> ids;
      std::set<int> seen;
      int rowEnd = 0, groupEnd = 0, buttons = 0, separators = 0;
      // Because a label or group has the same id wherever it appears, this also refuses the same
      // caption used twice on one page.
      auto add = [&](int id) {
        if (!seen.insert(id).second) fail(QStringLiteral("page %1 holds %2 twice").arg(page).arg(id));
        ids.push_back(id);
      };
      // Rows from the named templates ("$R" and "$L" stand for the page's after-scan
      // radio and list), then the page's own rows.
      QJsonArray allRows;
      const QJsonArray afterScan = p.value("afterScan").toArray();
      for (const QJsonValue& tv : p.value("templates").toArray()) {
        const QJsonArray rowsOf = src_.value("templates").toObject().value(tv.toString()).toArray();
        // A template that exists but has no rows is refused with the same message, since both
        // cases give an empty array here.
        if (rowsOf.isEmpty()) fail(QStringLiteral("page %1: unknown template %2").arg(page).arg(tv.toString()));
        for (const QJsonValue& rv : rowsOf) {
          QJsonArray row;
          for (const QJsonValue& item : rv.toArray()) {
            if (item.toString() == QLatin1String("$R") || item.toString() == QLatin1String("$L")) {
              if (afterScan.size() != 2) fail(QStringLiteral("page %1 needs afterScan").arg(page));
              row.append(afterScan.at(item.toString() == QLatin1String("$R") ? 0 : 1));
            } else {
              row.append(item);
            }
          }
          allRows.append(row);
        }
      }
      for (const QJsonValue& rv : p.value("rows").toArray()) allRows.append(rv);
      for (const QJsonValue& rv : allRows) {
        for (const QJsonValue& item : rv.toArray()) {
          if (item.isDouble()) {
            add(item.toInt());
          } else if (item.isObject()) {
            const QJsonObject o = item.toObject();
            if (o.contains("label")) add(marker(3403, o.value("label").toInt()));
            else if (o.contains("group")) add(marker(3408, o.value("group").toInt()));
            else fail(QStringLiteral("page %1: unknown item").arg(page));
          } else if (item.toString() == QLatin1String("buttons")) {
            // The count starts again on each page, so two of these on a page take 30500 and 30501,
            // and other pages reuse the same numbers. Every numbered copy needs its own controls_
            // entry, or checkControls would report an undeclared control.
            add(marker(3402, 0) + buttons++);
            controls_[ids.back()] = controls_[30500];
            controls_[ids.back()].id = ids.back();
          } else if (item.toString() == QLatin1String("separator")) {
            add(marker(3406, 0) + separators++);
            controls_[ids.back()] = controls_[30600];
            controls_[ids.back()].id = ids.back();
          } else if (item.toString() == QLatin1String("endgroup")) {
            add(marker(3409, 0) + groupEnd++);
            controls_[ids.back()] = controls_[30700];
            controls_[ids.back()].id = ids.back();
          } else {
            fail(QStringLiteral("page %1: unknown item %2").arg(page).arg(item.toString()));
          }
        }
        if (p.value("rowEnds").toBool(true)) {
          // Row ends start one above the base, at 30001, and 30000 is the pattern they are copied
          // from. A page has room for 499 of them before the numbers reach 30500.
          const int id = marker(3400, 0) + 1 + rowEnd++;
          controls_[id] = controls_[30000];
          controls_[id].id = id;
          add(id);
        }
      }
      for (const QJsonValue& cv : p.value("controls").toArray()) add(number(cv));
      QJsonArray rows;
      for (int id : ids) rows.append(vRow({}, 0, id, kEntry));
      // A page without controls points at 19999, the shared table without rows, and gets no table
      // of its own.
      pageRows.append(vRow(QJsonArray{page}, 0, ids.empty() ? 19999 : category, kEntry));
      if (!ids.empty()) addV(category, {}, rows);
      pageControls_[page] = ids;
    }
    // Pages a device may report that have no controls of their own.
    for (const QJsonValue& v : src_.value("emptyPages").toArray())
      pageRows.append(vRow(QJsonArray{v.toInt()}, 0, 19999, kEntry));
    addV(3000, {}, init);
    // Slot 3 stands for the page number and slot 5 for the control id in the fixed tables built by
    // this class.
    addV(3001, ints({3}), pageRows, 2, 1);
    addV(19999, {}, {});
  }

  // The default is compared by number, so a code listed twice is marked twice. Without "byKey" the
  // rows have no keys, and the writer refuses them if the source still names key slots.
  QJsonArray listRows(const QJsonObject& o, int slot) {
    QJsonArray rows;
    const QJsonValue def = o.value("default");
    const QJsonArray keySlots = o.value("keySlots").toArray();
    auto addRows = [&](const QJsonArray& keys, const QJsonArray& items, const QJsonValue& d) {
      for (const QJsonValue& it : items) {
        const int code = number(it);
        rows.append(vRow(keys, slot, code, (!d.isUndefined() && number(d) == code) ? kDefault : kEntry));
      }
    };
    if (o.contains("byKey")) {
      // Rows per value of the key control: {"4162": {"items": [...], "default": n}}.
      const QJsonObject by = o.value("byKey").toObject();
      for (auto it = by.begin(); it != by.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        addRows(QJsonArray{it.key().toInt()}, e.value("items").toArray(), e.value("default"));
      }
      if (keySlots.size() != 1) fail(QStringLiteral("byKey needs one key slot"));
    } else {
      addRows({}, o.value("items").toArray(), def);
    }
    return rows;
  }

  void readLists() {
    for (const QJsonValue& v : src_.value("lists").toArray()) {
      const QJsonObject o = v.toObject();
      const int cat = o.value("category").toInt();
      addV(cat, o.value("keySlots").toArray(), listRows(o, o.value("slot").toInt()));
    }
  }

  void readPerPageLists() {
    QJsonArray rows3023;
    for (const QJsonValue& v : src_.value("perPageLists").toArray()) {
      const QJsonObject o = v.toObject();
      const int ctrl = o.value("control").toInt();
      auto c = controls_.find(ctrl);
      if (c == controls_.end()) fail(QStringLiteral("per-page list of unknown control %1").arg(ctrl));
      for (const QJsonValue& pv : o.value("pages").toArray()) {
        const int page = pv.toInt();
        // Gives each pair of control and page its own table number: control 3512 on page 3307
        // gives 200000 + 1200 + 7 = 201207. Pages 3300 to 3399 keep the pairs apart; numbers that
        // do meet are refused by addV.
        const int cat = 200000 + (ctrl - 3500) * 100 + (page - 3300);
        addV(cat, o.value("keySlots").toArray(), listRows(o, c->second.slot));
        rows3023.append(vRow(QJsonArray{ctrl, page}, 0, cat, kEntry));
        perPage_.insert({ctrl, page});
      }
    }
    addV(3023, ints({5, 3}), rows3023, 2, 1);
  }

  void readStrings() {
    for (const QJsonValue& v : src_.value("strings").toArray()) {
      const QJsonObject o = v.toObject();
      QJsonArray rows;
      const QString def = o.value("default").toString();
      for (const QJsonValue& t : o.value("items").toArray())
        rows.append(QJsonObject{{"keys", QJsonArray{}}, {"id", 0}, {"text", t.toString()},
                                {"flag", t.toString() == def ? kDefault : kEntry}});
      addS(o.value("category").toInt(), {}, rows);
    }
    // After-scan application texts.
    QJsonArray fallback;
    const QJsonObject apps = src_.value("applications").toObject();
    const QJsonObject byControl = apps.value("fallback").toObject();
    for (auto it = byControl.begin(); it != byControl.end(); ++it)
      fallback.append(QJsonObject{{"keys", QJsonArray{it.key().toInt()}}, {"id", 0},
                                  {"text", it.value().toString()}, {"flag", kDefault}});
    addS(3145, ints({5}), fallback, 2);
    // A text missing from the source becomes an empty string, so these three tables are written in
    // every case.
    const char* fixed[][2] = {{"photoApplication", "3146"}, {"none", "3147"}, {"printer", "3148"}};
    for (const auto& f : fixed)
      addS(QString(f[1]).toInt(), {},
           QJsonArray{QJsonObject{{"keys", QJsonArray{}}, {"id", 0},
                                  {"text", apps.value(f[0]).toString()}, {"flag", kDefault}}},
           2);
  }

  void readStates() {
    for (const QJsonValue& v : src_.value("states").toArray()) {
      const QJsonObject o = v.toObject();
      QJsonArray rows;
      const QJsonObject by = o.value("byKey").toObject();
      for (auto it = by.begin(); it != by.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        const QJsonArray keys{it.key().toInt()};
        // All three rows carry slot 0, so their order alone tells them apart: visible, enable,
        // value. The limit of 3 passed to addV fits because a JSON object holds each key once.
        rows.append(vRow(keys, 0, e.value("visible").toInt(CM_SHOWN), kEntry));
        rows.append(vRow(keys, 0, e.value("enable").toInt(CM_ENABLED), kEntry));
        rows.append(vRow(keys, 0, e.value("value").toInt(0), kEntry));
      }
      addV(o.value("category").toInt(), o.value("keySlots").toArray(), rows, 3, 3);
    }
  }

  void readDependencies() {
    // Each pair becomes two neighbouring rows: [3301, 3510] for control 3502 gives (3, 3301) and
    // then (5, 3510). The limit of 20 rows leaves room for ten pairs per control; the writer
    // refuses an eleventh.
    auto searchTable = [&](const char* key, int id) {
      QJsonArray rows;
      for (const QJsonValue& v : src_.value(key).toArray()) {
        const QJsonObject o = v.toObject();
        const int ctrl = o.value("control").toInt();
        for (const QJsonValue& pair : o.value("items").toArray()) {
          const QJsonArray pc = pair.toArray();
          rows.append(vRow(QJsonArray{ctrl}, 3, pc.at(0).toInt(), kEntry));
          rows.append(vRow(QJsonArray{ctrl}, 5, pc.at(1).toInt(), kEntry));
        }
      }
      addV(id, ints({5}), rows, 3, 20);
    };
    searchTable("search", 3024);
    searchTable("stateSearch", 3025);
    auto listTable = [&](const char* key, const char* field, int id, int slot) {
      QJsonArray rows;
      for (const QJsonValue& v : src_.value(key).toArray()) {
        const QJsonObject o = v.toObject();
        const int k = o.value(field).toInt();
        for (const QJsonValue& c : o.value("ids").toArray()) rows.append(vRow(QJsonArray{k}, 0, c.toInt(), kEntry));
      }
      addV(id, ints({slot}), rows);
    };
    listTable("dependents", "control", 3026, 5);
    listTable("openDependents", "page", 3027, 3);
    QJsonArray saved;
    for (const QJsonValue& v : src_.value("savedEveryDocs").toArray()) saved.append(vRow({}, 0, v.toInt(), kEntry));
    addV(3028, {}, saved);
  }

  void fixedTables() {
    // Uncompressed transfer for every source.
    QJsonArray xfer;
    for (int b = 5140; b <= 5143; ++b) xfer.append(vRow({}, 0, b, 0));
    addV(3169, {}, xfer);
    // Control properties: 13 rows each.
    QJsonArray props;
    for (const auto& [id, c] : controls_) {
      // The order of this array is part of the format, because the first number of a row is its
      // position counted from 1: type is 1, enable 4, async 13. The fifth row differs and carries
      // the control's slot instead.
      const int b[13] = {c.type,  c.caption, c.visible,  c.enable, c.value,      c.state, c.list,
                         c.strings, c.defStart, c.defEnd, c.specialRun, c.save,  c.async};
      for (int i = 0; i < 13; ++i) props.append(vRow(QJsonArray{id}, i == 4 ? c.slot : i + 1, b[i], 0));
    }
    addV(3022, ints({5}), props, 3, 13);
  }

  void checkControls() {
    for (const auto& [page, ids] : pageControls_)
      for (int id : ids)
      {
        auto c = controls_.find(id);
        if (c == controls_.end()) fail(QStringLiteral("page %1 holds undeclared control %2").arg(page).arg(id));
        // The list must exist for this very page; one declared for the same control on another
        // page does not help.
        const bool perPage = c->second.list == kPerPage || c->second.state == kPerPage;
        if (perPage && !perPage_.count({id, page}))
          fail(QStringLiteral("page %1 holds %2 without its per-page list").arg(page).arg(id));
      }
    for (const auto& [id, c] : controls_) {
      for (int cat : {c.list, c.state, c.strings})
        if (cat != kNoTable && cat != kPerPage && !categoryKinds_.count(cat))
          fail(QStringLiteral("control %1 names missing table %2").arg(id).arg(cat));
    }
  }

  QJsonObject src_;
  QJsonArray tables_;
  std::map<int, QString> categoryKinds_;
  std::map<int, Control> controls_;
  std::map<int, std::vector<int>> pageControls_;
  std::set<std::pair<int, int>> perPage_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ostrel-uitable <source.json> <writer.json>\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &err);
  if (doc.isNull()) {
    std::fprintf(stderr, "%s: %s at %d\n", argv[1], qPrintable(err.errorString()), err.offset);
    return 1;
  }
  try {
    // The expansion finishes before the output is opened, and QSaveFile replaces the old file on
    // commit(), so a failed run keeps the previous output.
    const QJsonObject out = Expander(doc.object()).run();
    QSaveFile f(QString::fromLocal8Bit(argv[2]));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the output");
    f.write(QJsonDocument(out).toJson());
    // commit() also reports a write that failed earlier, which is why the result of write() is not
    // looked at.
    if (!f.commit()) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
