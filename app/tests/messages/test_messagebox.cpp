// The error message box: messages, fillers, code lines, buttons, quiet codes; and the strings.
#include "base/AppCodes.h"
#include "base/Strings.h"
#include "messages/ErrorMessageBox.h"

#include "tests/support/AppTestEnv.h"

#include <QThread>

#include <future>

using namespace apptest;

namespace {

// The file prefix is held by the global scan module and appears in some messages, so it is cleared
// on both sides of each test.
class MessageBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        unbindAll();
        m_ScanModule.SetFilePrefix(QString());
    }
    void TearDown() override
    {
        m_ScanModule.SetFilePrefix(QString());
        unbindAll();
    }
    AppTestEnv env;
};

QString text(int id)
{
    return ReadStringData(0, id);
}

}  // namespace

TEST_F(MessageBox, EachCodeShowsItsMessageWithTheRightButtonsAndCodeLine)
{
    // A code is read as module, number and a low byte: 0x9CA0F is 9, 0xCA = 202 and 15. The code
    // line appears from number 151 up, after the old numbers are replaced: 0xF6500 holds 101, is
    // shown as 152 and so gets its line. 0xF9200 holds 146 and gets none.
    const struct {
        uint32_t code;
        int message;
        bool question;
        const char* codeLine;   // null: none
    } cases[] = {
        {0xF9200, 9066, false, nullptr},          // 146 is below 151
        {0xF6500, 9021, false, "Code: 15,152,0"},  // an old 101 becomes 152
        {0x9E901, 9027, true, nullptr},           // a question never shows its code
        {0x9CA0F, 9023, false, "Code: 9,202,15"},  // not in the table, 151 or more
        {0x99200, 9066, false, nullptr},
        {0x98A00, 9058, false, nullptr},
        {0xB7900, 9041, false, nullptr},
        {0x96A00, 9026, false, "Code: 9,232,0"},   // an old 106 becomes 232
        {0x0, 9023, false, nullptr},
        {0xFF9800, 9021, false, "Code: 255,152,0"},
        {0xF9D00, 9063, false, "Code: 15,157,0"},
        {0xEEB00, 9342, false, "Code: 14,235,0"},  // a push scan's page the scanner lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const ErrorMessage m = BuildErrorMessage(c.code);
        ASSERT_TRUE(m.shown);
        EXPECT_EQ(m.box.message, c.message);
        EXPECT_EQ(m.box.question, c.question);
        // The text of a message has the message's number plus 49, so 9066 is read from string
        // 9115.
        EXPECT_TRUE(m.box.text.startsWith(text(c.message + 49)));
        if (c.codeLine)
            EXPECT_EQ(m.box.text, text(c.message + 49) + QStringLiteral("\n\n  ") + QLatin1String(c.codeLine));
        else
            EXPECT_EQ(m.box.text, text(c.message + 49));
        // A second button belongs to the questions and to message 9063, which offers the network
        // selector without being a question.
        EXPECT_EQ(m.box.alternateButton.isEmpty(), !c.question && c.message != 9063);
    }
}

// A quiet code still answers 1, the value of the default button, so callers need no special case.
// The presenter learns of it in a list of its own, in the order of the calls.
TEST_F(MessageBox, QuietCodesShowNothingAndAnswerOne)
{
    for (uint32_t code : {0xA0B0Du, 0x90A00u, 0x90B03u, 0xB0A01u}) {
        EXPECT_EQ(ErrorMessageBox(nullptr, code), 1) << code;
    }
    EXPECT_TRUE(env.presenter->boxes.empty());
    EXPECT_EQ(env.presenter->quietCodes, (std::vector<uint32_t>{0xA0B0D, 0x90A00, 0x90B03, 0xB0A01}));
}

TEST_F(MessageBox, AQuestionAnswersTwoForItsSecondButton)
{
    env.presenter->answer = 2;
    EXPECT_EQ(ErrorMessageBox(nullptr, 0x9E901), 2);
    ASSERT_EQ(env.presenter->boxes.size(), 1u);
    // A reference into the presenter's list, which the next box may move. It must not be used
    // after the second ErrorMessageBox below.
    const MessageBoxContent& box = env.presenter->boxes[0];
    EXPECT_TRUE(box.question);
    EXPECT_EQ(box.defaultButton, QStringLiteral("OK"));
    EXPECT_EQ(box.alternateButton, QStringLiteral("Cancel"));
    env.presenter->answer = 1;
    EXPECT_EQ(ErrorMessageBox(nullptr, 0x9E901), 1);
}

// The opener runs only for answer 2, and the answer is passed on to the caller either way. The
// count staying at 1 after the second box shows that the default button leaves the selector
// closed.
TEST_F(MessageBox, SelectorMessagesOpenTheNetworkSelectorOnTheirSecondButton)
{
    int opened = 0;
    setNetworkSelectorOpener([&](QWidget*) { ++opened; });
    env.presenter->answer = 2;
    EXPECT_EQ(ErrorMessageBox(nullptr, 0xFF800), 2);   // 248
    EXPECT_EQ(opened, 1);
    const MessageBoxContent& box = env.presenter->boxes.back();
    EXPECT_EQ(box.message, 9065);
    EXPECT_EQ(box.defaultButton, text(9241));
    EXPECT_EQ(box.alternateButton, text(9240));
    env.presenter->answer = 1;
    EXPECT_EQ(ErrorMessageBox(nullptr, 0xF9D00), 1);   // 157, default button: no selector
    EXPECT_EQ(opened, 1);
    // The opener holds a reference to the local counter, so it is taken out before the counter
    // goes out of scope.
    setNetworkSelectorOpener(nullptr);
}

TEST_F(MessageBox, FillersGiveTheNumbersTheTextsNeed)
{
    // Bound, without an instance: the display unit reads as unset, so the locale's counts (metric).
    m_UIControll.LoadModule();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto shown = [](uint32_t code) { return BuildErrorMessage(code).box.text; };
    // The low byte of the code picks the numbers: 02 gives 10208 and 14032, 00 gives 9600 twice. A
    // value without an entry, such as 09, gives zeros instead of failing.
    EXPECT_EQ(shown(0x99402), FormatString(text(9117), {QStringLiteral("10208"), QStringLiteral("14032")}));
    EXPECT_EQ(shown(0x99400), FormatString(text(9117), {QStringLiteral("9600"), QStringLiteral("9600")}));
    EXPECT_EQ(shown(0x99409), FormatString(text(9117), {QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(shown(0x97F00), FormatString(text(9096), {QStringLiteral("25.4 mm"), QStringLiteral("215.9 mm")}));
    EXPECT_TRUE(shown(0x97F00).contains(QStringLiteral("25.4 mm")));
    EXPECT_EQ(shown(0x98000), FormatString(text(9097), {QStringLiteral("25.4 mm"), QStringLiteral("297.0 mm")}));
    EXPECT_EQ(shown(0x98100), FormatString(text(9098), {QStringLiteral("25%"), QStringLiteral("400%")}));
    EXPECT_EQ(shown(0x97B00), FormatString(text(9092), {QStringLiteral("64")}));
    EXPECT_TRUE(shown(0x97700).contains(QStringLiteral("1024")));
    // The stored text has 251 written out instead of a placeholder, so the number has to be
    // replaced in the finished text.
    EXPECT_FALSE(shown(0x97700).contains(QStringLiteral("251")));
    EXPECT_TRUE(shown(0x97302).contains(QStringLiteral("\"IMG\"")));
    // Without a prefix the message names IMG. A colon in the prefix is shown as a slash.
    m_ScanModule.SetFilePrefix(QStringLiteral("Trip:Day 1"));
    EXPECT_TRUE(shown(0x97302).contains(QStringLiteral("\"Trip/Day 1\"")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The same lengths as above in the other unit: 25.4 mm is 1 inch, and 215.9 / 25.4 is 8.5.
    EXPECT_TRUE(shown(0x97F00).contains(QStringLiteral("1.00 in")));
    EXPECT_TRUE(shown(0x97F00).contains(QStringLiteral("8.50 in")));
}

TEST_F(MessageBox, ACallFromAnotherThreadIsShownOnTheMainThreadAndWaitsForTheAnswer)
{
    struct ThreadCheck final : MessagePresenter {
        int present(const MessageBoxContent&, QWidget*) override
        {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            return 2;
        }
        bool onMain = false;
    };
    auto presenter = std::make_shared<ThreadCheck>();
    setMessagePresenter(presenter);
    // The async policy forces a second thread; the default policy may run the call later on the
    // thread that asks for the result.
    auto answer = std::async(std::launch::async, [] { return ErrorMessageBox(nullptr, 0x9E901); });
    // The main thread has to keep handling events here, because the worker waits for a box that
    // only the main thread can show. Calling get() at once would leave each waiting for the other.
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 2);
    EXPECT_TRUE(presenter->onMain);
}

TEST_F(MessageBox, EveryStringTheApplicationNamesHasAnEnglishText)
{
    std::vector<int> ids = {3899, 3900, 9016, 9018, 9135, 9137, 9138, 9139, 9140, 9161, 9240, 9241, 9327,
                            // menus
                            9500, 9501, 9503, 9504, 9506, 9507, 9508, 9509, 9510, 9511, 9520, 9521, 9522, 9523,
                            9524, 9525};
    // Asks the message box for its own numbers, so a message added there is checked without a
    // change to this list. Numbers that appear twice do no harm.
    for (int message : ErrorMessageNumbers())
        ids.push_back(message + 49);
    for (int id = 9070; id <= 9118; ++id)
        ids.push_back(id);
    ids.push_back(9389);
    ids.push_back(9390);
    for (int id : ids)
        EXPECT_FALSE(text(id).isEmpty()) << id;
    // Some strings are values rather than wording, so their exact content matters.
    EXPECT_EQ(text(9137), QStringLiteral("0"));
    EXPECT_EQ(text(9153), QStringLiteral("ZQ Pictavo2"));
    // The texts that are filled hold their placeholders.
    EXPECT_TRUE(text(9084).contains(QStringLiteral("%@")));
    EXPECT_TRUE(text(9088).contains(QStringLiteral("251")));
    EXPECT_TRUE(text(9092).contains(QStringLiteral("%d")));
    // The number of placeholders must match the fillers passed for the message: two numbers here,
    // and a lower and an upper limit for the three texts below.
    EXPECT_EQ(text(9117).count(QStringLiteral("%d")), 2);
    for (int id : {9096, 9097, 9098})
        EXPECT_EQ(text(id).count(QStringLiteral("%@")), 2) << id;
}
