// The page-analysis wrapper against a recording library, and the job roads that use it: codes,
// options, limits, the correction step, PNG input, a failing image, skew and direction.
#include <atomic>
#include <cmath>

#include "PageAnalysis.h"
#include "pages.h"

using namespace dox;
using dt::lastError;
namespace io = ostrel::imageio;

namespace {

// A library that records what the engine asks of it.
struct Recorder {
    // Calls are logged as text in the order they arrive, so a test can compare the whole list or
    // look for a single entry.
    std::vector<std::string> calls;
    // The three settings below are what the fake library hands back: spdetect returns the
    // direction and angle, exclose the close result. A test sets them before the call it wants to
    // steer.
    int32_t direction = 0;
    double angle = 0;
    int32_t failExclose = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 64 * 3, 0xFF);
    // Counted apart from the log, so that clearing `calls` between steps does not lose the balance
    // of opens, closes and freed pages.
    int opened = 0, closed = 0, freed = 0;
} g_rec;

// Stream formatting keeps whole doubles short, so 300.0 is logged as "300". It has six significant
// digits, so a value of 1000000 or more would appear in exponent form and not match a plain number
// in an expectation.
std::string num(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// The entries are positional and must stay in the order of the members of KobCalls. Plain function
// pointers need lambdas without captures, which is why the recorded state sits in the global
// g_rec.
const KobCalls kRecording = {
    [](const char* f) { g_rec.calls.push_back(std::string("changepath ") + f); return 0; },
    [](int32_t m, uint32_t a, uint32_t b) { g_rec.calls.push_back("exmodeset " + num(m) + " " + num(a) + " " + num(b)); return 0; },
    [](const char* p, uint32_t o, int32_t) {
        ++g_rec.opened;
        g_rec.calls.push_back(std::string("exopen ") + (p ? "path" : "null") + " " + num(o));
        return 0;
    },
    [](int32_t k, const void* r) {
        std::string c = "submodeset " + num(k);
        // The record behind the void pointer depends on the kind, so it is read only for the PDF
        // info kind. Other kinds are logged by number alone.
        if (k == KOB_SUBMODE_PDFINFO) {
            auto* i = static_cast<const KOB_PDFINFO_RECORD*>(r);
            c += std::string(" ") + i->creator + "|" + i->producer;
        }
        g_rec.calls.push_back(c);
        return 0;
    },
    [](uint32_t o) { g_rec.calls.push_back("changeoption " + num(o)); return 0; },
    [](const PATIMG* p, const PATIMG_RECT*) { g_rec.calls.push_back("spmake " + num(p->width) + "x" + num(p->height)); return 0; },
    [](const char*) { g_rec.calls.push_back("addimage"); return 0; },
    [](const uint8_t*, uint32_t, int32_t w, int32_t h, int32_t c, int32_t) {
        g_rec.calls.push_back("thumbnail " + num(w) + "x" + num(h) + " " + num(c));
        return 0;
    },
    [](uint32_t*) { ++g_rec.closed; g_rec.calls.push_back("exclose"); return g_rec.failExclose; },
    [](const PATIMG*, int32_t* d, double* a) {
        // A null output pointer is logged as "-", which shows what the engine asked for: "spdetect
        // - angle" means that the skew was wanted and the direction was not.
        g_rec.calls.push_back(std::string("spdetect ") + (d ? "dir" : "-") + (a ? " angle" : " -"));
        if (d) *d = g_rec.direction;
        if (a) *a = g_rec.angle;
        return 0;
    },
    [](const PATIMG* s, PATIMG* d, int32_t dir, double a) {
        // Acts out a correction without touching pixels: the result takes the page's record, gets
        // a zeroed buffer of its own, and has its sides exchanged for a quarter turn. A 64 x 48
        // page with 270 becomes 48 x 64.
        g_rec.calls.push_back("spcorrect " + num(dir) + " " + num(a));
        const bool quarter = dir == 90 || dir == 270;
        *d = *s;
        if (quarter) std::swap(d->width, d->height);
        // Comes after the swap, because the row length and the buffer size below must follow the
        // new width: 48 pixels give 144 bytes a row.
        d->bytesPerLine = d->width * 3;
        d->type = PATIMG_TYPE_COLOR;
        // Allocated with calloc because the freeimage entry releases it with std::free. The source
        // keeps its own buffer, so the two pages are freed separately.
        d->data = static_cast<uint8_t*>(std::calloc(size_t(d->bytesPerLine) * d->height, 1));
        return 0;
    },
    [](const char*, int32_t, PATIMG* d) {
        // The file name is ignored and the page is 64 x 48 whatever the file holds, so a test that
        // looks at sizes has to use a file of that size.
        g_rec.calls.push_back("jpegdecode");
        *d = PATIMG{static_cast<uint8_t*>(std::calloc(64 * 48 * 3, 1)), 64 * 3, 64, 48, 300, 300, PATIMG_TYPE_COLOR, 0, 0};
        return 0;
    },
    [](PATIMG* p) { ++g_rec.freed; std::free(p->data); p->data = nullptr; return 0; },
    nullptr, nullptr, nullptr, nullptr,  // no pages prepared ahead: the calls come one page at a time
};

// Installs the recording table for the lifetime of the object and takes it out again in the
// destructor, so a test that returns early on a failed ASSERT does not leave it to the next one.
struct RecordingLibrary {
    RecordingLibrary()
    {
        // Cleared before the table goes in, so that calls, counters and preset results from an
        // earlier test do not carry over.
        g_rec = Recorder();
        SetKobCallsForTest(&kRecording);
    }
    ~RecordingLibrary() { SetKobCallsForTest(nullptr); }
    // Matches a complete entry anywhere in the log. It says nothing about order or number; tests
    // that need those compare g_rec.calls itself.
    bool has(const std::string& call) const
    {
        return std::find(g_rec.calls.begin(), g_rec.calls.end(), call) != g_rec.calls.end();
    }
};

// Both flags are atomic because the hook runs on the job's thread while the test sets and reads
// them from its own.
std::atomic<bool> g_holdFailure{false};
std::atomic<bool> g_failureReached{false};
// Reports that the failure was reached, then holds the thread until the test lets go. With the two
// steps exchanged, the test would wait for the hook while the hook waited for the test.
void failureHook()
{
    g_failureReached = true;
    dt::waitUntil([] { return !g_holdFailure; });
}

class Jobs : public pt::JobTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT can leave the hold set with the job's thread still inside the hook. It
        // is released before the base class tears down, and the hook pointer is cleared only after
        // that.
        g_holdFailure = false;
        pt::JobTest::TearDown();
        g_SaveModule.m_pFailureHook = nullptr;
    }
};

}  // namespace

TEST(PageAnalysisCodes, LanguagesAndResultMapping)
{
    // v1 and v2 are the expected pair of settings; rows with an error code leave them at 0 and
    // they are not compared. Language 0 gives the same pair as 4423, 2 and 0.
    struct Lang { uint32_t code; StatusCode rc; uint32_t v1, v2; };
    for (const Lang& l : {Lang{4414, 0, 1048576, 0}, Lang{4423, 0, 2, 0}, Lang{0, 0, 2, 0}, Lang{4402, 0, 4, 256},
                          Lang{4427, 0, 32, 2}, Lang{4411, 0xACA02, 0, 0}, Lang{4421, 0xACA02, 0, 0},
                          Lang{4400, 0xACA02, 0, 0}, Lang{4428, 0xACA02, 0, 0}}) {
        uint32_t v1 = 0, v2 = 0;
        EXPECT_EQ(PDFXform::GetOCRSetting(l.code, &v1, &v2), l.rc) << l.code;
        if (l.rc == 0) {
            EXPECT_EQ(std::make_pair(v1, v2), std::make_pair(l.v1, l.v2)) << l.code;
        }
    }
    uint32_t v = 0;
    // The language is valid here, so the refusal comes from the missing second output.
    EXPECT_EQ(PDFXform::GetOCRSetting(4423, &v, nullptr), 0xACA02u);

    // Holds one library result with its code on the PDF road and on the OCR road. Results of zero
    // and above are success. The roads differ for -1005, -1006 and -5: 0xAF200 for PDF, 0xAF500
    // for OCR.
    struct Map { long result; StatusCode pdf, ocr; };
    for (const Map& m : {Map{7, 0, 0}, Map{0, 0, 0}, Map{-1002, 0xA9800, 0xA9800}, Map{-1006, 0xAF200, 0xAF500},
                         Map{-1005, 0xAF200, 0xAF500}, Map{-1004, 0xAC90B, 0xAC90B}, Map{-1008, 0xAC90B, 0xAC90B},
                         Map{-1003, 0xAF200, 0xAF200}, Map{-1001, 0xAF200, 0xAF200}, Map{-5, 0xAF200, 0xAF500}}) {
        EXPECT_EQ(PDFXform::TranslateKOBErrorCode(m.result), m.pdf) << m.result;
        EXPECT_EQ(PDFXform::TranslateKOBErrorCodeOCR(m.result), m.ocr) << m.result;
    }
}

TEST(PageAnalysisCodes, AnalysisLimitsDecideModeOptionsAndCreator)
{
    RecordingLibrary lib;
    // The limits include their end values: 75 and 600 dpi and a side of 10200 pass, while 74, 601
    // and 10201 fall outside. Outside them the mode drops from 2 to 0, the open options from 7 to
    // 6, and the creator changes.
    struct Case { double dpi; uint32_t side; const char* mode; const char* options; const char* creator; };
    for (const Case& c : {Case{600, 10200, "exmodeset 2 2 0", "exopen path 7", "Ostrel SC1012"},
                          Case{75, 100, "exmodeset 2 2 0", "exopen path 7", "Ostrel SC1012"},
                          Case{601, 10200, "exmodeset 0 2 0", "exopen path 6", "Ostrel SC1001"},
                          Case{600, 10201, "exmodeset 0 2 0", "exopen path 6", "Ostrel SC1001"},
                          Case{74, 100, "exmodeset 0 2 0", "exopen path 6", "Ostrel SC1001"}}) {
        // Without this, an entry left by an earlier row could satisfy has() for the current one.
        g_rec.calls.clear();
        dt::Xform x(4333, 4326);
        x.p->SetSearchablePDF(4080);
        x.p->SetPDFCompression(4481);
        x.p->SetAdjustSkew(4080);
        x.p->SetAdjustDocumentDirection(4080);
        x.p->SetOCRLanguage(0);  // none chosen: the default language, not a failure
        // Raised so that the print size check lets each row through and the creator record is
        // sent; the end of this test shows that a small width suppresses it.
        x.p->SetMaxPDFPrintWidth(20000);
        x.p->SetMaxPDFPrintLength(20000);
        const QString producer = "Pictavo Producer";
        x.p->SetProducer(&producer);
        dt::ImageInfo info({c.side, c.side, 8, 3, c.dpi, c.dpi}, "", "/tmp/never-written.pdf");
        PDFXform pdf;
        ASSERT_EQ(pdf.PreparePDFXform(x.p, info.p), 0u) << c.dpi;
        EXPECT_TRUE(lib.has(c.mode)) << c.dpi << " " << c.side;
        // The direction bit also goes with the limits once a page is given; at the open it stays.
        EXPECT_TRUE(lib.has(c.options)) << c.dpi << " " << c.side;
        EXPECT_TRUE(lib.has(std::string("submodeset 150 ") + c.creator + "|Pictavo Producer")) << c.dpi;
    }
    // Creator and producer only for a page inside the print size limits.
    g_rec.calls.clear();
    dt::Xform x(4320, 4325);
    // The width alone is too small; the length limit stays generous, so exceeding one of the two
    // is enough.
    x.p->SetMaxPDFPrintWidth(50);
    x.p->SetMaxPDFPrintLength(50000);
    dt::ImageInfo info({100, 100, 8, 3, 300, 300}, "", "/tmp/never-written.pdf");
    PDFXform pdf;
    ASSERT_EQ(pdf.PreparePDFXform(x.p, info.p), 0u);
    // Looks for the prefix, so a submodeset call of whatever kind would be counted.
    EXPECT_EQ(std::count_if(g_rec.calls.begin(), g_rec.calls.end(), [](auto& s) { return s.rfind("submodeset", 0) == 0; }), 0);
    // Pairs the PDF road does not take.
    dt::Xform png(4323, 4325);
    EXPECT_EQ(pdf.PreparePDFXform(png.p, info.p), 0xACA03u);
    dt::Xform tif(4322, 4322);
    EXPECT_EQ(pdf.PreparePDFXform(tif.p, info.p), 0xACA03u);
}

TEST(PageAnalysisCodes, RotationBitsAndLandscapePages)
{
    dt::Xform x(4320, 4326);
    x.p->SetImageRotationByPDFTag(4080);
    uint32_t o = 0;
    // Each value contains 0x100, and the higher bits carry the turn: 0x600 for 4751, 0x400 for
    // 4752, 0x200 for 4753 and none for 4750.
    struct Rot { uint16_t code; uint32_t bits; };
    for (const Rot& r : {Rot{4750, 0x100}, Rot{4751, 0x700}, Rot{4752, 0x500}, Rot{4753, 0x300}}) {
        ASSERT_EQ(PDFXform::GetOption(&o, x.p, 0, r.code, nullptr), 0u);
        EXPECT_EQ(o, r.bits) << r.code;
    }
    // With code 4800 the third argument matters: -1 gives the same bits as 4751, while 2 is
    // refused.
    EXPECT_EQ(PDFXform::GetOption(&o, x.p, -1, 4800, nullptr), 0u);
    EXPECT_EQ(o, 0x700u);
    EXPECT_EQ(PDFXform::GetOption(&o, x.p, 2, 4800, nullptr), 0xACA02u);
    EXPECT_EQ(PDFXform::GetOption(nullptr, x.p, 0, 4750, nullptr), 0xACA02u);

    // A landscape JPEG with code 4751 is turned by 270 and added with the code one quarter
    // back (4750: 0x100); a portrait one goes in as the file itself.
    dt::TempDir d;
    io::Image img;
    img.allocate(64, 48, 8, 3, false);
    ASSERT_EQ(io::writeImage(d.file("land.jpg"), io::FileType::Jpeg, img, {}), io::Error::None);
    img.allocate(48, 64, 8, 3, false);
    ASSERT_EQ(io::writeImage(d.file("port.jpg"), io::FileType::Jpeg, img, {}), io::Error::None);
    RecordingLibrary lib;
    dt::ImageInfo info({64, 48, 8, 3, 300, 300}, "", QString::fromStdString(d.file("o.pdf")));
    PDFXform pdf;
    ASSERT_EQ(pdf.PreparePDFXform(x.p, info.p), 0u);
    // Drops the entries made while preparing, because the comparisons below are against the exact
    // list of calls.
    g_rec.calls.clear();
    dt::Str land(d.file("land.jpg")), port(d.file("port.jpg"));
    ASSERT_EQ(pdf.ExecXferJpegData(land.p, 0, 4751), 0u);
    // Options are logged in decimal: 256 is 0x100. The order counts too, since the option has to
    // be changed before the page it applies to is added.
    EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"jpegdecode", "spcorrect 270 0", "changeoption 256", "spmake 48x64"}));
    EXPECT_EQ(g_rec.freed, 2);  // the decoded and the turned page
    g_rec.calls.clear();
    ASSERT_EQ(pdf.ExecXferJpegData(port.p, 1, 4752), 0u);
    // 1280 is 0x500, the unchanged bits of 4752. No decode or correction appears, because the file
    // is handed over by name.
    EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"changeoption 1280", "addimage"}));
    // A page record: a landscape page with code 4750 moves to 4753 (0x300).
    g_rec.calls.clear();
    pt::Page page(QImage(30, 20, QImage::Format_RGB888), 300);
    ASSERT_EQ(pdf.ExecXferPatImgData(&page.page, 2, 4750), 0u);
    // 768 is 0x300. The 30 x 20 page arrives as 20 x 30 after the quarter turn.
    EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"spcorrect 270 0", "changeoption 768", "spmake 20x30"}));
    EXPECT_EQ(pdf.ExecXferPatImgData(nullptr, 0, 4750), 0xACA02u);
    ASSERT_EQ(pdf.FinishPDFXform(), 0u);
    // Makes the next close fail, to show that the library's result is translated by the PDF table:
    // -1001 becomes 0xAF200.
    g_rec.failExclose = -1001;
    EXPECT_EQ(pdf.FinishPDFXform(), 0xAF200u);
}

TEST(PageAnalysisCodes, CorrectionThresholdAndLimits)
{
    RecordingLibrary lib;
    dt::Xform x(4329, 4329);
    x.p->SetAdjustSkew(4080);
    // 4080 switches a correction on and 4081 off, so this object asks for the skew alone.
    x.p->SetAdjustDocumentDirection(4081);
    dt::ImageInfo info({0, 0, 0, 0, 0, 0}, "", "");
    PDFXform pdf;
    ASSERT_EQ(pdf.PrepareAdjustSkewAndMXR(x.p, info.p), 0u);
    // Correction opens its document without an output path, since it hands back pages and writes
    // no file.
    EXPECT_TRUE(lib.has("exopen null 2"));
    pt::Page page(QImage(64, 64, QImage::Format_RGB888), 300);
    struct Case { int32_t dir; double angle; int8_t corrected; };
    // The threshold lies between 0.0087265 and 0.0087266, about half a degree when read as
    // radians, and applies to the size of the angle whatever its sign.
    for (const Case& c : {Case{0, 0.0087266, 1}, Case{0, -0.0087266, 1}, Case{0, 0.0087265, 0}, Case{0, -0.0087265, 0}}) {
        g_rec.direction = c.dir;
        g_rec.angle = c.angle;
        PATIMG out{};
        // Starts at a value that is neither 0 nor 1, so the check below also proves that the call
        // wrote its answer.
        int8_t corrected = 7;
        ASSERT_EQ(pdf.ExecAdjustSkewAndMXR(&page.page, &out, &corrected), 0u);
        EXPECT_EQ(corrected, c.corrected) << c.angle;
        // A buffer comes back exactly when the page was corrected; otherwise the caller has to go
        // on with its own page.
        EXPECT_EQ(out.data != nullptr, c.corrected == 1);
        // Called for uncorrected pages too, where there is no buffer to release, and leaves the
        // pointer null in both cases.
        pdf.FinishAdjustSkewAndMXR(&out);
        EXPECT_EQ(out.data, nullptr);
    }
    EXPECT_TRUE(lib.has("spdetect - angle"));
    // With direction on, a page outside the analysis limits is left alone, skew included.
    x.p->SetAdjustDocumentDirection(4080);
    PDFXform both;
    ASSERT_EQ(both.PrepareAdjustSkewAndMXR(x.p, info.p), 0u);
    g_rec.calls.clear();
    // Just the horizontal resolution leaves the 600 dpi limit; one axis is enough to skip the
    // analysis.
    page.page.xResolution = 601;
    PATIMG out{};
    int8_t corrected = 7;
    ASSERT_EQ(both.ExecAdjustSkewAndMXR(&page.page, &out, &corrected), 0u);
    EXPECT_EQ(corrected, 0);
    // An empty log shows that the page was not even examined, rather than examined and found
    // straight.
    EXPECT_TRUE(g_rec.calls.empty());
    // Inside the limits a turned page is corrected even when it is straight.
    page.page.xResolution = 300;
    // With an angle of 0 the skew threshold cannot be the cause, so the correction must come from
    // the direction.
    g_rec.direction = 90;
    g_rec.angle = 0;
    ASSERT_EQ(both.ExecAdjustSkewAndMXR(&page.page, &out, &corrected), 0u);
    EXPECT_EQ(corrected, 1);
    EXPECT_TRUE(lib.has("spdetect dir angle"));
    both.FinishAdjustSkewAndMXR(&out);
    EXPECT_EQ(both.ExecAdjustSkewAndMXR(nullptr, &out, &corrected), 0xACA02u);
    dt::Xform wrong(4329, 4322);
    EXPECT_EQ(both.PrepareAdjustSkewAndMXR(wrong.p, info.p), 0xACA03u);
}

TEST_F(Jobs, CorrectionStepClosesItsDocumentAndWritesTheUncorrectedPage)
{
    RecordingLibrary lib;
    // An upright, straight page: no correction, the page itself is written as RD.
    dt::Xform x(4333, 4322);
    // Skew correction makes each job run the analysis; the recorder answers with angle 0, so the
    // branch for an uncorrected page is taken.
    x.p->SetAdjustSkew(4080);
    QImage q(40, 30, QImage::Format_RGB888);
    q.fill(QColor(10, 200, 30));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rawJob(x, q, dir.file("p" + std::to_string(i) + ".tif")), 1) << lastError();
    for (int i = 0; i < 3; ++i) {
        io::Image img;
        auto src = io::ImageSource::open(dir.file("p" + std::to_string(i) + ".tif"));
        ASSERT_TRUE(src);
        ASSERT_EQ(src->decode(&img), io::Error::None);
        EXPECT_EQ(img.width, 40u);
        // Exact values can be expected because the raw page goes to TIFF and a flat colour must
        // come through unchanged, red first.
        EXPECT_EQ(img.row(5)[0], 10);
        EXPECT_EQ(img.row(5)[1], 200);
    }
    // One analysis document per corrected image, and every one of them closed.
    EXPECT_EQ(g_rec.opened, 3);
    EXPECT_EQ(g_rec.closed, 3);
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}

TEST_F(Jobs, PngInputWithNothingToDoIsStillConverted)
{
    QImage q(24, 16, QImage::Format_RGB888);
    q.fill(QColor(200, 20, 40));
    pt::writePage(dir.file("in.png"), io::FileType::Png, q);
    // The first output type equals the input type, 4323, which leaves no conversion to do; the job
    // must still deliver its file.
    for (uint32_t out : {4323u, 4322u, 4320u}) {
        // The module is initialised again before each job, and the temporary folder is set after
        // that and before the job starts.
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        SM_SetTempFolderPath(temp.p);
        dt::Xform x(4323, out);
        ASSERT_EQ(fileJob(x, {dir.file("in.png")}, "o" + std::to_string(out)), 1) << out << " " << std::hex << lastError();
        auto src = io::ImageSource::open(dir.file("out0.o" + std::to_string(out)));
        ASSERT_TRUE(src) << out;
        EXPECT_EQ(src->properties().width, 24u);
    }
    // Resize of a PNG input works as for any other readable file.
    dt::Xform r(4323, 4322, 4554);
    ASSERT_EQ(SM_InitializeSaveModule(), 1);
    dt::Str temp(tmp());
    SM_SetTempFolderPath(temp.p);
    ASSERT_EQ(fileJob(r, {dir.file("in.png")}, "small"), 1) << std::hex << lastError();
}

TEST_F(Jobs, FailingFourthImageKeepsThreeAndReportsTheEndAfterTheThread)
{
    QImage q(32, 32, QImage::Format_RGB888);
    q.fill(Qt::gray);
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back(dir.file("in" + std::to_string(i) + ".jpg"));
        pt::writePage(inputs.back(), io::FileType::Jpeg, q);
    }
    inputs.push_back(dir.file("broken.jpg"));
    // Too short to hold a picture, so this fourth input fails after three good ones.
    dt::writeFile(inputs.back(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 1});
    // The hook and both flags are in place before the job starts, so the failure cannot slip past
    // before the test is ready to hold it.
    g_SaveModule.m_pFailureHook = failureHook;
    g_holdFailure = true;
    g_failureReached = false;
    dt::Xform x(4320, 4322);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    for (size_t i = 0; i < inputs.size(); ++i) {
        dt::ImageInfo info({32, 32, 8, 3, 200, 200}, QString::fromStdString(inputs[i]), dir.qfile("out" + std::to_string(i) + ".tif"));
        dt::Options opt;
        ASSERT_EQ(SM_CreateImageInstance(info.p), 1);
        ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    }
    ASSERT_EQ(SM_EndXform(), 1);
    // From here the job's thread stands still in the hook, which makes the counts below stable:
    // three files saved out of four.
    ASSERT_TRUE(dt::waitUntil([] { return g_failureReached.load(); }));
    // The code is latched but the thread still runs: not finished yet.
    SM_ProgressInfo_struct info{};
    EXPECT_EQ(SM_GetProgressInfo(&info), 1);
    EXPECT_EQ(info.bFinishSaveProcess, 0);
    EXPECT_EQ(info.uiSavedFileNum, 3u);
    EXPECT_EQ(info.uiTotalFileNum, 4u);
    const uint32_t code = lastError();
    EXPECT_NE(code, 0u);
    // Cancelling after a failure must not replace the code the caller will read.
    SM_SetCancelFlag();
    EXPECT_EQ(lastError(), code);  // the first code wins
    // The hold has to go before the wait below, since the job cannot end while its thread is in
    // the hook.
    g_holdFailure = false;
    EXPECT_EQ(dt::waitForJob(&info), 0);
    EXPECT_EQ(info.bFinishSaveProcess, 1);
    EXPECT_EQ(info.uiSavedFileNum, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(dt::exists(dir.file("out" + std::to_string(i) + ".tif")));
    EXPECT_FALSE(dt::exists(dir.file("out3.tif")));
}

TEST_F(Jobs, SkewAndDirectionAreCorrectedOnTheImageRoads)
{
    const QImage upright = pt::textPage(700, 420);
    // A slant of 3 degrees through a file job (JPEG to TIFF, skew on).
    pt::writePage(dir.file("slant.jpg"), io::FileType::Jpeg, pt::slanted(upright, 3.0));
    const pt::Analysis before = pt::analyse(dir.file("slant.jpg"));
    // Guards the test itself: if the slant were not measurable in the input, the small angle found
    // afterwards would prove nothing.
    ASSERT_GT(std::fabs(before.degrees), 2.0);
    dt::Xform skew(4320, 4322);
    skew.p->SetAdjustSkew(4080);
    ASSERT_EQ(fileJob(skew, {dir.file("slant.jpg")}, "tif"), 1) << std::hex << lastError();
    const pt::Analysis after = pt::analyse(dir.file("out0.tif"));
    EXPECT_LT(std::fabs(after.degrees), 0.5);
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));

    // A quarter and a half turn through raw jobs with direction correction on, into an Exif JPEG.
    for (int turn : {90, 180}) {
        ASSERT_EQ(SM_InitializeSaveModule(), 1);
        dt::Str temp(tmp());
        SM_SetTempFolderPath(temp.p);
        dt::Xform x(4333, 4321);
        x.p->SetAdjustDocumentDirection(4080);
        const std::string out = dir.file("turned" + std::to_string(turn) + ".jpg");
        ASSERT_EQ(rawJob(x, pt::quarterTurned(upright, turn), out), 1) << turn << " " << std::hex << lastError();
        const pt::Analysis a = pt::analyse(out);
        EXPECT_EQ(a.direction, 0) << turn;
        EXPECT_EQ(a.width, 700u) << turn;
        EXPECT_EQ(a.height, 420u) << turn;
        EXPECT_TRUE(std::filesystem::is_empty(tmp())) << turn;
    }
}

TEST_F(Jobs, RotationThenCorrectionKeepsTheCallersFile)
{
    const QImage upright = pt::textPage(600, 360);
    pt::writePage(dir.file("in.jpg"), io::FileType::Jpeg, pt::slanted(upright, 2.5));
    // The whole file is kept for a byte comparison, because rotation and correction both work on
    // pages taken from the caller's file.
    const std::vector<uint8_t> before = dt::readFile(dir.file("in.jpg"));
    dt::Xform x(4320, 4322);
    x.p->SetAdjustSkew(4080);
    // The last argument is the rotation code. Rotation comes on top of the skew correction, so the
    // 600 x 360 page has to end up as 360 x 600.
    ASSERT_EQ(fileJob(x, {dir.file("in.jpg")}, "tif", 4751), 1) << std::hex << lastError();
    const pt::Analysis a = pt::analyse(dir.file("out0.tif"));
    EXPECT_EQ(a.width, 360u);  // turned a quarter
    EXPECT_EQ(a.height, 600u);
    EXPECT_EQ(dt::readFile(dir.file("in.jpg")), before);
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));  // RT and RD are gone
}

TEST_F(Jobs, LargeTiffIsReadOnlyByTheFinalConversion)
{
    QImage q(120, 80, QImage::Format_RGB888);
    q.fill(QColor(30, 60, 90));
    // The first job only produces the input: a raw page written as a large TIFF, which the second
    // job then reads.
    dt::Xform write(4333, 4330);
    ASSERT_EQ(rawJob(write, q, dir.file("big.ltif")), 1) << std::hex << lastError();
    restart();
    dt::Xform read(4330, 4322);
    ASSERT_EQ(fileJob(read, {dir.file("big.ltif")}, "tif"), 1) << std::hex << lastError();
    auto src = io::ImageSource::open(dir.file("out0.tif"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->properties().width, 120u);
    // Rotation, correction and resize cannot read a large TIFF.
    struct Case { int16_t rotation, resize; uint16_t skew; };
    // Each row switches on one step and leaves the others neutral (4750, 4553, 4081): first
    // rotation, then skew correction, then resize. The refusal can therefore be put down to that
    // one step.
    for (const Case& c : {Case{4751, 4553, 4081}, Case{4750, 4553, 4080}, Case{4750, 4550, 4081}}) {
        restart();
        dt::Xform x(4330, 4322, c.resize);
        x.p->SetAdjustSkew(c.skew);
        EXPECT_EQ(fileJob(x, {dir.file("big.ltif")}, "t2", c.rotation), 0);
        EXPECT_EQ(lastError(), 0xACA03u) << c.rotation << " " << c.resize << " " << c.skew;
    }
}
