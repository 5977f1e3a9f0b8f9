#!/bin/sh
# Stands in for cibadmin's version query in end-to-end runs of the stand-in
# build; the environment the exporter passes on picks what it does:
#   STANDIN_CIB_COUNT    file that gets one line per run
#   STANDIN_CIB_VERSION  file holding the root element to print (default: a fixed one)
#   STANDIN_CIB_EXIT     exit status to end with instead of answering
[ -n "${STANDIN_CIB_COUNT-}" ] && echo "$$ $*" >> "$STANDIN_CIB_COUNT"
[ -n "${STANDIN_CIB_EXIT-}" ] && { echo "Call cib_query failed (-107): Transport endpoint is not connected" >&2; exit "$STANDIN_CIB_EXIT"; }
case "$*" in
  "-Q -n") ;;
  *) echo "unexpected arguments: $*" >&2; exit 2 ;;
esac
if [ -n "${STANDIN_CIB_VERSION-}" ]; then exec cat "$STANDIN_CIB_VERSION"; fi
echo '<cib admin_epoch="0" epoch="7" num_updates="3" have-quorum="1" dc-uuid="1"/>'
