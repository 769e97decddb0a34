#!/bin/sh
# Builds static libzstd, liblzma and SQLite for mingw-w64 from Debian's own
# source packages (Debian has no mingw-w64 build of any of them), once, into
# DIR: DIR/include and DIR/lib.  xxHash is header-only: its one header is
# copied there (all of the system's include folder would shadow mingw's
# own).  Needs deb-src lines for Debian's archive, the mingw-w64 compilers
# and, for SQLite's one-file amalgamation, tclsh; the sources are about
# 10 MB.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
mkdir -p include lib
[ -f include/xxhash.h ] || cp /usr/include/xxhash.h include/

source_of() {  # package, tarball glob
  ls $2 >/dev/null 2>&1 && return 0
  apt-get source --download-only "$1" >"apt-source-$1.log" 2>&1 || {
    echo "winlibs: apt-get source $1 failed (deb-src lines for Debian's archive needed):" >&2
    cat "apt-source-$1.log" >&2
    exit 1
  }
}

if [ ! -f lib/libzstd.a ]; then
  source_of libzstd 'libzstd_*.orig.tar.xz'
  rm -rf zstd-src && mkdir zstd-src
  tar xf libzstd_*.orig.tar.xz -C zstd-src --strip-components=1
  make -s -C zstd-src/lib -j2 libzstd.a CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
    >zstd-build.log 2>&1
  cp zstd-src/lib/zstd.h zstd-src/lib/zstd_errors.h include/
  cp zstd-src/lib/libzstd.a lib/
  rm -rf zstd-src
fi

if [ ! -f lib/liblzma.a ]; then
  source_of xz-utils 'xz-utils_*.orig.tar.xz'
  rm -rf xz-src && mkdir xz-src
  tar xf xz-utils_*.orig.tar.xz -C xz-src --strip-components=1
  (cd xz-src && ./configure --host=x86_64-w64-mingw32 --disable-shared --enable-static \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls >../xz-configure.log 2>&1 &&
    make -s -j2 -C src/liblzma >../xz-build.log 2>&1)
  cp -r xz-src/src/liblzma/api/lzma.h xz-src/src/liblzma/api/lzma include/
  cp xz-src/src/liblzma/.libs/liblzma.a lib/
  rm -rf xz-src
fi

if [ ! -f lib/libsqlite3.a ]; then
  source_of sqlite3 'sqlite3_*.orig.tar.xz'
  rm -rf sqlite-src && mkdir sqlite-src
  tar xf sqlite3_*.orig.tar.xz -C sqlite-src --strip-components=1
  mkdir sqlite-src/bld
  # Cross-building, its makefile would look for a lemon it never built.
  (cd sqlite-src/bld && ../configure --host=x86_64-w64-mingw32 --disable-tcl --disable-shared \
    --enable-static >../../sqlite-configure.log 2>&1 &&
    make CROSS_BUILDING=yes BEXE= sqlite3.c >../../sqlite-build.log 2>&1 &&
    x86_64-w64-mingw32-gcc -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c \
      -o sqlite3.o >>../../sqlite-build.log 2>&1) || {
    echo "winlibs: SQLite's amalgamation did not build (it needs tclsh):" >&2
    tail -n 30 sqlite-configure.log sqlite-build.log >&2
    exit 1
  }
  cp sqlite-src/bld/sqlite3.h include/
  x86_64-w64-mingw32-ar rcs lib/libsqlite3.a sqlite-src/bld/sqlite3.o
  rm -rf sqlite-src
fi
