#!/usr/bin/env bash
# package_test.sh BUILD_DIR OUT_DIR: cpack -G DEB in the build tree, then checks that the package
# installs the program, its menu entry, icon and metainfo under /usr, and that its dependencies
# were computed from the libraries the program links (plus the media plug-ins it loads).
set -euo pipefail
build="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/trelvano_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
depends=$(dpkg-deb -f "$deb" Depends)
status=0
for file in ./usr/bin/trelvano ./usr/share/applications/trelvano.desktop \
            ./usr/share/icons/hicolor/scalable/apps/trelvano.svg \
            ./usr/share/metainfo/org.trelvano.trelvano.metainfo.xml; do
  grep -qxF "$file" <<<"$contents" || { echo "missing from the package: $file" >&2; status=1; }
done
# Computed by dpkg-shlibdeps from the binary, not written by hand.
for dependency in libqt6widgets6 libqt6gui6 libmpv2 libcurl4 libduktape207 \
                  libpcre2-32-0 ca-certificates; do
  grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" ||
    { echo "the package does not depend on $dependency: $depends" >&2; status=1; }
done
if grep -qE '(^|/)(tests?|bench)/' <<<"$contents"; then
  echo "test or benchmark files in the package" >&2
  status=1
fi
exit "$status"
