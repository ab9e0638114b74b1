// PDF jobs through the flat interface, checked with independent tools (qpdf, poppler).
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <regex>

#include "TestPages.h"

using namespace dox;
using dt::lastError;
namespace io = ostrel::imageio;

namespace {

bool haveTools()
{
    // All six tools are asked for together, so a machine lacking any one of them skips even the
    // tests that use only some of them.
    for (const char* t : {"qpdf", "pdfinfo", "pdfimages", "pdftotext", "pdffonts", "pdftoppm"})
        if (!dt::toolPresent(t)) return false;
    return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test body would run on.
#define NEED_TOOLS() \
    if (!haveTools()) GTEST_SKIP() << "qpdf or the poppler tools are not installed"

// qpdf finds no fault, and the number of pages.
int checkedPages(const std::string& pdf)
{
    // Starts as a failure, so a run that never sets the status cannot pass for a clean check.
    int status = -1;
    const std::string check = dt::runTool("qpdf --check " + pt::quoted(pdf), &status);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns int.
    EXPECT_EQ(status, 0) << check;
    // atoi gives 0 for output that is not a number, so a document qpdf cannot read fails the
    // caller's page count.
    return std::atoi(dt::runTool("qpdf --show-npages " + pt::quoted(pdf)).c_str());
}

// Callers compare whole lines of this output, including the padding between pdfinfo's label and
// its value.
std::string info(const std::string& pdf)
{
    return dt::runTool("pdfinfo " + pt::quoted(pdf));
}

// "Page size: W x H pts" of pdfinfo.
std::pair<double, double> pageSize(const std::string& pdf)
{
    std::smatch m;
    // The match holds iterators into this string, so it must be a named variable that outlives the
    // reading of m[1] and m[2].
    const std::string text = info(pdf);
    // Without a match the size is 0 x 0, which fails the callers' EXPECT_NEAR checks instead of
    // throwing in stod.
    if (!std::regex_search(text, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) return {0, 0};
    return {std::stod(m[1]), std::stod(m[2])};
}

// The slot at which cancelHook cancels; -1 stands for no cancel. Atomic, so the hook may read it
// on another thread than the one that sets it.
std::atomic<int> g_cancelAt{-1};
// The hook is handed nothing but the slot, so the chosen one comes from the global. Slots count
// from 0: a cancel at slot 2 is expected to leave two pages saved, those of slots 0 and 1.
void cancelHook(uint32_t slot)
{
    if (int(slot) == g_cancelAt) SM_SetCancelFlag();
}

class Pdf : public pt::JobTest {
protected:
    // g_SaveModule outlives the fixture, so a hook left in place would also run in the jobs of
    // later tests.
    void TearDown() override
    {
        g_SaveModule.m_pBeforeImageHook = nullptr;
        g_cancelAt = -1;
        pt::JobTest::TearDown();
    }
    // The settings the tests here share. A test that needs another value sets it after this call,
    // since this call would overwrite it.
    static void pdfSettings(dt::Xform& x)
    {
        x.p->SetPDFCompression(4480);
        x.p->SetSearchablePDF(4081);
        x.p->SetImageRotationByPDFTag(4081);
        x.p->SetOCRLanguage(4423);
        x.p->SetMaxPDFPrintWidth(100000);
        x.p->SetMaxPDFPrintLength(100000);
        const QString producer = "Ostrel ZQ Pictavo2";
        x.p->SetProducer(&producer);
    }
    QImage colourPage(int w, int h, QColor c)
    {
        QImage q(w, h, QImage::Format_RGB888);
        q.fill(c);
        return q;
    }
};

}  // namespace

// Runs the same kind of raw job twice: with 4325 each page becomes a document under its own name,
// with 4326 all pages go into the first name and the other names stay unused.
TEST_F(Pdf, RawPagesPerPageAndAsOneDocument)
{
    NEED_TOOLS();
    const std::vector<QImage> pages = {colourPage(240, 320, Qt::red), colourPage(240, 320, Qt::green),
                                       colourPage(240, 320, Qt::blue)};
    std::vector<std::string> outs;
    for (int i = 0; i < 3; ++i) outs.push_back(dir.file("page" + std::to_string(i) + ".pdf"));
    dt::Xform single(4333, 4325);
    pdfSettings(single);
    ASSERT_EQ(rawJob(single, pages, outs, 120), 1) << std::hex << lastError();
    for (const std::string& out : outs) {
        EXPECT_EQ(checkedPages(out), 1) << out;
        const auto size = pageSize(out);
        // Points are pixels * 72 / dpi: 240 pixels at 120 dpi make 144 points, and 320 make 192.
        EXPECT_NEAR(size.first, 240 * 72.0 / 120, 0.01);
        EXPECT_NEAR(size.second, 320 * 72.0 / 120, 0.01);
        const std::string text = info(out);
        EXPECT_NE(text.find("Creator:         Ostrel SC1001"), std::string::npos) << text;
        EXPECT_NE(text.find("Producer:        Ostrel ZQ Pictavo2"), std::string::npos) << text;
        // Each document carries its page's thumbnail.
        const std::vector<uint8_t> bytes = dt::readFile(out);
        // The file's raw bytes are searched, so this finds the key only while the page's
        // dictionary is stored uncompressed.
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("/Thumb"), std::string::npos);
    }

    restart();
    dt::Xform multi(4333, 4326, 4550);  // resized into 640 x 480 at most
    pdfSettings(multi);
    multi.p->SetPDFCompression(4481);
    const std::string doc = dir.file("all.pdf");
    const std::vector<QImage> big = {colourPage(1000, 1500, Qt::red), colourPage(1000, 1500, Qt::green),
                                     colourPage(1000, 1500, Qt::blue)};
    ASSERT_EQ(rawJob(multi, big, {doc, dir.file("unused1.pdf"), dir.file("unused2.pdf")}, 150), 1)
        << std::hex << lastError();
    EXPECT_EQ(checkedPages(doc), 3);
    EXPECT_FALSE(dt::exists(dir.file("unused1.pdf")));
    const auto size = pageSize(doc);
    // The tighter side decides the scale: 640 / 1000 = 0.64 but 480 / 1500 = 0.32, so the page
    // becomes 320 x 480 pixels, or 153.6 x 230.4 points at 150 dpi.
    EXPECT_NEAR(size.first, 320 * 72.0 / 150, 0.01);   // 1000 x 1500 fitted into 640 x 480
    EXPECT_NEAR(size.second, 480 * 72.0 / 150, 0.01);
    // The creator varies with the job: SC1001 for the single-page documents above, SC1002 for this
    // multi-page one, and SC1011 for the searchable single page tested further down.
    EXPECT_NE(info(doc).find("Creator:         Ostrel SC1002"), std::string::npos);
    const std::vector<uint8_t> bytes = dt::readFile(doc);
    const std::string text(bytes.begin(), bytes.end());
    size_t thumbs = 0;
    for (size_t p = text.find("/Thumb"); p != std::string::npos; p = text.find("/Thumb", p + 1)) ++thumbs;
    EXPECT_EQ(thumbs, 1u);  // only the first page has one
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}

// A TIFF page is read once for its PDF page and its document's thumbnail: one look at its type,
// one at its header and one decoding (a second decoding would open it three times more).
TEST_F(Pdf, AFilePageIsDecodedOnceForItsPageAndThumbnail)
{
    const std::string page = dir.file("page.tif");
    pt::writePage(page, io::FileType::Tiff, pt::textPage(300, 420), 150);
    struct Case {
        uint32_t out;
        bool direction;
    };
    for (const Case c : {Case{4325, false}, Case{4326, false}, Case{4325, true}}) {
        SCOPED_TRACE(std::to_string(c.out) + (c.direction ? " direction" : ""));
        restart();
        // Non-blocking, so the read loop below ends with -1 once the queue is empty instead of
        // waiting for more events. The watch starts after the page was written, which keeps the
        // test's own opens out of the count.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Closes watched too: the kernel merges an event into the same one just before it.
        ASSERT_GE(inotify_add_watch(watch, page.c_str(), IN_OPEN | IN_CLOSE), 0);
        dt::Xform x(4322, c.out);
        pdfSettings(x);
        if (c.direction) x.p->SetAdjustDocumentDirection(4080);
        // EXPECT rather than ASSERT: a failed job must still reach the close of the watch
        // descriptor below.
        EXPECT_EQ(fileJob(x, {page}, "pdf"), 1) << std::hex << lastError();
        int opens = 0;
        // The buffer is read through inotify_event pointers and needs their alignment. Records
        // vary in length: each is the fixed header plus the len bytes that follow it.
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
            for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
                if (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) ++opens;
        close(watch);
        // Shows that the watch worked at all; with no events seen, the upper bound alone would
        // pass without proving anything.
        EXPECT_GT(opens, 0);
        EXPECT_LE(opens, 3);
        EXPECT_TRUE(dt::exists(dir.file("out0.pdf")));
        // Otherwise the next case's check that the document exists could be met by this one's.
        std::filesystem::remove(dir.file("out0.pdf"));
    }
}

TEST_F(Pdf, JpegPagesGoInUnchangedAndLandscapePagesStayAsScanned)
{
    NEED_TOOLS();
    pt::writePage(dir.file("portrait.jpg"), io::FileType::Jpeg, pt::textPage(300, 420), 150);
    // A landscape page with a black mark near its top left corner.
    QImage land = colourPage(400, 240, Qt::white);
    // The mark covers x 20 to 119 and y 20 to 79, so its centre is near (70, 50), the point
    // sampled in the rendered page below.
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 120; ++x) land.setPixelColor(x, y, Qt::black);
    pt::writePage(dir.file("landscape.jpg"), io::FileType::Jpeg, land, 100);

    dt::Xform x(4320, 4325);
    pdfSettings(x);
    // Replaces the 4081 that pdfSettings has just set, so it must come after that call.
    x.p->SetImageRotationByPDFTag(4080);
    ASSERT_EQ(fileJob(x, {dir.file("portrait.jpg"), dir.file("landscape.jpg")}, "pdf", 4750), 1)
        << std::hex << lastError();
    EXPECT_EQ(checkedPages(dir.file("out0.pdf")), 1);
    EXPECT_EQ(checkedPages(dir.file("out1.pdf")), 1);
    EXPECT_TRUE(dt::exists(dir.file("portrait.jpg")));  // the caller's files stay

    // The portrait JPEG comes out of the document byte for byte.
    const std::string prefix = dir.file("extracted");
    // With -j, pdfimages writes JPEG data out as it is stored, so equal bytes mean the page was
    // not encoded again.
    dt::runTool("pdfimages -j " + pt::quoted(dir.file("out0.pdf")) + " " + pt::quoted(prefix));
    EXPECT_EQ(dt::readFile(prefix + "-000.jpg"), dt::readFile(dir.file("portrait.jpg")));
    const auto size = pageSize(dir.file("out0.pdf"));
    EXPECT_NEAR(size.first, 300 * 72.0 / 150, 0.01);
    EXPECT_NEAR(size.second, 420 * 72.0 / 150, 0.01);

    // The landscape page was turned into portrait pixels and is shown turned back.
    dt::runTool("pdftoppm -r 50 -png " + pt::quoted(dir.file("out1.pdf")) + " " + pt::quoted(dir.file("shown")));
    // pdftoppm applies the page's rotation when it renders, so this picture is what a reader sees,
    // not the stored pixels.
    auto src = io::ImageSource::open(dir.file("shown-1.png"));
    ASSERT_TRUE(src);
    io::Image shown;
    ASSERT_EQ(src->decode(&shown), io::Error::None);
    EXPECT_GT(shown.width, shown.height);
    // Takes fractions of the page, so the points hold at any rendering size: at 200 x 120 pixels,
    // (70 / 400, 50 / 240) reads column 35 of row 25. The first channel is enough for a black and
    // white page.
    auto value = [&](double fx, double fy) {
        return shown.row(uint32_t(fy * shown.height))[size_t(fx * shown.width) * shown.channels];
    };
    EXPECT_LT(value(70.0 / 400, 50.0 / 240), 80);    // the mark is where it was scanned
    // (330, 190) is (70, 50) turned by 180 degrees in a 400 x 240 page, so the mark would be here
    // had the page been turned the wrong way.
    EXPECT_GT(value(330.0 / 400, 190.0 / 240), 200);  // and not in the opposite corner
}

TEST_F(Pdf, SearchablePagesHaveTheirTextAndPagesOutsideTheLimitsDoNot)
{
    NEED_TOOLS();
    const QImage page = pt::textPage(900, 420);
    dt::Xform x(4333, 4325);
    pdfSettings(x);
    x.p->SetSearchablePDF(4080);
    x.p->SetOCRLanguage(0);  // no language chosen: the default one
    // This job writes coarse.pdf too, at 200 dpi. The 50 dpi job below writes to the same name, so
    // its checks also depend on the earlier document being replaced.
    ASSERT_EQ(rawJob(x, {page, page}, {dir.file("text.pdf"), dir.file("coarse.pdf")}, 200), 1)
        << std::hex << lastError();
    EXPECT_EQ(checkedPages(dir.file("text.pdf")), 1);
    EXPECT_NE(info(dir.file("text.pdf")).find("Creator:         Ostrel SC1011"), std::string::npos);
    const std::string text = dt::runTool("pdftotext -layout " + pt::quoted(dir.file("text.pdf")) + " -");
    for (const char* word : {"quick", "brown", "garden", "window"}) EXPECT_NE(text.find(word), std::string::npos) << text;
    const std::string fonts = dt::runTool("pdffonts " + pt::quoted(dir.file("text.pdf")));
    // The "uni" column: the text font maps its codes to Unicode.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("(yes|no)\\s+(yes|no)\\s+yes\\s+\\d+\\s+\\d+"))) << fonts;

    // 50 dpi is outside the analysis limits: the page is written without a text layer.
    restart();
    ASSERT_EQ(rawJob(x, {page}, {dir.file("coarse.pdf")}, 50), 1) << std::hex << lastError();
    EXPECT_EQ(checkedPages(dir.file("coarse.pdf")), 1);
    const std::string none = dt::runTool("pdftotext " + pt::quoted(dir.file("coarse.pdf")) + " -");
    // Looks for letters rather than for empty output, as pdftotext ends even a page without text
    // with a form feed.
    EXPECT_FALSE(std::regex_search(none, std::regex("[A-Za-z]"))) << none;
    // The creator is the plain SC1001 again, although the settings still ask for a searchable
    // document.
    EXPECT_NE(info(dir.file("coarse.pdf")).find("Creator:         Ostrel SC1001"), std::string::npos);
}

TEST_F(Pdf, CancelledJobsLeaveCompleteDocumentsOnly)
{
    NEED_TOOLS();
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(dir.file("in" + std::to_string(i) + ".tif"));
        pt::writePage(inputs.back(), io::FileType::Tiff, colourPage(200, 260, QColor(40 * i, 90, 160)), 100);
    }
    const SM_ImageProperty_Struct prop{200, 260, 8, 3, 100, 100};
    // Set once for all cases; g_cancelAt selects the slot for each of them and must be set before
    // its job starts.
    g_SaveModule.m_pBeforeImageHook = cancelHook;
    struct Case { uint32_t out; int cancelAt; };
    // Covers a multi-page document cancelled after two pages, one cancelled before its first page,
    // and single-page documents cancelled after two.
    for (const Case& c : {Case{4326, 2}, Case{4326, 0}, Case{4325, 2}}) {
        restart();
        // The cases share their output names, so a document left by the case before would break
        // the checks that no file exists. Removing a name that is not there is no error.
        for (int i = 0; i < 4; ++i) std::filesystem::remove(dir.file("out" + std::to_string(i) + ".pdf"));
        g_cancelAt = c.cancelAt;
        dt::Xform x(4322, c.out);
        pdfSettings(x);
        x.p->SetAdjustDocumentDirection(4080);  // the thumbnail source goes through the direction check
        EXPECT_EQ(fileJob(x, inputs, "pdf", 4750, prop), 0) << c.out << " " << c.cancelAt;
        EXPECT_EQ(lastError(), 0xA0B0Du);
        SM_ProgressInfo_struct progress{};
        SM_GetProgressInfo(&progress);
        EXPECT_EQ(progress.uiSavedFileNum, uint32_t(c.cancelAt));
        EXPECT_EQ(progress.bFinishSaveProcess, 1);
        if (c.out == 4326 && c.cancelAt > 0) {
            // The cancelled document must still pass qpdf's check and hold just the pages finished
            // before the cancel, here two.
            EXPECT_EQ(checkedPages(dir.file("out0.pdf")), c.cancelAt);
        } else if (c.out == 4326) {
            EXPECT_FALSE(dt::exists(dir.file("out0.pdf")));  // no page finished: no document at all
        } else {
            // Here each finished page is a document of its own: out0 and out1 are complete, and
            // out2, whose slot was cancelled, must not exist.
            for (int i = 0; i < c.cancelAt; ++i) EXPECT_EQ(checkedPages(dir.file("out" + std::to_string(i) + ".pdf")), 1);
            EXPECT_FALSE(dt::exists(dir.file("out" + std::to_string(c.cancelAt) + ".pdf")));
        }
        // Nothing half-written anywhere: no hidden partial documents, no thumbnail files.
        for (const std::string& name : pt::entries(dir.path()))
            EXPECT_TRUE(name == "tmp" || name.rfind("in", 0) == 0 || name.rfind("out", 0) == 0) << name;
        EXPECT_TRUE(std::filesystem::is_empty(tmp()));
    }
}

TEST_F(Pdf, TurnedRawPageIsShownUprightAndSearchable)
{
    NEED_TOOLS();
    dt::Xform x(4333, 4326);
    pdfSettings(x);
    x.p->SetSearchablePDF(4080);
    x.p->SetAdjustDocumentDirection(4080);  // the first page's thumbnail is made upright as well
    // The quarter turn makes the 900 x 420 page 420 x 900 with its lines running vertically, so
    // finding the words below depends on the turn being recognised.
    const QImage turned = pt::quarterTurned(pt::textPage(900, 420), 90);
    ASSERT_EQ(rawJob(x, {turned}, {dir.file("turned.pdf")}, 200), 1) << std::hex << lastError();
    EXPECT_EQ(checkedPages(dir.file("turned.pdf")), 1);
    const std::string text = dt::runTool("pdftotext " + pt::quoted(dir.file("turned.pdf")) + " -");
    for (const char* word : {"quick", "garden"}) EXPECT_NE(text.find(word), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}
