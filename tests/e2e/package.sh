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
# vek-symbols links libchafa, vekpic libpng and libimagequant.
for library in libpng16-16 libimagequant0 libchafa0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/bin/vek /usr/bin/vekscreen /usr/bin/vekpic /usr/libexec/vek/vek-symbols \
  /usr/share/man/man1/vek.1 /usr/share/man/man1/vekscreen.1 /usr/share/man/man1/vekpic.1 \
  /usr/share/bash-completion/completions/vek /usr/share/bash-completion/completions/vekscreen \
  /usr/share/bash-completion/completions/vekpic /usr/share/doc/vek/copyright; do
  grep -qx "$file" <<< "$contents" || fail "the package lacks $file"
done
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
