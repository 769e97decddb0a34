#!/bin/sh
# Builds static libzstd and liblzma for mingw-w64 from Debian's own source
# packages (Debian has no mingw-w64 build of either), once, into DIR:
# DIR/include and DIR/lib.  Needs deb-src lines for Debian's archive and
# the mingw-w64 compilers; the sources are about 3 MB.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
[ -f lib/libzstd.a ] && [ -f lib/liblzma.a ] && exit 0
if ! ls libzstd_*.orig.tar.xz xz-utils_*.orig.tar.xz >/dev/null 2>&1; then
  apt-get source --download-only libzstd xz-utils >apt-source.log 2>&1 || {
    echo "winlibs: apt-get source failed (deb-src lines for Debian's archive needed):" >&2
    cat apt-source.log >&2
    exit 1
  }
fi
mkdir -p include lib
rm -rf zstd-src xz-src
mkdir zstd-src xz-src
tar xf libzstd_*.orig.tar.xz -C zstd-src --strip-components=1
make -s -C zstd-src/lib -j2 libzstd.a CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
  >zstd-build.log 2>&1
cp zstd-src/lib/libzstd.a lib/
cp zstd-src/lib/zstd.h zstd-src/lib/zstd_errors.h include/
tar xf xz-utils_*.orig.tar.xz -C xz-src --strip-components=1
(cd xz-src && ./configure --host=x86_64-w64-mingw32 --disable-shared --enable-static \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
  --disable-scripts --disable-doc --disable-nls >../xz-configure.log 2>&1 &&
  make -s -j2 -C src/liblzma >../xz-build.log 2>&1)
cp xz-src/src/liblzma/.libs/liblzma.a lib/
cp -r xz-src/src/liblzma/api/lzma.h xz-src/src/liblzma/api/lzma include/
rm -rf zstd-src xz-src
