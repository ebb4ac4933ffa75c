# Debian 12 packages the project needs; sourced by run.sh and test.sh.

# To build the application.
TALVORA_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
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
  pulseaudio pulseaudio-utils espeak-ng python3-numpy
  # The end-to-end desktop: a window manager and the applications dictated into (a GTK 3 text view
  # through python3-gi, a terminal pasting with Control+Shift+V, xterm, a browser).
  openbox python3-gi gir1.2-gtk-3.0 lxterminal xterm rxvt-unicode chromium
  # The offline translator with one language pair (English-Spanish); users install the pairs they want.
  apertium apertium-en-es
  # The Wayland desktop: a headless compositor with its X server, clipboard tools, and Qt's Wayland
  # platform (present on users' Wayland desktops); gdbus drives the tests' portal.
  sway xwayland wl-clipboard qt6-wayland libglib2.0-bin
  # The secret store of the keyring tests.
  gnome-keyring
)
# For the developer scripts: Clang with libFuzzer and the sanitizer runtimes (scripts/fuzz.sh,
# CC=clang scripts/sanitize.sh).
TALVORA_DEV_PACKAGES=(clang libclang-rt-14-dev)

# Installs whatever of the given packages is missing.
install_missing_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
