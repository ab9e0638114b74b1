// The error message box: remapping old error numbers, the message table, fillers and the code line.
#include "messages/ErrorMessageBox.h"

#include "base/AppCodes.h"
#include "base/CustomSize.h"
#include "base/ExitStatus.h"
#include "base/Strings.h"
#include "base/Units.h"
#include "bindings/ScanModuleInterface.h"
#include "bindings/UIControllInterface.h"

#include <QMutex>

namespace {

// Turns a status code into the content of a message box and shows it. The code's second-lowest
// byte is the error number: remap brings an old number up to date, lookUp finds its table row, and
// the row gives the message, the kind of box and the numbers to fill into the text.
// BuildErrorMessage does all of this without showing anything. The three public box functions
// share showErrorMessage and differ only in whether the code counts as a failure. The one
// changeable state is the selector opener, kept under a mutex.
enum class Kind {
    Error,
    Question,
    CodeLine,   // error followed by the code
    Selector,   // error with the code and the network-selector buttons
};

// Names which values fill inserts into the text; the placeholders themselves are in the string
// table.
enum class Filler { None, FilePrefix, PathLimit, PrefixLimit, WidthRange, HeightRange, ScaleRange, PixelLimits };

// One table row. A row that leaves out the filler gets None, and its text is used as it stands.
struct Message {
    int errorNumber;
    int message;
    Kind kind;
    Filler filler = Filler::None;
};

// Rows are keyed by the current error number, so a row for a number that remap replaces would
// never be found. The first matching row wins. The message number does not follow from the error
// number: 148 gives 9068 but 149 gives 9340.
constexpr Message kMessages[] = {
    {110, 9030, Kind::Error},
    {111, 9031, Kind::Error},
    {112, 9032, Kind::Question},
    {114, 9034, Kind::Error},
    {115, 9035, Kind::Error, Filler::FilePrefix},
    {116, 9036, Kind::Question},
    {117, 9037, Kind::Question},
    {119, 9039, Kind::Error, Filler::PathLimit},
    {120, 9040, Kind::Error},
    {121, 9041, Kind::Error},
    {122, 9042, Kind::Error},
    {123, 9043, Kind::Error, Filler::PrefixLimit},
    {124, 9044, Kind::Error},
    {125, 9045, Kind::Error},
    {126, 9046, Kind::Question},
    {127, 9047, Kind::Error, Filler::WidthRange},
    {128, 9048, Kind::Error, Filler::HeightRange},
    {129, 9049, Kind::Error, Filler::ScaleRange},
    {130, 9050, Kind::Error},
    {131, 9051, Kind::Error},
    {132, 9052, Kind::Error},
    {133, 9053, Kind::Error},
    {134, 9054, Kind::Error},
    {135, 9055, Kind::Error},
    {136, 9056, Kind::Error},
    {137, 9057, Kind::Error},
    {138, 9058, Kind::Error},
    {139, 9059, Kind::Question},
    {140, 9060, Kind::Error},
    {141, 9061, Kind::Question},
    {144, 9064, Kind::Error},
    {146, 9066, Kind::Error},
    {147, 9067, Kind::Error},
    {148, 9068, Kind::Error, Filler::PixelLimits},
    {149, 9340, Kind::Error},
    {152, 9021, Kind::CodeLine},
    {153, 9033, Kind::CodeLine},
    {156, 9062, Kind::CodeLine},
    {157, 9063, Kind::Selector},
    {201, 9022, Kind::CodeLine},
    {230, 9024, Kind::CodeLine},
    {231, 9025, Kind::CodeLine},
    {232, 9026, Kind::CodeLine},
    {233, 9027, Kind::Question},
    {234, 9341, Kind::CodeLine},
    {235, 9342, Kind::CodeLine},   // the settings controller has no page for the scanner's button
    {242, 9028, Kind::CodeLine},
    {243, 9029, Kind::CodeLine},
    {244, 9038, Kind::CodeLine},
    {245, 9069, Kind::CodeLine},
    {248, 9065, Kind::Selector},
};
// Used for a number without a row, such as 202 and 203, which remap itself returns for 103 and
// 104.
constexpr int kFallbackMessage = 9023;
// For example, message 9030 takes its text from string 9079.
constexpr int kTextOffset = 49;            // the text of message m is string m + 49
constexpr int kFirstCodeLineNumber = 151;  // error numbers from here on show the code

// Error numbers of older codes and their current ones.
int remap(int b1)
{
    // One pass is enough, because no current number in a pair is also an old one. A number not
    // listed here comes back unchanged.
    static const std::pair<int, int> kOld[] = {{101, 152}, {102, 201}, {103, 202}, {104, 203}, {105, 231}, {106, 232},
                                               {107, 233}, {108, 242}, {109, 243}, {113, 153}, {118, 244}};
    for (const auto& [from, to] : kOld)
        if (b1 == from)
            return to;
    return b1;
}

// The result points into the constant table, so it stays valid; null means the number has no row.
const Message* lookUp(int b1)
{
    for (const Message& m : kMessages)
        if (m.errorNumber == b1)
            return &m;
    return nullptr;
}

// Guards g_selectorOpener, which is set and read by separate functions.
QMutex g_openerMutex;
std::function<void(QWidget*)> g_selectorOpener;

QString unitName(int32_t unit)
{
    if (unit == CM_UNIT_INCH)
        return ReadStringData(AppInstance::Launch, AppString::UnitInch);
    if (unit == CM_UNIT_MM)
        return ReadStringData(AppInstance::Launch, AppString::UnitMillimetre);
    // Other units have no name here, and lengthWithUnit then leaves out the space as well.
    return QString();
}

QString lengthWithUnit(int32_t length, int32_t unit)
{
    const QString name = unitName(unit);
    const QString number = LengthToString(length, unit);
    return name.isEmpty() ? number : number + QLatin1Char(' ') + name;
}

// Only PixelLimits looks at b0, the lowest byte of the status code.
QString fill(const QString& text, Filler filler, int b0)
{
    switch (filler) {
    case Filler::None: return text;
    case Filler::FilePrefix: {
        QString prefix = m_ScanModule.GetFilePrefix();
        // Colons are shown as slashes, so the prefix "A:B" appears as "A/B".
        prefix.replace(QLatin1Char(':'), QLatin1Char('/'));
        return FormatString(text, {prefix.isEmpty() ? QStringLiteral("IMG") : prefix});
    }
    case Filler::PathLimit: {
        QString t = text;
        // The number 251 in the text becomes a placeholder first, so that FormatString can put
        // 1024 in its place.
        t.replace(QLatin1String("251"), QLatin1String("%d"));
        return FormatString(t, {QString::number(1024)});
    }
    case Filler::PrefixLimit: return FormatString(text, {QString::number(64)});
    case Filler::WidthRange:
    case Filler::HeightRange: {
        int32_t unit = m_UIControll.GetValue(AppInstance::Launch, UIID::DisplayUnit);
        // A negative setting is no usable unit, so the general length unit takes over.
        if (unit < 0)
            unit = GetLengthUnit();
        // Width and height share the lower limit; only the upper one depends on the filler.
        const int32_t upper = filler == Filler::WidthRange ? CustomSize::kWidthMax : CustomSize::kHeightMax;
        return FormatString(text, {lengthWithUnit(CustomSize::kLengthMin, unit), lengthWithUnit(upper, unit)});
    }
    case Filler::ScaleRange:
        return FormatString(text, {LengthToString(CustomSize::kScaleMin, CM_UNIT_NUMBER) + QLatin1Char('%'),
                                   LengthToString(CustomSize::kScaleMax, CM_UNIT_NUMBER) + QLatin1Char('%')});
    case Filler::PixelLimits: {
        const int limits[][2] = {{9600, 9600}, {10208, 10208}, {10208, 14032}};
        // b0 picks the pair of limits: 2 gives 10208 and 14032. A value above 2 has no pair, and
        // both numbers become 0.
        const int* pair = b0 >= 0 && b0 <= 2 ? limits[b0] : nullptr;
        return FormatString(text, {QString::number(pair ? pair[0] : 0), QString::number(pair ? pair[1] : 0)});
    }
    }
    return text;
}

}  // namespace

// For example, 0x00026500 splits into 2, 101 and 0. 101 is remapped to 152, which gives message
// 9021, string 9070 and the line "Code: 2,152,0". The top byte plays no part in the text but stays
// in box.code.
ErrorMessage BuildErrorMessage(uint32_t code)
{
    const int b2 = static_cast<int>((code >> 16) & 0xFF);
    const int b1 = remap(static_cast<int>((code >> 8) & 0xFF));
    const int b0 = static_cast<int>(code & 0xFF);
    ErrorMessage out;
    out.box.code = code;
    // Quiet numbers return before any text is read; of the box only the code is set.
    if (b1 == 10 || b1 == 11)
        return out;
    out.shown = true;

    const Message* m = lookUp(b1);
    const int message = m ? m->message : kFallbackMessage;
    // Without a row the kind follows from the number: 202 becomes CodeLine, 142 becomes Error.
    const Kind kind = m ? m->kind : (b1 >= kFirstCodeLineNumber ? Kind::CodeLine : Kind::Error);
    const bool question = kind == Kind::Question;
    out.box.message = message;
    out.box.question = question;

    QString text = fill(ReadStringData(AppInstance::Launch, message + kTextOffset), m ? m->filler : Filler::None, b0);
    // The number and the question flag decide about the code line, not Kind::CodeLine. The number
    // shown is the remapped one.
    if (b1 >= kFirstCodeLineNumber && !question)
        text = FormatString(QStringLiteral("%@\n\n  Code: %u,%u,%u"),
                            {text, QString::number(b2), QString::number(b1), QString::number(b0)});
    out.box.text = text.isNull() ? QStringLiteral("") : text;

    if (kind == Kind::Selector) {
        // The scanner selection must be the alternate button, since showErrorMessage opens the
        // selector on answer 2.
        out.box.defaultButton = ReadStringData(AppInstance::Launch, AppString::SelectorDefault);
        out.box.alternateButton = ReadStringData(AppInstance::Launch, AppString::SelectScanner);
    } else {
        out.box.defaultButton = ReadStringData(AppInstance::Launch, AppString::OK);
        if (question)
            out.box.alternateButton = ReadStringData(AppInstance::Launch, AppString::Cancel);
    }
    // As with the text, a null string becomes an empty one, so these two fields are never null.
    if (out.box.defaultButton.isNull())
        out.box.defaultButton = QStringLiteral("");
    return out;
}

namespace {

int showErrorMessage(QWidget* parent, uint32_t code, bool countsAsFailure)
{
    const ErrorMessage m = BuildErrorMessage(code);
    // A quiet code is still reported to the presenter, and the caller gets the answer of the
    // default button.
    if (!m.shown) {
        messagePresenter().quiet(code);
        return 1;
    }
    // Noted before the box opens, so the failure stands whatever the user answers.
    if (countsAsFailure && !m.box.question)
        ExitStatus::NoteFailure(code);
    const int answer = PresentMessage(m.box, parent) == 1 ? 1 : 2;
    // These are the messages of the two Selector rows, 157 and 248.
    if (answer == 2 && (m.box.message == 9063 || m.box.message == 9065)) {
        std::function<void(QWidget*)> opener;
        {
            // The opener is copied under the lock and called after it is released. QMutex is not
            // recursive, so an opener that installs another one or brings up this box again would
            // otherwise deadlock.
            QMutexLocker lock(&g_openerMutex);
            opener = g_selectorOpener;
        }
        if (opener)
            opener(parent);
    }
    return answer;
}

}  // namespace

int ErrorMessageBox(QWidget* parent, uint32_t code)
{
    return showErrorMessage(parent, code, true);
}

int PreviewErrorMessageBox(QWidget* parent, uint32_t code)
{
    return showErrorMessage(parent, code, false);
}

int InputErrorMessageBox(QWidget* parent, uint32_t code)
{
    // The presenter is asked before the box is shown, so a change while the box is open does not
    // alter how this code counts.
    return showErrorMessage(parent, code, !messagePresenter().canWaitForAnswer());
}

void setNetworkSelectorOpener(std::function<void(QWidget*)> opener)
{
    QMutexLocker lock(&g_openerMutex);
    g_selectorOpener = std::move(opener);
}

std::vector<int> ErrorMessageNumbers()
{
    std::vector<int> numbers;
    for (const Message& m : kMessages)
        numbers.push_back(m.message);
    // No row uses the fallback message, so it has to be added separately.
    numbers.push_back(kFallbackMessage);
    return numbers;
}
