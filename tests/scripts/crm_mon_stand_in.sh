#!/bin/sh
# Stands in for crm_mon in the runner tests; the first argument picks what it does.
mode=$1
[ $# -gt 0 ] && shift
case "$mode" in
  print) cat "$1" ;;
  empty) ;;
  exit) exit "$1" ;;
  output-then-exit) printf '<crm_mon version="2.1.5"/>\n'; exit "$1" ;;
  signal) kill -s "$1" $$; sleep 5 ;;
  sleep) exec sleep "$1" ;;
  # Floods stderr well past a pipe's capacity before printing its output.
  chatty) i=0; while [ $i -lt 2000 ]; do echo "noise line $i ................................................................................................" >&2; i=$((i + 1)); done; echo out ;;
  # What crm_mon does when it cannot read the CIB: a bare document, the reason on stderr, status 0.
  unread) echo "Could not connect to the CIB: No such device or address" >&2; printf '<crm_mon version="2.1.5"/>\n' ;;
  # Prints $2 on stderr, then exits with $1.
  complain) echo "$2" >&2; exit "$1" ;;
  stdin) cat ;;
  argv) printf '%s\n' "$0" "$@" ;;
  env) printf 'LANG=%s\nMARK=%s\n' "${LANG-unset}" "${CORVANE_STAND_IN_MARK-unset}" ;;
  # Reports whether descriptor $1 of the exporter reached the tool.
  has-fd) if [ -e "/proc/$$/fd/$1" ]; then echo open; else echo closed; fi ;;
  # Closes its output and lingers, so only the deadline ends the run.
  linger) exec >/dev/null 2>&1; exec sleep "$1" ;;
  # Exits at once but leaves a background process holding the output open.
  orphan) sleep "$1" & echo partial ;;
  # Prints without end, or exactly $1 bytes.
  endless) exec yes "........................................................................" ;;
  bytes) exec head -c "$1" /dev/zero ;;
  # Notes the run in file $1, waits $2 seconds, then prints its third argument.
  count) echo run >> "$1"; sleep "$2"; echo "$3" ;;
  *) echo "unknown mode $mode" >&2; exit 99 ;;
esac
