# Helpers for running things under a private X server and a private, unlocked keyring.
# Sourced by the test and run scripts.

# Starts Xvfb on a free display chosen by the server itself; sets DISPLAY and XVFB_PID.
start_xvfb() {
  local log=$1 fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >"$log" 2>&1 &
  XVFB_PID=$!
  local display
  if ! read -r -t 15 display <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start (see $log)" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# Runs a command in its own D-Bus session with an unlocked gnome-keyring and fresh XDG folders.
with_keyring() {
  local tmp
  tmp=$(mktemp -d)
  mkdir -p "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    XDG_RUNTIME_DIR="$tmp/runtime" NO_AT_BRIDGE=1 \
    dbus-run-session -- sh -c '
      printf %s vespra-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1
      exec "$@"' sh "$@"
  local rc=$?
  rm -rf "$tmp"
  return $rc
}
