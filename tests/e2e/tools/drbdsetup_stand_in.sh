#!/bin/sh
# Stands in for drbdsetup (named by drbdsetup_path) in end-to-end runs; the
# environment the exporter passes on picks what it does:
#   DRBD_STANDIN_COUNT   file that gets one line per run, written as the run starts
#   DRBD_STANDIN_OUTPUT  recorded events2 output printed for `events2 --now --statistics`
#   DRBD_STANDIN_SLEEP   "hang": never answers
#   DRBD_STANDIN_HANG_ONCE  marker file: a run that finds it missing makes it and never answers
[ -n "${DRBD_STANDIN_COUNT-}" ] && echo "$$ $*" >> "$DRBD_STANDIN_COUNT"
# exec, so the runner's kill reaches the sleeping process itself.
[ "${DRBD_STANDIN_SLEEP-}" = hang ] && exec sleep 3600
if [ -n "${DRBD_STANDIN_HANG_ONCE-}" ] && [ ! -e "$DRBD_STANDIN_HANG_ONCE" ]; then
  : > "$DRBD_STANDIN_HANG_ONCE"
  exec sleep 3600
fi
case "$*" in
  "events2 --now --statistics") exec cat "$DRBD_STANDIN_OUTPUT" ;;
  *) echo "unexpected arguments: $*" >&2; exit 2 ;;
esac
