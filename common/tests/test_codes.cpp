// Tables of the shared codes' decisions, checked over every code. Built without Qt and
// without the library, so the header is known to stand in a plain C++20 program.
#include <Brask/Codes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The widths are those of the record fields that carry the codes.
static_assert(std::is_same_v<decltype(CM_FORMAT_PDF_MULTI), const uint16_t>);  // SM_FORMAT_TYPE
static_assert(std::is_same_v<decltype(CM_ON), const uint16_t>);                // request switches
static_assert(std::is_same_v<decltype(CM_ROTATION_CCW), const int16_t>);       // option record rotation
static_assert(std::is_same_v<decltype(CM_SCAN_TYPE_AUTO), const uint32_t>);    // request ScanType
static_assert(std::is_same_v<decltype(CM_SAVE_PDF_MULTI), const uint32_t>);    // save record mode
// The header's functions are usable at compile time.
static_assert(CMJobFormat(4326, 0, true) == 4322 && CMResolutionDpi(4295) == 12800);

// Every code below 0x20000 (so also 0x10000 + a format code) and the far ends.
std::vector<uint32_t> everyCode()
{
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c < 0x20000; ++c) codes.push_back(c);
    for (uint32_t c : {0x80000000u + 4320u, 0xFFFF0000u + 4326u, 0xFFFFFFFFu}) codes.push_back(c);
    return codes;
}

std::string text(const char* s) { return s ? s : "(none)"; }

struct FormatRow {
    uint32_t code;
    CMFileKind kind;
    const char* extension;
    bool pdf;
    bool imageFile;
};

// What the settings model, the scan engine, the save engine and the usage counters answer
// for each format code; every code not listed answers None, no extension, false, false.
const FormatRow kFormats[] = {
    {4320, CMFileKind::Jpeg, "jpg", false, true},
    {4321, CMFileKind::Jpeg, "jpg", false, true},
    {4322, CMFileKind::Tiff, "tif", false, true},
    {4323, CMFileKind::Png, "png", false, true},
    {4324, CMFileKind::None, nullptr, false, true},  // PICT: an image file the engine refuses
    {4325, CMFileKind::Pdf, "pdf", true, false},
    {4326, CMFileKind::Pdf, "pdf", true, false},
    {4327, CMFileKind::None, nullptr, false, true},  // PICT, second code
    {4328, CMFileKind::None, nullptr, false, true},  // PDF through the platform
    {4330, CMFileKind::Tiff, "tif", false, true},
};

const FormatRow* formatRow(uint32_t code)
{
    for (const FormatRow& r : kFormats)
        if (r.code == code) return &r;
    return nullptr;
}

TEST(Codes, FormatDecisionsOverEveryCode)
{
    const FormatRow none {0, CMFileKind::None, nullptr, false, false};
    for (uint32_t code : everyCode()) {
        const FormatRow* row = formatRow(code);
        const FormatRow& want = row ? *row : none;
        SCOPED_TRACE(code);
        EXPECT_EQ(CMFormatFileKind(code), want.kind);
        EXPECT_EQ(text(CMFormatExtension(code)), text(want.extension));
        EXPECT_EQ(CMIsPDFFormat(code), want.pdf);
        EXPECT_EQ(CMIsImageFileFormat(code), want.imageFile);
    }
}

struct JobRow {
    uint32_t outFormat;
    uint16_t pull;  // job format of a scan started here
    uint16_t push;  // job format of a scan started from the panel
};

// Job formats of the request's own formats; 4331 takes the page's choice (below).
const JobRow kJobs[] = {
    {4320, 4321, 4321}, {4321, 4321, 4321}, {4322, 4322, 4322}, {4330, 4322, 4322},
    {4323, 4323, 4323}, {4325, 4325, 4325}, {4326, 4325, 4322},
};
// The choices that an automatic-format request may make for a page, taken unchanged.
const uint32_t kAutoChoices[] = {4320, 4321, 4322, 4323, 4325, 4326, 4330};

std::vector<uint32_t> formatNeighbourhood()
{
    std::vector<uint32_t> codes = {0, 1, 4080, 0x10000 + 4320, 0x10000 + 4331, 0xFFFFFFFF};
    for (uint32_t c = 4300; c <= 4340; ++c) codes.push_back(c);
    return codes;
}

TEST(Codes, JobFormatAndPageExtensionOverEveryPair)
{
    for (uint32_t out : formatNeighbourhood()) {
        for (uint32_t choice : formatNeighbourhood()) {
            for (bool push : {false, true}) {
                uint16_t want = 0;
                if (out == 4331) {
                    for (uint32_t c : kAutoChoices)
                        if (c == choice) want = static_cast<uint16_t>(c);
                } else {
                    for (const JobRow& r : kJobs)
                        if (r.outFormat == out) want = push ? r.push : r.pull;
                }
                SCOPED_TRACE(testing::Message() << out << " choice " << choice << (push ? " push" : " pull"));
                EXPECT_EQ(CMJobFormat(out, choice, push), want);
            }
        }
    }
}

TEST(Codes, PageExtensionsOfTheRequestFormats)
{
    struct Row {
        uint32_t outFormat, choice;
        bool push;
        const char* extension;
    } rows[] = {
        {4320, 0, false, "jpg"},    {4321, 0, true, "jpg"},     {4322, 0, false, "tif"},
        {4330, 0, true, "tif"},     {4323, 0, false, "png"},    {4325, 0, true, "pdf"},
        // A multi-page PDF from the panel arrives as TIFF pages, joined afterwards.
        {4326, 0, false, "pdf"},    {4326, 0, true, "tif"},
        // The page's own choice: a multi-page PDF stays a PDF even from the panel.
        {4331, 4326, true, "pdf"},  {4331, 4320, false, "jpg"}, {4331, 4330, true, "tif"},
        {4331, 4323, false, "png"}, {4331, 4331, false, nullptr}, {4331, 4324, false, nullptr},
        {4331, 0, false, nullptr},  {4324, 4320, false, nullptr}, {4332, 0, false, nullptr},
        {4333, 0, false, nullptr},  {0, 0, false, nullptr},      {0x10000 + 4320, 0, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.outFormat << " choice " << r.choice);
        EXPECT_EQ(text(CMPageExtension(r.outFormat, r.choice, r.push)), text(r.extension));
    }
}

TEST(Codes, ResolutionDpiOverEveryCode)
{
    const uint32_t dpi[] = {75, 100, 150, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200, 4800, 6400, 9600, 12800};
    for (uint32_t code : everyCode()) {
        const uint32_t want = code >= 4280 && code <= 4295 ? dpi[code - 4280] : 0;  // 4296, 4297 too
        ASSERT_EQ(CMResolutionDpi(code), want) << code;
    }
}

// The format codes are written into files and spoken with the save engine: their numbers
// are the point here.
TEST(Codes, FormatCodesKeepTheirNumbers)
{
    const std::pair<uint16_t, uint16_t> codes[] = {
        {CM_FORMAT_JPEG, 4320},       {CM_FORMAT_JPEG_EXIF, 4321},    {CM_FORMAT_TIFF, 4322},
        {CM_FORMAT_PNG, 4323},        {CM_FORMAT_PICT, 4324},         {CM_FORMAT_PDF_PAGE, 4325},
        {CM_FORMAT_PDF_MULTI, 4326},  {CM_FORMAT_PICT2, 4327},        {CM_FORMAT_PDF_PLATFORM, 4328},
        {CM_FORMAT_PAGE_IMAGE, 4329}, {CM_FORMAT_LARGE_TIFF, 4330},   {CM_FORMAT_AUTO, 4331},
        {CM_FORMAT_ON_DEVICE, 4332},  {CM_FORMAT_RAW, 4333},
    };
    for (const auto& [named, number] : codes) EXPECT_EQ(named, number);
}

}  // namespace
