#!/bin/sh
# The reader exports only its TX* functions and depends on nothing but the C and C++ runtimes
# (the loader included: it holds the thread-local query scopes).
set -eu
lib="$1"
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort)
expected="TXBeginQueryScope
TXEndQueryScope
TXFreeTable
TXGetCategoryInfoS
TXGetCategoryInfoSBounded
TXGetCategoryInfoV
TXGetCategoryInfoVBounded
TXGetMainInfo
TXGetMainInfoBounded
TXGetTable
TXGetTableFormatType"
if [ "$exported" != "$expected" ]; then
  echo "unexpected exports:"; echo "$exported"; exit 1
fi
if readelf -d "$lib" | grep NEEDED | grep -viE 'libstdc\+\+|libgcc_s|libc\.so|libm\.so|libpthread|ld-linux|libasan|libubsan'; then
  echo "unexpected dependency"; exit 1
fi
