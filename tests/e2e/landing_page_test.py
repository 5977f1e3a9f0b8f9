"""The landing page as a headless browser renders it."""

import html.parser
import os
import shutil
import subprocess
import tempfile
import unittest

from helpers import BUILD_DIR, ExporterTestCase

CHROMIUM = shutil.which("chromium")


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack = []
        self.title = ""
        self.h1 = ""
        self.links = []
        self.version = ""

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.stack.append((tag, attrs))
        if tag == "a":
            self.links.append([attrs.get("href"), ""])

    def handle_endtag(self, tag):
        while self.stack:
            if self.stack.pop()[0] == tag:
                break

    def handle_data(self, data):
        if not self.stack:
            return
        tag, attrs = self.stack[-1]
        if tag == "title":
            self.title += data
        elif tag == "h1":
            self.h1 += data
        elif tag == "a":
            self.links[-1][1] += data
        elif tag == "p" and "version" in (attrs.get("class") or "").split():
            self.version += data


@unittest.skipIf(CHROMIUM is None, "chromium is not installed")
class LandingPageBrowserTest(ExporterTestCase):
    def chromium(self, *args):
        with tempfile.TemporaryDirectory(prefix="corvane-chromium-") as profile:
            return subprocess.run(
                [
                    CHROMIUM,
                    "--headless",
                    "--no-sandbox",
                    "--disable-gpu",
                    "--no-first-run",
                    "--disable-background-networking",
                    "--disable-component-update",
                    "--disable-sync",
                    "--user-data-dir=" + profile,
                    *args,
                ],
                capture_output=True,
                timeout=120,
            )

    def test_page_structure_and_screenshot(self):
        exp = self.start()
        exp.wait_listening()
        url = "http://127.0.0.1:%d/" % exp.port

        dom = self.chromium("--dump-dom", url)
        self.assertEqual(dom.returncode, 0, dom.stderr.decode(errors="replace"))
        page = _Page()
        page.feed(dom.stdout.decode())
        self.assertEqual(page.title.strip(), "corvane")
        self.assertEqual(page.h1.strip(), "corvane")
        self.assertEqual(
            [(href, text.strip()) for href, text in page.links],
            [("/metrics", "Metrics"), ("/healthz", "Health Check")],
        )
        self.assertEqual(" ".join(page.version.split()), "Version: 1.0.0")

        out_dir = BUILD_DIR or exp.tmp.name
        shot = os.path.join(out_dir, "landing.png")
        if os.path.exists(shot):
            os.remove(shot)
        result = self.chromium("--screenshot=" + shot, "--window-size=1024,768", url)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
