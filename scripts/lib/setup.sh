# Shared set-up for scripts/test and scripts/demo: Debian packages and the build.
# Sourced, not run.

QENBOX_PACKAGES=(
  cmake pkg-config g++ make
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libjsoncpp-dev
  libcurl4-openssl-dev libicu-dev libgtest-dev libgmock-dev libcpp-httplib-dev
  iproute2 nftables xvfb xdotool imagemagick
  metacity x11-utils dbus at-spi2-core python3-pyatspi orca speech-dispatcher
  locales ibus ibus-gtk3 gnome-settings-daemon libglib2.0-bin dconf-gsettings-backend gettext-base
  fonts-noto-core fonts-noto-cjk
  clang libclang-rt-dev clang-format git
  dpkg-dev build-essential debhelper lintian desktop-file-utils appstream
)

# The Windows build (scripts/windows): the cross compiler, Wine to run its tests,
# googletest's sources (libgtest-dev) and dpkg-source to unpack jsoncpp's
# source package. scripts/test installs them too; scripts/demo and the package
# build do not need them.
QENBOX_WINDOWS_PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix wine64
  libgtest-dev dpkg-dev iproute2
)

qen_root() { cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd; }

# qen_install_packages [NAME...]: installs only the packages that are missing
# (by default QENBOX_PACKAGES); apt-get update once when any is.
qen_install_packages() {
  local missing=() p
  [ $# -eq 0 ] && set -- "${QENBOX_PACKAGES[@]}"
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# The tree keeps clang-format 14's layout (Debian 12). Other major versions
# lay out a few constructs differently (clang-format 19 on Debian 13 writes
# "struct stat st{};" and packs a lambda argument otherwise), so with them the
# check is skipped, and says so.
qen_check_format() {
  local root major
  root=$(qen_root)
  if ! command -v clang-format >/dev/null; then
    echo "clang-format check SKIPPED: clang-format is not installed"
    return 0
  fi
  major=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
  # 14 (Debian 12) and 19 (Debian 13) agree on this tree; another major
  # version may lay out a few constructs differently.
  case "$major" in
    14 | 19) ;;
    *)
      echo "clang-format check SKIPPED: this is clang-format ${major:-of unknown version}; the tree is checked with 14 and 19"
      return 0
      ;;
  esac
  # Only reads the file list; safe.directory lets root (sudo) read a user's clone.
  local git=(git -c safe.directory="$root" -C "$root")
  if ! "${git[@]}" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "clang-format check SKIPPED: $root is not a git work tree, so the tracked sources are unknown"
    return 0
  fi
  # -Werror makes each file that would change an error, named with its lines.
  "${git[@]}" ls-files -z '*.cpp' '*.h' '*.c' | (cd "$root" && xargs -0 clang-format --dry-run -Werror) || {
    echo "clang-format: the files above are not formatted; run clang-format -i on them" >&2
    return 1
  }
  echo "clang-format $major: every tracked source is formatted"
}

# qen_build DIR [cmake options...]: configures and builds into DIR.
qen_build() {
  local dir=$1; shift
  cmake -S "$(qen_root)" -B "$dir" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$(nproc)" || return 1
}
