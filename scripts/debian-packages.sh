# Debian 12 packages the project needs; sourced by run.sh and test.sh.

# To build the application.
TALVORA_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache mold
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev
  nlohmann-json3-dev libsystemd-dev libicu-dev libgl-dev
  libpulse-dev libsamplerate0-dev libspeexdsp-dev libpocketsphinx-dev libsphinxbase-dev libcld2-dev
  libopenblas-dev libsqlite3-dev libzip-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libxi-dev libxtst-dev libxfixes-dev libxkbcommon-dev libxkbcommon-x11-dev libtesseract-dev
  libwayland-dev
  libevdev-dev
  libpipewire-0.3-dev
  libsecret-1-dev
)
# To run it.
TALVORA_RUNTIME_PACKAGES=(
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-templates
  pocketsphinx-en-us tesseract-ocr-eng at-spi2-core
  # The PipeWire client's configuration and modules, for frames of a screen a Wayland desktop shares.
  pipewire
  # Emoji in the windows' texts (the spoken-emoji examples).
  fonts-noto-color-emoji
)
# To test it without a desktop, display or sound card.
TALVORA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils x11-xkb-utils xauth dbus dbus-x11 trayer imagemagick
  # xrandr, which splits the test X server's screen into two monitors.
  x11-xserver-utils
  pulseaudio pulseaudio-utils espeak-ng python3-numpy
  # The end-to-end desktop: a window manager and the applications dictated into (a GTK 3 text view
  # through python3-gi, a terminal pasting with Control+Shift+V, xterm, a browser).
  openbox python3-gi gir1.2-gtk-3.0 lxterminal xterm rxvt-unicode chromium
  # A Qt 5 editor, and a terminal that shows no accessibility tree.
  featherpad stterm
  # The offline translator with one language pair (English-Spanish); users install the pairs they want.
  apertium apertium-en-es
  # The Wayland desktop: a headless compositor with its X server, clipboard tools, and Qt's Wayland
  # platform (present on users' Wayland desktops); gdbus drives the tests' portal.
  sway xwayland wl-clipboard qt6-wayland libglib2.0-bin
  # KDE Plasma's Wayland desktop: KWin with its global-shortcut service, the desktop portal with its KDE
  # back end (global shortcuts, remote desktop), and Qt 5's Wayland platform that back end runs on.
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  # The secret store of the keyring tests.
  gnome-keyring
  # Every source is compiled by Clang too.
  clang
  # Ordinary English sentences (the fortune cookie files, and the usage examples of the English lexical
  # database) that the basic cleanup is measured on.
  fortunes-min fortunes wordnet-base
  # GNOME's own desktop, headless: its shell and portal, and the settings daemon whose media keys run the
  # custom keyboard shortcuts.
  gnome-shell xdg-desktop-portal-gnome gnome-settings-daemon
  # What every GNOME desktop Debian ships runs beside them: the input-method daemon the shell starts
  # where it is installed (keys then pass through it), GIO's virtual file system modules, and the other
  # common input-method framework.
  ibus gvfs fcitx5
  # fcitx5's GTK 3 module, through which GTK programs reach it where it is the desktop's input method.
  fcitx5-frontend-gtk3
  # Native Wayland editors dictated into on those desktops (GTK 3, read through the accessibility bus).
  mousepad gedit
  # Editors whose toolkits mark more than the field focused (KWrite and Kate: Qt 5's KTextEditor), or only
  # the window showing (GNOME Text Editor: GTK 4); on X11 and on KWin and GNOME. Debian's kwrite depends
  # on kate: naming it costs nothing more.
  kwrite kate gnome-text-editor
  # A spreadsheet on its GTK 3 back end, as on GNOME: its formula bar sits beside a sheet that says it
  # holds billions of cells.
  libreoffice-calc libreoffice-gtk3
  # Where a launch hangs, the end-to-end tests say where with the application's stacks.
  gdb
)
# For the developer scripts: Clang's libFuzzer and sanitizer runtimes (scripts/fuzz.sh,
# CC=clang scripts/sanitize.sh).
TALVORA_DEV_PACKAGES=(clang libclang-rt-14-dev)

# Installs whatever of the given packages is missing (one dpkg query for all of them).
install_missing_packages() {
  echo "==> Checking the ${#} packages it needs"
  local installed missing=() pkg
  # dpkg-query fails when a package was never seen on this machine: that only means it is missing.
  installed=$( (dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true) | awk '$2 == "ii" {print $1}')
  for pkg in "$@"; do
    grep -qxF "$pkg" <<<"$installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "==> Installing ${#missing[@]} packages with apt-get: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  # Another apt (an unattended upgrade) may hold the lock: wait for it rather than fail.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
}

# Configures and builds a CMake tree with progress on the terminal: configure_and_build <dir> <what>
# [cmake options...] -- [targets...]. The configure step is quiet unless it fails.
configure_and_build() {
  local dir=$1 what=$2
  shift 2
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  echo "==> Configuring $what ($dir)"
  local log
  log=$(mktemp)
  if ! cmake -S . -B "$dir" -G Ninja "${options[@]}" >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; return 1
  fi
  rm -f "$log"
  echo "==> Building $what on $(nproc) cores$(ccache_note)"
  # Ninja shows its progress as [done/total], on one line updated in place on a terminal.
  cmake --build "$dir" ${targets[@]:+--target "${targets[@]}"}
}

ccache_note() {
  command -v ccache >/dev/null || return 0
  echo ", unchanged files from the compiler cache"
}
