#!/usr/bin/env bash
# Starts the one wineserver of a test run, with Wine's desktop and services on the
# run's X display, or stops it. WINEPREFIX and HOME set.
# usage: WineServer.sh start <wineserver> <wine64> <log> | WineServer.sh stop <wineserver>
set -euo pipefail
action=$1 wineserver=$2

case $action in
    start)
        wine64=$3 log=$4
        # A server of an earlier run may have another display, or none.
        "$wineserver" -w
        # All that starts here outlives this test, so none of it may hold the
        # test's output. Should the run end before the stop, the server goes
        # 60 s after its last client.
        if ! { "$wineserver" -p60 && "$wine64" cmd /c exit; } </dev/null >"$log" 2>&1; then
            cat "$log"
            exit 1
        fi
        ;;
    stop)
        "$wineserver" -k || true
        "$wineserver" -w
        ;;
    *)
        echo "usage: $0 start <wineserver> <wine64> <log> | stop <wineserver>" >&2
        exit 2
        ;;
esac
