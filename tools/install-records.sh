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
