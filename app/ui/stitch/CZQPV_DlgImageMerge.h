// The stitch window (dialog 8108): the user picks the output size and read order, scans the first
// and second piece of a large document, arranges them on the canvas (move, turn, delete, zoom,
// crop) and saves the joined image. It owns the layout model, a strip of the pieces' thumbnails,
// the canvas, a tool bar and a settings sheet whose controls the control model builds.
#pragma once

#include "stitch/StitchSource.h"
#include "ui/panel/CUIControlTarget.h"
#include "ui/panel/CUIHost.h"
#include "ui/panel/CUIItems.h"
#include "ui/stitch/StitchCanvasHost.h"
#include "ui/views/CZQPV_CustomListView.h"
#include "windowing/AppWindows.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class CStitchController;
class CZQPV_CustomMergeView;
class CZQPV_LXImageObject;
class QTabWidget;
class QPushButton;
class QToolButton;

// Called with (parent window, settings-controller instance) once the window has closed.
using DlgImageMergeEndFunc = void (*)(QWidget* parent, int rbnid);

class CZQPV_DlgImageMerge final : public QDialog,
                                  public CUIHost,
                                  public CUIControlTarget,
                                  public ShouldCloseWindowInterface,
                                  public CZQPV_CustomListViewDataSource,
                                  public StitchCanvasHost,
                                  public StitchSource {
    Q_OBJECT
public:
    static constexpr int kSheet = 0;
    static constexpr int kApplicationModal = 1;
    static constexpr int kModeless = 2;
    static constexpr int kExitSave = 1;
    static constexpr int kExitCancel = 2;
    // Tags of the window's own controls.
    static constexpr int kCancel = 2;
    static constexpr int kStrip = 3647;
    static constexpr int kHelp = 3637;

    // A new window (content 800 x 600); it deletes itself once it has closed.
    static CZQPV_DlgImageMerge* dlgImageMerge();
    ~CZQPV_DlgImageMerge() override;

    // ---- What the opener sets ----
    void SetRBNID(int rbnid);
    int RBNID() const { return m_UIItems.GetRBNID(); }
    // Keeps the settings' current page to put back at the end and makes the id the current page.
    void setCtrlID(int id);
    int CtrlID() const { return m_nCtrlID; }
    using QDialog::setWindowTitle;
    void setWindowTitle(int stringID) { m_nWindowTitle = stringID; }
    int WindowTitle() const { return m_nWindowTitle; }
    void setFunction(DlgImageMergeEndFunc function) { m_function = function; }
    DlgImageMergeEndFunc Function() const { return m_function; }

    // Builds and shows the window in `mode` over `parent`: 3 for a sheet or a modeless window,
    // the exit code of an application-modal one, 1 (nothing shown) for any other mode.
    int DoModal(QWidget* parent, int mode);
    // Ends the window: 1 save (merge), 2 cancel. False while it stays open.
    bool Exit(int code);
    bool ShouldCloseWindow() override { return Exit(kExitCancel); }

    // ---- What the merge reads ----
    QString GetFileName() const override;
    int GetImageCount() const override;
    SMergeItem* GetItem() override;
    QRectF GetCrop() const override;

    // Crop on or off from the check box with that tag.
    int CheckCrop(int tag);
    // Takes the pieces of the last piece scan into the model.
    void EndScanImage();
    // Makes the thumbnail of the piece in `slot`.
    void ListSetImage(const QString& path, int slot);
    // Selects a piece: n < 0 the last used slot.
    void SetActive(int n) override;
    // The Control key held or released (the canvas's zoom-out key).
    void flagsChanged(bool control);

    // ---- The host of the control model ----
    Kind HostKind() const override { return Kind::Stitch; }
    void UpdateUILayout() override;
    void UpdateUI() override;
    void ResizeToPanel() override {}
    CUIItems& ControlPanel() override { return m_UIItems; }
    CUIHost& ControlHost() override { return *this; }
    void OnClicked(int tag) override;
    void OnSelendOK(int tag, int value) override;
    void setCtrlAction(CUIControlTarget* target);
    // The tool tip of a help button (3631, 3633, 3637); empty for any other tag.
    QString stringForToolTip(int tag) const;

    // ---- The strip's data source ----
    std::optional<int> numberOfItemsInListView(CustomDocumentView*) override;
    const CZQPV_ListItem* imageListViewItemAtIndex(CustomDocumentView*, int index) override;
    void imageListViewSelectionDidChange(CZQPV_CustomListView* view) override;

    // ---- Parts, for the tests and the canvas ----
    CStitchController* controller() const { return m_pStitchController.get(); }
    CZQPV_CustomMergeView* mergeView() const { return m_pView; }
    CZQPV_CustomListView* strip() const { return m_pStrip; }
    QTabWidget* sheet() const { return m_pSheet; }
    QWidget* sheetView() const { return m_pSheetView; }
    QWidget* contentView() const { return m_pContent; }
    QPushButton* cancelButton() const { return m_pCancel; }
    // The tool-bar button of a tag (null when there is none).
    QToolButton* toolButton(int tag) const;
    // The tool bar's items left to right on screen: tags, 0 for a separator.
    std::vector<int> toolBarOrder() const;
    // The screen area the window is sized to; tests inject their own.
    using AvailableArea = std::function<QRect()>;
    static void setAvailableArea(AvailableArea area);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CZQPV_DlgImageMerge();

    void setToolButton(int tag, int imageStringID);
    void addRow(int ctrlID, int stringID, int type, int value = 0, const std::vector<int>& list = {});
    void sizeToScreen();
    // Moves and sizes the anchored frames for a content size change.
    void resizeFrames(const QSize& from, const QSize& to);
    bool slotUsed(int slot) const;
    bool anyPiece() const { return slotUsed(0) || slotUsed(1); }
    // The display's backing scale factor.
    float backingScale() const;
    bool windowShouldClose();
    void deleteAllPieces();

    DlgImageMergeEndFunc m_function = nullptr;
    int m_nCtrlID = 0;
    int m_bIsSheetDialog = 0;   // the show mode
    CUIItems m_UIItems;
    int m_nOrgPage = 0;
    int m_nWindowTitle = 0;
    int m_nButtonCount = 0;
    CZQPV_CustomMergeView* m_pView = nullptr;
    std::vector<std::unique_ptr<CZQPV_LXImageObject>> m_ImageObjectList;
    std::unique_ptr<CStitchController> m_pStitchController;
    QWidget* m_pParent = nullptr;

    QWidget* m_pContent = nullptr;
    QTabWidget* m_pSheet = nullptr;
    QWidget* m_pSheetView = nullptr;
    QPushButton* m_pCancel = nullptr;
    CZQPV_CustomListView* m_pStrip = nullptr;
    std::vector<std::pair<int, QWidget*>> m_toolBar;   // in the order added
    bool m_bEnded = false;
    bool m_bEnding = false;
};
