// Settings files: record format, the three files, the settings lock and damaged files.
#include <gtest/gtest.h>

#include <Brask/Brask.h>
#include <ostrel/platform/identity.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

#include "RBNStatus.h"
#include "TestUtil.h"
#include "UC_UserSettings.h"

using namespace rbn;
using rbntest::codeOf;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so tests that need
// real content also check existence, size or exact bytes.
QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The ASSERT works here because the function returns void, but a failure leaves this helper alone
// and the calling test runs on. The QFile destructor flushes and closes, so the bytes are on disk
// when the helper returns.
void writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Puts the low byte first by shifting, so the result does not depend on the host's byte order:
// 0x30000 becomes 00 00 03 00. Record tags, lengths and numbers in the expected files are built
// with it.
QByteArray le(std::initializer_list<uint32_t> words) {
  QByteArray b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>((w >> (8 * i)) & 0xFF));
  return b;
}

// The length passed is QString's count of UTF-16 units, not of UTF-8 bytes. Repeated calls with
// one list key append: two calls with 0x2000000 give the names later addressed as 0x2000001 and
// 0x2000002.
void setText(UC_UIIDInfo& s, uint32_t key, const QString& t) {
  s.SetString(key, t, static_cast<uint32_t>(t.size()), 0xFFFF, UIID_TYPE_STRING_ELEMENT, -1);
}

// Builds a control whose integers betray a swapped or dropped field when it is compared after a
// round trip. For id 3572 the loop writes 357200 to 357214, and since 15 is below 100 the ranges
// of two ids do not overlap. ctrlID and value are set after the loop so that it cannot overwrite
// them.
std::unique_ptr<PVUC_CtrlProperty_struct> control(int32_t id, int32_t value,
                                                  std::vector<int32_t> list) {
  auto p = std::make_unique<PVUC_CtrlProperty_struct>();
  int32_t* f = &p->type;
  for (int i = 0; i < 15; ++i) f[i] = id * 100 + i;  // every field distinct
  p->ctrlID = id;
  p->value = value;
  p->list = std::move(list);
  return p;
}

// A model with items of every save class on two pages, and three control sets.
void fillModel(UC_SettingsModel& m) {
  // Two pages get the same keys because the files treat them differently: the per-device file
  // keeps both stores, the common file just that of page 3330.
  for (int32_t page : {3300, 3330}) {
    UC_UIIDInfo& s = m.storeOf(page);
    s.SetValue(0x10002, page, UIID_TYPE_NUMBER);                 // class none
    s.SetValue(0x90001, 1, UIID_TYPE_NUMBER);                    // common number: no file
    s.SetValue(0x50003, -7, UIID_TYPE_NUMBER);                   // device
    s.SetValue(0xD0004, 4, UIID_TYPE_NUMBER);                    // page
    s.SetValue(0x5010000, 4500, UIID_TYPE_NUMBER_ELEMENT);       // device list
    s.SetValue(0x5010000, 4501, UIID_TYPE_NUMBER_ELEMENT);
    setText(s, 0x20001, "none");                                 // class none
    setText(s, 0x80002, QString::fromUtf8("common é"));          // common
    setText(s, 0x8020000, "c1");                                 // common list
    setText(s, 0x8020000, "c2");
    setText(s, 0x40003, "device");                               // device
    setText(s, 0xC0004, "");                                     // page, empty text
    setText(s, 0xC100000, QString::fromUtf8("page list ✓"));     // page list
  }
  // Page 3323 gets control 3592 where the other pages get 3573, so a set restored under the wrong
  // page shows up in the comparison. Document type 4162 is added before 4160, and 4160 gets two
  // entries, which covers entries out of numeric order and more than one per type.
  for (int32_t page : {3300, 3323, 3330}) {
    UC_Control& c = m.controlsOf(page);
    c.AddControlProperty(control(3572, 4162, {4160, 4162}));
    c.AddControlProperty(control(page == 3323 ? 3592 : 3573, 4220, {}));
    c.AddCtrlToSavedEveryDocs(4162, {3573, 4221});
    c.AddCtrlToSavedEveryDocs(4160, {3573, 4220});
    c.AddCtrlToSavedEveryDocs(4160, {3575, 4284});
  }
  m.deviceName = "Vexmar A B";
}

using Numbers = std::map<uint32_t, std::vector<int32_t>>;
using Strings = std::map<uint32_t, std::vector<QString>>;

// Copies the entries whose key passes `keep`, leaving the source untouched. The round-trip tests
// use it to cut the filled model down to what one file should hold.
template <class M, class Pred>
M filtered(const M& in, Pred keep) {
  M out;
  for (const auto& [k, v] : in)
    if (keep(k)) out.emplace(k, v);
  return out;
}

// The classes kept in the per-device file. The class comes from UC_UIIDInfo::GetSaveFile, so the
// expected content follows that function if a key range moves to another class.
bool deviceOrPage(uint32_t key) {
  const uint32_t c = UC_UIIDInfo::GetSaveFile(key);
  return c == SAVE_CLASS_DEVICE || c == SAVE_CLASS_PAGE;
}

// Gives each test its own settings folder with one device folder inside it: the common and version
// files lie in prefs, the per-device file in prefs/dev0. dir_ is declared first and therefore
// destroyed last, so the folder outlives files_.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + "/prefs";
    device_ = folder_ + "/dev0";
    // mkpath creates prefs along with dev0, so both exist before the settings object is built.
    ASSERT_TRUE(QDir().mkpath(device_));
    files_ = std::make_unique<UC_UserSettings>(folder_);
  }
  // The suffix carries its own underscore: "_QJ" gives UICOM_QJ.DAT, and the empty default gives
  // the plain name.
  QString common(const QString& suffix = "") const { return folder_ + "/UICOM" + suffix + ".DAT"; }
  QString perDevice() const { return device_ + "/UIDEV.DAT"; }

  QTemporaryDir dir_;
  QString folder_, device_;
  std::unique_ptr<UC_UserSettings> files_;
};

}  // namespace

// A record is a tag word, a length word and the payload. The stored length of a string includes
// its terminating zero, so "abc" is written with length 4 and an empty text with length 1. A
// number has length 4. Reading checks the tag: asking for 0x3004 where the file has 0x3003 gives
// kWrongRecordTag, and writing to a file opened for reading gives kInvalidArgument.
TEST(SettingsRecords, ByteLayout) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/R.DAT";
  {
    UC_Dat dat;
    dat.Open(path, FILE_MODE_WRITE);
    QString abc = "abc";
    uint32_t len = 3;
    // The Access calls take their value by reference because one call serves both directions,
    // depending on the mode given to Open.
    dat.StrAccess(0x3003, abc, len);
    uint32_t n = 0xFFFFFFFE;
    dat.IntAccess(0x20002, n);
    QString empty;
    dat.StrWrite(0x70000, empty, 0);
    dat.Close();
  }
  // QByteArray("abc", 4) takes the literal's terminating zero as the fourth byte, matching the
  // stored length.
  EXPECT_EQ(readAll(path), le({0x3003, 4}) + QByteArray("abc", 4) + le({0x20002, 4, 0xFFFFFFFE}) +
                               le({0x70000, 1}) + QByteArray(1, '\0'));
  UC_Dat dat;
  dat.Open(path, FILE_MODE_READ);
  QString text;
  EXPECT_EQ(codeOf([&] { dat.StrWrite(0x3003, text, 0); }), kInvalidArgument);
  EXPECT_EQ(codeOf([&] { uint32_t v; dat.IntRead(0x3004, v); }), kWrongRecordTag);
}

// New content replaces the target at Close(), so an object destroyed earlier must leave the old
// bytes in place. The directory listing also demands that no other visible file, such as a
// half-written one, stays behind.
TEST(SettingsRecords, UnclosedWriteKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/UICOM.DAT";
  writeAll(path, "old settings");
  {
    UC_Dat dat;
    dat.Open(path, FILE_MODE_WRITE);
    dat.IntWrite(1, 1);
    // An error passing through here leaves the object without Close().
  }
  EXPECT_EQ(readAll(path), QByteArray("old settings"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"UICOM.DAT"}));
}

// Walks through three states in one folder: no version file, the current version and an older one.
// `exists` reports whether a version file was found when the call began, so it is true in the last
// case although the same call deletes that file.
TEST_F(SettingsFiles, VersionFile) {
  bool exists = true;
  // Missing: every settings file below the folder goes, other files stay.
  writeAll(common(), "x");
  writeAll(perDevice(), "x");
  writeAll(device_ + "/notes.txt", "keep");
  files_->AccessUIVersion(folder_, FILE_MODE_READ, exists);
  EXPECT_FALSE(exists);
  EXPECT_FALSE(QFile::exists(common()));
  EXPECT_FALSE(QFile::exists(perDevice()));
  EXPECT_TRUE(QFile::exists(device_ + "/notes.txt"));

  files_->AccessUIVersion(folder_, FILE_MODE_WRITE, exists);
  // One number record: tag 0, length 4 and the value 0x17, which is version 23, all with the low
  // byte first.
  EXPECT_EQ(readAll(folder_ + "/UIVER.DAT"),
            QByteArray::fromHex("000000000400000017000000"));

  // The current version keeps the files.
  writeAll(common(), "x");
  files_->AccessUIVersion(folder_, FILE_MODE_READ, exists);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(QFile::exists(common()));

  // Version 22 removes every UI* file at any depth, the version file included.
  writeAll(folder_ + "/UIVER.DAT", le({0, 4, 22}));
  ASSERT_TRUE(QDir().mkpath(device_ + "/deeper/still"));
  writeAll(device_ + "/deeper/still/UIDEV_QJ.DAT", "x");
  writeAll(perDevice(), "x");
  files_->AccessUIVersion(folder_, FILE_MODE_READ, exists);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(QFile::exists(folder_ + "/UIVER.DAT"));
  EXPECT_FALSE(QFile::exists(common()));
  EXPECT_FALSE(QFile::exists(perDevice()));
  EXPECT_FALSE(QFile::exists(device_ + "/deeper/still/UIDEV_QJ.DAT"));
  EXPECT_TRUE(QFile::exists(device_ + "/notes.txt"));
}

TEST_F(SettingsFiles, ApplicationNameInFileNames) {
  // "QJ" must match as a whole and the FHW prefix is case-sensitive, as "QJX" and "fhw_lower"
  // show. A name with path separators, wildcards, dots or control characters is not an error: the
  // settings go to the file without a suffix.
  struct Case {
    const char* app;  // null: no launching application
    const char* suffix;
  } cases[] = {
      {"FHW_Benchloom", "_FHW_Benchloom"},
      {"QJ", "_QJ"},
      {"QJX", ""},
      {"fhw_lower", ""},
      {nullptr, ""},
      {"FHW/../../evil", ""},
      {"FHW*", ""},
      {"FHW?", ""},
      {"FHW..x", ""},
      {"FHW\nx", ""},
      {"FHW\x7f", ""},
  };
  UC_SettingsModel model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app ? c.app : "(none)");
    // The pointer passed below refers to this string, so it has to live through both calls. A null
    // pointer, not an empty string, stands for no application.
    const QString app = c.app ? QString::fromUtf8(c.app) : QString();
    bool exists = true;
    files_->AccessCommonUserSettings(model, folder_, c.app ? &app : nullptr, FILE_MODE_WRITE,
                                     exists, false, "");
    const QString expected = common(c.suffix);
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
    // Exactly one match shows that no second common file was written under another name. It holds
    // for each case because the file is removed again right after.
    EXPECT_EQ(QDir(folder_).entryList({"UICOM*"}, QDir::Files).size(), 1);
    QFile::remove(expected);
    files_->AccessUserSettings(model, device_, c.app ? &app : nullptr, FILE_MODE_WRITE, exists);
    EXPECT_TRUE(QFile::exists(device_ + "/UIDEV" + c.suffix + ".DAT"));
    QFile::remove(device_ + "/UIDEV" + c.suffix + ".DAT");
  }
}

// Follows the common file through a missing read, a check without writing, a save and a read into
// an empty model. What comes back is a subset: the common strings of page 3330, the control set of
// page 3323 and the device name.
TEST_F(SettingsFiles, CommonSettingsRoundTrip) {
  UC_SettingsModel model;
  fillModel(model);
  bool exists = true;
  // A missing file is not an error for a read: it returns normally with `exists` set to false.
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_READ, exists, false, "");
  EXPECT_FALSE(exists);
  // With the sixth argument true the call just reports through `exists` whether the file is there,
  // even in write mode.
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, true, "");
  EXPECT_FALSE(QFile::exists(common()));  // only checked

  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false,
                                   "Vexmar Saved");
  const QByteArray bytes = readAll(common());
  ASSERT_GE(bytes.size(), 16);
  // The file opens with the string block's tag although fillModel stored a common number under
  // 0x90001, so that number is not saved.
  EXPECT_EQ(bytes.left(4), le({0x30000}));  // no number block
  // The last record is the device name: 8 bytes of tag and length, then the 12 characters of
  // "Vexmar Saved" and the terminating zero, 13 in all. The text comes from the last argument, not
  // from model.deviceName, which is "Vexmar A B".
  EXPECT_EQ(bytes.right(8 + 13), le({0x70000, 13}) + QByteArray("Vexmar Saved", 13));

  UC_SettingsModel back;
  // Write mode with an empty model, but as a check only. Had it written, the read below would find
  // none of the saved strings or controls.
  files_->AccessCommonUserSettings(back, folder_, nullptr, FILE_MODE_WRITE, exists, true, "");
  EXPECT_TRUE(exists);
  files_->AccessCommonUserSettings(back, folder_, nullptr, FILE_MODE_READ, exists, false, "");
  EXPECT_TRUE(exists);
  EXPECT_EQ(back.deviceName, "Vexmar Saved");
  ASSERT_EQ(back.stores.size(), 1u);
  EXPECT_TRUE(back.stores.at(3330)->numbers().empty());
  EXPECT_EQ(back.stores.at(3330)->stringTexts(),
            filtered(model.stores.at(3330)->stringTexts(),
                     [](uint32_t k) { return UC_UIIDInfo::GetSaveFile(k) == SAVE_CLASS_COMMON; }));
  ASSERT_EQ(back.controls.size(), 1u);
  const UC_Control& settings = *back.controls.at(3323);
  ASSERT_EQ(settings.properties().size(), 2u);
  // Compares the structures themselves, position by position, so the order of the controls has to
  // survive as well as their fields.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(*settings.properties()[i], *model.controls.at(3323)->properties()[i]);
  EXPECT_EQ(settings.savedEveryDocs(), model.controls.at(3323)->savedEveryDocs());
}

// The per-device file holds what the common file leaves out: the device and page classes of both
// stores and the control sets other than that of page 3323.
TEST_F(SettingsFiles, PerDeviceSettingsRoundTrip) {
  UC_SettingsModel empty;
  bool exists = true;
  files_->AccessUserSettings(empty, device_, nullptr, FILE_MODE_READ, exists);
  EXPECT_FALSE(exists);
  files_->AccessUserSettings(empty, device_, nullptr, FILE_MODE_WRITE, exists);
  // An empty model still produces a file, with two count records: 0 stores under 0x10000 and 0
  // control sets under 0x40000.
  EXPECT_EQ(readAll(perDevice()), le({0x10000, 4, 0, 0x40000, 4, 0}));

  UC_SettingsModel model;
  fillModel(model);
  files_->AccessUserSettings(model, device_, nullptr, FILE_MODE_WRITE, exists);
  UC_SettingsModel back;
  files_->AccessUserSettings(back, device_, nullptr, FILE_MODE_READ, exists);
  EXPECT_TRUE(exists);
  ASSERT_EQ(back.stores.size(), 2u);
  for (int32_t page : {3300, 3330}) {
    SCOPED_TRACE(page);
    const UC_UIIDInfo& s = *model.stores.at(page);
    // The class none and common entries that fillModel added must be gone, while -7 under 0x50003
    // and the number list under 0x5010000 come back unchanged.
    EXPECT_EQ(back.stores.at(page)->numbers(), filtered(s.numbers(), deviceOrPage));
    EXPECT_EQ(back.stores.at(page)->stringTexts(), filtered(s.stringTexts(), deviceOrPage));
  }
  // Page 3323's controls live in the common file.
  ASSERT_EQ(back.controls.size(), 2u);
  for (int32_t page : {3300, 3330}) {
    SCOPED_TRACE(page);
    const UC_Control& want = *model.controls.at(page);
    const UC_Control& got = *back.controls.at(page);
    ASSERT_EQ(got.properties().size(), want.properties().size());
    for (size_t i = 0; i < want.properties().size(); ++i)
      EXPECT_EQ(*got.properties()[i], *want.properties()[i]);
    EXPECT_EQ(got.savedEveryDocs(), want.savedEveryDocs());
  }
  EXPECT_TRUE(back.deviceName.isEmpty());
}

// A read merges into the model, and a key already held there wins over the file. The file has -7
// and "device" for the two keys set here, but 99 and "mine" stay. `s` refers to the store inside
// `back`, so the checks see what the read added to that same store.
TEST_F(SettingsFiles, ReadingKeepsKeysTheModelHolds) {
  UC_SettingsModel model;
  fillModel(model);
  bool exists = false;
  files_->AccessUserSettings(model, device_, nullptr, FILE_MODE_WRITE, exists);
  UC_SettingsModel back;
  UC_UIIDInfo& s = back.storeOf(3300);
  s.SetValue(0x50003, 99, UIID_TYPE_NUMBER);
  setText(s, 0x40003, "mine");
  files_->AccessUserSettings(back, device_, nullptr, FILE_MODE_READ, exists);
  EXPECT_EQ(s.numbers().at(0x50003), std::vector<int32_t>({99}));
  EXPECT_EQ(s.stringTexts().at(0x40003), std::vector<QString>({"mine"}));
  EXPECT_EQ(s.numbers().at(0xD0004), std::vector<int32_t>({4}));  // others are read
}

// A read takes effect completely or not at all. The same model goes through all the failing reads:
// as each must leave it unchanged, one snapshot taken beforehand serves for every comparison.
TEST_F(SettingsFiles, AFailedReadAddsNothingToTheModel) {
  UC_SettingsModel model;
  fillModel(model);
  bool exists = false;
  files_->AccessUserSettings(model, device_, nullptr, FILE_MODE_WRITE, exists);
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false, "saved");
  const QByteArray goodDev = readAll(perDevice());
  const QByteArray goodCom = readAll(common());

  // What the model holds before a read: a value, a string, the settings page's set.
  UC_SettingsModel back;
  // Page 3330 is used because both files have a store for it, so a partial merge from either could
  // show here.
  back.storeOf(3330).SetValue(0x50009, 5, UIID_TYPE_NUMBER);
  setText(back.storeOf(3330), 0x80009, "mine");
  back.controlsOf(3323).AddControlProperty(control(3589, 4423, {4423}));
  back.deviceName = "kept";
  using Snapshot = std::tuple<std::map<int32_t, std::pair<Numbers, Strings>>,
                              std::map<int32_t, std::vector<int32_t>>, QString>;
  // Captures numbers, strings, the ids of the controls in their order and the device name. The map
  // lookups create a page's entry on first use, so a page that a read adds with content makes the
  // snapshot differ.
  auto snapshot = [&] {
    Snapshot s;
    for (const auto& [page, store] : back.stores)
      std::get<0>(s)[page] = {store->numbers(), store->stringTexts()};
    for (const auto& [page, set] : back.controls)
      for (const auto& p : set->properties()) std::get<1>(s)[page].push_back(p->ctrlID);
    std::get<2>(s) = back.deviceName;
    return s;
  };
  const Snapshot before = snapshot();

  // Cut inside the stores, inside the control sets and just before the end.
  for (const double at : {0.3, 0.6, 0.9}) {
    SCOPED_TRACE(at);
    writeAll(perDevice(), goodDev.left(static_cast<qsizetype>(goodDev.size() * at)));
    writeAll(common(), goodCom.left(static_cast<qsizetype>(goodCom.size() * at)));
    EXPECT_NE(codeOf([&] { files_->AccessUserSettings(back, device_, nullptr, FILE_MODE_READ, exists); }), 0u);
    EXPECT_NE(codeOf([&] {
      files_->AccessCommonUserSettings(back, folder_, nullptr, FILE_MODE_READ, exists, false, "");
    }), 0u);
    EXPECT_EQ(snapshot(), before);
  }

  // A whole file enters as a direct read would: the set held gets the controls appended.
  writeAll(common(), goodCom);
  files_->AccessCommonUserSettings(back, folder_, nullptr, FILE_MODE_READ, exists, false, "");
  // The held control 3589 stays first, followed by 3572 and 3592 from the saved set of page 3323.
  // The device name behaves differently from keys: the file's "saved" replaces "kept".
  EXPECT_EQ(std::get<1>(snapshot()).at(3323), std::vector<int32_t>({3589, 3572, 3592}));
  EXPECT_EQ(back.deviceName, "saved");
  EXPECT_EQ(back.stores.at(3330)->numbers().at(0x50009), std::vector<int32_t>({5}));
}

// Length 0 differs from an empty text, which is written as length 1. The count under 0x30002 is 3
// and includes the zero-length record, so the reader must consume it to reach "b", yet the result
// has two elements.
TEST_F(SettingsFiles, EmptyStringRecordAddsNoElement) {
  // One store (page 3300) with no numbers and one string key holding "a", then a
  // record of length 0, then "b".
  const QByteArray file = le({0x10000, 4, 1, 0x10001, 4, 3300, 0x20000, 4, 0,
                              0x30000, 4, 1, 0x30001, 4, 0x40003, 0x30002, 4, 3,
                              0x3003, 2}) + QByteArray("a", 2) + le({0x3003, 0, 0x3003, 2}) +
                          QByteArray("b", 2) + le({0x40000, 4, 0});
  writeAll(perDevice(), file);
  UC_SettingsModel back;
  bool exists = false;
  files_->AccessUserSettings(back, device_, nullptr, FILE_MODE_READ, exists);
  EXPECT_EQ(back.stores.at(3300)->stringTexts().at(0x40003), std::vector<QString>({"a", "b"}));
}

// Feeds cut, altered and random files to both readers and expects an error code or a normal
// return, with a model that can still be changed and saved. A code of 0 from codeOf means that no
// error was raised.
TEST_F(SettingsFiles, DamagedFilesGiveCodesAndLeaveTheModelUsable) {
  UC_SettingsModel model;
  fillModel(model);
  bool exists = false;
  files_->AccessUserSettings(model, device_, nullptr, FILE_MODE_WRITE, exists);
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false, "n");
  const QByteArray goodDev = readAll(perDevice());
  const QByteArray goodCom = readAll(common());

  int rounds = 0;
  // Replaces both files, reads them into a fresh model and returns the codes as a pair, per-device
  // first and common second. Each round starts from an empty model, so damage in one cannot
  // influence the next.
  auto readBack = [&](const QByteArray& dev, const QByteArray& com) {
    writeAll(perDevice(), dev);
    writeAll(common(), com);
    UC_SettingsModel m;
    bool e = false;
    const uint32_t a = codeOf([&] { files_->AccessUserSettings(m, device_, nullptr, FILE_MODE_READ, e); });
    const uint32_t b = codeOf([&] {
      files_->AccessCommonUserSettings(m, folder_, nullptr, FILE_MODE_READ, e, false, "");
    });
    // Whatever was read so far can still be used and saved.
    m.storeOf(3300).SetValue(0x50003, 1, UIID_TYPE_NUMBER);
    // The counter is shared by all the loops below, so every eighth call in the whole test also
    // saves. The save goes to a separate folder and runs outside codeOf, so an error in it is not
    // turned into a code.
    if (++rounds % 8 == 0) {
      const QString elsewhere = dir_.path() + "/scratch";
      QDir().mkpath(elsewhere);
      files_->AccessUserSettings(m, elsewhere, nullptr, FILE_MODE_WRITE, e);
    }
    return std::make_pair(a, b);
  };

  // Every truncation of both files is refused with a code.
  for (qsizetype n = 0; n < goodDev.size(); n += 5) {
    SCOPED_TRACE(n);
    EXPECT_NE(readBack(goodDev.left(n), goodCom.left(n % goodCom.size())).first, 0u);
  }
  for (qsizetype n = 0; n < goodCom.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(readBack(goodDev, goodCom.left(n)).second, 0u);
  }

  // String lengths beyond the end or beyond any sane text.
  for (uint32_t len : {0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(goodCom.size())}) {
    QByteArray com = goodCom;
    // The name "n" takes 2 bytes with its zero, after 8 bytes of tag and length. In a file of 500
    // bytes the record starts at 490, its length word at 494 and the text at 498.
    const qsizetype at = com.size() - 2 - 8 + 4;  // length word of the last (device-name) record
    const QByteArray w = le({len});
    // Four bytes replace four, so the file keeps its size and the stated length alone is wrong.
    // The third length equals the size of the file, which already exceeds what is left after the
    // header.
    com.replace(at, 4, w);
    EXPECT_EQ(readBack(goodDev, com).second, kComEndOfData);
  }
  QByteArray badText = goodCom;
  // The last byte is the terminating zero, so this hits the single character of the name. The byte
  // 0xFF does not occur in UTF-8.
  badText[badText.size() - 2] = '\xff';  // not UTF-8
  EXPECT_NE(readBack(goodDev, badText).second, 0u);

  // Random damage: overwritten bytes and random files.
  std::mt19937 rng(1234);
  for (int round = 0; round < 150; ++round) {
    QByteArray dev = goodDev, com = goodCom;
    // Every third round, 50 of the 150, gets a per-device file of 0 to 199 random bytes beside a
    // good common file. The others overwrite up to four bytes in each file.
    if (round % 3 == 0) {
      dev = QByteArray(static_cast<qsizetype>(rng() % 200), '\0');
      for (auto& ch : dev) ch = static_cast<char>(rng());
    } else {
      for (int k = 0; k < 4; ++k) {
        dev[static_cast<qsizetype>(rng() % dev.size())] = static_cast<char>(rng());
        com[static_cast<qsizetype>(rng() % com.size())] = static_cast<char>(rng());
      }
    }
    // The codes are ignored because an overwritten byte may lie in a plain value and leave the
    // file readable.
    readBack(dev, com);  // must neither crash nor allocate without bound
  }

  // The good files still read completely.
  EXPECT_EQ(readBack(goodDev, goodCom), std::make_pair(0u, 0u));
}

namespace {

// Runs `body` in a child process that holds the settings lock of `folder` until told
// to let go; returns the child's pid, with `release` the pipe end that ends it.
pid_t holdLockInChild(const QString& folder, int* release) {
  int ready[2], done[2];
  if (pipe(ready) != 0 || pipe(done) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // Each side closes the ends it does not use. If the child kept its copy of done[1], closing
    // the parent's end would not give it an end of file, and it would wait on.
    close(ready[0]);
    close(done[1]);
    ostrel::platform::setBundleIdentifier("ostrelhq.zq.pictavo2");
    ICMLOCK_CLASS* lock = nullptr;
    const QString name = UC_UserSettings::LockName();
    // Both calls return 0 on success, and && keeps ComLock from running when no lock object was
    // made.
    char ok = (NEW_CMLOCK_CLASS(&lock, &folder, &name) == 0 && lock->ComLock(1000) == 0) ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(done[0], &c, 1);
    if (ok) lock->ComUnLock();
    // Leaves without running exit handlers or destructors. The child is a copy of the test
    // process, so a normal return would carry on with the tests and remove the temporary folder
    // the parent still uses.
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read below
  // return 0 instead of blocking.
  close(ready[1]);
  close(done[0]);
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1 || ok != 1) {
    // Closing the pipe ends the child's wait on `done`, so waitpid can collect it.
    close(done[1]);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  close(ready[0]);
  *release = done[1];
  return pid;
}

}  // namespace

// A child process holds the lock while this one tries to save and then to read the version. Both
// must give up with kComTimeOut, change nothing and leave the other's lock in place, and the save
// must work once the child has gone.
TEST_F(SettingsFiles, SaveWaitsForAnotherProcessAndTimesOut) {
  // Set before the fork, so the child inherits the same runtime directory.
  qputenv("OSTREL_RUNTIME_DIR", (dir_.path() + "/run").toUtf8());
  ostrel::platform::setBundleIdentifier("ostrelhq.zq.pictavo2");
  UC_SettingsModel model;
  fillModel(model);
  bool exists = false;
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false, "old");
  const QByteArray before = readAll(common());

  int release = -1;
  const pid_t child = holdLockInChild(folder_, &release);
  ASSERT_GT(child, 0);
  files_->setLockTimeout(300);
  model.deviceName = "new";
  QElapsedTimer timer;
  timer.start();
  const uint32_t code = codeOf([&] {
    files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false, "new");
  });
  EXPECT_EQ(code, kComTimeOut);
  // The lower limit lies below the 300 set above to allow for timer tolerance, yet still rules out
  // an immediate refusal.
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_EQ(readAll(common()), before);  // nothing written
  // The other process's lock was not released by the failed save.
  EXPECT_TRUE(QFileInfo(folder_ + "/.LOCK_" + UC_UserSettings::LockName()).isDir());
  // Reading the version file needs the lock too, so it times out like the save.
  EXPECT_EQ(codeOf([&] { files_->AccessUIVersion(folder_, FILE_MODE_READ, exists); }), kComTimeOut);

  (void)!write(release, "x", 1);
  close(release);
  // Waiting for the child to exit makes sure it has unlocked before the next save starts.
  waitpid(child, nullptr, 0);
  files_->AccessCommonUserSettings(model, folder_, nullptr, FILE_MODE_WRITE, exists, false, "new");
  EXPECT_NE(readAll(common()), before);
}

// The number of the current device is 0x2000000 plus a position counted from 1, so 0x2000002 picks
// the second name. No device, a position past the list or no list gives an empty name. A push scan
// or the value 4910 takes the model name passed as the last argument, whatever device is current.
TEST(SettingsDeviceName, NameWrittenWithTheCommonSettings) {
  UC_UIIDInfo names;
  setText(names, 0x2000000, "Vexmar A B");
  setText(names, 0x2000000, "Vexmar C D");
  struct Case {
    const char* what;
    const UC_UIIDInfo* names;
    uint32_t current;
    int32_t item10016;
    bool push;
    QString expect;
  } cases[] = {
      {"second registered device", &names, 0x2000002, 0, false, "Vexmar C D"},
      {"first registered device", &names, 0x2000001, 0, false, "Vexmar A B"},
      {"no device chosen yet", &names, 0, 0, false, ""},
      {"index past the registered names", &names, 0x2000003, 0, false, ""},
      {"no names at all", nullptr, 0x2000001, 0, false, ""},
      {"item 0x10016 is 4910", &names, 0x2000002, 4910, false, "model"},
      {"push scan", &names, 0x2000002, 0, true, "model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UC_UserSettings::DeviceNameToSave(c.names, c.current, c.item10016, c.push, "model"),
              c.expect);
  }
}
