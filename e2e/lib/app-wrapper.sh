#!/bin/sh
# WebKitWebDriver starts this in place of the application. It runs $VESPRA_APP with the arguments
# given and records under $VESPRA_E2E_RECORD what WebDriver cannot see: the pid, stdout, stderr
# and the exit code.
rec=${VESPRA_E2E_RECORD:?}
"${VESPRA_APP:?}" "$@" >>"$rec/stdout" 2>>"$rec/stderr" &
pid=$!
echo "$pid" >"$rec/pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
# wait returns early when a trapped signal arrives; wait again until the application is reaped.
rc=
while [ -z "$rc" ] || kill -0 "$pid" 2>/dev/null; do
  wait "$pid"
  rc=$?
done
echo "$rc" >"$rec/exit.part" && mv "$rec/exit.part" "$rec/exit"
exit "$rc"
