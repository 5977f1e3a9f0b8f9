#!/usr/bin/python3
"""Which end-to-end tests reach lines of src/ that the unit tests do not.

Runs the unit-test programs together, then each end-to-end test file alone,
in a build made with --coverage, each run writing its counters to a tree of
its own (GCOV_PREFIX); reduces every run to the (file, line) pairs of src/
it executed; then orders the end-to-end tests greedily, starting from what
the unit tests reach and taking each time the test that adds the most lines
not yet reached. Writes report.md and result.json to the output directory.

  taskset -c 4-14 scripts/e2e-coverage.py [--build build-cov] [--out DIR]
      [--jobs 3] [--mode term|observe] [--only REGEX] [--reduce-only]

The build (made here when the directory has none):
  cmake -S . -B build-cov -G Ninja -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS="--coverage"

The program writes its counters only when it exits normally. The test
helpers end a program still running at clean-up with SIGKILL, so a Python
start-up hook (PYTHONPATH) watches every SIGKILL sent to corvane: with
--mode observe it only records it (those runs are undercounted), with
--mode term (the default) it sends SIGTERM first and waits up to 15 s for
the exit, which also adds the graceful shutdown to that test's lines
(e2e_lifecycle_test stops its programs with SIGTERM itself, so the cut does
not move). e2e_raw_views_test runs under the live-cluster lock (its time then
includes the wait). The live tests are not run; the tests of the presentation,
which the sanitizer run leaves out, are measured but are no candidates.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIVE_LOCK = "/tmp/corvane-live.lock"
NEEDS_LOCK = {"e2e_raw_views_test"}
# A test that adds fewer new lines than this is a candidate to leave out.
HANDFUL = 10

HOOK = r'''
import json, os, signal, subprocess, time

_log = os.environ.get("CORVANE_COV_HOOK_LOG")
_mode = os.environ.get("CORVANE_COV_HOOK_MODE", "term")
_send = subprocess.Popen.send_signal


def _is_corvane(args):
    if isinstance(args, (str, bytes)):
        args = [args]
    return any(os.path.basename(os.fsdecode(a)) in ("corvane", "corvane_standin") for a in args)


def _note(**what):
    if _log:
        with open(_log, "a") as f:
            f.write(json.dumps(what) + "\n")


def send_signal(self, sig):
    if sig != signal.SIGKILL or self.poll() is not None or not _is_corvane(self.args):
        return _send(self, sig)
    if _mode == "term":
        began = time.monotonic()
        _send(self, signal.SIGTERM)
        try:
            self.wait(timeout=15)
            _note(event="term", seconds=round(time.monotonic() - began, 2))
            return
        except subprocess.TimeoutExpired:
            _note(event="term-timeout")
    else:
        _note(event="kill")
    return _send(self, sig)


subprocess.Popen.send_signal = send_signal
'''


def sh(args, **kw):
    return subprocess.run(args, check=True, text=True, capture_output=True, **kw).stdout


def ensure_build(build):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=ON",
                        "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS=--coverage -O0",
                        "-DCMAKE_EXE_LINKER_FLAGS=--coverage"], check=True)
    subprocess.run(["cmake", "--build", build, "-j8"], check=True)


def e2e_tests(build):
    """[(name, labels)] of the end-to-end tests, in ctest's order."""
    info = json.loads(sh(["ctest", "--test-dir", build, "--show-only=json-v1"]))
    found = []
    for t in info["tests"]:
        labels = next((p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"), [])
        if "e2e" in labels:
            found.append((t["name"], labels))
    return found


def prepare_tree(build, prefix):
    """The object directories under prefix, writable by every account (a test may run the
    program as another one), each holding links to the notes files of the build."""
    for root, _, files in os.walk(build):
        notes = [f for f in files if f.endswith(".gcno")]
        if not notes:
            continue
        target = prefix + os.path.abspath(root)
        os.makedirs(target, exist_ok=True)
        for f in notes:
            link = os.path.join(target, f)
            if not os.path.lexists(link):
                os.symlink(os.path.join(os.path.abspath(root), f), link)
    for root, dirs, _ in os.walk(prefix):
        os.chmod(root, 0o777)


def run(build, out, name, ctest_args, mode):
    prefix = os.path.join(out, "runs", name)
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    prepare_tree(build, prefix)
    hook_log = os.path.join(out, "runs", name + ".hook.jsonl")
    if os.path.exists(hook_log):
        os.remove(hook_log)
    env = dict(os.environ, GCOV_PREFIX=prefix, GCOV_PREFIX_STRIP="0", CORVANE_COV_HOOK_LOG=hook_log,
               CORVANE_COV_HOOK_MODE=mode, PYTHONPATH=os.path.join(out, "hook"))
    cmd = ["ctest", "--test-dir", build, "--output-on-failure", *ctest_args]
    if name in NEEDS_LOCK:
        cmd = ["flock", LIVE_LOCK, *cmd]
    began = time.monotonic()
    proc = subprocess.run(cmd, env=env, text=True, capture_output=True)
    seconds = time.monotonic() - began
    with open(os.path.join(out, "runs", name + ".log"), "w") as f:
        f.write(proc.stdout + proc.stderr)
    events = []
    if os.path.exists(hook_log):
        with open(hook_log) as f:
            events = [json.loads(line)["event"] for line in f]
    return {"name": name, "status": proc.returncode, "seconds": round(seconds, 1),
            "kills": events.count("kill"), "terms": events.count("term"),
            "term_timeouts": events.count("term-timeout")}


def executed_lines(prefix, src):
    """Of src/ in one run: {(path relative to the repository, line)} executed, those instrumented,
    and the function of each executed line."""
    data = [os.path.join(r, f) for r, _, fs in os.walk(prefix) for f in fs if f.endswith(".gcda")]

    def one(path):
        return subprocess.run(["gcov", "--json-format", "--stdout", "--demangled-names", path],
                              capture_output=True, text=True, cwd=prefix).stdout

    hit, known, names = set(), set(), {}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for text in pool.map(one, data):
            for doc in text.splitlines():
                if not doc.startswith("{"):
                    continue
                doc = json.loads(doc)
                for f in doc["files"]:
                    path = os.path.normpath(os.path.join(doc["current_working_directory"], f["file"]))
                    if not path.startswith(src + os.sep):
                        continue
                    rel = os.path.relpath(path, REPO)
                    demangled = {fn["name"]: fn.get("demangled_name", fn["name"]) for fn in f["functions"]}
                    for line in f["lines"]:
                        key = (rel, line["line_number"])
                        known.add(key)
                        if line["count"] > 0:
                            hit.add(key)
                            if "function_name" in line:
                                names.setdefault(key, demangled.get(line["function_name"], line["function_name"]))
    return hit, known, names


def where(lines, functions, count=4):
    """The files (and functions) that hold most of these lines, as short text."""
    by_file = {}
    for path, line in lines:
        by_file.setdefault(path, []).append(line)
    parts = []
    for path, nums in sorted(by_file.items(), key=lambda kv: (-len(kv[1]), kv[0]))[:count]:
        names = {}
        for n in nums:
            fn = functions.get((path, n))
            if fn:
                names[fn] = names.get(fn, 0) + 1
        top = ", ".join(short(fn) for fn, _ in sorted(names.items(), key=lambda kv: -kv[1])[:2])
        parts.append("%s %d%s" % (path.removeprefix("src/"), len(nums), " (" + top + ")" if top else ""))
    return "; ".join(parts)


def short(fn):
    """A demangled name without its argument list and outer namespaces."""
    fn = re.sub(r"\(.*$", "", fn.replace("(anonymous namespace)::", ""))
    return "::".join(fn.split("::")[-2:])


def greedy(base, runs):
    """[(name, added in this order)] taking each time the run that adds the most."""
    covered, left, order = set(base), dict(runs), []
    while left:
        name = max(left, key=lambda n: (len(left[n] - covered), n))
        added = left.pop(name) - covered
        order.append((name, added))
        covered |= added
    return order


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(REPO, "build-cov"))
    ap.add_argument("--out", default=os.path.join(REPO, "build-cov", "e2e-coverage"))
    ap.add_argument("--jobs", type=int, default=3, help="end-to-end files run side by side")
    ap.add_argument("--mode", choices=("term", "observe"), default="term")
    ap.add_argument("--only", help="measure only the tests whose name matches (and the unit tests)")
    ap.add_argument("--reduce-only", action="store_true", help="reuse the runs already in --out")
    a = ap.parse_args()
    build, out = os.path.abspath(a.build), os.path.abspath(a.out)
    src = os.path.join(REPO, "src")
    os.umask(0)

    if not a.reduce_only:
        ensure_build(build)
    tests = [t for t in e2e_tests(build) if not a.only or re.search(a.only, t[0])]
    meta_path = os.path.join(out, "runs.json")
    if not a.reduce_only:
        os.makedirs(os.path.join(out, "hook"), exist_ok=True)
        with open(os.path.join(out, "hook", "sitecustomize.py"), "w") as f:
            f.write(HOOK)
        meta = {"mode": a.mode, "unit": run(build, out, "unit", ["-L", "unit|threads", "-LE", "e2e", "-j8"], a.mode)}
        print("unit tests: %(seconds)ss, status %(status)s" % meta["unit"], file=sys.stderr)
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            jobs = {pool.submit(run, build, out, n, ["-R", "^%s$" % n], a.mode): n for n, _ in tests}
            for job in concurrent.futures.as_completed(jobs):
                r = job.result()
                meta[r["name"]] = r
                print("%(name)s: %(seconds)ss, status %(status)s, SIGKILLs %(kills)s, SIGTERMs %(terms)s" % r,
                      file=sys.stderr)
        with open(meta_path, "w") as f:
            json.dump(meta, f, indent=1)
    with open(meta_path) as f:
        meta = json.load(f)

    labels = dict(tests)
    base, known, functions = executed_lines(os.path.join(out, "runs", "unit"), src)
    runs = {}
    for name, _ in tests:
        hit, k, names = executed_lines(os.path.join(out, "runs", name), src)
        runs[name], known = hit, known | k
        for key, fn in names.items():
            functions.setdefault(key, fn)

    def kept_for(name):
        lab = labels.get(name, [])
        return [why for why, cond in (("threads", "threads" in lab), ("load", name == "e2e_load_test")) if cond]

    # The sanitizer run has neither the live tests nor those of the presentation.
    shown = {n for n in runs if {"presentation", "live"} & set(labels.get(n, []))}
    candidates = {n: hit for n, hit in runs.items() if n not in shown}
    order = greedy(base, candidates)
    kept = set(base).union(*(hit for n, hit in candidates.items() if kept_for(n)))
    after_kept = dict(greedy(kept, {n: hit for n, hit in candidates.items() if not kept_for(n)}))
    all_added = set().union(*(hit - base for hit in candidates.values())) if candidates else set()
    # What every run adds over the unit tests: the real process's start and stop.
    common = set.intersection(*(hit - base for hit in runs.values())) if runs else set()

    rows = []
    for rank, (name, added) in enumerate(order + [(n, set()) for n in sorted(shown)], 1):
        m = meta.get(name, {})
        others = set(base).union(*(hit for n, hit in candidates.items() if n != name))
        rows.append({"rank": rank if name not in shown else None, "name": name,
                     "alone": len(runs[name] - base), "greedy": len(added) if name not in shown else None,
                     "after_kept": len(after_kept[name]) if name in after_kept else None,
                     "only_here": len(runs[name] - others), "beyond_common": len(runs[name] - base - common),
                     "what_beyond_common": where(runs[name] - base - common, functions),
                     "handful": sorted("%s:%d %s" % (p, n, short(functions.get((p, n), ""))) for p, n in added)
                     if 0 < len(added) < HANDFUL else [], "seconds": m.get("seconds"),
                     "status": m.get("status"), "kills": m.get("kills"), "terms": m.get("terms"),
                     "term_timeouts": m.get("term_timeouts"), "labels": labels.get(name, []),
                     "keep": kept_for(name), "what": where(added, functions) if added else "",
                     "what_alone": where(runs[name] - base, functions),
                     "what_after_kept": where(after_kept.get(name, set()), functions)})
    leave_out = [r["name"] for r in rows if r["greedy"] is not None and r["greedy"] < HANDFUL and not r["keep"]]
    summary = {"mode": meta.get("mode"), "src_lines_instrumented": len(known), "unit_lines": len(base),
               "unit_seconds": meta["unit"]["seconds"], "e2e_lines_beyond_unit": len(all_added),
               "common_to_every_run": len(common), "what_common": where(common, functions, 8),
               "rows": rows, "leave_out": leave_out}
    with open(os.path.join(out, "result.json"), "w") as f:
        json.dump(summary, f, indent=1)

    def cell(v):
        return "-" if v is None else str(v)

    md = ["# End-to-end tests by the src/ lines they add over the unit tests", "",
          "Counters: %s mode; src/ lines instrumented %d; reached by the unit tests %d (in %ss); "
          "by some end-to-end test of the sanitizer run and no unit test %d." % (
              summary["mode"], len(known), len(base), summary["unit_seconds"], len(all_added)), "",
          "alone: over the unit tests; greedy: in greedy order from the unit tests; after kept: in greedy "
          "order from the unit tests and the tests kept anyway; only here: reached by no other test of "
          "the sanitizer run.", "",
          "Every run adds the same %d lines (the real process's start and stop): %s." % (
              len(common), summary["what_common"]), "",
          "| # | test | alone | beyond those | greedy | after kept | only here | s | exit "
          "| SIGKILL/SIGTERM at clean-up | kept for | what it adds (greedy, else beyond the common lines) |",
          "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        md.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s/%s%s | %s | %s |" % (
            cell(r["rank"]), r["name"], r["alone"], r["beyond_common"], cell(r["greedy"]), cell(r["after_kept"]),
            r["only_here"], r["seconds"], r["status"], r["kills"], r["terms"],
            " (%d timed out)" % r["term_timeouts"] if r["term_timeouts"] else "",
            ",".join(r["keep"]) or ("not in the sanitizer run" if r["rank"] is None else ""),
            r["what"] or r["what_beyond_common"]))
    md += ["", "The handful of lines of the tests that add under %d:" % HANDFUL]
    md += ["- %s: %s" % (r["name"], "; ".join(r["handful"])) for r in rows if r["handful"]]
    md += ["", "Left out of the sanitizer run (adds under %d lines in greedy order, not kept for another "
           "reason): %s" % (HANDFUL, ", ".join(leave_out) or "none")]
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("\n".join(md))


if __name__ == "__main__":
    main()
