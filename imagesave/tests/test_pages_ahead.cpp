// Pages prepared ahead: a searchable multi-page PDF job recognises several pages at once (never
// more than the cores, nor more memory than the process's budget), writes them in their order,
// and keeps the first code, cancel between pages and progress by the pages in the file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <tuple>

#include "PageAhead.h"
#include "PageAnalysis.h"
#include "TestPages.h"

using namespace dox;
using dt::lastError;
namespace io = ostrel::imageio;

namespace {

constexpr auto kHang = dt::kHangBound;

// The library's calls with the preparation of pages watched: how many run at once, and pages that
// wait for an event or fail. Pages are told apart by their width (600 + page number).
struct WatchedLibrary {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int running = 0, most = 0;
    static inline int pairedPages = 0;  // the pages numbered below this wait until two run at once
    static inline int failPage = -1;            // this page fails to be recognised
    static inline int holdPage = -1;            // this page waits for the job's cancel...
    static inline bool holdEntered = false;     // ...once the pages before it are in the file
    KobCalls calls = LibraryKobCalls();

    WatchedLibrary()
    {
        running = most = 0;
        holdEntered = false;
        pairedPages = 0;
        failPage = holdPage = -1;
        calls.spprepare = [](const PATIMG* page, uint32_t options, int32_t* handle) {
            const int number = page->width - 600;
            {
                std::unique_lock<std::mutex> l(mutex);
                most = std::max(most, ++running);
                changed.notify_all();
                if (number < pairedPages) changed.wait_for(l, kHang, [] { return running >= 2; });
            }
            if (number == holdPage) {
                dt::waitUntil([&] { return g_SaveModule.GetFinishedImgCount() >= uint32_t(number); });
                {
                    std::lock_guard<std::mutex> l(mutex);
                    holdEntered = true;
                }
                changed.notify_all();
                dt::waitUntil([] { return g_SaveModule.GetErrorMessage() != 0; });
            }
            const int32_t rc = number == failPage ? KOB_ERR_RECOGNITION : KOBC_spprepare(page, options, handle);
            std::lock_guard<std::mutex> l(mutex);
            --running;
            return rc;
        };
        SetKobCallsForTest(&calls);
    }
    ~WatchedLibrary() { SetKobCallsForTest(nullptr); }
};

class PagesAhead : public pt::JobTest {
protected:
    void SetUp() override
    {
        for (const char* t : {"qpdf", "pdftotext"})
            if (!dt::toolPresent(t)) GTEST_SKIP() << t << " is not installed";
        pt::JobTest::SetUp();
        for (int i = 0; i < 5; ++i) {
            inputs.push_back(dir.file("in" + std::to_string(i) + ".tif"));
            pt::writePage(inputs.back(), io::FileType::Tiff, pt::textPage(600 + i, 900, {kWords[i]}, 48), 200, true);
        }
    }
    uint8_t searchableJob()
    {
        dt::Xform x(4322, 4326);
        x.p->SetPDFCompression(4480);
        x.p->SetSearchablePDF(4080);
        x.p->SetImageRotationByPDFTag(4081);
        x.p->SetOCRLanguage(4423);
        return fileJob(x, inputs, "pdf", 4750, {600, 900, 8, 1, 200, 200});
    }
    static int pages(const std::string& pdf)
    {
        return std::atoi(dt::runTool("qpdf --show-npages " + pt::quoted(pdf)).c_str());
    }
    static std::string pageText(const std::string& pdf, int page)
    {
        const std::string n = std::to_string(page);
        return dt::runTool("pdftotext -f " + n + " -l " + n + " " + pt::quoted(pdf) + " -");
    }
    static uint32_t saved()
    {
        SM_ProgressInfo_struct progress{};
        SM_GetProgressInfo(&progress);
        return progress.uiSavedFileNum;
    }
    static inline const char* kWords[] = {"Amber lanterns", "Bright harbour", "Quiet rivers", "Distant meadows",
                                          "Golden wheat"};
    std::vector<std::string> inputs;
};

}  // namespace

TEST_F(PagesAhead, SeveralPagesAreRecognisedAtOnceAndWrittenInTheirOrder)
{
    if (PageAhead::ProcessCores() < 2) GTEST_SKIP() << "one core: the pages go one at a time";
    WatchedLibrary library;
    // The first two pages wait for each other: a job that prepared one page at a time would hang
    // here (and neither can end before the other has started).
    WatchedLibrary::pairedPages = 2;
    ASSERT_EQ(searchableJob(), 1) << std::hex << lastError();
    EXPECT_GE(WatchedLibrary::most, 2);
    EXPECT_LE(WatchedLibrary::most, int(std::min<unsigned>(PageAhead::ProcessCores(), 5)));
    EXPECT_EQ(saved(), 5u);
    const std::string pdf = dir.file("out0.pdf");
    ASSERT_EQ(pages(pdf), 5);
    for (int i = 0; i < 5; ++i) {
        const std::string text = pageText(pdf, i + 1);
        const std::string word = QString(kWords[i]).split(' ')[1].toStdString();
        EXPECT_NE(text.find(word), std::string::npos) << "page " << i + 1 << ": " << text;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}

// The process's page budget: one page a core and a share of the memory, for all jobs together;
// a job with no page in flight may always start one; a page's end wakes every job.
TEST(PageBudgetOfTheProcess, PagesAndMemoryBoundEveryJobButItsFirstPage)
{
    PageBudget& budget = PageBudget::process();
    ASSERT_EQ(budget.pagesInFlight(), 0u);
    int wakes = 0;
    const PageBudget::Listener listener = budget.listen([&] { ++wakes; });
    budget.setLimitsForTest(2, 1000);
    EXPECT_TRUE(budget.take(400, 0));
    EXPECT_TRUE(budget.take(400, 1));
    EXPECT_FALSE(budget.take(100, 2));  // no third page
    EXPECT_TRUE(budget.take(100, 0));   // but another job's first one
    EXPECT_EQ(budget.pagesInFlight(), 3u);
    budget.give(400);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(budget.take(300, 1));  // two pages in flight again: the page limit
    budget.give(100);
    EXPECT_FALSE(budget.take(700, 1));  // 400 + 700 > 1000: the memory
    EXPECT_TRUE(budget.take(600, 1));
    budget.give(600);
    budget.give(400);
    EXPECT_EQ(wakes, 4);
    EXPECT_EQ(budget.pagesInFlight(), 0u);
    // A page this large exceeds the memory alone: it goes, one at a time.
    EXPECT_TRUE(budget.take(5000, 0));
    EXPECT_FALSE(budget.take(1, 1));
    budget.give(5000);
    budget.stopListening(listener);
    budget.setLimitsForTest(0, 0);

    // What a page needs grows with its pixels and is largest in colour.
    PATIMG a4{};
    a4.width = 2480;
    a4.height = 3508;
    a4.type = PATIMG_TYPE_COLOR;
    const uint64_t colour = PageBudget::PageNeed(&a4);
    a4.type = PATIMG_TYPE_GRAY;
    const uint64_t gray = PageBudget::PageNeed(&a4);
    a4.type = PATIMG_TYPE_BW;
    EXPECT_GT(colour, gray);
    EXPECT_GT(gray, PageBudget::PageNeed(&a4));
    EXPECT_GT(PageBudget::PageNeed(&a4), uint64_t(2480) * 3508);
    EXPECT_EQ(PageBudget::PageNeed(nullptr), 0u);
}

// A job keeps within the budget: with room for two pages, two at a time; with memory for one
// page's need and a half, one at a time; the budget is whole again once the job has ended.
TEST_F(PagesAhead, TheBudgetBoundsThePagesInFlight)
{
    if (PageAhead::ProcessCores() < 2) GTEST_SKIP() << "one core: the pages go one at a time";
    PATIMG page{};
    page.width = 604;
    page.height = 900;
    page.type = PATIMG_TYPE_GRAY;
    const uint64_t need = PageBudget::PageNeed(&page);
    for (const auto& [pages, bytes, most] : {std::tuple{2u, uint64_t(0), 2}, std::tuple{8u, need * 3 / 2, 1}}) {
        SCOPED_TRACE(std::to_string(pages) + " pages, " + std::to_string(bytes) + " bytes");
        restart();
        WatchedLibrary library;
        PageBudget::process().setLimitsForTest(pages, bytes);
        // The first two pages wait for each other: one page at a time would hang here (and
        // neither can end before the other has started).
        WatchedLibrary::pairedPages = most >= 2 ? 2 : 0;
        const uint8_t ok = searchableJob();
        PageBudget::process().setLimitsForTest(0, 0);
        ASSERT_EQ(ok, 1) << std::hex << lastError();
        EXPECT_EQ(WatchedLibrary::most, most);
        EXPECT_EQ(saved(), 5u);
        EXPECT_EQ(PageBudget::process().pagesInFlight(), 0u);
    }
}

// A page that fails ends the job in its turn: the pages before it are in the document, the code is
// the job's and the pages after it never go in.
TEST_F(PagesAhead, AFailingPageEndsTheJobAfterThePagesBeforeIt)
{
    WatchedLibrary library;
    WatchedLibrary::failPage = 2;
    EXPECT_EQ(searchableJob(), 0);
    EXPECT_EQ(lastError(), 0xAF200u);
    EXPECT_EQ(saved(), 2u);
    EXPECT_EQ(pages(dir.file("out0.pdf")), 2);
    EXPECT_NE(pageText(dir.file("out0.pdf"), 2).find("harbour"), std::string::npos);
}

// A cancel while pages are being recognised keeps the pages already in the file and no other.
TEST_F(PagesAhead, ACancelKeepsThePagesAlreadyInTheFile)
{
    WatchedLibrary library;
    WatchedLibrary::holdPage = 1;
    dt::Xform x(4322, 4326);
    x.p->SetPDFCompression(4480);
    x.p->SetSearchablePDF(4080);
    x.p->SetOCRLanguage(4423);
    ASSERT_EQ(SM_SetXformInformation(x.p), 1);
    ASSERT_EQ(SM_StartXform(), 1);
    for (size_t i = 0; i < inputs.size(); ++i) {
        dt::ImageInfo info({600, 900, 8, 1, 200, 200}, QString::fromStdString(inputs[i]),
                           dir.qfile("out" + std::to_string(i) + ".pdf"));
        dt::Options opt;
        ASSERT_EQ(SM_CreateImageInstance(info.p), 1);
        ASSERT_EQ(SM_ReleaseImageInstance(opt.p), 1);
    }
    ASSERT_EQ(SM_EndXform(), 1);
    {
        std::unique_lock<std::mutex> l(WatchedLibrary::mutex);
        ASSERT_TRUE(WatchedLibrary::changed.wait_for(l, kHang, [] { return WatchedLibrary::holdEntered; }));
    }
    SM_SetCancelFlag();
    SM_ProgressInfo_struct progress{};
    EXPECT_EQ(dt::waitForJob(&progress), 0);
    EXPECT_EQ(lastError(), 0xA0B0Du);
    EXPECT_EQ(progress.uiSavedFileNum, 1u);
    EXPECT_EQ(pages(dir.file("out0.pdf")), 1);
    for (const std::string& name : pt::entries(dir.path()))
        EXPECT_TRUE(name == "tmp" || name.rfind("in", 0) == 0 || name == "out0.pdf") << name;
}
