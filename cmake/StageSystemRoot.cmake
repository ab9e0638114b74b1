# Stages the system root that `make run` points $OSTREL_ROOT at (run with cmake -P):
#   Library/Image Capture/Devices/Ostrel ZQScanner2.app   a link to the stand-in driver's bundle
#   Library/Caches                                        the usage counters count only below it
#   Library/Application Support/Ostrel/ZQ Pictavo2/CZQUtilitySetting.plist
#                                                         "AppInfo"/"Pictavo"/"AppPath": the application
# The device tables are staged into the same root by maker/tables/set.
# Input: ROOT, STANDIN_BUNDLE, APP_BUNDLE, PLIST_TEMPLATE.
foreach(var ROOT STANDIN_BUNDLE APP_BUNDLE PLIST_TEMPLATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "StageSystemRoot.cmake needs ${var}")
  endif()
endforeach()

set(devices "${ROOT}/Library/Image Capture/Devices")
file(MAKE_DIRECTORY "${devices}" "${ROOT}/Library/Caches")
set(link "${devices}/Ostrel ZQScanner2.app")
if(IS_SYMLINK "${link}")
  file(READ_SYMLINK "${link}" target)
  if(NOT target STREQUAL STANDIN_BUNDLE)
    file(REMOVE "${link}")
  endif()
endif()
if(NOT EXISTS "${link}" AND NOT IS_SYMLINK "${link}")
  file(CREATE_LINK "${STANDIN_BUNDLE}" "${link}" SYMBOLIC)
endif()

set(OSTREL_APP_BUNDLE "${APP_BUNDLE}")
configure_file("${PLIST_TEMPLATE}"
  "${ROOT}/Library/Application Support/Ostrel/ZQ Pictavo2/CZQUtilitySetting.plist" @ONLY)
