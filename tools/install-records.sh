# shellcheck shell=sh disable=SC2034 # the names set here are the callers'
# The records `make install` keeps, one set for each DESTDIR, so that a
# staged install never takes the place of the record of the machine's own:
# install_manifest-KEY.txt (the files it put), install_destdir-KEY.txt (its
# DESTDIR, for reading) and install_folders-KEY.txt (the folders it made),
# KEY being drawn from the DESTDIR. They are kept in a folder of their own
# beside the build folder (install-records/), where `make clean` leaves them:
# what is installed stays installed when the build is cleaned, and so does
# the means to take it back. Sourced by tools/install and tools/uninstall.

# /tmp/stage/ and /tmp/stage are the same DESTDIR, / and none too.
without_trailing_slashes() {
  printf '%s' "$1" | sed 's:/*$::'
}

# Sets manifest, destdir_record and folders_record for the records folder $1
# and the DESTDIR $2 (already without trailing slashes).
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

# Gives the records folder $1 and what it holds back to $2 (USER:GROUP), so
# that a run as root leaves no record of root's there, and takes the
# folder away once it holds no record.
give_back_records() {
  chown -R "$2" -- "$1" 2>/dev/null
  rmdir -- "$1" 2>/dev/null
}

# Keeps each line of record $1 once, in its first place.
each_line_once() {
  awk 'NF && !seen[$0]++' "$1" >"$1.new" && mv -- "$1.new" "$1"
}

# Moves the lines of the earlier record $1 to the end of record $2.
merge_into() {
  cat -- "$1" >>"$2" && each_line_once "$2" && rm -f -- "$1"
}

# Records that earlier builds kept in the build folder $1 become records of
# the records folder $2, so that they are neither lost nor overwritten by
# CMake's next manifest: install_manifest.txt, with install_destdir.txt and
# install_folders.txt beside it, and the records of each DESTDIR.
adopt_earlier_records() {
  [ -d "$1" ] || return 0
  if [ -f "$1/install_manifest.txt" ]; then
    earlier=$(without_trailing_slashes "$(cat "$1/install_destdir.txt" 2>/dev/null)")
    name_records "$2" "$earlier"
    { mkdir -p -- "$2" && merge_into "$1/install_manifest.txt" "$manifest" &&
      printf '%s\n' "$earlier" >"$destdir_record" &&
      { [ ! -f "$1/install_folders.txt" ] || merge_into "$1/install_folders.txt" "$folders_record"; } &&
      rm -f -- "$1/install_destdir.txt"; } || exit 1
  fi
  for earlier_record in "$1"/install_manifest-*.txt "$1"/install_folders-*.txt \
    "$1"/install_destdir-*.txt; do
    [ -f "$earlier_record" ] || continue
    { mkdir -p -- "$2" && merge_into "$earlier_record" "$2/${earlier_record##*/}"; } || exit 1
  done
}
