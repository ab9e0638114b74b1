// One control of a panel: the record a settings page or a dialog layout describes (type, control
// id, caption, enable and visible codes, value, list), the Qt control made from it, its update flags
// and the post-process hook through which its panel refreshes once the control's action is over.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CUIItems;
struct CUIDialogRequest;

class CUIItemCore;

struct PVSize {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    bool operator==(const PVSize&) const = default;
};
struct PVPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PVPoint&) const = default;
};

// The control types of the tables and layouts.
namespace CtrlType {
constexpr int RowEnd = 3400;
constexpr int Indent = 3401;
constexpr int ButtonRow = 3402;
constexpr int Label = 3403;
constexpr int WrappedLabel = 3404;
constexpr int RightLabel = 3405;
constexpr int Line = 3406;
constexpr int Image = 3407;
constexpr int GroupBox = 3408;
constexpr int GroupBoxEnd = 3409;
constexpr int GroupCaption = 3410;
constexpr int GroupCaptionEnd = 3411;
constexpr int ColumnSpace = 3414;
constexpr int Columns = 3415;
constexpr int FunctionButton = 3416;
constexpr int PushButton = 3417;
constexpr int IconButton = 3418;
constexpr int CheckBox = 3419;
constexpr int Radio = 3420;
constexpr int Disclosure = 3421;
constexpr int ButtonSpace = 3422;
constexpr int AddRemove = 3423;
constexpr int PopUp = 3424;
constexpr int ComboBox = 3425;
constexpr int PathField = 3426;
constexpr int NumberField = 3427;
constexpr int TextField1 = 3428;
constexpr int TextField2 = 3429;
constexpr int TextField3 = 3430;
constexpr int Stepper = 3431;
constexpr int Slider = 3432;
constexpr int Thumbnails = 3433;
constexpr int Table = 3434;
constexpr int SmallSpace = 3435;
constexpr int CentredImage = 3438;
constexpr int RightImage = 3439;
constexpr int WrappingLabel = 3440;
constexpr int Progress = 3441;
constexpr int Tree = 3442;
constexpr int VerticalLine = 13215;
}  // namespace CtrlType

// Update flags of a record.
namespace UpdateFlag {
constexpr int Layout = 1;
constexpr int Enable = 2;
constexpr int Caption = 4;
constexpr int Value = 8;
constexpr int All = 15;
}  // namespace UpdateFlag

// The Qt control of a record, shared by the records that show it (the members of a radio group
// share one matrix) and removed when the last of them lets go. The host's connections are kept
// here so that they end before the control is hidden and deleted.
struct CUIControlHolder {
    QPointer<QWidget> widget;
    std::vector<QMetaObject::Connection> actions;
    void clearActions();
    ~CUIControlHolder();
};

// The completion functions of the dialogs a record opens: (exit code 1 OK or 2 cancel, value,
// context). The context is a CUIItemCore::EndContext: it knows whether its record still exists.
using DlgMainEndFunc = void (*)(int exitCode, int value, void* context);

class CUIItemCore {
public:
    using PostProcess = void (CUIItems::*)(CUIItemCore*);

    CUIItemCore();
    CUIItemCore(int rbnid, int ctrlID, int stringID);
    CUIItemCore(int rbnid, int ctrlID, int stringID, int type);
    CUIItemCore(int rbnid, int ctrlID, int stringID, int type, int value);
    CUIItemCore(int rbnid, int ctrlID, int stringID, int type, int value, const std::vector<int>& list);
    // A copy carries every field (and shares the control) but its wrapped height, which is measured
    // again.
    CUIItemCore(const CUIItemCore& other);
    CUIItemCore& operator=(const CUIItemCore& other);
    ~CUIItemCore();

    bool operator==(const CUIItemCore& other) const { return m_nCtrlID == other.m_nCtrlID; }
    bool operator!=(const CUIItemCore& other) const { return m_nCtrlID != other.m_nCtrlID; }

    int CtrlType() const { return m_nCtrlType; }
    int CtrlID() const { return m_nCtrlID; }
    int StringID() const { return m_nStringID; }
    int Value() const { return m_nValue; }
    int Visible() const { return m_nVisible; }
    int Enable() const { return m_nEnable; }
    bool IsVisible() const;
    int UpdateInfo() const { return m_nUpdateInfo; }
    std::vector<int>& Items() { return m_vecItems; }
    const std::vector<int>& Items() const { return m_vecItems; }
    QWidget* CtrlInstance() const { return m_pCtrl ? m_pCtrl->widget.data() : nullptr; }
    std::shared_ptr<CUIControlHolder> CtrlHolder() const { return m_pCtrl; }
    int RBNID() const { return m_nRBNID; }
    int TextWidth() const { return m_nTextWidth; }
    int TextHeight() const { return m_nTextHeight; }
    QWidget* ParentView() const { return m_pParentView; }

    // ---- Values (control items) ----
    int SetItem(const CUIItemCore& other);
    // A pop-up or combo box takes an index below its list size as that element; a negative value
    // and a push button that acts for itself (4056) change nothing. Returns the flags.
    int SetValue(int v);
    // A typed text: a number for fields and sliders; for a combo box the element whose string it
    // is, else the string of element 0; for other types the string of the value.
    void SetValue(const QString& text);
    // The click of a check box, radio button or disclosure: toggles the value and shows it.
    void SetValue();
    int SetVisible(int code);
    int SetEnable(int code);
    void SetItems(const std::vector<int>& list);
    void SetMinMax(int min, int max);
    void SetUpdate() { m_nUpdateInfo |= UpdateFlag::Layout | UpdateFlag::Caption | UpdateFlag::Value; }
    void SetUpdateString() { m_nUpdateInfo |= UpdateFlag::Caption; }
    void SetUpdateValue() { m_nUpdateInfo |= UpdateFlag::Value; }
    void SetUpdateLayout() { m_nUpdateInfo |= UpdateFlag::Layout; }
    void ResetUpdateLayout() { m_nUpdateInfo &= ~UpdateFlag::Layout; }
    void SetPostProcess(CUIItems* owner, PostProcess hook);
    bool HasPostProcess() const { return m_pfnPostProcess != nullptr; }
    // Kept for the hosts: Qt's children keep their top-left corner by themselves.
    void SetResizeFlag(signed char) {}
    // The slider's value at a step 0 to 6: element 0 + ceil((element 1 - element 0) (step + 3) / 6).
    // Without both elements the record's value (and a log line).
    int SliderValue(int step) const;
    // The step whose slider value is nearest to a value.
    int SliderStep(int value) const;
    // The last member of a radio group (the last list element is the own id).
    bool IsLastItem() const;

    // ---- Size and creation ----
    // The size table: entry 0 is also the layout margin.
    static std::vector<PVSize> m_vecCtrlSize;
    static std::vector<PVSize> GetCtrlItemSize(QWidget* view = nullptr);
    PVSize GetCtrlSize(int availW, int availH) const;
    // Makes the Qt control in `parent`. A record whose list cannot make its control is logged and
    // keeps none.
    void CreateItem(QWidget* parent);

    // ---- Layout ----
    int SetItemPosition(const PVPoint& position, const PVSize& size, int rowImageHeight);

    // ---- Updates ----
    void UpdateEnable();
    void UpdateString();
    void UpdateValue();
    void UpdateVisible();

    // ---- Actions ----
    // A pop-up entry that opens a dialog ("add", a custom size or scale): the choice is made there.
    static bool OpensDialog(int value);
    int OnAction(int ctrlID, int value, QWidget* window);
    void InvoleCallbackFunction();
    int SelectFolder();
    int SelectFile(int);
    int ResetFile(int);
    int OpenSubDialog(int id, QWidget* window);
    int AddApplication(int ctrlID, QWidget* window);
    int AddCustomSize(int value, QWidget* window);
    int AddCustomScale(int value, QWidget* window);
    static void EndSelectFoler(int result, const QString& path, void* context);
    static void EndSelectFile(int result, const QString& path, void* context);
    static void EndOpenSubDialog(int result, int value, void* context);
    static void EndAddApplication(int result, int value, void* context);
    static void EndAddCustomSize(int result, int value, void* context);
    static void EndAddCustomScale(int result, int value, void* context);

    // What an end function is handed: the record, while it exists.
    struct EndContext {
        std::weak_ptr<CUIItemCore*> item;
        CUIItemCore* get() const;
    };
    // A context for one dialog; it is freed by the end function (or left to the opener when the
    // dialog never ends).
    EndContext* NewEndContext();
    // A sheet over `window` for this record's instance, ended by `end` with a new end context;
    // the window's default button is reset first.
    CUIDialogRequest SheetRequest(int dialogID, int title, int value, DlgMainEndFunc end, QWidget* window);

private:
    void init(int rbnid, int ctrlID, int stringID, int type, int value, const std::vector<int>& list);
    // The matrix cell of a radio member, or the control itself.
    QWidget* target() const;
    void showChecked(bool on);
    void updatePopUpEntries();
    QString labelText() const;
    // The end of a custom-size or custom-scale dialog once its settings are right.
    void runEndedDialog(int result, int value);

public:
    int m_nCtrlType = 0;
    int m_nCtrlID = 0;
    int m_nStringID = 0;
    int m_nEnable = 0;
    int m_nVisible = 0;
    int m_nValue = 0;
    std::vector<int> m_vecItems;
    std::shared_ptr<CUIControlHolder> m_pCtrl;
    int m_nUpdateInfo = 0;
    QPointer<QWidget> m_pParentView;
    int m_nTextWidth = 0;
    int m_nTextHeight = -1;
    CUIItems* m_pOwner = nullptr;
    QPointer<QWidget> m_pFirstResponder;
    PostProcess m_pfnPostProcess = nullptr;
    int m_nRBNID = 0xFFFF;

private:
    // Lives exactly as long as this record at this address (copies get their own).
    std::shared_ptr<CUIItemCore*> m_alive;
};
