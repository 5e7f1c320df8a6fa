#!/usr/bin/env bash
# The Windows program's resources, built by the build (where the Windows sources are compiled
# too), read back: icon group 101 with its seven images, the version block and the manifest.
# Arguments: resource compiler, the built resource file.
set -euo pipefail
windres=$1 res=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

"$windres" -i "$res" -O rc -o "$work/program.rc"
expect() {
    if ! grep -qF -- "$1" "$work/program.rc"; then
        echo "FAIL: the built resources lack: $1"
        status=1
    fi
}
expect '101 14 /* RT_GROUP_ICON */'
expect 'Has 7 elements.'
for side in 020 030 040 060 100 200; do # 16, 24, 32, 48, 64, 128 in octal
    expect "\"\\$side\\$side\\000\\000\", 1, 32,"
done
expect '"\000\000\000\000", 1, 32,' # 256 is written as 0
expect '1 24 /* RT_MANIFEST */'
expect 'FILEVERSION 5, 4, 0, 0'
expect 'PRODUCTVERSION 5, 4, 0, 0'
expect 'VALUE "CompanyName", "Quelta"'
expect 'VALUE "ProductName", "Quelta Drovi"'
expect 'VALUE "FileDescription", L"Quelta Drovi \x2014 il tuo spazio web sul computer"'
expect 'VALUE "FileVersion", "5.4.0"'
expect 'VALUE "ProductVersion", "5.4.0"'
expect 'VALUE "InternalName", "QueltaDrovi"'
expect 'VALUE "OriginalFilename", "QueltaDrovi.exe"'
# The manifest travels as bytes; read them back as text.
manifest=$(tr -d '\0' < "$res")
for part in 'level="asInvoker" uiAccess="false"' '>PerMonitorV2<' \
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
    if [[ "$manifest" != *"$part"* ]]; then
        echo "FAIL: the manifest lacks: $part"
        status=1
    fi
done
[ $status = 0 ] && echo "PASS: the resources are complete"
exit $status
