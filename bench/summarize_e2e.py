#!/usr/bin/python3
"""Summary table of a run-e2e.sh results file: per document and level, the
median over the repeated runs of each figure."""

import json
import statistics
import sys


def med(rows, key):
    vals = [r[key] for r in rows if r.get(key) is not None]
    return statistics.median(vals) if vals else None


def fmt(v, scale=1.0, digits=1):
    return "-" if v is None else ("%." + str(digits) + "f") % (v / scale)


def main(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("{"):
                rows.append(json.loads(line))
    groups = {}
    for r in rows:
        groups.setdefault((r["doc"], r["level"]), []).append(r)
    cols = ["document", "level", "runs", "standin ms", "median ms", "p90 ms", "cpu ms/scrape",
            "child cpu ms", "RSS@30 MB", "HWM MB", "4-conc peak MB", "RSS@long MB", "wrk req/s",
            "gzip +ms", "zstd +ms", "log check"]
    print(" | ".join(cols))
    for (doc, level), rs in groups.items():
        long_rows = [r for r in rs if r.get("rss_kb_after_long")]
        wrk = [r["wrk"]["requests_per_s"] for r in rs if r.get("wrk") and r["wrk"].get("requests_per_s")]
        logc = [r["log_check"] for r in rs if r.get("log_check")]
        log_text = "-"
        if logc:
            c = logc[0]
            log_text = "%d records, %d malformed, identical=%s" % (c["stdout_records"], c["malformed"], c["identical"])
        print(" | ".join([
            doc, level, str(len(rs)), fmt(med(rs, "standin_ms")), fmt(med(rs, "median_ms")), fmt(med(rs, "p90_ms")),
            fmt(med(rs, "cpu_ms_per_scrape")), fmt(med(rs, "child_cpu_ms_per_scrape")),
            fmt(med(rs, "rss_kb_after_30"), 1024), fmt(med(rs, "hwm_kb"), 1024),
            fmt(med(rs, "concurrent_peak_rss_kb"), 1024),
            fmt(long_rows[0]["rss_kb_after_long"], 1024) if long_rows else "-",
            fmt(statistics.median(wrk)) if wrk else "-",
            fmt(med(rs, "gzip_added_ms")), fmt(med(rs, "zstd_added_ms")), log_text]))
        for r in long_rows:
            print("   RSS MB by scrape (%s): %s" % (doc, ", ".join(
                "%s:%.1f" % (k, v / 1024) for k, v in sorted(r["rss_kb_by_scrape"].items(), key=lambda kv: int(kv[0])))))
        for r in rs:
            if r.get("exit_status") != 0 or r.get("concurrent_errors"):
                print("   problem (%s %s): exit %s, errors %s" % (doc, level, r.get("exit_status"),
                                                                r.get("concurrent_errors")))


if __name__ == "__main__":
    main(sys.argv[1])
