"""The shipped alerting rules and dashboard (monitoring/), as the tests read them: the rules, a
copy of them for a test server, every query of the dashboard, and the metric names a query
uses."""

import json
import os
import re

import yaml

DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "monitoring")
ALERTS = os.path.join(DIR, "alerts.yaml")
ALERTS_TEST = os.path.join(DIR, "alerts_test.yaml")
DASHBOARD = os.path.join(DIR, "dashboard.json")

# The scrape job the rules expect (PacemakerExporterDown selects it).
JOB = "pacemaker"


def load_yaml(path):
    with open(path) as f:
        return yaml.safe_load(f)


def rules():
    """Every alerting rule of alerts.yaml."""
    return [r for g in load_yaml(ALERTS)["groups"] for r in g["rules"] if "alert" in r]


def rules_for_test_server(hold="1s", edits=None):
    """alerts.yaml with every `for` set to hold, so a test server fires within seconds; edits,
    {alert: (text, replacement)}, changes a threshold in a rule's expression as an operator
    would (the text must be there exactly once)."""
    doc = load_yaml(ALERTS)
    edits = dict(edits or {})
    for group in doc["groups"]:
        for rule in group["rules"]:
            if "for" in rule:
                rule["for"] = hold
            if rule.get("alert") in edits:
                text, replacement = edits.pop(rule["alert"])
                if rule["expr"].count(text) != 1:
                    raise AssertionError("%r is not once in %s's expression" % (text, rule["alert"]))
                rule["expr"] = rule["expr"].replace(text, replacement)
    if edits:
        raise AssertionError("no such alerts: %s" % sorted(edits))
    return yaml.safe_dump(doc, sort_keys=False)


def dashboard():
    with open(DASHBOARD) as f:
        return json.load(f)


def panels(dash=None):
    """Every panel, those inside collapsed rows included."""
    out = []
    for p in (dash or dashboard())["panels"]:
        out.append(p)
        out.extend(p.get("panels", []))
    return out


def dashboard_queries(dash=None):
    """[(panel title, refId, expr, instant)] of every panel query."""
    return [(p["title"], t["refId"], t["expr"], t.get("instant", False))
            for p in panels(dash) for t in p.get("targets", [])]


def variable_queries(dash=None):
    """[(name, query)] of the dashboard's query variables."""
    out = []
    for v in (dash or dashboard())["templating"]["list"]:
        if v["type"] == "query":
            q = v["query"]
            out.append((v["name"], q["query"] if isinstance(q, dict) else q))
    return out


def for_instance(expr, instance):
    """A panel query as Grafana sends it with the instance variable set."""
    return expr.replace("$instance", instance)


_STRING = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'|`[^`]*`')
_MATCHERS = re.compile(r"\{[^}]*\}")
_LABEL_LISTS = re.compile(r"\b(?:by|without|on|ignoring|group_left|group_right)\s*\([^)]*\)")
_RANGES = re.compile(r"\[[^\]]*\]")
_WORD = re.compile(r"(?<![\w.:$])[A-Za-z_:][A-Za-z0-9_:]*")
_KEYWORDS = {"and", "or", "unless", "bool", "offset", "by", "without", "on", "ignoring", "group_left",
             "group_right", "inf", "nan", "Inf", "NaN"}
_LABEL_VALUES = re.compile(r"^\s*label_values\(\s*([A-Za-z_:][A-Za-z0-9_:]*)\s*(?:\{[^}]*\})?\s*,")


def metric_names(expr):
    """The metric names a PromQL expression (or a label_values() variable query) selects."""
    found = _LABEL_VALUES.match(expr)
    if found:
        return {found.group(1)}
    text = _STRING.sub('""', expr)
    text = _MATCHERS.sub("", text)
    text = _LABEL_LISTS.sub("", text)
    text = _RANGES.sub("", text)
    names = set()
    for m in _WORD.finditer(text):
        if m.group() in _KEYWORDS or text[m.end():].lstrip().startswith("("):
            continue  # an operator keyword, a function or an aggregation
        names.add(m.group())
    return names


def used_metric_names():
    """{metric name: [where it is used]} over the rules and the dashboard."""
    used = {}
    for rule in rules():
        for name in metric_names(rule["expr"]):
            used.setdefault(name, []).append("alert " + rule["alert"])
    for title, ref, expr, _ in dashboard_queries():
        for name in metric_names(expr):
            used.setdefault(name, []).append("panel %r query %s" % (title, ref))
    for var, query in variable_queries():
        for name in metric_names(query):
            used.setdefault(name, []).append("variable " + var)
    return used


def prometheus_config(targets, interval):
    """A prometheus.yml loading the rules (as alerts.yaml beside it) and scraping targets, a
    {host:port: cluster} map, in the rules' job; each target carries its cluster as an
    operator's own label, which the rules must carry through."""
    config = ("global:\n  scrape_interval: %s\n  scrape_timeout: %s\n  evaluation_interval: 1s\n"
              "rule_files: [alerts.yaml]\n"
              "scrape_configs:\n  - job_name: %s\n    static_configs:\n" % (interval, interval, JOB))
    for target, cluster in targets.items():
        config += "      - targets: ['%s']\n        labels: {cluster: %s}\n" % (target, cluster)
    return config


# The label that names an alert's object, in the order they are looked for, and the labels
# that name the node it is on.
_OBJECT_LABELS = ("name", "id", "resource", "op_key", "bundle_id", "parent", "collector", "device", "target", "ticket")
_NODE_LABELS = ("node_name", "node")


def alert_object(labels):
    """What an alert is about, as "object" or "object@node"."""
    obj = next((labels[k] for k in _OBJECT_LABELS if k in labels), "")
    node = next((labels[k] for k in _NODE_LABELS if k in labels), None)
    return obj if node is None else "%s@%s" % (obj, node)


def alerts_by_cluster(alerts, clusters, cluster_names=None):
    """{cluster: {(alert, the object it names, state)}} of /api/v1/alerts' list, for the given
    clusters. A cluster-wide alert aggregated by Corosync's cluster_name has no target labels
    left: cluster_names maps such a name to its cluster."""
    seen = {c: set() for c in clusters}
    for alert in alerts:
        labels = alert["labels"]
        cluster = labels.get("cluster") or (cluster_names or {}).get(labels.get("cluster_name"))
        if cluster in seen:
            seen[cluster].add((labels["alertname"], alert_object(labels), alert["state"]))
    return seen


def firing(expected):
    """alerts_by_cluster's form of {cluster: {(alert, object)}} all firing."""
    return {c: {a + ("firing",) for a in alerts} for c, alerts in expected.items()}


def unfilled_annotations(alerts):
    """[(alert, annotation)] whose text is empty or names a label the samples lack."""
    return [(a["labels"]["alertname"], key) for a in alerts for key in ("summary", "description")
            if not a["annotations"].get(key) or "<no value>" in a["annotations"][key]]
