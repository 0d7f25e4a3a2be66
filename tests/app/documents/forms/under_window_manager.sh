#!/bin/sh
# Runs the given command on the X display of xvfb-run with openbox as the window manager, so that
# what only a window manager decides (stacking, the active window, frames) is seen as the user sees it.
openbox >/dev/null 2>&1 &
wm=$!
# The command starts once openbox manages the screen (it says so on the root window); on a loaded
# machine that takes longer than a fixed pause would allow.
i=0
while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    sleep 0.1
    i=$((i + 1))
done
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" 2>/dev/null
exit $rc
