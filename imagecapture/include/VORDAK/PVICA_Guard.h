// The frame every public operation runs its worker in: failures thrown inside the worker become
// errors of the layer's domain, the driver's network-push notice is dropped, and a null error
// out-parameter is allowed.
#pragma once

#include <VORDAK/CZQPV_ICAUtility.h>
#include <VORDAK/PVICA_Error.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pvica_guard {

// Drops the network-push notice: YES when it was the error held.
inline bool isIgnorError(PVICA_ErrorPtr* error)
{
    if (*error && (*error)->code == int64_t(PVICA_Code::NetworkPushScan)) {
        error->reset();
        return true;
    }
    return false;
}

// Runs worker(PVICA_ErrorPtr*) and returns its result; anything other than an error record, a
// named failure or a runtime failure is thrown on.
template <class Result, class Worker>
Result run(PVICA_ErrorPtr* out, Result initial, Worker&& worker)
{
    PVICA_ErrorPtr error;
    std::optional<Result> produced;
    try {
        produced.emplace(worker(&error));
    } catch (const PVICA_Error& e) {
        error = std::make_shared<PVICA_Error>(e);
    } catch (const PVICA_Exception& e) {
        error = CZQPV_ICAUtility::errorWithException(e);
    } catch (const std::exception& e) {
        error = CZQPV_ICAUtility::errorWithStdException(e);
    }
    isIgnorError(&error);
    if (out)
        *out = error;
    if constexpr (std::is_same_v<Result, bool>) {
        if (error)
            return false;
    }
    return produced ? std::move(*produced) : std::move(initial);
}

}  // namespace pvica_guard
