// What the files of the device browser (CZQPV_ICABrowse) share: the poll step of its waits, the
// image-capture layer's clock, the main-thread test, a driver error in the layer's own form and
// the lookup of a device record among the listed scanners.
#pragma once

#include <VORDAK/CZQPV_ICABrowse.h>
#include <VORDAK/PVICA_Error.h>

#include <ostrel/imagecapture/clock.h>
#include <ostrel/imagecapture/device.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

namespace pvica_browse {

namespace icl = ostrel::icl;

constexpr double kPollSeconds = 0.05;

inline double now()
{
    return icl::clockSeconds();
}

inline bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

inline PVICA_Error fromDriver(const icl::Error& e)
{
    PVICA_Error out;
    out.domain = e.domain;
    out.code = e.code;
    out.userInfo = e.userInfo;
    out.localizedDescription = e.description;
    return out;
}

// The listed scanner that a record names (USB by model name, network by Bonjour name through the
// matcher); null when none is listed now.
std::shared_ptr<icl::ScannerDevice>
findListed(const std::vector<std::shared_ptr<icl::ScannerDevice>>& scanners, const CZQPV_ICADevice& record,
           const CZQPV_ICABrowse::BonjourMatcher& matcher);

}  // namespace pvica_browse
