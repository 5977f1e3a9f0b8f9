"""Answers far larger than a cluster's: the memory an outsized /xml answer needed goes back once it is written,
and an answer the write time limit cuts off is logged with how much of it went out."""

import os
import socket
import tempfile
import time
import unittest

from helpers import ExporterTestCase, report, rss_kb, sanitized, settle, wait_until
from load_test import write_wide_document


class OutsizedAnswersTest(ExporterTestCase):
    def start_with_document(self, megabytes):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-doc-")
        self.addCleanup(tmp.cleanup)
        doc = os.path.join(tmp.name, "status.xml")
        write_wide_document(doc, megabytes * 1000 * 1000)
        exp = self.start_standin(env={"STANDIN_XML": doc}, log_lines=["level: debug"])
        exp.wait_listening()
        return exp

    def test_xml_memory_goes_back_once_written(self):
        exp = self.start_with_document(100)
        if sanitized(exp.pid):
            self.skipTest("the sanitizer's allocator decides itself when memory goes back")
        base = rss_kb(exp.pid)
        status, _, body = exp.request("GET", "/xml", timeout=120)
        self.assertEqual(status, 200)
        self.assertGreater(len(body), 100 * 1000 * 1000)
        del body
        after = settle(lambda: rss_kb(exp.pid), 2 * base + 16 * 1024, timeout=10)
        report("100 MB on /xml", rss_kb_base=base, rss_kb_after=after)
        self.assertLessEqual(after, 2 * base + 16 * 1024)
        # Logged once the answer's last bytes left, which may be after the client read them.
        self.assertTrue(wait_until(lambda: "Returned free memory after an outsized scrape" in exp.log_file(), 10),
                        exp.log_file()[-2000:])

    def test_an_answer_cut_at_the_write_limit_is_logged(self):
        exp = self.start_with_document(40)
        with socket.create_connection(("127.0.0.1", exp.port), timeout=60) as s:
            # Asks, then reads nothing: the answer cannot go out within the write limit.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /xml HTTP/1.1\r\nHost: x\r\n\r\n")
            cut = "Answer cut off at the write time limit"
            self.assertTrue(wait_until(lambda: cut in exp.log_file(), 60), exp.log_file()[-2000:])
        line = next(l for l in exp.log_file().splitlines() if "Answer cut off at the write time limit" in l)
        report("40 MB answer to a client that reads nothing", line=line.split("]: ", 1)[-1])
        self.assertIn("path=/xml", line)
        sent = int(line.split("bytes_sent=")[1].split()[0])
        total = int(line.split("body_bytes=")[1].split()[0])
        self.assertGreater(total, 40 * 1000 * 1000)
        self.assertLess(sent, total)


if __name__ == "__main__":
    unittest.main()
