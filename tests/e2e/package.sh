#!/usr/bin/env bash
# The Debian package of the built programs: what it holds and depends on, and vek and vekscreen
# run from a scratch root it is unpacked in.
source "$(dirname "$0")/lib.bash"
command -v dpkg-deb > /dev/null || { fail "dpkg-deb is needed"; finish; }
(cd "$WORK" && cpack -G DEB --config "$VEK_BIN/CPackConfig.cmake" -B "$WORK/pkg") > "$WORK/cpack.log" 2>&1 ||
  { fail "cpack: $(tail -n 5 "$WORK/cpack.log")"; finish; }
deb=$(ls "$WORK"/pkg/vek_*.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || { fail "no .deb made: $(ls "$WORK/pkg")"; finish; }

expect_eq "package name" vek "$(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
# vekpic links libpng and libimagequant; the symbol pictures need no library (vek draws them).
for library in libpng16-16 libimagequant0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ $depends != *libchafa* ]] || fail "Depends has libchafa, which nothing links: $depends"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/bin/vek /usr/bin/vekscreen /usr/bin/vekpic /usr/libexec/vek/vekscreen-serve \
  /usr/share/man/man1/vek.1.gz /usr/share/man/man1/vekscreen.1.gz /usr/share/man/man1/vekpic.1.gz \
  /usr/share/bash-completion/completions/vek /usr/share/bash-completion/completions/vekscreen \
  /usr/share/bash-completion/completions/vekpic /usr/share/doc/vek/copyright \
  /usr/share/doc/vek/changelog.gz; do
  grep -qx "$file" <<< "$contents" || fail "the package lacks $file"
done
# The completion is one file; the other two names are links to it.
expect_eq "completion files" "-rw-r--r-- vek|lrwxrwxrwx vekpic -> vek|lrwxrwxrwx vekscreen -> vek" \
  "$(dpkg-deb -c "$deb" | awk '$6 ~ /completions\/./ {sub(".*/", "", $6); print $1, $6, $7, $8}' |
    sed 's/ *$//' | paste -sd '|')"

# lintian finds no error and no warning: the machine-readable copyright pointing at Debian's
# GPL, a mail host that exists, the changelog, compressed manual pages, short description lines.
if command -v lintian > /dev/null; then
  lintian --fail-on error,warning "$deb" > "$WORK/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v '^running with root' "$WORK/lintian.log")"
else
  fail "lintian is needed"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vek/copyright > "$WORK/copyright"
expect_eq "copyright format" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -n 1 "$WORK/copyright")"
grep -q '/usr/share/common-licenses/GPL-3' "$WORK/copyright" || fail "the copyright does not point at GPL-3"
[[ $(dpkg-deb -f "$deb" Maintainer) == *@*.local* ]] && fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
# The maintainer comes from the setting.
(cd "$WORK" && cmake -S "$VEK_SOURCE" -B "$WORK/configured" -DVEK_PACKAGE_MAINTAINER="Ann Example <ann@example.org>" \
  > "$WORK/configure.log" 2>&1) || fail "configure with VEK_PACKAGE_MAINTAINER: $(tail -n 3 "$WORK/configure.log")"
grep -q 'set(CPACK_PACKAGE_CONTACT "Ann Example <ann@example.org>")' "$WORK/configured/CPackConfig.cmake" ||
  fail "VEK_PACKAGE_MAINTAINER is not the package's contact"
grep -q '^ -- Ann Example <ann@example.org>  ' "$WORK/configured/packaging/changelog" ||
  fail "the changelog does not name VEK_PACKAGE_MAINTAINER"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root in the package"

# Unpacked in a scratch root, the programs run from there: vekscreen powers a machine on, vek
# draws on it, vekscreen shows it.
root="$WORK/root"
dpkg -x "$deb" "$root" || fail "dpkg -x"
"$root/usr/bin/vekscreen" init || fail "packaged vekscreen init"
"$root/usr/bin/vek" MSG packaged < /dev/null > /dev/null || fail "packaged vek MSG"
expect_eq "row 13 after the packaged vek" "                                   PACKAGED" \
  "$("$root/usr/bin/vekscreen" show | sed -n 13p | sed 's/ *$//')"
expect_eq "packaged --version" "vekscreen (vek) $(dpkg-deb -f "$deb" Version)" "$("$root/usr/bin/vekscreen" --version)"
finish
