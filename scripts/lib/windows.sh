# The Windows build, shared by scripts/windows and scripts/test. Sourced after
# setup.sh, not run.

# qen_fetch_jsoncpp DEPS: unpacks Debian's jsoncpp source package once into
# DEPS/jsoncpp, through a private apt folder (the machine's own apt sources
# stay as they are).
qen_fetch_jsoncpp() {
  local deps=$1
  [ -f "$deps/jsoncpp/CMakeLists.txt" ] && return 0
  local apt=$deps/apt
  rm -rf "$apt" "$deps"/src
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  # The machine's own binary sources, turned into source entries in our folder.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/sources.list"
  else
    : >"$apt/sources.list"
  fi
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq || return 1
  if ! (cd "$deps/src" && apt-get "${opts[@]}" source -qq libjsoncpp-dev >/dev/null); then
    # A mirror may index a release's sources without carrying them all (one
    # that serves Debian 13 its binaries can lack its jsoncpp source). Debian
    # 12's source package, the oldest release built for, builds here too.
    echo "jsoncpp's source of this release is not on the mirror; trying Debian 12's" >&2
    local uri
    uri=$(grep -h -m1 -o 'https\?://[^ ]*/debian/\?' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n1)
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" >"$apt/sources.list.d/qenbox-bookworm-src.sources"
    rm -rf "${deps:?}/src" && mkdir -p "$deps/src"
    apt-get "${opts[@]}" update -qq || return 1
    (cd "$deps/src" && apt-get "${opts[@]}" source -qq libjsoncpp-dev/bookworm >/dev/null) || return 1
  fi
  local dir
  dir=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -f "$dir/CMakeLists.txt" ] || {
    echo "jsoncpp's source package did not unpack" >&2
    return 1
  }
  mv "$dir" "$deps/jsoncpp"
  rm -rf "$apt" "$deps/src"
}

# qen_build_windows: builds build-windows/ (the core, both tools, their zip and
# the core's unit tests) with mingw-w64; the Windows packages must be installed.
qen_build_windows() {
  local root out launcher=()
  root=$(qen_root)
  out=$root/build-windows
  mkdir -p "$out/_deps"
  qen_fetch_jsoncpp "$out/_deps" || return 1
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$out" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQENBOX_JSONCPP_SOURCE_DIR="$out/_deps/jsoncpp" \
    -DQENBOX_GOOGLETEST_SOURCE_DIR=/usr/src/googletest >/dev/null || return 1
  cmake --build "$out" -j"$(nproc)" || return 1
}
