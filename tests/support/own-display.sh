#!/usr/bin/env bash
# Runs one test process on a virtual X display of its own. The window tests type and click into
# their own windows; on a display shared with the other tests running at the same time, another
# process's new window takes the keyboard focus from under them now and then. Xvfb picks a free
# display number itself (-displayfd), so parallel starts cannot collide. Without Xvfb the test
# runs on the display it was given.
set -u

# A test that opens no window needs no display of its own.
if [ -n "${ZEFT_NO_OWN_DISPLAY:-}" ]; then
    exec "$@"
fi

if ! command -v Xvfb >/dev/null 2>&1; then
    exec "$@"
fi

numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
server=$!

for _ in $(seq 1 250); do
    [ -s "$numberFile" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.02
done

number=$(head -n 1 "$numberFile" 2>/dev/null)
rm -f "$numberFile"

if [ -z "$number" ]; then
    kill "$server" 2>/dev/null
    exec "$@"
fi

DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
