#!/usr/bin/env bash
# Runs the Windows test programs under Wine in a prefix of their own, made once per test run
# in a temporary folder and removed at its end, on a private X server of that run (Wine makes
# a working console only with a display).
#   wine.sh setup STATE WHERE_EXE   make the prefix (wineboot), put the stand-in "where" in
#                                   place of Wine's stub and map S: and T: to folders of the
#                                   prefix; STATE records the folder
#   wine.sh run STATE PROGRAM       run PROGRAM in it
#   wine.sh cleanup STATE           end the prefix's wineserver and remove the folder
set -euo pipefail
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
command -v wine64 >/dev/null && wine=$(command -v wine64)
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)
action=$1 state=$2
shift 2

use_prefix() {
    [ -s "$state" ] || { echo "FAIL: no Wine prefix (its setup failed)"; exit 1; }
    folder=$(cat "$state")
    export WINEPREFIX=$folder/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;where.exe=n"
    unset WAYLAND_DISPLAY
    export DISPLAY=":$(cat "$folder/display" 2>/dev/null)"
}

case $action in
setup)
    where_exe=$1
    [ -s "$state" ] && "$0" cleanup "$state"
    folder=$(mktemp -d "${TMPDIR:-/tmp}/quelta-wine.XXXXXX")
    echo "$folder" > "$state"
    # The X server must not hold the caller's output either.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3> "$folder/display" \
        < /dev/null > /dev/null 2>&1 &
    echo $! > "$folder/xvfb.pid"
    for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
    [ -s "$folder/display" ] || { echo "FAIL: the X server did not start"; exit 1; }
    use_prefix
    start=$EPOCHREALTIME
    "$wine" wineboot -i > "$folder/wineboot.log" 2>&1 || { cat "$folder/wineboot.log"; exit 1; }
    "$wineserver" -w
    awk "BEGIN { printf \"wineboot on a fresh prefix: %.1f s\\n\", $EPOCHREALTIME - $start }"
    cp "$where_exe" "$WINEPREFIX/drive_c/windows/system32/where.exe"
    # Wine's drive manager reads the mappings when it starts, so they are made before.
    for letter in s: t:; do
        mkdir -p "$folder/drives/$letter"
        ln -sfn "$folder/drives/$letter" "$WINEPREFIX/dosdevices/$letter"
    done
    # Kept for the test programs and ended by cleanup; it must not hold the caller's output.
    "$wineserver" -p < /dev/null > /dev/null 2>&1
    ;;
run)
    use_prefix
    # Wine's own processes that the program starts outlive it: they get a file, not the
    # caller's output, which would otherwise stay open after the program has ended.
    status=0
    "$wine" "$@" < /dev/null > "$folder/output.$$" 2>&1 || status=$?
    cat "$folder/output.$$"
    rm -f "$folder/output.$$"
    exit $status
    ;;
cleanup)
    if [ -s "$state" ]; then
        use_prefix
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
        kill "$(cat "$folder/xvfb.pid")" 2>/dev/null || true
        rm -rf "$folder"
    fi
    rm -f "$state"
    ;;
esac
