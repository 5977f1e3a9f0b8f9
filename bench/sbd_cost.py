#!/usr/bin/env python3
"""What reading SBD devices costs a scrape: the sbd collector's own duration gauge, median over
--scrapes scrapes, with 1 and with --devices SBD devices (loop devices with sbd's 255 slots, made
here and detached at the end); the difference divided by the extra devices is the cost per device.
As root: python3 bench/sbd_cost.py --bin build/corvane"""

import argparse
import os
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "tests", "e2e"))

from prometheus_client.parser import text_string_to_metric_families  # noqa: E402

import helpers  # noqa: E402
import sbd_devices  # noqa: E402


def sbd_seconds(exp):
    status, _, body = exp.request("GET", "/metrics", timeout=30)
    assert status == 200, status
    for fam in text_string_to_metric_families(body.decode()):
        for s in fam.samples:
            if s.name == "pacemaker_scrape_collector_duration_seconds" and s.labels["collector"] == "sbd":
                return s.value
    raise AssertionError("no sbd duration")


def median_ms(devices, scrapes, directory, binary):
    config = sbd_devices.write_config(os.path.join(directory, "sbd-%d" % len(devices)), devices)
    # The sbd section alone: crm_mon still runs, but on its own task.
    exp = helpers.Exporter(binary=binary, log_lines=["level: warn"],
                           config_lines=["sbd_config_file: " + config, "exposed_sections: [sbd]"])
    try:
        exp.wait_listening()
        for _ in range(3):
            sbd_seconds(exp)
        return statistics.median(sbd_seconds(exp) for _ in range(scrapes)) * 1e3
    finally:
        exp.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=helpers.BIN or "build/corvane")
    parser.add_argument("--devices", type=int, default=4)
    parser.add_argument("--scrapes", type=int, default=50)
    args = parser.parse_args()
    why = sbd_devices.missing_tools()
    if why:
        sys.exit(why)
    cleanups = []
    with tempfile.TemporaryDirectory(prefix="corvane-sbd-bench-") as tmp:
        try:
            devices = sbd_devices.Devices(tmp, lambda f, *a: cleanups.append((f, a)))
            made = [devices.sbd(nodes=("alpha", "beta")) for _ in range(args.devices)]
            one = median_ms(made[:1], args.scrapes, tmp, args.bin)
            many = median_ms(made, args.scrapes, tmp, args.bin)
        finally:
            for f, a in reversed(cleanups):
                f(*a)
    print("sbd collector, median of %d scrapes: 1 device %.2f ms, %d devices %.2f ms, %.2f ms per further device"
          % (args.scrapes, one, args.devices, many, (many - one) / (args.devices - 1)))


if __name__ == "__main__":
    main()
