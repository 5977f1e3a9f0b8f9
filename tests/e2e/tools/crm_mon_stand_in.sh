#!/bin/sh
# Stands in for crm_mon in end-to-end runs of the stand-in build; the
# environment the exporter passes on picks what it does:
#   STANDIN_COUNT  file that gets one line per run, written as the run starts
#   STANDIN_SLEEP  seconds to wait before answering ("hang" never answers)
#   STANDIN_GATE   file to wait for before answering: the test creates it once
#                  the runs it wants are under way (no guessing how long they take)
#   STANDIN_XML    file printed for -Xr (default: the sample cluster document)
#   STANDIN_HTML   file printed for -wr (default: exit 64, as for a saved CIB)
#   STANDIN_STDERR file printed on standard error before answering
#   STANDIN_EXIT   exit status to end with instead of answering
#   STANDIN_ENDLESS  set: print without end instead of answering
here=$(dirname "$0")
[ -n "${STANDIN_COUNT-}" ] && echo "$$ $*" >> "$STANDIN_COUNT"
case "${STANDIN_SLEEP-}" in
  "") ;;
  # exec, so the runner's kill reaches the sleeping process itself.
  hang) exec sleep 3600 ;;
  *) sleep "$STANDIN_SLEEP" ;;
esac
# The runner kills the whole process group, so the loop's sleep goes with it.
if [ -n "${STANDIN_GATE-}" ]; then
  while [ ! -e "$STANDIN_GATE" ]; do sleep 0.02; done
fi
[ -n "${STANDIN_STDERR-}" ] && cat "$STANDIN_STDERR" >&2
[ -n "${STANDIN_EXIT-}" ] && exit "$STANDIN_EXIT"
[ -n "${STANDIN_ENDLESS-}" ] && exec yes "<node name=\"endless\"/>"
case "$*" in
  -Xr) exec cat "${STANDIN_XML:-$here/../../../fixtures/xml/sample-cluster.xml}" ;;
  -wr)
    [ -n "$STANDIN_HTML" ] || exit 64
    exec cat "$STANDIN_HTML" ;;
  *) echo "unexpected arguments: $*" >&2; exit 2 ;;
esac
