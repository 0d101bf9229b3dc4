# shellcheck shell=sh disable=SC2034 # the names set here are the callers'
# The records `make install` keeps in the build folder, one set for each
# DESTDIR, so that a staged install never takes the place of the record of
# the machine's own: install_manifest-KEY.txt (the files it put),
# install_destdir-KEY.txt (its DESTDIR, for reading) and
# install_folders-KEY.txt (the folders it made), KEY being drawn from the
# DESTDIR. Sourced by tools/install and tools/uninstall.

# /tmp/stage/ and /tmp/stage are the same DESTDIR, / and none too.
without_trailing_slashes() {
  printf '%s' "$1" | sed 's:/*$::'
}

# Sets manifest, destdir_record and folders_record for build folder $1 and
# the DESTDIR $2 (already without trailing slashes).
name_records() {
  key=$(printf '%s' "$2" | sha256sum | cut -c1-12)
  manifest=$1/install_manifest-$key.txt
  destdir_record=$1/install_destdir-$key.txt
  folders_record=$1/install_folders-$key.txt
}

# How an install's DESTDIR is named to the user.
destination() {
  if [ -n "$1" ]; then printf 'DESTDIR=%s' "$1"; else printf 'no DESTDIR'; fi
}

# A record in the form of earlier builds (install_manifest.txt, with
# install_destdir.txt and install_folders.txt beside it) becomes the record
# of its DESTDIR, so that it is neither lost nor overwritten by CMake's next
# manifest.
adopt_earlier_record() {
  [ -f "$1/install_manifest.txt" ] || return 0
  earlier=$(without_trailing_slashes "$(cat "$1/install_destdir.txt" 2>/dev/null)")
  name_records "$1" "$earlier"
  { cat -- "$manifest" "$1/install_manifest.txt" 2>/dev/null | awk 'NF && !seen[$0]++' \
    >"$manifest.new" && mv -- "$manifest.new" "$manifest" &&
    printf '%s\n' "$earlier" >"$destdir_record" &&
    { [ ! -f "$1/install_folders.txt" ] || cat -- "$1/install_folders.txt" >>"$folders_record"; } &&
    rm -f -- "$1/install_manifest.txt" "$1/install_destdir.txt" "$1/install_folders.txt"; } ||
    exit 1
}
