# Debian's source packages for the libraries built from source (the browser's
# and the Windows build's): sourced by their build-libraries.sh, which set
# `src` (where the packages are unpacked) first.

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt may be busy with another program: wait for its lock rather than fail.
apt_retry() {
  local attempt log
  log=$(mktemp)
  for attempt in $(seq 1 60); do
    if "$@" 2>"$log"; then rm -f "$log"; return 0; fi
    if ! grep -qi 'lock' "$log"; then cat "$log" >&2; rm -f "$log"; return 1; fi
    echo "apt is busy; trying again in 10 s" >&2
    sleep 10
  done
  cat "$log" >&2
  rm -f "$log"
  return 1
}

have_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]].*bookworm|^Types:.*deb-src' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

# Adds Debian's bookworm source packages to apt when it has none.
need_deb_src() {
  have_deb_src && return 0
  echo "Adding Debian's bookworm source packages to apt (/etc/apt/sources.list.d/debian-src.sources)"
  $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_retry $sudo apt-get update
}

# Unpacks a source package into $src once; prints its folder.
fetch_source() {  # fetch_source PACKAGE FOLDER-PATTERN
  local package=$1 folder
  mkdir -p "$src"
  folder=$(find "$src" -maxdepth 1 -type d -name "$2" | head -n 1)
  if [ -z "$folder" ]; then
    (cd "$src" && apt_retry apt-get source -q "$package" >&2)
    folder=$(find "$src" -maxdepth 1 -type d -name "$2" | head -n 1)
  fi
  [ -n "$folder" ] || { echo "apt-get source $package gave no folder $2" >&2; exit 1; }
  echo "$folder"
}
