#!/usr/bin/env bash
# Runs a command (one of the hosts of our own, through own-display.sh) with a HOME and XDG data
# folder of its own, removed afterwards: the plug-in writes its preset bank and settings there on
# its first construction, and a test must never touch the real user's files.
set -u
home=$(mktemp -d /tmp/zeft-test-XXXXXX)
HOME=$home XDG_DATA_HOME=$home/.local/share env -u XDG_CONFIG_HOME "$(dirname "$0")/own-display.sh" "$@"
status=$?
rm -rf "$home"
exit $status
