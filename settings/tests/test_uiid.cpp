// Item identifiers and the value store.
#include <gtest/gtest.h>

#include <Brask/Brask.h>

#include "RBNStatus.h"
#include "UC_UIIDInfo.h"

using namespace rbn;

namespace {

// Gives an empty vector both for an absent key and for a key with an empty list. Where that
// difference matters, the tests ask GetStringNum, which answers -1 for the first and 0 for the
// second.
std::vector<QString> texts(const UC_UIIDInfo& s, uint32_t key) {
  auto all = s.stringTexts();
  auto it = all.find(key);
  return it == all.end() ? std::vector<QString>{} : it->second;
}

// The default index 0xFFFF lies past the end of the lists built here, so an element set with the
// defaults appends. Passing a smaller index selects the replace path instead.
void setText(UC_UIIDInfo& s, uint32_t key, const QString& t, uint32_t index = 0xFFFF,
             UIID_TYPE type = UIID_TYPE_STRING_ELEMENT, int32_t ctrl = -1) {
  s.SetString(key, t, static_cast<uint32_t>(t.size()), index, type, ctrl);
}

}  // namespace

// The rows show how an identifier splits. Up to 0xFFFFFF it is its own key; above that the low 16
// bits are cleared to get the key and pick the role: 0 is the list, 0xFFFF the count, anything
// else an element. So 0x1020001 is an element of list 0x1020000. The save class follows two higher
// bits: 0x4000000 or 0x40000 gives 2, 0x8000000 or 0x80000 gives 1, both together 3.
TEST(UIIDDecoding, KeyTypeAndSaveClass) {
  struct Case {
    UIID uiid;
    uint32_t key;
    UIID_TYPE type;
    uint32_t saveFile;
  } cases[] = {
      {0x10002, 0x10002, UIID_TYPE_NUMBER, 0},
      {0x20001, 0x20001, UIID_TYPE_STRING, 0},
      {0x1020001, 0x1020000, UIID_TYPE_NUMBER_ELEMENT, 0},
      {0x102FFFF, 0x1020000, UIID_TYPE_NUMBER_COUNT, 0},
      {0x1020000, 0x1020000, UIID_TYPE_NUMBER_LIST, 0},
      {0x6020000, 0x6020000, UIID_TYPE_STRING_LIST, 2},
      {0x202FFFF, 0x2020000, UIID_TYPE_STRING_COUNT, 0},
      {0x2000001, 0x2000000, UIID_TYPE_STRING_ELEMENT, 0},
      {0xC0000, 0xC0000, UIID_TYPE_STRING, 3},
      {0x80000, 0x80000, UIID_TYPE_STRING, 1},
      {0x40000, 0x40000, UIID_TYPE_STRING, 2},
      {0xD0000, 0xD0000, UIID_TYPE_NUMBER, 3},
      {0xC000000, 0xC000000, UIID_TYPE_STRING_LIST, 3},
      {0x8000000, 0x8000000, UIID_TYPE_STRING_LIST, 1},
      {0x5000001, 0x5000000, UIID_TYPE_NUMBER_ELEMENT, 2},
      {0xFFFFFF, 0xFFFFFF, UIID_TYPE_NUMBER, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uiid);
    EXPECT_EQ(UC_UIIDInfo::GetKeyInUIID(c.uiid), c.key);
    EXPECT_EQ(UC_UIIDInfo::GetTypeInUIID(c.uiid), c.type);
    EXPECT_EQ(UC_UIIDInfo::GetSaveFile(c.uiid), c.saveFile);
  }
  // The unset identifier is never saved, whatever its bits say.
  EXPECT_EQ(UC_UIIDInfo::GetSaveFile(CM_NO_ITEM), 0u);
}

TEST(UIIDStore, NumbersReplaceOrAppendByType) {
  UC_UIIDInfo s;
  const uint32_t k = 0x10002;
  // An absent key answers -1 rather than throwing; the throw further down is for an index past the
  // end of a list that exists.
  EXPECT_EQ(s.GetValue(k, 0), -1);
  EXPECT_EQ(s.GetValueNum(k), -1);
  EXPECT_FALSE(s.IsValue(k, 5));

  s.SetValue(k, 5, UIID_TYPE_NUMBER);
  s.SetValue(k, 5, UIID_TYPE_NUMBER);
  EXPECT_EQ(s.numbers().at(k), std::vector<int32_t>({5}));

  const uint32_t l = 0x1050000;
  s.SetValue(l, 5, UIID_TYPE_NUMBER_ELEMENT);
  s.SetValue(l, 5, UIID_TYPE_NUMBER_ELEMENT);
  s.SetValue(l, 7, UIID_TYPE_NUMBER_ELEMENT);
  EXPECT_EQ(s.numbers().at(l), std::vector<int32_t>({5, 5, 7}));
  EXPECT_TRUE(s.IsValue(l, 7));
  EXPECT_EQ(s.GetValue(l, 2), 7);
  // EXPECT_THROW checks the exception's type but not its value, so the inner handler compares the
  // code and rethrows for the outer check to see.
  EXPECT_THROW(
      try { s.GetValue(l, 3); } catch (StatusCode c) {
        EXPECT_EQ(c, kIndexBeyondEnd);
        throw;
      },
      StatusCode);
  // A single-number set replaces a whole list.
  s.SetValue(l, 9, UIID_TYPE_NUMBER);
  EXPECT_EQ(s.numbers().at(l), std::vector<int32_t>({9}));

  // Setting the count empties the list whatever number is passed: 3 still reads back as 0. The key
  // stays until DelValueAll, after which the count is -1.
  s.SetValueNum(l, 3);
  EXPECT_EQ(s.GetValueNum(l), 0);
  s.DelValueAll(l);
  EXPECT_EQ(s.GetValueNum(l), -1);
  s.DelValueAll(l);  // absent: nothing
}

// The count goes by page number, not list length: seven of the twelve entries are left out, among
// them close neighbours such as 3307, 3323 and 3341.
TEST(UIIDStore, PushPageCount) {
  UC_UIIDInfo s;
  EXPECT_EQ(s.GetPushValueNum(), 0u);
  for (int32_t p : {3301, 3308, 3322, 3323, 3330, 3333, 3334, 3335, 3339, 3340, 3341, 3307})
    s.SetValue(0x1020000, p, UIID_TYPE_NUMBER_ELEMENT);
  EXPECT_EQ(s.GetPushValueNum(), 5u);  // 3308, 3322, 3334, 3339, 3340
}

TEST(UIIDStore, StringSetReplaceAppendAndErrors) {
  UC_UIIDInfo s;
  const uint32_t k = 0x6020000;
  EXPECT_EQ(s.GetString(k, 0), nullptr);
  EXPECT_EQ(s.GetStringCls(k, 0), nullptr);
  EXPECT_EQ(s.GetStringNum(k), -1);

  setText(s, k, "a");
  setText(s, k, "b");
  setText(s, k, "c");
  EXPECT_EQ(texts(s, k), std::vector<QString>({"a", "b", "c"}));
  setText(s, k, "B", 1);  // an index inside the list replaces that element
  EXPECT_EQ(texts(s, k), std::vector<QString>({"a", "B", "c"}));
  EXPECT_EQ(*s.GetString(k, 1), "B");
  EXPECT_THROW(s.GetString(k, 3), StatusCode);
  EXPECT_THROW(s.GetStringCls(k, 3), StatusCode);

  // A single-string set on a key with three strings leaves only the new one.
  setText(s, k, "only", 0, UIID_TYPE_STRING);
  EXPECT_EQ(texts(s, k), std::vector<QString>({"only"}));

  s.SetStringNum(k, 4);
  EXPECT_EQ(s.GetStringNum(k), 0);
  s.DelStringAll(k);
  EXPECT_EQ(s.GetStringNum(k), -1);
}

// Index 0 would normally replace the first element. With control 3594 the new name goes in front
// instead, and the oldest falls off the end once there are more than ten.
TEST(UIIDStore, FileNameHistoryKeepsTenMostRecentFirst) {
  UC_UIIDInfo s;
  const uint32_t k = 0x0C100000;
  for (int i = 1; i <= 11; ++i) setText(s, k, QString("n%1").arg(i), 0, UIID_TYPE_STRING_ELEMENT, 3594);
  const auto t = texts(s, k);
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t.front(), "n11");
  EXPECT_EQ(t.back(), "n2");  // n1 dropped
}

TEST(UIIDStore, SwapStringMovesToFront) {
  UC_UIIDInfo s;
  const uint32_t k = 0x6030000;
  for (const char* t : {"a", "b", "c"}) setText(s, k, t);
  // Position 0 is already in front, 3 is past the end of three strings, and the last key is
  // absent; none of these calls may change the list or throw.
  s.SwapString(k, 0);
  s.SwapString(k, 3);
  s.SwapString(0x6040000, 1);
  EXPECT_EQ(texts(s, k), std::vector<QString>({"a", "b", "c"}));
  // The move shifts the strings before it back by one rather than exchanging two places, hence c,
  // a, b and not c, b, a.
  s.SwapString(k, 2);
  EXPECT_EQ(texts(s, k), std::vector<QString>({"c", "a", "b"}));
}

TEST(UIIDStore, TwoStoresShareNothing) {
  UC_UIIDInfo a, b;
  a.SetValue(0x10002, 1, UIID_TYPE_NUMBER);
  setText(a, 0x20001, "x");
  EXPECT_EQ(b.GetValueNum(0x10002), -1);
  EXPECT_EQ(b.GetStringNum(0x20001), -1);
  // Clearing drops the keys themselves, numbers and strings alike, so the counts return to -1 and
  // not 0.
  a.DeAllocateMemory();
  EXPECT_EQ(a.GetValueNum(0x10002), -1);
  EXPECT_EQ(a.GetStringNum(0x20001), -1);
}
