// Small UI and device tables for the settings-model tests, and the environment the
// application hands to a model (settings folder, registered devices).
#pragma once

#include <RBN/RBN.h>
#include <ostrel/testing/privatehome.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <vector>

#include "TableFixture.h"
#include "UC_Codes.h"

namespace rbntest {

// Builds what a settings-model test needs: a UI table, a device table, and the folders and
// variables around them. UIBuilder gathers pages, controls and lists, and build() turns them into
// numbered categories of a TableFixture. ModelEnv writes such tables into its temporary folder and
// returns their paths, which travel in Device to registerDevices. The flat UIController calls then
// hand settings folder, pages and devices to the model under consecutive identifiers.
constexpr int32_t kNo = rbn::TABLE_NONE;                       // no table
constexpr int32_t kNone = static_cast<int32_t>(CM_NO_ITEM);  // no item identifier

// The defaults let a test name just the fields it cares about. Designated initialisers must follow
// the declaration order, so moving a field here breaks the callers that use them.
struct Ctrl {
  int32_t id;
  int32_t type = 3412;
  int32_t value = 0;
  int32_t valueObject = 0;
  int32_t list = kNo;
  int32_t strings = kNo;
  int32_t state = kNo;
  int32_t defStart = kNone;
  int32_t defEnd = kNone;
  int32_t save = 0;
  int32_t special = 4056;
  int32_t async = 0;
  int32_t stringID = 0;
};

// A UI table described page by page; build() lays it out as the controller queries it.
class UIBuilder {
 public:
  // A page in the initialisation list (or only reachable as a push page).
  UIBuilder& page(int32_t p, std::vector<int32_t> controls, bool init = true) {
    // A second call for the same page replaces its controls as a whole.
    pages_[p] = std::move(controls);
    if (init) init_.push_back(p);
    return *this;
  }
  UIBuilder& control(const Ctrl& c) {
    // A later description replaces the earlier one completely, including fields left at their
    // defaults: describing 3572 again without a list drops its link to list 23572.
    controls_[c.id] = c;
    return *this;
  }
  UIBuilder& list(int32_t category, std::vector<VRow> rows) {
    lists_[category] = std::move(rows);
    return *this;
  }
  UIBuilder& strings(int32_t category, std::vector<SRow> rows) {
    strings_[category] = std::move(rows);
    return *this;
  }
  // Controls re-decided when `page` opens.
  UIBuilder& openDependents(int32_t page, std::vector<int32_t> ids) {
    openDeps_[page] = std::move(ids);
    return *this;
  }
  UIBuilder& dependents(int32_t ctrl, std::vector<int32_t> ids) {
    deps_[ctrl] = std::move(ids);
    return *this;
  }
  // Value-decision search items of `ctrl`: (page, control) pairs.
  UIBuilder& searchItems(int32_t ctrl, std::vector<std::pair<int32_t, int32_t>> items) {
    search_[ctrl] = std::move(items);
    return *this;
  }

  TableFixture build() const {
    TableFixture t;
    std::vector<VRow> initRows, pageRows, props, searchRows, depRows, openRows;
    for (int32_t p : init_) initRows.push_back({{}, 0, p, 9000});
    for (const auto& [p, ids] : pages_) {
      // Each page's controls get a category of their own, 10000 + page, and the page's row in 3001
      // points to it. Page 3330 has its controls in category 13330, so a list under that number
      // would join the same category.
      pageRows.push_back({{p}, 0, 10000 + p, 9000});
      std::vector<VRow> rows;
      for (int32_t id : ids) rows.push_back({{}, 0, id, 9000});
      t.v(10000 + p, {}, rows);
    }
    for (const auto& [id, c] : controls_) {
      // The position in this array decides the property number, so entries must not be moved: type
      // is written as 1, stringID as 2, and async as 13.
      const int32_t b[13] = {c.type,  c.stringID, 4000,     4020,  c.value, c.state,  c.list,
                             c.strings, c.defStart, c.defEnd, c.special, c.save, c.async};
      // The value at index 4 is the exception: its row carries the control's valueObject in place
      // of 5. Control 3654 with value 4055 and valueObject 3 gives the row {3654}, 3, 4055, 0.
      for (int i = 0; i < 13; ++i) props.push_back({{id}, i == 4 ? c.valueObject : i + 1, b[i], 0});
    }
    for (const auto& [ctrl, items] : search_) {
      // A pair becomes two neighbouring rows under the same key, marked 3 for the page and 5 for
      // the control. The pair (3301, 3576) of control 3572 gives {3572}, 3, 3301 and then {3572},
      // 5, 3576.
      for (const auto& [p, c] : items) {
        searchRows.push_back({{ctrl}, 3, p, 9000});
        searchRows.push_back({{ctrl}, 5, c, 9000});
      }
    }
    for (const auto& [ctrl, ids] : deps_)
      for (int32_t id : ids) depRows.push_back({{ctrl}, 0, id, 9000});
    for (const auto& [page, ids] : openDeps_)
      for (int32_t id : ids) openRows.push_back({{page}, 0, id, 9000});
    // Categories without rows, such as 3025 and 3028, are still written, so a lookup finds the
    // category present but empty.
    t.v(3000, {}, initRows)
        .v(3001, {3}, pageRows, 2)
        .v(3022, {5}, props)
        .v(3024, {5}, searchRows)
        .v(3025, {5}, {})
        .v(3026, {5}, depRows)
        .v(3027, {3}, openRows)
        .v(3028, {}, {});
    // A list and a string table may share a category number, because addTable keeps value and
    // string tables apart.
    for (const auto& [cat, rows] : lists_) t.v(cat, {}, rows);
    for (const auto& [cat, rows] : strings_) t.s(cat, {}, rows);
    // Added to every UI table. Strings a test gives under 3145 to 3148 do not replace these; they
    // form an earlier table in the same category.
    t.s(3145, {5}, {{{3619}, 0, "@Filer", 9002}}, 2)
        .s(3146, {}, {{{}, 0, "@NewApp", 9002}}, 2)
        .s(3147, {}, {{{}, 0, "@None", 9002}}, 2)
        .s(3148, {}, {{{}, 0, "@Printer", 9002}}, 2);
    return t;
  }

  std::map<int32_t, std::vector<int32_t>> pages_;
  // A vector, because the order of the page() calls becomes the row order of category 3000. The
  // maps around it are written in ascending key order instead.
  std::vector<int32_t> init_;
  std::map<int32_t, Ctrl> controls_;
  std::map<int32_t, std::vector<VRow>> lists_;
  std::map<int32_t, std::vector<SRow>> strings_;
  std::map<int32_t, std::vector<int32_t>> openDeps_, deps_;
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> search_;
};

// The pages every model needs: the common page 3330 with its information controls and
// the page list, the settings page 3323 with the device choice, the main window 3300
// and two function pages whose document type has a list and a default.
inline UIBuilder basicUI() {
  UIBuilder b;
  b.page(3330, {3650, 3651, 3652, 3653, 3654, 3655, 3656, 3669, 3681, 3682})
      .page(3323, {3592, 3589})
      .page(3300, {30001, 3301, 3302, 30002})
      .page(3301, {3572, 3576})
      .page(3302, {3572})
      .page(3316, {3572}, false)
      .page(3317, {}, false)
      .page(3334, {}, false);
  // These eight take all but their identifier from the Ctrl defaults; 3654 and 3656, also on page
  // 3330, are described in full below.
  for (int32_t id : {3650, 3651, 3652, 3653, 3655, 3669, 3681, 3682}) b.control({id});
  // The ranges have to agree with the helpers further down: 3656 starts at 0x1020001, where
  // giveEnvironment puts the first page, and 3592 at 0x2000001, where registerDevices puts the
  // first device name. List categories here are 20000 + control, clear of the 10000 + page numbers
  // that build() uses.
  b.control({.id = 3654, .value = 4055, .valueObject = 3})
      .control({.id = 3656, .list = 23656, .defStart = 0x1020001, .defEnd = 0x1020021, .save = 4141})
      .control({.id = 3592, .type = 3424, .defStart = 0x2000001, .defEnd = 0x200FFFE})
      .control({.id = 3589, .type = 3424, .value = 4423, .valueObject = 60, .list = 23589})
      .control({.id = 30001, .type = 3402})
      .control({.id = 30002, .type = 3400})
      .control({.id = 3301, .type = 3416, .stringID = 3878})
      .control({.id = 3302, .type = 3416, .stringID = 3879})
      .control({.id = 3572, .type = 3424, .valueObject = 46, .list = 23572})
      .control({.id = 3576, .type = 3424, .valueObject = 51, .list = 23576})
      .list(23656, {{{}, 0, 3301, 9000}, {{}, 0, 3302, 9000}, {{}, 0, 3323, 9000}})
      .list(23589, {{{}, 60, 4423, 9002}, {{}, 60, 4413, 9000}, {{}, 60, 4401, 9000}})
      .list(23572, {{{}, 46, 4162, 9002}, {{}, 46, 4167, 9000}, {{}, 46, 4160, 9000}})
      .list(23576, {{{}, 51, 4321, 9000}, {{}, 51, 4325, 9002}});
  return b;
}

// A device table: a scanner (or printer, kind 3) with the given panel button codes.
inline TableFixture deviceTable(std::vector<int32_t> buttons = {}, int32_t kind = 1,
                                const QString& id = QString()) {
  std::vector<std::array<int32_t, 3>> main = {{91, kind, 1}, {2, 1, 1}, {2, 2, 1},
                                              {147, 12, 1},  {164, 1, 1}};
  std::vector<VRow> push;
  for (int32_t b : buttons) {
    // A button is entered twice, as a main value of 153 and as a row of category 22 keyed by its
    // code. Buttons {13, 12} add {153, 13, 1} and {153, 12, 1} to the five fixed main rows.
    main.push_back({153, b, 1});
    push.push_back({{b}, 153, b, 1});
  }
  std::vector<SRow> strings = {{{}, 180, "Stand-in", 1}};
  // Without an id the table has no string 242 at all, rather than an empty one.
  if (!id.isEmpty()) strings.push_back({{}, 242, id, 1});
  TableFixture t;
  t.formatType(5)
      .mainStrings(strings)
      .mainValues(main)
      .v(1, {}, {})
      .v(7, {2, 3}, {})
      .v(12, {2}, {{{1}, 40, 1, 1}})
      .v(22, {153}, push, 2);
  return t;
}

// One test's folders: settings folder, a folder per device, tables, and the two roots.
class ModelEnv {
 public:
  // Makes the folders before the variables name them, so that a model started afterwards finds
  // them in place.
  ModelEnv() {
    root = dir.path() + "/root";
    QDir().mkpath(root + "/Library/Caches");
    QDir().mkpath(dir.path() + "/home");
    qputenv("OSTREL_ROOT", QFile::encodeName(root));
    ostrel::testing::usePrivateHome(dir.path() + "/home");
    settings = dir.path() + "/settings";
    QDir().mkpath(settings);
  }
  QString table(const QString& name, const TableFixture& t) {
    const QString path = dir.path() + "/" + name;
    // Throws when compiling or writing fails, so a returned path names a file that was written. It
    // lasts as long as this object, whose temporary directory is removed with it.
    t.write(path);
    return path;
  }
  QString deviceFolder(const QString& name) {
    const QString f = settings + "/" + name;
    QDir().mkpath(f);
    return f;
  }

  // Declared first, so it is constructed before the constructor body changes any variable and
  // destroyed last, after the temporary directory.
  ostrel::testing::EnvironmentGuard environment{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                "OSTREL_ROOT"};
  QTemporaryDir dir;
  QString root, settings;
};

// Both table members hold file paths, as ModelEnv::table returns them, not table contents.
struct Device {
  QString name;
  QString deviceTable;
  QString uiTable;
  int32_t interfaceCode = 4720;
};

// The application's side: environment before Update(0), devices before Update(1).
inline bool giveEnvironment(UIControllerHandle h, const QString& settings,
                            const std::vector<int32_t>& pages = {},
                            const QString* app = nullptr) {
  // The checks are chained through ok, so after the first refused call no later one is made. Pages
  // {3301, 3302} go to 0x1020001 and 0x1020002.
  bool ok = UIController_SetString(h, 0x20007, &settings, settings.size()) == 1;
  if (app) ok = ok && UIController_SetString(h, 0x20001, app, app->size()) == 1;
  for (size_t i = 0; i < pages.size(); ++i)
    ok = ok && UIController_SetValue(h, 0x1020001 + static_cast<uint32_t>(i), pages[i]) == 1;
  return ok;
}

inline bool registerDevices(UIControllerHandle h, ModelEnv& env, const std::vector<Device>& devs) {
  bool ok = true;
  for (size_t i = 0; i < devs.size(); ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    const Device& d = devs[i];
    const QString folder = env.deviceFolder(d.name);
    // Every property of a device uses the same offset n from its own base. The second device has n
    // = 1, so its name goes to 0x2000002, its folder to 0x2010002 and its interface code to
    // 0x1050002.
    ok = ok && UIController_SetString(h, 0x2000001 + n, &d.name, d.name.size()) == 1 &&
         UIController_SetString(h, 0x2020001 + n, &d.deviceTable, d.deviceTable.size()) == 1 &&
         UIController_SetString(h, 0x2030001 + n, &d.uiTable, d.uiTable.size()) == 1 &&
         UIController_SetString(h, 0x2010001 + n, &folder, folder.size()) == 1 &&
         UIController_SetValue(h, 0x1040001 + n, 4731) == 1 &&
         UIController_SetValue(h, 0x1050001 + n, d.interfaceCode) == 1;
  }
  return ok;
}

inline uint32_t lastError(UIControllerHandle h) {
  // Starts at 0 because the result of the call below is not looked at; a call that writes nothing
  // reads as 0.
  uint32_t code = 0;
  UIController_GetLastError(h, &code);
  return code;
}

}  // namespace rbntest
