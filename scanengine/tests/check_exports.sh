#!/bin/sh
# Checks that the library exports exactly its 30 flat SCM_* functions, unmangled.
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}') || exit 1
status=0
for required in SCM_InitializeScanModule SCM_TerminateScanModule SCM_SetTempFolderPath \
    SCM_SetKOBDictionaryFolderPath SCM_GetDeviceList SCM_ReleaseDeviceList SCM_StartScan SCM_EndScan \
    SCM_GetProgressInfo SCM_WaitForScanEnd SCM_GetErrorMessage SCM_GetICAError SCM_SetEvent SCM_ShowDeviceSettingDlg \
    SCM_SetCancelFlag SCM_SetXformInfo SCM_StartXform SCM_EndXform SCM_CreateImageInstance \
    SCM_ReleaseImageInstance SCM_SetImageInstance SCM_XferRawData SCM_GetRawDataImageInfo SCM_GetRawData \
    SCM_StopGetRawData SCM_SetOCRInfo SCM_StartOCR SCM_EndOCR SCM_CreateImageInstanceOCR \
    SCM_ReleaseImageInstanceOCR; do
  echo "$symbols" | grep -qx "$required" || { echo "missing export: $required"; status=1; }
done
# Debug builds may show type information of standard-library templates, which a version
# script cannot hide.
unexpected=$(echo "$symbols" | grep -v -E '^SCM_' | grep -v -E '^_ZT[IS]St')
if [ -n "$unexpected" ]; then
  echo "unexpected exports:"; echo "$unexpected"; status=1
fi
[ "$(echo "$symbols" | grep -c '^SCM_')" = 30 ] || { echo "not 30 SCM_ functions"; status=1; }
exit $status
