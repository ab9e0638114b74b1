// The device-list operations over the image-capture layer's device browser.
#pragma once

#include <VORDAK/CZQPV_ICABrowseAccess.h>
#include <VORDAK/VORDAKExport.h>

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace ostrel::icl {
class DeviceBrowser;
}

// The device-list operations over an image-capture device browser: its announced devices that
// pass the layer's support test, with the launch clock started when this object is made.
class VORDAK_CLASS CZQPV_ICLBrowseAccess : public CZQPV_ICABrowseAccess {
public:
    using BonjourMatcher = std::function<std::optional<CZQPV_BonjourMatch>(const CZQPV_ICDeviceInfo&)>;

    explicit CZQPV_ICLBrowseAccess(std::shared_ptr<ostrel::icl::DeviceBrowser> browser);

    std::vector<CZQPV_ICDeviceInfo> devices() const override;
    std::optional<CZQPV_BonjourMatch> bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device) const override;
    double timeSinceAppLaunch() const override;
    int32_t targetUsbLocationID() const override { return m_targetUsb.load(); }
    void setAlreadyGetDSNames() override { m_askedForNames = true; }

    void setBonjourMatcher(BonjourMatcher matcher) { m_matcher = std::move(matcher); }
    void setTargetUsbLocationID(int32_t id) { m_targetUsb = id; }
    bool isAlreadyGetDSNames() const { return m_askedForNames; }

private:
    std::shared_ptr<ostrel::icl::DeviceBrowser> m_browser;
    BonjourMatcher m_matcher;
    QElapsedTimer m_launch;
    std::atomic<int32_t> m_targetUsb{0};
    std::atomic<bool> m_askedForNames{false};
};
