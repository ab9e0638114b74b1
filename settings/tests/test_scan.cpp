// Scan codes and push-event decoding.
#include <gtest/gtest.h>

#include <Brask/Brask.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "RBNStatus.h"
#include "TestUtil.h"
#include "UC_Codes.h"
#include "UC_Scan.h"

using namespace rbn;
using rbntest::codeOf;

namespace {

// An event of `length` zero bytes with the given (position, value) pairs set.
std::vector<uint8_t> event(size_t length, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  // Positions that no pair names stay 0, and 0 is itself a value the decoder reads. full({})
  // therefore gives paper byte 0, which decodes to 0, and show-through byte 0, which decodes to
  // 4081.
  std::vector<uint8_t> bytes(length, 0);
  // The checked at() throws when a pair names a position outside the length, so a mistyped case
  // stops the test instead of writing past the buffer.
  for (auto [i, v] : set) bytes.at(i) = v;
  return bytes;
}

// A full 19-byte event with the given bytes set.
std::vector<uint8_t> full(std::initializer_list<std::pair<size_t, uint8_t>> set) {
  // Position 18, the output choice, is the highest byte read by the conversions tested here, so 19
  // bytes satisfy them all. A test that wants a missing byte calls event() with a smaller length
  // instead.
  return event(19, set);
}

// Puts the object into the push-scan state: Initialize comes first, then the event is stored. An
// empty vector is allowed even though its data() may be null, because SavePushEvent accepts null
// together with length 0.
void save(UC_Scan& s, const std::vector<uint8_t>& bytes) {
  s.Initialize();
  s.SavePushEvent(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

using Conversion = std::function<int32_t(const UC_Scan&)>;

}  // namespace

// The page comes from the stored event plus the device type, which selects the bytes to look at.
// For a scanner, {0x00, 0x03} has bits 0 and 1 of byte 1 set and gives 3339, while bit 1 alone
// gives 3319, so bit 0 is tried first. {0x80, 0x01} gives 3319 and not 3339, because a hit in byte
// 0 ends the search before byte 1.
TEST(ScanPushPage, DecodesButtonsAndPanelFunctions) {
  struct Case {
    int32_t deviceType;
    std::vector<uint8_t> bytes;
    // 0 means that the mode and function name no page. That is an ordinary result, unlike an event
    // too short to decide, which fails with a code.
    int32_t page;
  } cases[] = {
      // Single-function scanners: the first set bit wins, byte 0 before byte 1.
      {CM_DEVICE_SCANNER, {0x22, 0x00}, 3320},
      {CM_DEVICE_SCANNER, {0x00, 0x03}, 3339},
      {CM_DEVICE_SCANNER, {0x00, 0x00}, 3316},
      {CM_DEVICE_SCANNER, {0x00, 0x02}, 3319},
      {CM_DEVICE_SCANNER, {0x80, 0x01}, 3319},
      {CM_DEVICE_SCANNER, {0x10}, 3334},  // decided by byte 0 alone
      {CM_DEVICE_SCANNER, {0x60, 0x00}, 3317},
      {0, {0x08, 0x00}, 3322},  // any type but the multifunction printer reads bytes 0 and 1
      // Multifunction printers: mode in byte 5, function in byte 6.
      {CM_DEVICE_MFP, event(7, {{5, 2}, {6, 3}}), 3340},
      {CM_DEVICE_MFP, event(7, {{5, 0}, {6, 1}}), 0},
      {CM_DEVICE_MFP, event(7, {{5, 0}, {6, 0}}), 3309},
      {CM_DEVICE_MFP, event(7, {{5, 1}, {6, 1}}), 3311},
      {CM_DEVICE_MFP, event(7, {{5, 1}, {6, 4}}), 3312},
      {CM_DEVICE_MFP, event(7, {{5, 2}, {6, 1}}), 3314},
      {CM_DEVICE_MFP, event(7, {{5, 2}, {6, 5}}), 0},
      {CM_DEVICE_MFP, event(7, {{5, 1}, {6, 0}}), 0},
      {CM_DEVICE_MFP, event(6, {{5, 3}}), 0},  // an unknown mode needs no function byte
      {CM_DEVICE_MFP, event(7, {{0, 0x02}, {5, 1}, {6, 2}}), 3310},  // button bytes are not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deviceType << " page " << c.page);
    // A new object for each case keeps the event of one case from reaching the next.
    UC_Scan s;
    save(s, c.bytes);
    EXPECT_EQ(s.GetPushScanPageID(c.deviceType), c.page);
  }
}

// A byte is demanded at the moment the decision needs it. Scanner event {0x10} was enough above
// because byte 0 held a button, but {0x00} has to go on to byte 1 and fails. Likewise mode 1 in a
// six-byte printer event needs byte 6, whereas the unknown mode 3 of the same length answers 0.
TEST(ScanPushPage, ShortEventFailsInsteadOfGuessing) {
  struct Case {
    int32_t deviceType;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {CM_DEVICE_SCANNER, {}},
      {CM_DEVICE_SCANNER, {0x00}},  // no button in byte 0 and no byte 1
      {CM_DEVICE_MFP, event(5, {})},
      {CM_DEVICE_MFP, event(6, {{5, 1}})},  // function byte missing
      {CM_DEVICE_MFP, event(6, {{5, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deviceType << " length " << c.bytes.size());
    UC_Scan s;
    save(s, c.bytes);
    // The lambda delays the call until codeOf runs it, so the failure arrives as a code to compare
    // and does not end the test.
    EXPECT_EQ(codeOf([&] { s.GetPushScanPageID(c.deviceType); }), kPushEventTooShort);
  }
  // This object has had neither Initialize nor an event, and it reports the same code as an event
  // that is too short.
  UC_Scan none;
  EXPECT_EQ(codeOf([&] { none.GetPushScanPageID(CM_DEVICE_SCANNER); }), kPushEventTooShort);
}

// Each setting has one code that hands the choice to the panel: 4225 colour, 4163 source, 4265
// paper, 4332 format and 4297 resolution. Other codes come back unchanged. The source also depends
// on the page: 3311 and 3314 read the event, 3312 leaves 4163 as it is. Resolution looks at byte
// 11 before byte 12, so format 4 with resolution byte 8 gives 4284, where byte 8 without that
// format gives 4285. The byte resolution conversion takes its value as an argument but still
// consults byte 11.
TEST(ScanCodes, DeviceCodesTakeTheEventByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Conversion passes a const UC_Scan&, so auto& in the lambdas becomes a const reference. A
    // conversion that stopped being const would no longer compile here.
    Conversion convert;
    // 0 is the answer to an event byte that has no matching code, such as colour 3 or paper 13.
    int32_t expected;
  } cases[] = {
      {"colour 0", full({{7, 0}}), [](auto& s) { return s.ExchangeSMCodeColorMode(4225); }, 4220},
      {"colour 1", full({{7, 1}}), [](auto& s) { return s.ExchangeSMCodeColorMode(4225); }, 4220},
      {"colour 2", full({{7, 2}}), [](auto& s) { return s.ExchangeSMCodeColorMode(4225); }, 4221},
      {"colour 3", full({{7, 3}}), [](auto& s) { return s.ExchangeSMCodeColorMode(4225); }, 0},
      {"colour kept", full({{7, 2}}), [](auto& s) { return s.ExchangeSMCodeColorMode(4222); }, 4222},
      {"source flatbed", full({{8, 1}, {9, 2}}),
       [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3311); }, 4162},
      {"source feeder duplex", full({{8, 2}, {9, 2}}),
       [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3314); }, 4169},
      {"source feeder simplex", full({{8, 2}, {9, 1}}),
       [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3311); }, 4167},
      {"source unknown", full({{8, 3}}), [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3311); }, 0},
      {"source other page", full({{8, 1}}),
       [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3312); }, 4163},
      {"source other code", full({{8, 1}}),
       [](auto& s) { return s.ExchangeSMCodeScanType(4160, 3311); }, 4160},
      {"paper 1", full({{10, 1}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 4258},
      {"paper 4", full({{10, 4}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 4247},
      {"paper 8", full({{10, 8}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 4245},
      {"paper 12", full({{10, 12}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 4241},
      {"paper 13", full({{10, 13}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 0},
      {"paper 0", full({}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }, 0},
      {"paper kept", full({{10, 1}}), [](auto& s) { return s.ExchangeSMCodePaperSize(4240); }, 4240},
      {"format 1", full({{11, 1}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }, 4321},
      {"format 2", full({{11, 2}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }, 4322},
      {"format 3", full({{11, 3}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }, 4326},
      {"format HC PDF", full({{11, 4}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }, 4326},
      {"format 5", full({{11, 5}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }, 0},
      {"format kept", full({{11, 4}}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4325); }, 4325},
      {"resolution 1", full({{12, 1}}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 4280},
      {"resolution 7", full({{12, 7}}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 4292},
      {"resolution 8", full({{12, 8}}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 4285},
      {"resolution 9", full({{12, 9}}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 0},
      {"resolution HC PDF", full({{11, 4}, {12, 1}}),
       [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 4284},
      {"resolution HC PDF 8", full({{11, 4}, {12, 8}}),
       [](auto& s) { return s.ExchangeSMCodeResolution(4297); }, 4284},
      {"resolution kept", full({{12, 1}}), [](auto& s) { return s.ExchangeSMCodeResolution(4286); }, 4286},
      {"byte resolution HC PDF", full({{11, 4}}),
       [](auto& s) { return s.ExchangeSMCodePScanResolution(2); }, 4284},
      {"byte resolution", full({{11, 3}}), [](auto& s) { return s.ExchangeSMCodePScanResolution(2); }, 4282},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UC_Scan s;
    save(s, c.bytes);
    EXPECT_EQ(c.convert(s), c.expected);
  }
}

TEST(ScanCodes, HighCompressionPdfFlag) {
  // The neighbours 3 and 5 are included so that a range test in place of an exact match with 4
  // would fail.
  for (uint8_t b : {0, 1, 2, 3, 4, 5}) {
    UC_Scan s;
    save(s, full({{11, b}}));
    // The cast makes the message print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(s.GetHCPDF(), b == 4) << int(b);
  }
}

// The second argument gates the event: 4710 lets the byte decide, while 4711 or 0 returns the
// first argument. Unexpected bytes are handled in two ways. Show-through 0 and descreen 3 turn the
// setting to 4081 although 4080 was passed in, whereas scan side 3, direction 0 and output 3 keep
// the code they were given.
TEST(ScanCodes, SupportConversionsFollowThePanelOnlyWhenSetOnDevice) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Conversion convert;
    // Where a byte is meant to decide, the expected code mostly differs from the one passed in, so
    // a conversion that merely returned its argument would be noticed.
    int32_t expected;
  } cases[] = {
      {"show-through 1", full({{13, 1}}), [](auto& s) { return s.ExchangeSMCodeShowThrough(4081, 4710); }, 4081},
      {"show-through 2", full({{13, 2}}), [](auto& s) { return s.ExchangeSMCodeShowThrough(4081, 4710); }, 4080},
      {"show-through 0", full({}), [](auto& s) { return s.ExchangeSMCodeShowThrough(4080, 4710); }, 4081},
      {"show-through not on device", full({{13, 2}}),
       [](auto& s) { return s.ExchangeSMCodeShowThrough(4081, 4711); }, 4081},
      {"descreen 2", full({{14, 2}}), [](auto& s) { return s.ExchangeSMCodeDescreen(4081, 4710); }, 4080},
      {"descreen 3", full({{14, 3}}), [](auto& s) { return s.ExchangeSMCodeDescreen(4080, 4710); }, 4081},
      {"descreen not on device", full({{14, 2}}),
       [](auto& s) { return s.ExchangeSMCodeDescreen(4081, 0); }, 4081},
      {"usm 2", full({{15, 2}}), [](auto& s) { return s.ExchangeSMCodeUsm(4081, 4710); }, 4080},
      {"usm 1", full({{15, 1}}), [](auto& s) { return s.ExchangeSMCodeUsm(4080, 4710); }, 4081},
      {"usm not on device", full({{15, 1}}), [](auto& s) { return s.ExchangeSMCodeUsm(4080, 4711); }, 4080},
      {"scan side 1", full({{9, 1}}), [](auto& s) { return s.ExchangeSMCodeScanSide(4080, 4710); }, 4081},
      {"scan side 2", full({{9, 2}}), [](auto& s) { return s.ExchangeSMCodeScanSide(4081, 4710); }, 4080},
      {"scan side 3 keeps code", full({{9, 3}}), [](auto& s) { return s.ExchangeSMCodeScanSide(4080, 4710); }, 4080},
      {"direction 1", full({{16, 1}}), [](auto& s) { return s.ExchangeSMCodeDocDirect(3614, 4710); }, 3613},
      {"direction 2", full({{16, 2}}), [](auto& s) { return s.ExchangeSMCodeDocDirect(3613, 4710); }, 3614},
      {"direction 0 keeps code", full({}), [](auto& s) { return s.ExchangeSMCodeDocDirect(3614, 4710); }, 3614},
      {"binding 1", full({{17, 1}}), [](auto& s) { return s.ExchangeSMCodeDuplexBind(3616, 4710); }, 3615},
      {"binding 2", full({{17, 2}}), [](auto& s) { return s.ExchangeSMCodeDuplexBind(3615, 4710); }, 3616},
      {"binding not on device", full({{17, 2}}),
       [](auto& s) { return s.ExchangeSMCodeDuplexBind(3615, 4711); }, 3615},
      // The output choice runs the other way round.
      {"output 1", full({{18, 1}}), [](auto& s) { return s.ExchangeSMCodeDuplexOutPut(3617, 4710); }, 3618},
      {"output 2", full({{18, 2}}), [](auto& s) { return s.ExchangeSMCodeDuplexOutPut(3618, 4710); }, 3617},
      {"output 3 keeps code", full({{18, 3}}), [](auto& s) { return s.ExchangeSMCodeDuplexOutPut(3617, 4710); }, 3617},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UC_Scan s;
    save(s, c.bytes);
    EXPECT_EQ(c.convert(s), c.expected);
  }

  // Without an event nothing is decoded, even for a setting made on the device.
  UC_Scan pull;
  // Initialize without SavePushEvent leaves the object in the pull state. Show-through keeps 4080
  // here, although an event with byte 13 at 0 would have turned it into 4081.
  pull.Initialize();
  EXPECT_EQ(pull.ExchangeSMCodeShowThrough(4080, 4710), 4080);
  EXPECT_EQ(pull.ExchangeSMCodeDuplexOutPut(3617, 4710), 3617);
  EXPECT_EQ(pull.ExchangeSMCodeScanSide(4081, 4710), 4081);
}

// Each event's length equals the position of the missing byte: seven bytes cover positions 0 to 6,
// and colour reads 7. Two-step conversions are cut at both steps, so resolution fails once without
// byte 11 and once with format 1 present but byte 12 absent. The empty event fails too, unlike the
// pull object above; what separates them is whether an event was saved, not how long it is.
TEST(ScanCodes, ShortEventFailsTheConversionThatNeedsTheByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // one byte short of what the conversion reads
    // There is no expected value because the call must not return one. The high-compression flag
    // is cast to int32_t just to fit the common signature.
    Conversion convert;
  } cases[] = {
      {"colour", event(7, {}), [](auto& s) { return s.ExchangeSMCodeColorMode(4225); }},
      {"source", event(8, {}), [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3311); }},
      {"feeder duplex", event(9, {{8, 2}}), [](auto& s) { return s.ExchangeSMCodeScanType(4163, 3314); }},
      {"paper", event(10, {}), [](auto& s) { return s.ExchangeSMCodePaperSize(4265); }},
      {"format", event(11, {}), [](auto& s) { return s.ExchangeSMCodeOutFormat(4332); }},
      {"resolution without format", event(11, {}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }},
      {"resolution", event(12, {{11, 1}}), [](auto& s) { return s.ExchangeSMCodeResolution(4297); }},
      {"byte resolution", event(11, {}), [](auto& s) { return s.ExchangeSMCodePScanResolution(1); }},
      {"HC PDF flag", event(11, {}), [](auto& s) { return int32_t(s.GetHCPDF()); }},
      {"scan side", event(9, {}), [](auto& s) { return s.ExchangeSMCodeScanSide(4081, 4710); }},
      {"show-through", event(13, {}), [](auto& s) { return s.ExchangeSMCodeShowThrough(4081, 4710); }},
      {"descreen", event(14, {}), [](auto& s) { return s.ExchangeSMCodeDescreen(4081, 4710); }},
      {"usm", event(15, {}), [](auto& s) { return s.ExchangeSMCodeUsm(4081, 4710); }},
      {"direction", event(16, {}), [](auto& s) { return s.ExchangeSMCodeDocDirect(3613, 4710); }},
      {"binding", event(17, {}), [](auto& s) { return s.ExchangeSMCodeDuplexBind(3615, 4710); }},
      {"output", event(18, {}), [](auto& s) { return s.ExchangeSMCodeDuplexOutPut(3617, 4710); }},
      {"empty event", {}, [](auto& s) { return s.ExchangeSMCodeDuplexOutPut(3617, 4710); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UC_Scan s;
    save(s, c.bytes);
    EXPECT_EQ(codeOf([&] { c.convert(s); }), kPushEventTooShort);
    // Nothing the object keeps changed.
    EXPECT_EQ(s.pushEvent(), c.bytes);
    // The failure does not turn the object back into a pull scan, so a later conversion on it
    // still consults the event.
    EXPECT_TRUE(s.GetPushScanning());
  }

  // A device code asked for with no event at all fails the same way; other codes
  // never look at the event.
  UC_Scan none;
  // Initialized but with no event saved. The support conversions tolerate this state and keep
  // their code, but a code that leaves the choice to the panel has no other source for its value.
  none.Initialize();
  EXPECT_EQ(codeOf([&] { none.ExchangeSMCodeColorMode(4225); }), kPushEventTooShort);
  EXPECT_EQ(codeOf([&] { none.ExchangeSMCodeOutFormat(4332); }), kPushEventTooShort);
  EXPECT_EQ(none.ExchangeSMCodeColorMode(4220), 4220);
  // 4163 is the code that normally asks the event, yet page 3305 is not one that reads it, so the
  // code passes through without a failure.
  EXPECT_EQ(none.ExchangeSMCodeScanType(4163, 3305), 4163);
  EXPECT_EQ(none.ExchangeSMCodePaperSize(4241), 4241);
  EXPECT_EQ(none.ExchangeSMCodeOutFormat(4326), 4326);
  EXPECT_EQ(none.ExchangeSMCodeResolution(4284), 4284);

  // Bytes beyond the need are not required: the flatbed needs no duplex byte, the
  // high-compression PDF no resolution byte.
  UC_Scan flatbed;
  // Nine bytes end at position 8. With source 1 the answer is complete there; the same length with
  // source 2 fails in the table above, because the feeder must also read byte 9.
  save(flatbed, event(9, {{8, 1}}));
  EXPECT_EQ(flatbed.ExchangeSMCodeScanType(4163, 3311), 4162);
  UC_Scan hc;
  // Twelve bytes end at position 11, so this also pins the order of the reads: asking for byte 12
  // before checking the format would fail.
  save(hc, event(12, {{11, 4}}));
  EXPECT_EQ(hc.ExchangeSMCodeResolution(4297), 4284);
}

TEST(ScanPushEvent, KeepsExactlyTheBytesHandedIn) {
  // The caller's buffer is larger than the event it names; only `length` bytes count.
  std::vector<uint8_t> buffer = full({{5, 2}, {6, 3}, {7, 2}});
  UC_Scan s;
  s.Initialize();
  EXPECT_FALSE(s.GetPushScanning());
  // The bytes after the first three hold values that would decode: mode 2 with function 3 is page
  // 3340, and colour 2 is 4221. Had more than three bytes been kept, the two failure checks below
  // would get those answers instead.
  s.SavePushEvent(buffer.data(), 3);
  EXPECT_TRUE(s.GetPushScanning());
  EXPECT_EQ(s.pushEvent(), std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3));
  EXPECT_EQ(codeOf([&] { s.ExchangeSMCodeColorMode(4225); }), kPushEventTooShort);
  EXPECT_EQ(codeOf([&] { s.GetPushScanPageID(CM_DEVICE_MFP); }), kPushEventTooShort);

  // Null bytes with a length are refused and change nothing.
  UC_Scan bad;
  bad.Initialize();
  // The arguments are checked before any state changes, so the object is still not push scanning
  // and its event is still empty.
  EXPECT_EQ(codeOf([&] { bad.SavePushEvent(nullptr, 19); }), kInvalidArgument);
  EXPECT_FALSE(bad.GetPushScanning());
  EXPECT_TRUE(bad.pushEvent().empty());

  // An empty event still marks the model as push scanning.
  UC_Scan empty;
  empty.Initialize();
  // Null is accepted when the length is 0. The state that results is push scanning with no bytes,
  // in which a page lookup fails as too short.
  empty.SavePushEvent(nullptr, 0);
  EXPECT_TRUE(empty.GetPushScanning());
  EXPECT_TRUE(empty.pushEvent().empty());
}

// These conversions are static and take the raw byte as an argument, so they need neither an
// object nor an event. A value without a code gives 0, as with colour 255 or document 4. The
// scanner type takes the duplex byte second: type 2 gives 4169 with 2 and 4167 with 0, while type
// 1 gives 4162 even with duplex 2.
TEST(ScanCodes, ByteConversions) {
  struct Case {
    const char* name;
    // Filled while the table is built, so all the conversions have run before the first
    // comparison.
    int32_t got;
    int32_t expected;
  } cases[] = {
      {"colour 0", UC_Scan::ExchangeSMCodePScanColorMode(0), 4220},
      {"colour 2", UC_Scan::ExchangeSMCodePScanColorMode(2), 4221},
      {"colour 255", UC_Scan::ExchangeSMCodePScanColorMode(255), 0},
      {"type 1", UC_Scan::ExchangeSMCodePScannerType(1, 2), 4162},
      {"type 2 duplex", UC_Scan::ExchangeSMCodePScannerType(2, 2), 4169},
      {"type 2 simplex", UC_Scan::ExchangeSMCodePScannerType(2, 0), 4167},
      {"type 3", UC_Scan::ExchangeSMCodePScannerType(3, 2), 0},
      {"paper 5", UC_Scan::ExchangeSMCodePScanPaperSize(5), 4251},
      {"paper 11", UC_Scan::ExchangeSMCodePScanPaperSize(11), 4240},
      {"data format 0", UC_Scan::ExchangeSMCodePScanDataFormat(0), 0},
      {"document 1", UC_Scan::ExchangeSMCodePScanDocumentType(1), 4162},
      {"document 2", UC_Scan::ExchangeSMCodePScanDocumentType(2), 4160},
      {"document 3", UC_Scan::ExchangeSMCodePScanDocumentType(3), 4170},
      {"document 4", UC_Scan::ExchangeSMCodePScanDocumentType(4), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(ScanCodes, BrightnessIndex) {
  // Indexes 0 and 4 both mean 0, and the steps on either side of 4 are not a plain multiple of the
  // index: 5 gives 100, 6 gives 200, 7 gives 400.
  const int32_t expected[] = {0, -400, -200, -100, 0, 100, 200, 400};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(UC_Scan::ExchangeSMCodeBrightness(i), expected[i]) << i;
  // The values just outside the range at both ends, and a setting code passed where an index
  // belongs. They fail with a code because 0 is a real brightness here and could not mark a bad
  // index.
  for (int32_t bad : {-1, 8, 4080})
    EXPECT_EQ(codeOf([&] { UC_Scan::ExchangeSMCodeBrightness(bad); }), kInvalidArgument) << bad;
}

TEST(ScanState, CopyScalingCodes) {
  UC_Scan s;
  // The scaling is 100 from construction on, before Initialize or any request.
  EXPECT_EQ(s.GetCopyScaling(), 100);
  struct Case {
    int32_t code;
    // Used by code 4510 alone, which returns it as it is: 123 gives 123. The other rows pass 7,
    // which would show up in the result if it were taken by mistake.
    int32_t custom;
    int32_t scaling;
  } cases[] = {
      {4500, 7, 25},  {4501, 7, 47},   {4502, 7, 70},  {4503, 7, 86},  {4504, 7, 100},
      {4505, 7, 115}, {4506, 7, 141},  {4507, 7, 200}, {4508, 7, 400}, {4509, 7, -1},
      {4510, 123, 123}, {4511, 7, 100}, {-1, 7, 100},
  };
  for (const auto& c : cases) {
    s.SetCopyScaling(4509, 0);  // a previous value that no case expects by accident
    s.SetCopyScaling(c.code, c.custom);
    EXPECT_EQ(s.GetCopyScaling(), c.scaling) << c.code;
  }
}

// Every field is first given a value other than its cleared state, so that both clearing and
// surviving can be seen. What belongs to the session stays: the event, the scan page, the copy
// scaling and the kept request.
TEST(ScanState, InitParameterClearsOnlyThePerScanFlags) {
  UC_Scan s;
  const auto bytes = full({{0, 0x02}});
  save(s, bytes);
  s.SetHugeImage(true);
  s.SetLXHPDF(true);
  s.SetPVAskNextPage(true);
  s.SetAutoFilmDetect(7);
  s.SetScanPageID(3318);
  s.SetCopyScaling(4507, 0);

  ISM_SCAN_PARAM* req = nullptr;
  // An ASSERT, not an EXPECT, because the record is used right afterwards and must exist.
  ASSERT_EQ(NEW_SM_SCAN_PARAM(&req), 0u);
  s.SetScanningParam(req);
  // Deleting the caller's record here is allowed because SetScanningParam has already made its own
  // clone.
  DELETE_SM_SCAN_PARAM(&req);

  s.InitParameter();
  EXPECT_FALSE(s.GetHugeImage());
  EXPECT_FALSE(s.GetLXHPDF());
  EXPECT_FALSE(s.GetPVAskNextPage());
  EXPECT_EQ(s.GetAutoFilmDetect(), 0u);
  EXPECT_TRUE(s.GetPushScanning());
  EXPECT_EQ(s.pushEvent(), bytes);
  EXPECT_EQ(s.GetScanPageID(), 3318);
  // 200 comes from code 4507 set above; a reset would show the initial 100 instead.
  EXPECT_EQ(s.GetCopyScaling(), 200);
  EXPECT_NE(s.GetSMScanParamRef(), nullptr);
}

TEST(ScanState, KeepsItsOwnCloneOfTheLastRequest) {
  UC_Scan s;
  EXPECT_EQ(s.GetSMScanParamRef(), nullptr);

  ISM_SCAN_PARAM* req = nullptr;
  ASSERT_EQ(NEW_SM_SCAN_PARAM(&req), 0u);
  req->SetOutFormat(4326);
  req->SetBrightness(-400);
  req->SetProductName("Device A");
  s.SetScanningParam(req);
  // A borrowed pointer: the object owns the clone, and the next SetScanningParam replaces it. That
  // is why the checks after that call fetch the pointer again instead of using this one.
  ISM_SCAN_PARAM* kept = s.GetSMScanParamRef();
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, req);
  // The caller's record may change or go away; the clone stays as it was.
  req->SetOutFormat(4322);
  DELETE_SM_SCAN_PARAM(&req);
  EXPECT_EQ(kept->GetOutFormat(), 4326u);
  EXPECT_EQ(kept->GetBrightness(), -400);
  // Compared as text after the source record is gone, so the clone needs a name of its own and not
  // a reference into the deleted record.
  EXPECT_STREQ(kept->GetProductName(), "Device A");

  // Handing back the kept request itself replaces it with an equal clone.
  s.SetScanningParam(s.GetSMScanParamRef());
  // The argument was the very record being replaced, so it has to be copied before it is released.
  // Releasing first would leave nothing valid to clone.
  ASSERT_NE(s.GetSMScanParamRef(), nullptr);
  EXPECT_EQ(s.GetSMScanParamRef()->GetOutFormat(), 4326u);
  EXPECT_STREQ(s.GetSMScanParamRef()->GetProductName(), "Device A");

  // A clone that cannot be made throws its code; the old request is gone then.
  EXPECT_EQ(codeOf([&] { s.SetScanningParam(nullptr); }), 0xDCA01u);
  // After a failed call callers must expect null here, not the previous request.
  EXPECT_EQ(s.GetSMScanParamRef(), nullptr);
}
