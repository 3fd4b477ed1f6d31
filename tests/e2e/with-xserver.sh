#!/bin/bash
# Runs a command against an X server of its own: starts Xvfb on a free
# display number (the server picks it and reports it through -displayfd),
# exports DISPLAY, runs the command and stops the server however the
# command ends. The command's exit status is the script's.
set -u

if [ $# -eq 0 ]; then
  echo "usage: with-xserver.sh COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
if ! command -v Xvfb > /dev/null; then
  echo "with-xserver.sh: Xvfb is not installed (Debian package xvfb)" >&2
  exit 1
fi

work=$(mktemp -d) || exit 1
server=""

cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Through a FIFO, so that reading waits exactly until the server is ready
# (or has failed, which closes it).
mkfifo "$work/displayfd" || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3> "$work/displayfd" 2> "$work/xvfb.log" &
server=$!

number=""
read -r -t 30 number < "$work/displayfd"
if [ -z "$number" ]; then
  echo "with-xserver.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$number"
"$@"
