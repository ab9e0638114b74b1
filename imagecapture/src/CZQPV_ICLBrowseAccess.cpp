// The device-list operations over an image-capture device browser.
#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/CZQPV_ICLBrowseAccess.h>

#include <ostrel/imagecapture/browser.h>

// Turns the browser's live devices into records of the supported ones, and passes Bonjour matching
// on to a matcher that may be unset. The constructor starts the clock that timeSinceAppLaunch
// reads, so its time counts from there.
CZQPV_ICLBrowseAccess::CZQPV_ICLBrowseAccess(std::shared_ptr<ostrel::icl::DeviceBrowser> browser)
    : m_browser(std::move(browser))
{
    m_launch.start();
}

std::vector<CZQPV_ICDeviceInfo> CZQPV_ICLBrowseAccess::devices() const
{
    std::vector<CZQPV_ICDeviceInfo> list;
    if (!m_browser)
        return list;
    for (const auto& device : m_browser->devices()) {
        // Skipped before the copy, because fromDevice needs a device.
        if (!device || device->isRemoved())
            continue;
        CZQPV_ICDeviceInfo info = CZQPV_ICDeviceInfo::fromDevice(*device);
        if (CZQPV_ICAUtility::isSuppotDevice(info))
            list.push_back(std::move(info));
    }
    return list;
}

std::optional<CZQPV_BonjourMatch> CZQPV_ICLBrowseAccess::bonjourDeviceMatching(const CZQPV_ICDeviceInfo& device) const
{
    return m_matcher ? m_matcher(device) : std::nullopt;
}

double CZQPV_ICLBrowseAccess::timeSinceAppLaunch() const
{
    // Milliseconds to seconds: 1500 gives 1.5.
    return double(m_launch.elapsed()) / 1000.0;
}
