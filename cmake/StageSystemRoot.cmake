# Stages the system root that `make run` points $OSTREL_ROOT at (run with cmake -P):
#   Library/Image Capture/Devices/Ostrel ZQScanner2.app   a link to the stand-in driver's bundle
#   Library/Caches                                        the usage counters count only below it
#   Library/Application Support/Ostrel/ZQ Pictavo2/CZQUtilitySetting.plist
#                                                         "AppInfo"/"Pictavo"/"AppPath": the application
#   Library/Documentation/Help/Ostrel ZQ Manual/          the stand-in help book (maker/helpbook)
#   Library/Application Support/Ostrel/ZQ Manual/RegisterHelpBook_<manual>.plist
#                                                         its registration for each stand-in model
# The device tables are staged into the same root by maker/tables/set.
# Input: ROOT, STANDIN_BUNDLE, APP_BUNDLE, PLIST_TEMPLATE, HELPBOOK (the folder maker/helpbook),
# HELPBOOK_MANUALS (the manual names, separated by ",").
foreach(var ROOT STANDIN_BUNDLE APP_BUNDLE PLIST_TEMPLATE HELPBOOK HELPBOOK_MANUALS)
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

# The help book and one registration per manual name; copied only when they changed.
file(COPY "${HELPBOOK}/book/" DESTINATION "${ROOT}/Library/Documentation/Help/Ostrel ZQ Manual")
string(REPLACE "," ";" manuals "${HELPBOOK_MANUALS}")
foreach(manual IN LISTS manuals)
  configure_file("${HELPBOOK}/RegisterHelpBook.plist"
    "${ROOT}/Library/Application Support/Ostrel/ZQ Manual/RegisterHelpBook_${manual}.plist" COPYONLY)
endforeach()
