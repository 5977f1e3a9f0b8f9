#!/usr/bin/env bash
# The README's first command on what stands for a fresh machine: the Debian
# packages that `install-deps.sh run` would install are removed (Pacemaker
# and its remote executor with them), `bash scripts/run-sample.sh` runs as
# written from a fresh clone, and its exporter must answer with the sample
# cluster's samples. Whatever happens, the removed packages are installed
# again and every process started here is stopped. Downloaded packages stay
# in apt's cache, so the removal and reinstall cost minutes, not a download.
#   first-run-check.sh [REVISION]   the revision to clone (default HEAD)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
revision="${1:-HEAD}"
[ "$(id -u)" -eq 0 ] || { echo "first-run-check.sh removes and installs packages: run it as root" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
installed_set() { dpkg-query -W -f='${Status} ${Package}\n' | awk '$3 == "installed" {print $4}' | sort; }

work=$(mktemp -d)
sample_pid=""
installed_set > "$work/before"
apt-mark showauto | sort > "$work/auto"

restore() {
  local status=$?
  # Every step below runs, whatever one of them meets.
  set +e
  if [ -n "$sample_pid" ] && kill -0 "$sample_pid" 2>/dev/null; then
    kill -TERM -- "-$sample_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$sample_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$sample_pid" 2>/dev/null || true
  fi
  # A package step the removed tree was in the middle of is finished first.
  dpkg --configure -a >/dev/null 2>&1 || true
  installed_set > "$work/after"
  mapfile -t gone < <(comm -23 "$work/before" "$work/after")
  if [ ${#gone[@]} -gt 0 ]; then
    echo "first-run check: installing again: ${gone[*]}"
    apt_get install --no-install-recommends "${gone[@]}" >/dev/null ||
      { echo "first-run check: installing the removed packages again failed" >&2; status=1; }
    mapfile -t auto < <(printf '%s\n' "${gone[@]}" | sort | comm -12 - "$work/auto")
    [ ${#auto[@]} -eq 0 ] || apt-mark auto "${auto[@]}" >/dev/null
  fi
  # The remote executor this check brought in, where the machine had the
  # whole stack instead (installing pacemaker again has replaced it).
  if ! grep -qx pacemaker-remote "$work/before" && installed pacemaker-remote; then
    apt_get remove pacemaker-remote >/dev/null
  fi
  rm -rf "$work"
  exit "$status"
}
trap restore EXIT

# A machine with neither pacemaker nor pacemaker-remote, and none of what the
# run mode installs. A package that other installed packages need stays: its
# removal would take unrelated ones along (zlib1g-dev alone takes dozens of
# the image's development packages).
stack=(pacemaker pacemaker-cli-utils pacemaker-remote)
present=()
for p in "${stack[@]}"; do installed "$p" && present+=("$p"); done
while read -r p; do
  case " ${stack[*]} " in *" $p "*) continue ;; esac
  installed "$p" || continue
  if [ "$(apt-get -s remove "$p" 2>/dev/null | grep -c '^Remv ')" -eq 1 ]; then present+=("$p"); fi
done < <(bash scripts/install-deps.sh list-run)
if [ ${#present[@]} -gt 0 ]; then
  echo "first-run check: removing: ${present[*]}"
  apt_get remove "${present[@]}" >/dev/null
fi
# A fresh machine has no configuration left behind by an earlier install.
for p in pacemaker-remote; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "config-files"; then apt_get purge "$p" >/dev/null; fi
done

git clone -q "$repo" "$work/clone"
git -C "$work/clone" checkout -q "$revision"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start=$(date +%s)
# The clone's build takes the objects the test command's build left in the
# compiler cache (CCACHE_DISABLE=1 measures what a fresh machine pays).
source scripts/ccache-env.sh
(cd "$work/clone" && use_ccache "$work/clone" && PORT=$port exec setsid bash scripts/run-sample.sh) > "$work/run-sample.log" 2>&1 &
sample_pid=$!

metrics=""
for _ in $(seq 1800); do
  if ! kill -0 "$sample_pid" 2>/dev/null; then
    echo "first-run check: bash scripts/run-sample.sh exited before answering; its output:" >&2
    tail -n 40 "$work/run-sample.log" >&2
    exit 1
  fi
  if metrics=$(curl -sf "http://127.0.0.1:$port/metrics"); then break; fi
  sleep 0.5
done
[ -n "$metrics" ] || { echo "first-run check: nothing answered on port $port within 15 minutes" >&2; exit 1; }
answered=$(( $(date +%s) - start ))

for sample in \
  'pacemaker_scrape_collector_success{collector="crm_mon"} 1' \
  'pacemaker_dc_present{name="node1"} 1' \
  'pacemaker_clone_num_active{clone_id="db-clone"} 3' \
  'pacemaker_group_resource_number{group="web-group"} 2'; do
  grep -qxF "$sample" <<<"$metrics" || { echo "first-run check: /metrics lacks: $sample" >&2; exit 1; }
done
grep -q "^corvane: serving the sample cluster on http://127.0.0.1:$port/" "$work/run-sample.log" ||
  { echo "first-run check: run-sample.sh did not say where it listens" >&2; exit 1; }

# The remote executor came with crm_mon's package only for the tool: its
# daemon must be neither running nor enabled.
if pgrep -f "^/usr/sbin/pacemaker-remoted" >/dev/null; then echo "first-run check: pacemaker-remoted is running" >&2; exit 1; fi
if compgen -G "/etc/rc[2-5].d/S*pacemaker_remote" >/dev/null ||
   [ -e /etc/systemd/system/multi-user.target.wants/pacemaker_remote.service ]; then
  echo "first-run check: pacemaker_remote is enabled" >&2; exit 1
fi
cache="without the compiler cache"
if command -v ccache >/dev/null && [ -z "${CCACHE_DISABLE:-}" ]; then cache="with the compiler cache"; fi
echo "first-run check: bash scripts/run-sample.sh answered on /metrics ${answered}s after it started ($cache)"
