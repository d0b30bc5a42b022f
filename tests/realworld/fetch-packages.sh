#!/bin/sh
# Fetches the Debian packages whose DTDs and documents the real-world tests
# read, checks each against the SHA-256 sum recorded below, and unpacks them
# with dpkg-deb into DEST/root. Nothing is installed on the system.
#
#   docbook-xml        DocBook XML DTDs 4.0 to 4.5 and their example documents
#   sgml-data          the ISO 8879 entity sets that the DocBook DTDs name
#   w3c-sgml-lib       XHTML 1.0/1.1/Basic, MathML 2 and 3, SVG 1.1 and other DTDs
#   unicode-cldr-core  the locale data, XML documents with DTDs of their own
#
# The packages are fetched with "apt-get download", which checks them against
# the system's package lists; the sums below pin the exact files. With
# VIREL_DEBS_DIR set to a directory of already-downloaded packages, a file
# there named like the package (name_version_all.deb) is used instead of
# fetching it; it must still match its sum. A kept package in DEST is reused
# when it matches, and a complete earlier unpacking of the same packages is
# reused as it is.
#
# The packages expect to be installed at the root of the file system: some
# symbolic links and some system identifiers in the DTDs and documents are
# absolute paths (/usr/share/..., /etc/...). After unpacking, each of those
# is made relative, so that it names the file in DEST/root instead; nothing
# else in the files is changed.
#
# usage: fetch-packages.sh DEST
set -eu

# name version sha256, as the Debian 12 archive lists them.
packages='docbook-xml 4.5-12 7c618a4f14a12bbd2659f658e58ea8de7f88b1802e14da2d639c460922d18a69
sgml-data 2.0.11+nmu1 2f1c3b3d2387054757b8e64e92fc10f4e1f7f31fdf461ae15cc5f8145e1f3876
w3c-sgml-lib 1.3-3 c5d0c0cd3e8dbfb44b9ca31cb3f2d7b66adbc4cb649ad2badad93d6b4eab4c05
unicode-cldr-core 41-0.1 35d30d5d3bee4d8244e95236259c4c2a0db06e21bad696515751fcfeee4d0260'

fail() {
  echo "fetch-packages: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: fetch-packages.sh DEST"
dest=$1
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
root=$dest/root
# The stamp holds the list it was unpacked from, so a changed list unpacks
# again.
stamp=$dest/.unpacked
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ] && [ -d "$root" ]; then
  echo "fetch-packages: reusing $root"
  exit 0
fi

matches_sum() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}

work=$(mktemp -d "$dest/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The Debian archive, for machines whose package lists do not carry the
# pinned versions: the files are where the archive's pool keeps them, and the
# sums above are checked all the same.
archive=https://deb.debian.org/debian

# Downloads name_version_all.deb into the work directory: with apt-get
# download when the package lists know that version, else straight from the
# archive's pool.
download() {
  name=$1 version=$2 file=$3
  if command -v apt-get >/dev/null 2>&1 &&
    (cd "$work" && apt-get download -q "$name=$version") >"$work/apt.log" 2>&1; then
    return 0
  fi
  [ -f "$work/apt.log" ] && cat "$work/apt.log" >&2
  url=$archive/pool/main/$(printf '%s' "$name" | cut -c1)/$name/$file
  echo "fetch-packages: apt-get download $name=$version did not work; fetching $url" >&2
  if command -v curl >/dev/null 2>&1; then
    curl -fsSL --retry 3 -o "$work/$file" "$url"
  elif command -v wget >/dev/null 2>&1; then
    wget -q -O "$work/$file" "$url"
  else
    echo "fetch-packages: neither curl nor wget is installed" >&2
    return 1
  fi
}

# Sets deb to the checked file name_version_all.deb: the one in
# VIREL_DEBS_DIR, or one kept in DEST, or one fetched into DEST.
fetch() {
  name=$1 version=$2 sum=$3
  file=${name}_${version}_all.deb
  if [ -n "${VIREL_DEBS_DIR:-}" ] && [ -f "$VIREL_DEBS_DIR/$file" ]; then
    deb=$VIREL_DEBS_DIR/$file
    matches_sum "$deb" "$sum" ||
      fail "$deb does not match its sum: got $(sha256sum "$deb" | cut -d' ' -f1), want $sum"
    echo "fetch-packages: using $deb"
    return 0
  fi
  deb=$dest/$file
  matches_sum "$deb" "$sum" && return 0
  if ! download "$name" "$version" "$file"; then
    fail "cannot fetch $file with apt-get download or from $archive (or set VIREL_DEBS_DIR to a directory that holds it)"
  fi
  [ -f "$work/$file" ] || fail "fetching $name=$version wrote no $file"
  matches_sum "$work/$file" "$sum" ||
    fail "$file does not match its sum: got $(sha256sum "$work/$file" | cut -d' ' -f1), want $sum"
  mv "$work/$file" "$deb"
  echo "fetch-packages: fetched $file"
}

command -v dpkg-deb >/dev/null 2>&1 || fail "dpkg-deb is needed to unpack the packages"
command -v perl >/dev/null 2>&1 || fail "perl is needed to rewrite the system identifiers"
echo "$packages" | while read -r name version sum; do
  fetch "$name" "$version" "$sum"
  dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack $deb"
done

# "../" once for each directory between root and the directory of $1.
up_to_root() {
  rel=${1#"$work/root/"}
  dir=$(dirname "$rel")
  up=
  if [ "$dir" != . ]; then
    up=$(echo "$dir" | sed 's|[^/][^/]*|..|g')/
  fi
  printf '%s' "$up"
}

# Absolute symbolic links point into the tree instead.
find "$work/root" -type l | while read -r link; do
  target=$(readlink "$link")
  case $target in
    /*) ln -sfn "$(up_to_root "$link")${target#/}" "$link" ;;
  esac
done

# System identifiers name the files in the tree.
perl "$(dirname "$0")/localize-identifiers.pl" "$work/root" ||
  fail "cannot rewrite the system identifiers in $work/root"

rm -rf "$root"
mv "$work/root" "$root"
echo "$packages" >"$stamp"
echo "fetch-packages: unpacked into $root"
