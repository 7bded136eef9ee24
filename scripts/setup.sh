# Shared by ./test and ./play: make sure the build tools and libraries are installed, then configure.
# Sourced, not run.

H3_PACKAGES="build-essential cmake ninja-build pkg-config libsdl2-dev libopenal-dev zlib1g-dev libgl-dev libgl1-mesa-dri libegl1 libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool clang-format"

h3_missing_packages() {
  local missing="" p
  for p in $H3_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

h3_install() {
  local missing
  missing=$(h3_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || return 1
    apt-get install -y -q --no-install-recommends $missing || return 1
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y$missing"
    return 1
  fi
}

# h3_configure BUILD_DIR [cmake options...]
h3_configure() {
  local dir=$1
  shift
  cmake -S "$H3_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || cmake -S "$H3_ROOT" -B "$dir" -G Ninja "$@"
}
