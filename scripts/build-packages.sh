#!/usr/bin/env bash
# build-packages.sh OUT
# Builds every Debian package of this source tree with Debian's own tools
# (dpkg-buildpackage and debhelper, see debian/rules) into OUT. The files of
# the tree (those git tracks or would, as they are now) are copied into
# OUT/source first: dpkg-buildpackage writes its results beside the tree it
# builds and its staging folders into debian/, and neither belongs in the
# checkout. TOVIK_CMAKE_FLAGS (a compiler launcher, say) is passed on to
# the build's cmake.
set -euo pipefail
out=${1:?usage: build-packages.sh OUT}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
source=$out/source

# The package's version is the project's.
project_version=$(sed -n 's/^project(tovik VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
package_version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
if [[ $project_version != "$package_version" ]]; then
  echo "build-packages.sh: CMakeLists.txt says version $project_version, debian/changelog $package_version" >&2
  exit 1
fi

rm -rf "$source" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$source"
cd "$here"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done \
    | tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude='./build' --exclude='./build-*' -cf - . | tar -xf - -C "$source"
fi

cd "$source"
export TOVIK_CMAKE_FLAGS=${TOVIK_CMAKE_FLAGS:-}
dpkg-buildpackage --build=binary --no-sign -j"$(nproc)"
echo "packages in $out:"
(cd "$out" && ls -1 ./*.deb)
