"""The shipped alerting rules and dashboard hold together: every alert is routed, explained and
tested both ways; every dashboard query is bound to the chosen data source and exporter; the
metric names the checks against a real exporter rely on are read from the queries correctly."""

import re
import unittest

import monitoring

SEVERITIES = {"critical", "warning", "info"}


def seconds(duration):
    units = {"s": 1, "m": 60, "h": 3600, "d": 86400}
    return sum(int(n) * units[u] for n, u in re.findall(r"(\d+)([smhd])", duration))


class AlertRulesTest(unittest.TestCase):
    def test_every_alert_is_routed_explained_and_held(self):
        rules = monitoring.rules()
        self.assertEqual(len({r["alert"] for r in rules}), len(rules), "alert names repeat")
        for rule in rules:
            with self.subTest(alert=rule["alert"]):
                self.assertIn(rule.get("labels", {}).get("severity"), SEVERITIES)
                annotations = rule.get("annotations", {})
                self.assertTrue(annotations.get("summary"))
                # The description names the object (and the exporter) it is about.
                self.assertIn("{{ $labels.", annotations.get("description", ""))
                # One scrape never pages: every alert holds for at least a minute.
                self.assertGreaterEqual(seconds(rule.get("for", "0s")), 60)

    def test_every_alert_has_a_firing_and_a_silent_unit_test(self):
        cases = [c for t in monitoring.load_yaml(monitoring.ALERTS_TEST)["tests"] for c in t["alert_rule_test"]]
        for rule in monitoring.rules():
            name = rule["alert"]
            with self.subTest(alert=name):
                mine = [c for c in cases if c["alertname"] == name]
                firing = [c for c in mine if c.get("exp_alerts")]
                self.assertTrue(firing, "no case where it fires")
                for case in firing:
                    for alert in case["exp_alerts"]:
                        self.assertEqual(alert["exp_labels"].get("severity"), rule["labels"]["severity"])
                        self.assertEqual(set(alert.get("exp_annotations", {})), {"summary", "description"})
                self.assertTrue([c for c in mine if not c.get("exp_alerts")], "no case where it stays silent")


# A matcher on the failure's status word: Pacemaker 3.0 renamed those words ("complete" became
# "Done", ...), so a rule or query holding one would stop matching, or start, on an upgrade.
STATUS_MATCHER = re.compile(r"[{,]\s*(exit)?status\s*(=~|!~|!=|=)")


class PacemakerVersionsTest(unittest.TestCase):
    def test_no_expression_matches_a_status_word(self):
        exprs = [("alert " + r["alert"], r["expr"]) for r in monitoring.rules()]
        exprs += [("panel %s/%s" % (title, ref), expr) for title, ref, expr, _ in monitoring.dashboard_queries()]
        self.assertTrue(exprs)
        for where, expr in exprs:
            with self.subTest(where):
                self.assertIsNone(STATUS_MATCHER.search(expr), expr)

    def test_the_matcher_finds_status_words(self):
        for expr in ('x{status="complete"}', 'x{node="a", status=~"Done|complete"}', 'x{exitstatus!="ok"}'):
            self.assertIsNotNone(STATUS_MATCHER.search(expr), expr)
        self.assertIsNone(STATUS_MATCHER.search('max by (node, op_key, task, status) (x{instance="$instance"})'))


class DashboardTest(unittest.TestCase):
    def setUp(self):
        self.dash = monitoring.dashboard()

    def test_variables_choose_the_data_source_and_the_exporter(self):
        variables = {v["name"]: v for v in self.dash["templating"]["list"]}
        self.assertEqual(variables["datasource"]["type"], "datasource")
        self.assertEqual(variables["datasource"]["query"], "prometheus")
        self.assertEqual(variables["instance"]["type"], "query")
        self.assertEqual(variables["instance"]["datasource"]["uid"], "${datasource}")

    def test_every_query_uses_the_variables(self):
        queries = 0
        for panel in monitoring.panels(self.dash):
            if panel["type"] == "row":
                continue
            with self.subTest(panel=panel["title"]):
                self.assertEqual(panel["datasource"]["uid"], "${datasource}")
                self.assertTrue(panel["targets"])
                for t in panel["targets"]:
                    queries += 1
                    self.assertEqual(t["datasource"]["uid"], "${datasource}")
                    # Every selector is narrowed to the chosen exporter.
                    selectors = re.findall(r"\b[a-z_:]+\{([^}]*)\}", t["expr"])
                    self.assertTrue(selectors, t["expr"])
                    for s in selectors:
                        self.assertIn('instance="$instance"', s, t["expr"])
        self.assertTrue(queries)

    def test_panels_have_their_own_ids_and_places(self):
        ids = [p["id"] for p in monitoring.panels(self.dash)]
        self.assertEqual(len(ids), len(set(ids)))
        taken = set()
        for p in monitoring.panels(self.dash):
            g = p["gridPos"]
            with self.subTest(panel=p["title"]):
                self.assertLessEqual(g["x"] + g["w"], 24)
                cells = {(x, y) for x in range(g["x"], g["x"] + g["w"]) for y in range(g["y"], g["y"] + g["h"])}
                self.assertFalse(cells & taken, "overlaps another panel")
                taken |= cells


class MetricNamesTest(unittest.TestCase):
    def test_names_are_read_from_queries(self):
        cases = [
            ("pacemaker_dc_quorum == 0 and pacemaker_dc_present == 1",
             {"pacemaker_dc_quorum", "pacemaker_dc_present"}),
            ('sum without (role, target_role) (pacemaker_resource_instances{target_role!~"(?i)stopped"})',
             {"pacemaker_resource_instances"}),
            ('label_replace(pacemaker_node_maintenance == 1, "node_name", "$1", "name", "(.*)")',
             {"pacemaker_node_maintenance"}),
            ("a_total unless on (instance, job) group_left (x) b offset 5m",
             {"a_total", "b"}),
            ("rate(x_seconds[5m]) * 1e3 > bool 0.5 or vector(1)", {"x_seconds"}),
            ('max by (node, resource) (failcount{instance="$instance"} > 0) / m', {"failcount", "m"}),
            ("label_values(pacemaker_scrape_collector_success, instance)",
             {"pacemaker_scrape_collector_success"}),
            ('up{job="pacemaker"} == 0', {"up"}),
        ]
        for expr, names in cases:
            with self.subTest(expr=expr):
                self.assertEqual(monitoring.metric_names(expr), names)


if __name__ == "__main__":
    unittest.main()
