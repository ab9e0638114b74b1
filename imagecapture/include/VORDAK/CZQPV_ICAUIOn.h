// The driver dialog: its window and the modal scanner view over the device.
#pragma once

#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/imagecapture/scannerview.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QEventLoop;

// The window of the driver dialog.
class VORDAK_CLASS CZQPV_ICAScanWindow : public QWidget {
public:
    CZQPV_ICAScanWindow();
    std::function<void()> willClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The driver dialog: a modal window with the platform's scanner view bound to the device. Each
// scanned image arrives as bands, which the device browser writes as TIFF pages; the request
// returns when the user closes the window (or a page error of the layer closes it).
class VORDAK_CLASS CZQPV_ICAUIOn final : public QObject, public ostrel::icl::ScannerViewDelegate {
public:
    // Keeps the save path; the view's document name is its last component.
    explicit CZQPV_ICAUIOn(const QString& savePath);
    ~CZQPV_ICAUIOn() override;

    // Shows the window modally for the device; returns when the modal session ends.
    void displayUIofICA(const std::shared_ptr<ostrel::icl::ScannerDevice>& device);
    // Closes the window for an error of the layer's own domain; other errors leave it open.
    void closeWindow(const PVICA_ErrorPtr& error);
    // Detaches the view and ends the modal session.
    void windowWillClose();

    ostrel::icl::ScannerView* scannerView() const { return _scannerView; }
    CZQPV_ICAScanWindow* scannerWindow() const { return _scannerWindow.get(); }
    const QString& savePath() const { return _savePath; }

    // The browser's driver-dialog runner: shows the dialog when the application can show windows
    // (canShowWindows); false otherwise.
    static bool displayofICADriver(const QString& savePath, std::shared_ptr<ostrel::icl::ScannerDevice> device);
    // A widgets application with a display (its platform neither offscreen nor minimal), or one
    // without a display where a test stands in for the user with the shown hook.
    static bool canShowWindows();
    // Called once the window is shown (tests stand in for the user with it).
    static void setShownHook(std::function<void(CZQPV_ICAUIOn&)> hook);

    // ostrel::icl::ScannerViewDelegate
    void didScanToURLWithData(ostrel::icl::ScannerView&, const QString& url, const ostrel::icl::Bytes& data,
                              ostrel::icl::ErrorPtr error) override;
    void didScanToURL(ostrel::icl::ScannerView&, const QString& url, ostrel::icl::ErrorPtr error) override;
    void didScanToBandData(ostrel::icl::ScannerView&, const ostrel::icl::BandData& band, const ostrel::icl::Dict& scanInfo,
                           ostrel::icl::ErrorPtr error) override;
    void didEncounterError(ostrel::icl::ScannerView&, ostrel::icl::ErrorPtr error) override;

private:
    std::unique_ptr<CZQPV_ICAScanWindow> _scannerWindow;
    QPointer<ostrel::icl::ScannerView> _scannerView;
    QString _savePath;
    QEventLoop* _modal = nullptr;
};
