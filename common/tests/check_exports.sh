#!/bin/sh
# Checks that the library exports its flat functions unmangled and, besides them, only the
# interface classes' destructors, virtual tables and type information. (Debug builds may
# also show type information of standard-library templates, which the toolchain emits as
# unique symbols that a version script cannot hide.)
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}') || exit 1
status=0
for required in NEW_CMSTR_CLASS NEW_CMSTR_CLASS_WSTR_LEN DELETE_CMSTR_CLASS NEW_CMFILE_CLASS NEW_CMLOCK_CLASS \
    NEW_SM_SCAN_PARAM NEW_SM_SCAN_PARAM_CLONE DELETE_SM_SCAN_PARAM NEW_SM_IMAGE_INFO_PARAM NEW_SM_OPTION_INFO_CLONE \
    NEW_SM_XFORM_INFO_CLONE DELETE_SM_XFORM_INFO ComWSprintf ComStrcpy ComFileExist ComDeleteFiles ComPthreadCreate \
    ComPthreadEndWithTimeout ComSleep ComCreateAutoPool ComTWAINExist ComPictavo1Exist ComGetBytesPerLineForColor48 \
    DebugLogInitialize; do
  echo "$symbols" | grep -qx "$required" || { echo "missing export: $required"; status=1; }
done
unexpected=$(echo "$symbols" | grep -v -E '^(NEW_|DELETE_|Com|DebugLog)' |
  grep -v -E '^_Z(N[0-9]+|T[IVS][0-9]+)(ICMSTR_CLASS|ICMFILE_CLASS|ICMLOCK_CLASS|ISM_SCAN_PARAM|ISM_IMAGE_INFO|ISM_OPTION_INFO|ISM_XFORM_INFO)' |
  grep -v -E '^_ZT[IS]St')
if [ -n "$unexpected" ]; then
  echo "unexpected exports:"; echo "$unexpected"; status=1
fi
exit $status
