#!/usr/bin/env bash
# The Windows form, checked from here: every source of the program (all of src/ but the Linux
# forms, and host/) is compiled with MinGW-w64 against the Windows headers, warnings as
# errors; they are not linked, as there is no Windows build of the toolkit on this machine.
# Then the resource script is built and read back: icon group 101 with its seven images, the
# version block and the manifest.
# Arguments: source folder, response file of include folders and definitions, C++ compiler,
# resource compiler, a work folder of the build (emptied first; kept at the same place, so
# that ccache, when installed, answers again for every source that did not change).
set -euo pipefail
source_dir=$1 flags=$2 cxx=$3 windres=$4 work=$5
rm -rf "$work"
mkdir -p "$work/objects"

# Linux's own C library headers must not stand in for Windows ones: of /usr/include only the
# key store's headers are kept, and the toolkit's platform folder becomes the Windows one.
mkdir -p "$work/include"
ln -s /usr/include/qt6keychain "$work/include/qt6keychain"
{
    grep -v -x -E -- '-I/usr/include/?|-I.*/mkspecs/.*' "$flags"
    echo "-I$work/include"
    echo "-I$(dirname "$(grep -m1 -E -- '-I.*/mkspecs/' "$flags" | cut -c3-)")/win32-g++"
} > "$work/flags.rsp"

# Every source of the program but the Linux forms, found afresh at each run, four at a time.
mode=syntax
if command -v ccache >/dev/null; then
    cxx="ccache $cxx"
    mode=object # ccache keeps only what a compile gives
fi
compile() {
    local name out
    name=$(echo "$1" | tr / _)
    out=(-fsyntax-only)
    [ "$mode" = object ] && out=(-c -o "$work/objects/$name.o")
    # The toolkit's headers were made for Linux, so their export attributes draw warnings.
    # $cxx is split on purpose: it may carry ccache before the compiler.
    $cxx -std=c++20 -Wall -Wextra -Wpedantic -Werror -Wno-attributes -DUNICODE -D_UNICODE \
        @"$work/flags.rsp" "$1" "${out[@]}" 2> "$work/$name.log" || echo "$1" >> "$work/failed"
}
export -f compile
export cxx work mode
find "$source_dir/src" "$source_dir/host" -name '*.cpp' -not -path '*/src/platform/linux/*' |
    sort > "$work/sources"
xargs -P 4 -I{} bash -c 'compile "$1"' _ {} < "$work/sources"
status=0
if [ -s "$work/failed" ]; then
    while read -r f; do
        cat "$work/$(echo "$f" | tr / _).log"
        echo "FAIL: $f does not compile for Windows"
    done < <(sort "$work/failed")
    status=1
fi
echo "compiled for Windows: $(wc -l < "$work/sources") sources"

"$windres" -c 65001 -O res -o "$work/program.res" "$source_dir/host/windows/quelta-drovi.rc"
"$windres" -i "$work/program.res" -O rc -o "$work/program.rc"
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
manifest=$(tr -d '\0' < "$work/program.res")
for part in 'level="asInvoker" uiAccess="false"' '>PerMonitorV2<' \
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
    if [[ "$manifest" != *"$part"* ]]; then
        echo "FAIL: the manifest lacks: $part"
        status=1
    fi
done
[ $status = 0 ] && echo "PASS: the Windows sources compile and the resources are complete"
exit $status
