// The stitch layout model: up to four scanned pieces on the output page, their places, turns and
// stacking, the grid of cells, the read order and the canvas's loupe. It draws nothing.
#pragma once

#include "stitch/SMergeItem.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

class CStitchController {
public:
    // Loads a piece's pixels for the model (instance, path, the information to fill, mode, n): the
    // canvas, or null when the file cannot be read. The application's loader reads the file back
    // through the scan engine; tests give their own.
    using PixelLoader =
        std::function<StitchPixels(int instance, const QString& path, ImageInfo& info, int mode, int n)>;
    // The loader every new model starts with (an empty one: the read-back through the engine).
    static void SetDefaultPixelLoader(PixelLoader loader);

    CStitchController();
    ~CStitchController();
    CStitchController(const CStitchController&) = delete;
    CStitchController& operator=(const CStitchController&) = delete;

    void SetPixelLoader(PixelLoader loader) { m_loader = std::move(loader); }

    // 9149 in a right-to-left user interface, else 9148.
    static int GetDefaultReadOrder();
    // The default output size's preset: 9130 where paper is letter-sized, else 9124.
    static int GetOutputSize();

    // Sets the output size (1/600 inch) and re-fits every used slot, keeping its turn.
    void CreateImage(int width, int height);
    int GetItemXNum() const;
    int GetItemYNum() const;
    QSize GetOutputImageSize() const { return QSize(m_output.info.width, m_output.info.height); }

    // Loads a new piece into the first free or deleted slot and places it in its cell; the slot,
    // or -1 (four slots in use, or no pixels) with nothing changed. `scale` is the display's
    // backing scale factor.
    int SetImage(const QString& path, float scale, int instance);
    void MoveItem(int dx, int dy);
    void RotateItem(int code);
    // Selects the first loaded piece at slot n or after and raises it; its index among the loaded
    // pieces (the number of loaded pieces when there is none).
    int SetActive(int n);
    int ActiveIndex() const;
    int IndexInRect(int x, int y) const;
    // Deletes the active piece and its file; the slot stays counted.
    void DeleteItem();
    void DeleteAllItems();

    int GetImageCount() const { return m_nCount; }
    bool IsValidItem(int i) const;
    bool IsCancelStich() const;
    SMergeItem* GetItem() { return m_items.data(); }
    const SMergeItem* GetItem() const { return m_items.data(); }
    QString GetFilePath() const { return m_strFirstPath; }
    int GetReadOrder() const { return m_nReadOrder; }
    void SetReadOrder(int order);
    int GetOrientation(int i) const;
    // Slot i's cell in pixels of its preview.
    QSize GetImageSize(int i) const;
    // Slot i's bounding box on the output page, in whole units.
    QRectF GetItemRect(int i) const;
    // The offset that snaps `a` onto an edge of `b` within the threshold (0 where none is near).
    static QPointF FitDiff(const QRectF& a, const QRectF& b, const QPointF& threshold);
    void XformItem(int i);

    void SetDeviceType(int type) { m_nDeviceType = type; }
    int GetDeviceType() const { return m_nDeviceType; }
    void SetRoupeScale(int scale) { m_nRoupeScale = scale; }
    int GetRoupeScale() const { return m_nRoupeScale; }
    double GetDisplayRoupeScale() const { return m_nRoupeScale / 100.0; }
    // Steps the loupe along 100, 150, 200, 400, 800; whether it changed.
    bool ZoomRoupe(bool in);

private:
    void InitItem(int slot);
    void SetInitialPosItem(int slot);
    void AdjustItemInRect(int i);
    void TranslateItem(int i, double dx, double dy);
    // The slot of the pair that lies in the far cell (and is turned half when it comes in).
    int RightHandSlot() const;

    std::array<SMergeItem, 4> m_items;
    int32_t m_nCount = 0;
    ImageObject m_output;
    int32_t m_nReadOrder;
    int32_t m_nCellWidth = 0;
    int32_t m_nCellHeight = 0;
    int32_t m_nDeviceType;
    int32_t m_nRoupeScale = 100;
    QString m_strFirstPath;
    PixelLoader m_loader;
};
