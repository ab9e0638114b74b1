// Control property lists and page values.
#include <gtest/gtest.h>

#include "RBNStatus.h"
#include "UC_Control.h"

using namespace rbn;

namespace {

// Exercises UC_Control as an ordered set of control properties: order and replacement, reads of
// absent controls, value lists, page indicators, and the values kept per document. The prop helper
// makes a property that the tests hand over through a unique_ptr, so they can also check who owns
// it after a call. Each test starts from a set of its own.
std::unique_ptr<PVUC_CtrlProperty_struct> prop(int32_t ctrlID, int32_t value = 0,
                                               int32_t uiid = 0x7FFFFFFF) {
  auto p = std::make_unique<PVUC_CtrlProperty_struct>();
  p->ctrlID = ctrlID;
  p->type = 3424;
  p->value = value;
  p->uiidDefStart = uiid;
  return p;
}

std::vector<int32_t> ids(const UC_Control& c) {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < c.GetCtrlItemNum(); ++i) out.push_back(c.GetCtrlID(i));
  return out;
}

// Page 3330's controls with every page indicator.
void fillIndicators(UC_Control& c) {
  for (int32_t id = 3712; id <= 3740; ++id) c.AddControlProperty(prop(id));
  c.AddControlProperty(prop(3741));
  c.AddControlProperty(prop(3742));
  c.AddControlProperty(prop(3743));
}

// An absent control reads as -1, so a set without indicators gives an empty result rather than a
// failure.
std::vector<int32_t> onIndicators(const UC_Control& c) {
  std::vector<int32_t> on;
  for (int32_t id = 3712; id <= 3743; ++id)
    if (c.GetCtrlValue(id) == 5190) on.push_back(id);
  return on;
}

}  // namespace

TEST(ControlSet, OrderInsertAndModify) {
  UC_Control c;
  c.AddControlProperty(prop(3572, 1));
  c.AddControlProperty(prop(3576, 2));
  c.InsertControlProperty(0, prop(3573));
  c.InsertControlProperty(3, prop(3574));  // the count appends
  EXPECT_EQ(ids(c), std::vector<int32_t>({3573, 3572, 3576, 3574}));
  // Four controls occupy the indexes 0 to 3, so 4 is the first one refused.
  EXPECT_THROW(c.GetCtrlID(4), StatusCode);

  auto replacement = prop(3576, 99);
  replacement->list = {1, 2};
  // The match is by ctrlID. Success takes the pointer and keeps the control's place in the order;
  // failure leaves the pointer with the caller.
  EXPECT_TRUE(c.ModControlProperty(replacement));
  EXPECT_EQ(replacement, nullptr);
  EXPECT_EQ(ids(c), std::vector<int32_t>({3573, 3572, 3576, 3574}));
  EXPECT_EQ(c.GetCtrlValue(3576), 99);
  EXPECT_EQ(c.GetCtrlListSize(3576), 2);

  auto stranger = prop(4000, 5);
  EXPECT_FALSE(c.ModControlProperty(stranger));
  ASSERT_NE(stranger, nullptr);  // stays the caller's
  EXPECT_EQ(c.GetCtrlItemNum(), 4u);
}

TEST(ControlSet, AbsentControlsReadAsNoValue) {
  UC_Control c;
  c.AddControlProperty(prop(3593, 7, 0x6020001));
  EXPECT_EQ(c.GetCtrlValue(1), -1);
  EXPECT_EQ(c.GetCtrlType(1), -1);
  EXPECT_EQ(c.GetCtrlSave(1), -1);
  // Here absence reads as 0, unlike the -1 of the getters around it.
  EXPECT_EQ(c.GetCtrlValueObject(1), 0);
  EXPECT_EQ(c.GetCtrlListSize(1), -1);
  EXPECT_EQ(c.GetCtrlList(1, 0), -1);
  EXPECT_EQ(c.GetCtrlIDExist(1), 0);
  EXPECT_EQ(c.GetCtrlIDExist(3593), 1);
  EXPECT_EQ(c.GetCtrlIDFromUIID(0x6020001), 3593);
  EXPECT_EQ(c.GetCtrlIDFromUIID(0x6020002), -1);
  // Caught by hand because the code itself is compared; EXPECT_THROW would check just its type.
  try {
    c.GetCtrlProperty(1);
    FAIL();
  } catch (StatusCode code) {
    EXPECT_EQ(code, kInvalidArgument);
  }
  c.SetCtrlValue(1, 5);  // nothing happens
  c.SetCtrlList(1, 5);
  EXPECT_EQ(c.GetCtrlItemNum(), 1u);
}

TEST(ControlSet, ListsAndPropertyCopies) {
  UC_Control c;
  c.AddControlProperty(prop(3584));
  // With a count, consecutive values are appended: 4500, 4501, 4502. Without one, the single value
  // is appended.
  c.SetCtrlList(3584, 4500, 3);
  c.SetCtrlList(3584, 7);
  EXPECT_EQ(c.GetCtrlProperty(3584).list, std::vector<int32_t>({4500, 4501, 4502, 7}));
  EXPECT_EQ(c.GetCtrlList(3584, 3), 7);
  EXPECT_THROW(c.GetCtrlList(3584, 4), StatusCode);
  // A count of 0 empties the list of four. The size is then 0, not the -1 of an absent control.
  c.SetCtrlList(3584, 1, 0);
  EXPECT_EQ(c.GetCtrlListSize(3584), 0);

  // The copy is the caller's; changing it leaves the set alone until SetCtrlProperty.
  PVUC_CtrlProperty_struct copy = c.GetCtrlProperty(3584);
  copy.value = 4504;
  copy.list = {4504};
  EXPECT_EQ(c.GetCtrlValue(3584), 0);
  c.SetCtrlProperty(copy);
  EXPECT_EQ(c.GetCtrlProperty(3584), copy);
  c.DelCtrlList(3584);
  EXPECT_EQ(c.GetCtrlListSize(3584), 0);
}

TEST(ControlSet, PageIndicators) {
  UC_Control c;
  fillIndicators(c);
  c.SetIsPageValue(3302);
  EXPECT_EQ(onIndicators(c), std::vector<int32_t>({3714}));
  EXPECT_EQ(c.GetCtrlValue(3713), 5191);
  // 123 and 151 are both the identifier minus 3589, but 3743 expects 155 where that rule would
  // give 154, so one offset does not serve all indicators.
  EXPECT_EQ(c.GetCtrlValueObject(3712), 123);
  EXPECT_EQ(c.GetCtrlValueObject(3740), 151);
  EXPECT_EQ(c.GetCtrlValueObject(3743), 155);
  // Controls beside the indicators are not touched.
  EXPECT_EQ(c.GetCtrlValue(3741), 0);
  EXPECT_EQ(c.GetCtrlValueObject(3741), 0);

  struct Case {
    int32_t page;
    std::vector<int32_t> on;
  } cases[] = {{3334, {3735}}, {3340, {3743}}, {3327, {3740}}, {3313, {3725}},
               {3322, {3734}}, {3339, {3739}}, {3312, {3724}}, {3323, {}},
               {3335, {}},     {3299, {}},     {3341, {}}};
  // The cases share one set, so each call must also switch off the indicator left by the case
  // before. Page to indicator is no fixed distance either: 3313 lights 3725, 412 higher, but 3334
  // lights 3735, 401 higher. Pages with an empty list light none.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.page);
    c.SetCtrlValueObject(3725, 7);  // left alone once 3712 holds its slot
    c.SetIsPageValue(cs.page);
    EXPECT_EQ(onIndicators(c), cs.on);
    EXPECT_EQ(c.GetCtrlValueObject(3725), 7);
  }

  UC_Control empty;
  empty.SetIsPageValue(3302);  // nothing to mark, no failure
  EXPECT_EQ(empty.GetCtrlItemNum(), 0u);
}

TEST(ControlSet, SavedEveryDocs) {
  UC_Control c;
  // The vector holds a control followed by its value: under 4162, control 3573 has 4221.
  c.AddCtrlToSavedEveryDocs(4162, {3573, 4221});
  EXPECT_EQ(c.GetIsCtrlIDExistInSavedEveryDocs(4162, 3573), 0);  // the set has no controls
  // Any control will do: adding 3572 makes the entry for 3573 visible.
  c.AddControlProperty(prop(3572));
  EXPECT_EQ(c.GetIsCtrlIDExistInSavedEveryDocs(4162, 3573), 1);
  EXPECT_EQ(c.GetIsCtrlIDExistInSavedEveryDocs(4162, 3574), 0);
  EXPECT_EQ(c.GetIsCtrlIDExistInSavedEveryDocs(4160, 3573), 0);
  EXPECT_EQ(c.GetCtrlValueInSavedEveryDocs(4162, 3573), 4221);
  EXPECT_EQ(c.GetCtrlValueInSavedEveryDocs(4160, 3573), -1);
  c.SetCtrlValueInSavedEveryDocs(4162, 3573, 4220);
  c.SetCtrlValueInSavedEveryDocs(4160, 3573, 1);  // absent: nothing
  EXPECT_EQ(c.GetCtrlValueInSavedEveryDocs(4162, 3573), 4220);
  // Setting a value under the absent 4160 must not have created an entry.
  EXPECT_EQ(c.savedEveryDocs().size(), 1u);
  // Has to clear both stores, the controls and the values kept per document.
  c.DeAllocateMemory();
  EXPECT_EQ(c.GetCtrlItemNum(), 0u);
  EXPECT_TRUE(c.savedEveryDocs().empty());
}
