#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the checkout (tracked files
# with their uncommitted changes, nothing untracked), checks it with lintian
# and systemd-analyze, installs it, runs the installed program the way its
# unit does (same command, user, group, log directory and umask), scrapes it,
# and purges the package again, checking that nothing is left behind.
#
# It installs into this machine's system, so it refuses to run where corvane
# is already installed. The cluster is the live one-node test cluster of
# tests/live, started here and stopped again on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q installed; then
  echo "corvane is installed on this machine; purge it before running the package test" >&2
  exit 1
fi

work=$(mktemp -d /tmp/corvane-package.XXXXXX)
# The service runs as another account and must reach the state kept here.
chmod 0755 "$work"
service_pid=""
installed=""
cluster=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -KILL "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  [ -n "$installed" ] && dpkg --purge corvane >/dev/null 2>&1 || true
  [ -n "${runtime_dir:-}" ] && rm -rf "$runtime_dir" || true
  [ -n "$cluster" ] && python3 tests/live/cluster.py stop --state "$work/cluster.json" || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}
step() { echo "== $*"; }

step "build from a clean copy of the checkout"
mkdir "$work/src"
snapshot=$(git stash create)
git archive "${snapshot:-HEAD}" | tar -x -C "$work/src"
# The package's flags are its own, so a compiler cache would only add work.
unset CMAKE_CXX_COMPILER_LAUNCHER
# Without -j debhelper builds one file at a time.
if ! (cd "$work/src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log"
  fail "dpkg-buildpackage failed"
fi
grep -E 'warning:' "$work/build.log" && fail "the package build has compiler warnings"
project_version=$(sed -n 's/^project(corvane VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
package_version=$(cd "$work/src" && dpkg-parsechangelog -SVersion)
[ "$project_version" = "$package_version" ] ||
  fail "debian/changelog says $package_version, CMakeLists.txt $project_version"
deb=$(ls "$work"/corvane_*.deb)
ls "$work"/corvane-dbgsym_*.deb >/dev/null || fail "no debug-symbol package"
ls -l "$work"/*.deb

step "lintian"
lintian --fail-on error,warning --display-info "$work"/corvane_*.changes

step "install"
dpkg -i "$deb"
installed=yes
unit=/lib/systemd/system/corvane.service
[ -L /etc/systemd/system/multi-user.target.wants/corvane.service ] || fail "the unit is not enabled on install"
for socket_unit in corvane.socket corvane-activated.service; do
  [ -f "/lib/systemd/system/$socket_unit" ] || fail "$socket_unit is not installed"
  verify_out=$(systemd-analyze verify "/lib/systemd/system/$socket_unit" 2>&1) || fail "systemd-analyze verify: $verify_out"
  [ -z "$verify_out" ] || fail "systemd-analyze verify: $verify_out"
done
[ ! -e /etc/systemd/system/sockets.target.wants/corvane.socket ] || fail "the socket is enabled on install"
dpkg-query -W -f='${Conffiles}' corvane | grep -q ' /etc/vornak/corvane.yaml ' ||
  fail "/etc/vornak/corvane.yaml is not a conffile"
# An unknown or misspelt setting is only a warning to systemd-analyze.
verify_out=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verify_out"
[ -z "$verify_out" ] || fail "systemd-analyze verify: $verify_out"
# The unit's hardening: an exposure score (0 best, 10 worst) of at most 4.0,
# with CAP_NET_ADMIN and AF_NETLINK granted for drbdsetup.
security_out=$(systemd-analyze security --offline=true "$unit" 2>&1) || fail "systemd-analyze security: $security_out"
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security_out")
[ -n "$exposure" ] || fail "systemd-analyze security printed no exposure level: $security_out"
awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' || fail "the unit's exposure level is $exposure, above 4.0"
man_warnings=$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/corvane.1.gz 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man reports: $man_warnings"
# The alerting rules and dashboard, uncompressed so they can be loaded as they are.
monitoring=/usr/share/doc/corvane/monitoring
for f in alerts.yaml alerts_test.yaml dashboard.json; do
  [ -f "$monitoring/$f" ] || fail "$monitoring/$f is not installed"
done
promtool test rules "$monitoring/alerts_test.yaml" >/dev/null || fail "the installed rules fail their unit tests"
# The alert agent, at the path the README's alert configuration names; with
# no exporter listening it drops the event with a reason and exits 0.
agent=/usr/libexec/corvane/corvane-alert-agent
[ -x "$agent" ] || fail "$agent is not installed"
agent_err=$(env -i CRM_alert_kind=node CRM_alert_recipient="$work/absent.sock" "$agent" 2>&1) ||
  fail "the alert agent failed with no exporter: $agent_err"
grep -q '^corvane-alert-agent: event dropped: ' <<<"$agent_err" || fail "the alert agent gave no reason: '$agent_err'"

step "start the live cluster"
cluster=yes
python3 tests/live/cluster.py start --state "$work/cluster.json"

step "run as the unit does"
unit_value() { sed -n "s/^$1=//p" "$unit"; }
user=$(unit_value User)
group=$(unit_value Group)
logs_dir=/var/log/$(unit_value LogsDirectory)
read -r -a exec_start <<<"$(unit_value ExecStart)"
# What systemd does for LogsDirectory= and RuntimeDirectory= before it
# starts the service (and, for the latter, undoes when it stops).
install -d -m 0755 -o "$user" -g "$group" "$logs_dir"
runtime_dir=/run/$(unit_value RuntimeDirectory)
[ "$runtime_dir" = /run/corvane ] || fail "the unit's RuntimeDirectory is not corvane"
install -d -m "$(unit_value RuntimeDirectoryMode)" -o "$user" -g "$group" "$runtime_dir"
# The installed configuration, edited as an operator would: a free port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port: .*/port: $port/" /etc/vornak/corvane.yaml
(
  umask "$(unit_value UMask)"
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    runuser -u "$user" -g "$group" -- "${exec_start[@]}"
) >"$work/service.out" 2>&1 &
service_pid=$!

base="http://127.0.0.1:$port"
for _ in $(seq 100); do
  curl -fsS -o /dev/null "$base/healthz" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.out"; fail "the service ended at start"; }
  sleep 0.2
done
curl -fsS -o /dev/null "$base/healthz" || { cat "$work/service.out"; fail "the service never answered"; }

step "scrape /metrics, /xml, /html"
curl -fsS "$base/metrics" >"$work/metrics"
grep -qx 'pacemaker_scrape_collector_success{collector="crm_mon"} 1' "$work/metrics" ||
  fail "the crm_mon collector did not succeed as $user:$group"
grep -q '^pacemaker_node_online{' "$work/metrics" || fail "no node metrics"
curl -fsS "$base/xml" >"$work/xml"
grep -q '^<crm_mon ' "$work/xml" || fail "/xml is not the tool's XML"
curl -fsS "$base/html" >"$work/html"
grep -qi '<html' "$work/html" || fail "/html is not the tool's HTML page"

step "an event from the installed agent reaches the service"
# As Pacemaker runs it: as hacluster, the event in its environment, no
# recipient, so the default socket in the unit's runtime directory.
[ -S "$runtime_dir/alerts.sock" ] || fail "the service does not listen on $runtime_dir/alerts.sock"
agent_err=$(env -i PATH="$PATH" CRM_alert_kind=resource CRM_alert_node=package-node CRM_alert_rsc=package-rsc \
  CRM_alert_task=monitor CRM_alert_rc=7 CRM_alert_target_rc=0 CRM_alert_status=0 \
  runuser -u hacluster -- "$agent" 2>&1) || fail "the alert agent failed: $agent_err"
[ -z "$agent_err" ] || fail "the alert agent said: $agent_err"
event_line='^pacemaker_events_resource_operations_total{.*resource="package-rsc".*result="failure".*} 1$'
for _ in $(seq 50); do
  curl -fsS "$base/metrics" | grep -q "$event_line" && break
  sleep 0.1
done
curl -fsS "$base/metrics" | grep -q "$event_line" || fail "the agent's event was not counted"

step "log file"
log="$logs_dir/exporter.log"
[ -s "$log" ] || fail "no log in $log"
[ "$(stat -c %U:%G "$log")" = "$user:$group" ] || fail "$log belongs to $(stat -c %U:%G "$log")"
grep -q 'Server setup completed successfully' "$log" || fail "$log lacks the start-up records"

step "stop"
# The program is runuser's child; runuser passes on its exit status, but
# ends with the signal's own status when it is the one signalled.
program_pid=$(pgrep -P "$service_pid")
[ "$(readlink "/proc/$program_pid/exe")" = "${exec_start[0]}" ] || fail "runuser's child is not ${exec_start[0]}"
kill -TERM "$program_pid"
status=0
wait "$service_pid" || status=$?
service_pid=""
[ "$status" -eq 0 ] || { cat "$work/service.out"; fail "the service exited with $status on SIGTERM"; }
rm -rf "$runtime_dir"

step "purge"
# Every file of the package, the directories that are its alone, and what
# the service and its enabling made.
ours=("$logs_dir" /etc/vornak /usr/share/doc/corvane
  /etc/systemd/system/multi-user.target.wants/corvane.service
  /var/lib/systemd/deb-systemd-helper-enabled/corvane.service.dsh-also
  /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/corvane.service)
while read -r path; do
  [ -d "$path" ] || ours+=("$path")
done < <(dpkg -L corvane)
dpkg --purge corvane
installed=""
left=()
for path in "${ours[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"
python3 tests/live/cluster.py stop --state "$work/cluster.json"
cluster=""
echo "package test passed"
