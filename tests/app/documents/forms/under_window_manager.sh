#!/bin/sh
# Runs the given command on the X display of xvfb-run with openbox as the window manager, so that
# what only a window manager decides (stacking, the active window) is seen as the user sees it.
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
exit $rc
