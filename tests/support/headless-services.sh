# Headless desktop services for the tests of the Linux layer; source this file, then call
# start_headless_services and, at the end, stop_headless_services. Each service starts only when its
# program is installed; tests that need a missing one skip themselves with a message.
# start_headless_services --without-display starts neither the X server nor the tray (DISPLAY is then
# unset): for the end-to-end tests, which start the X servers and trays they use themselves.

start_headless_services() {
  local with_display=1
  [ "${1:-}" = --without-display ] && with_display=
  export TALVORA_SVC_DIR
  TALVORA_SVC_DIR=$(mktemp -d -t talvora-svc.XXXXXX)
  export XDG_RUNTIME_DIR="$TALVORA_SVC_DIR/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  # Tests never touch the user's own settings and data.
  export HOME="$TALVORA_SVC_DIR/home" XDG_CONFIG_HOME="$TALVORA_SVC_DIR/home/.config"
  export XDG_DATA_HOME="$TALVORA_SVC_DIR/home/.local/share" XDG_CACHE_HOME="$TALVORA_SVC_DIR/home/.cache"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  # Nor the public model hub: a model download that a test did not point at its own hub fails at once.
  export TALVORA_HUB_ENDPOINT="http://127.0.0.1:9"

  # 1. X server on a free display number. The test desktop is an X11 session, whatever session the tests
  #    were started from.
  export XDG_SESSION_TYPE=x11
  unset WAYLAND_DISPLAY
  unset DISPLAY
  local i
  if [ -n "$with_display" ] && command -v Xvfb >/dev/null; then
    exec 5>"$TALVORA_SVC_DIR/display"
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$TALVORA_SVC_DIR/xvfb.log" 2>&1 &
    echo $! >"$TALVORA_SVC_DIR/xvfb.pid"
    exec 5>&-
    for i in $(seq 200); do [ -s "$TALVORA_SVC_DIR/display" ] && break; sleep 0.05; done
    if [ -s "$TALVORA_SVC_DIR/display" ]; then
      export DISPLAY=":$(head -n1 "$TALVORA_SVC_DIR/display")"
    else
      echo "headless services: Xvfb did not start; display tests will skip" >&2
    fi
  fi

  # 2. D-Bus session bus.
  if command -v dbus-daemon >/dev/null; then
    dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
      3>"$TALVORA_SVC_DIR/bus.addr" 4>"$TALVORA_SVC_DIR/bus.pid"
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(cat "$TALVORA_SVC_DIR/bus.addr")
  fi

  # 3. PulseAudio with a null sink "speaker" and a virtual microphone "virtmic" fed from the sink's monitor
  #    (a remapped source, because capture clients hide monitor sources), both the defaults. It comes up
  #    while accessibility is switched on.
  local pulse=
  if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
    cat >"$TALVORA_SVC_DIR/pulse.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=speaker rate=48000
load-module module-remap-source master=speaker.monitor source_name=virtmic channels=1
set-default-sink speaker
set-default-source virtmic
PA
    pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$TALVORA_SVC_DIR/pulse.pa" --log-target=stderr \
      >"$TALVORA_SVC_DIR/pulse.log" 2>&1 &
    echo $! >"$TALVORA_SVC_DIR/pulse.pid"
    pulse=1
  fi

  # AT-SPI: tell toolkits accessibility is on (its bus is started on demand on the session bus).
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-send >/dev/null; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
  fi

  # The sound server, once it answers. A silent stream keeps the null sink clocked in real time: idle,
  # it renders in bursts of about 2 s.
  if [ -n "$pulse" ]; then
    for i in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    if pactl info >/dev/null 2>&1; then
      pacat --playback --device=speaker --latency-msec=20 --format=s16le --rate=48000 --channels=2 /dev/zero &
      echo $! >"$TALVORA_SVC_DIR/silence.pid"
      export TALVORA_TEST_PULSE=1
    else
      echo "headless services: PulseAudio did not start; audio tests will skip" >&2
    fi
  fi

  # 4. A tray host, so the status icon has somewhere to live.
  if [ -n "${DISPLAY:-}" ] && command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false \
      >"$TALVORA_SVC_DIR/trayer.log" 2>&1 &
    echo $! >"$TALVORA_SVC_DIR/trayer.pid"
  fi
  export TALVORA_HEADLESS_SERVICES=1
}

stop_headless_services() {
  [ -n "${TALVORA_SVC_DIR:-}" ] || return 0
  local f
  for f in silence pulse trayer xvfb bus; do
    [ -f "$TALVORA_SVC_DIR/$f.pid" ] && kill "$(cat "$TALVORA_SVC_DIR/$f.pid")" 2>/dev/null
  done
  rm -rf "$TALVORA_SVC_DIR"
  return 0
}
