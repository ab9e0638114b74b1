// A settings controller that answers the values and texts a test sets, behind the entry points
// of the settings binding (GetValue, GetString and, when given, GetXFormInfo).
#pragma once

#include "bindings/UIControllInterface.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace apptest {

struct FakeSettings {
    std::map<uint32_t, int32_t> values;
    std::map<uint32_t, QString> strings;
    std::function<void(ISM_XFORM_INFO*, uint32_t mode)> xform;

    static FakeSettings& current()
    {
        static FakeSettings s;
        return s;
    }
    // Clears the answers and installs the fake entry points.
    static FakeSettings& install()
    {
        current() = FakeSettings();
        UIController_GetValueL = &getValue;
        UIController_GetStringL = &getString;
        UIController_GetXFormInfoL = &getXFormInfo;
        return current();
    }
    // The instance's current device by name (slot 1).
    void setDevice(const QString& name)
    {
        values[0x2000000] = 0x2000001;
        strings[0x2000001] = name;
    }

private:
    static int32_t getValue(UIControllerHandle, uint32_t uiid)
    {
        const auto it = current().values.find(uiid);
        return it == current().values.end() ? -1 : it->second;
    }
    static const QString* getString(UIControllerHandle, uint32_t uiid)
    {
        const auto it = current().strings.find(uiid);
        return it == current().strings.end() ? nullptr : &it->second;
    }
    static uint8_t getXFormInfo(UIControllerHandle, ISM_XFORM_INFO* info, uint32_t mode)
    {
        if (!current().xform)
            return 0;
        current().xform(info, mode);
        return 1;
    }
};

}  // namespace apptest
