"""/xml and /html on the live cluster: the tool's own live document and page, for root and for hacluster."""

import re
import unittest

from livetest import LiveTestCase

import cluster
import tools

# The moments in the tool's output that differ from one run to the next.
MOMENTS = [
    re.compile(rb'(<last_update time=")[^"]*(")'),
    re.compile(rb'(<pacemakerd [^>]*last_updated=")[^"]*(")'),
    re.compile(rb"(\(last updated )[^)]*(\))"),
    re.compile(rb"(Last updated: </span><span>)[^<]*(</span>)"),
]

VIEWS = [
    # path, the tool's arguments, content type, and what shows the live cluster rather than an error
    ("/xml", "-Xr", "text/xml; charset=utf-8", b'<current_dc present="true"'),
    ("/html", "-wr", "text/html; charset=utf-8", b"<h3>Clone Set: db-clone [db] (promotable)</h3>"),
]


def normalised(output):
    for moment in MOMENTS:
        output = moment.sub(rb"\1-\2", output)
    return output


class LiveRawViewsTest(LiveTestCase):
    def test_views_are_the_tool_output_unchanged(self):
        for run_as in (None, cluster.ACCOUNT):
            exp = self.start_exporter(run_as=run_as)
            for path, arg, content_type, live in VIEWS:
                with self.subTest(path=path, run_as=run_as):
                    own = tools.tool("crm_mon", arg).stdout.encode()
                    status, headers, body = exp.request("GET", path, timeout=30)
                    self.assertEqual(status, 200, body[:2000])
                    self.assertEqual(headers["content-type"], content_type)
                    self.assertIn(live, body)
                    self.assertEqual(normalised(body).decode(), normalised(own).decode())


if __name__ == "__main__":
    unittest.main()
