#!/bin/sh
# The controller exports exactly its seventeen UIController_* functions.
set -eu
lib="$1"
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWuiv]$/ {print $3}' | sort)
expected="UIController_DeletePreference
UIController_GetLastError
UIController_GetRequireNextParam
UIController_GetSaveParam
UIController_GetScanningParam
UIController_GetString
UIController_GetValue
UIController_GetXFormInfo
UIController_Initialize
UIController_SaveSetting
UIController_SetPushScan
UIController_SetScanningParam
UIController_SetString
UIController_SetUIAction
UIController_SetValue
UIController_Terminate
UIController_Update"
if [ "$exported" != "$expected" ]; then
  echo "unexpected exports:"; echo "$exported"; exit 1
fi
