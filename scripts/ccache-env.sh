# Sourced by the scripts whose builds share one compiler cache: the test
# command's build and the first-run check's build of a fresh clone compile
# the program with the same flags, so the second takes its objects from the
# first. `use_ccache ROOT` (ROOT: the checkout being built) turns it on where
# ccache is installed: paths under ROOT count relative to it, and the
# directory a build runs in does not count, so two clones share entries.
use_ccache() {
  command -v ccache >/dev/null || return 0
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=1
}
