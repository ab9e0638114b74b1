// The controls of one panel: the rows of the settings controller's current page, then the fixed
// rows the hosting window adds. It makes their Qt controls, lays them out in rows, columns and group
// boxes, hands every click, choice and ended edit to the settings controller and the controls'
// actions, and refreshes every control from the settings controller after each change.
#pragma once

#include "ui/panel/CUIItemCore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CUIControlTarget;

// The layout cursor: the position of the next item, its row and the open group boxes.
struct PVLayout {
    int x = 0;
    int y = 0;
    int column = 0;
    int rowHeight = 0;
    int startX = 0;
    int rowImageHeight = 0;
    std::vector<int> boxes;   // one per open group box: the y below it
};

class CUIItems {
public:
    using ItemVector = std::vector<CUIItemCore>;
    using Iterator = ItemVector::iterator;

    CUIItems();
    ~CUIItems();
    CUIItems(const CUIItems&) = delete;
    CUIItems& operator=(const CUIItems&) = delete;

    void Init(QWidget* parent) { m_pParent = parent; }
    void SetRBNID(int rbnid) { m_nRBNID = rbnid; }
    int GetRBNID() const { return m_nRBNID; }
    void SetParentSize(int w, int h) { m_sizeParent = {w, h}; }
    void SetOffset(int x, int y) { m_LayoutOffset = {x, y}; }
    void AddCtrlItem(const CUIItemCore& item) { m_vecCtrlItemsFromFrontEnd.push_back(item); }
    void ClearCtrlItem() { m_vecCtrlItemsFromFrontEnd.clear(); }

    // Rebuild (non-zero) or refresh (zero) the panel.
    void UpdateUI(signed char rebuild);
    void UpdateUIContent();
    bool IsUpdate();
    bool IsRequireUpdateLayout() const { return m_bIsRequireUpdateLayout != 0; }
    bool IsUpdateFlag() const { return m_bIsUpdateFlag != 0; }
    void ResetUpdateFlag() { m_bIsUpdateFlag = 0; }
    int GetWidth() const { return m_size.nWidth; }
    int GetHeight() const { return m_size.nHeight; }
    PVSize GetNeedlessRedrawSize() const { return m_sizeNeedlessRedraw; }
    int GetNeedlessRedraw() const { return m_nNeedlessRedraw; }
    Iterator GetCtrl(int ctrlID);
    QWidget* GetInstance(int ctrlID);
    ItemVector& GetItem() { return m_vecCtrlItems; }
    QWidget* GetParent() const { return m_pParent; }
    // Kept for the hosts: Qt's children keep their distance from the top-left corner by themselves.
    void SetResizeFlag(signed char) {}

    // The events: 1 when the control is not in the panel, 0 when handled; a type that the event
    // does not concern answers 0 (OnKillFocus: -1, also for an unchanged length or number).
    int OnClicked(int ctrlID);
    int OnSelendOK(int ctrlID, int value);
    int OnKillFocus(int ctrlID, const QString& text);

    // A field error keeps OK refused while set and for one second after its message.
    bool HasFieldError() const;
    void ResetFieldError() { m_bHasFieldError = 0; }
    void SetInputCancel() { m_bIsInputCancel = 1; }
    void ResetInputCancel() { m_bIsInputCancel = 0; }
    // Gives the settings controller back the values the panel had at its last rebuild.
    void RevertValue();
    // Destroys the built items: their controls leave the window.
    void Release();

    // Connects every control's signals to the host's target (null detaches them).
    void SetCtrlAction(CUIControlTarget* target);

    // ---- Layout ----
    void LayoutUIItem();
    std::pair<int, int> CalcTotal(std::vector<int>& columns, PVSize margin);
    void NextControlPos(PVLayout& cursor, const CUIItemCore& item, PVSize size, PVSize margin) const;
    void AdjustColumnWidth(std::vector<int>& columns, int total, PVSize margin) const;

    // ---- Post-processing (the hooks of the records) ----
    void PostProcessOnClick(CUIItemCore* item);
    void PostProcessOnSelendOK(CUIItemCore* item);
    void PostProcessOnKillFocus(CUIItemCore* item);
    int FieldError(int ctrlID, uint32_t code);

private:
    // One entry of the settings controller's open page.
    CUIItemCore readEntry(int i, int& remembered, bool caption);
    void groupRadios();
    void createControls();
    void setKeyViewLoop();
    int focusedControl() const;
    void restoreFocus(int ctrlID);
    QWidget* window() const;
    // The size of item i in a layout pass (see the layout's rules).
    struct Pass;
    PVSize itemSize(size_t i, PVLayout& cursor, Pass& pass);
    int nextVisible(size_t i) const;
    int previousType(size_t i) const;
    int nextType(size_t i) const;
    PVSize measureGroupBox(size_t i, Pass& pass);
    int buttonRowWidth(size_t i, const PVLayout& cursor, Pass& pass);
    // Asks the host, after the current event, to rebuild (always, or when the panel requires it),
    // to fit itself to the panel, and to refresh.
    void queueHostUpdate(bool layoutAlways, bool layoutWhenRequired, bool resize);

    // Lives as long as the panel: a queued host update asks it only while it exists.
    std::shared_ptr<CUIItems*> m_alive;

public:
    ItemVector m_vecCtrlItems;
    ItemVector m_vecCtrlItemsFromFrontEnd;
    QPointer<QWidget> m_pParent;
    PVSize m_sizeParent{-1, -1};
    PVSize m_size{-1, -1};
    PVSize m_sizeNeedlessRedraw{0, 0};
    int m_nNeedlessRedraw = 0;
    PVSize m_LayoutOffset{0, 0};
    char m_bIsInputCancel = 0;
    char m_bHasFieldError = 0;
    char m_bIsUpdateFlag = 0;
    char m_bIsRequireUpdateLayout = 0;
    std::vector<int> m_vecOrgValue;
    double m_dUIScaling = 1.0;
    int64_t m_timeInvalidateInput = 0;   // steady milliseconds of the last field-error message
    int m_nRBNID = 0xFFFF;
    int m_nItemNum = 0;
};
