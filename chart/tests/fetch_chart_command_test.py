"""fetch_chart as a whole process through dorv-cmd, inside a private session
(tests/support/desktop-session.sh --keyring): the real store file, the real
Secret Service and the loopback servers of tests/support."""

import json
import urllib.request

import pytest

NOT_HTTPS = ("This workspace's chart address is not https, so Dorv will not send its token "
             "there. Sign out, then sign in again.")


def authorizations(servers):
    """The Authorization header of each request the servers received ("-" for none)."""
    return [{k.lower(): v for k, v in r["headers"]}.get("authorization", "-")
            for r in servers.requests()]


@pytest.fixture
def chart_url(loopback_servers):
    return "http://127.0.0.2:%d/chart" % loopback_servers.ports["http"]


@pytest.fixture
def instances(private_session, dorv_cmd, chart_url):
    """A self-hosted and a hosted instance, both with a token in the keychain."""
    for instance, token in [
        ({"id": "self", "name": "Box", "url": chart_url, "hasToken": True}, "s3cret-e2e"),
        ({"id": "hosted", "name": "Work", "url": chart_url, "kind": "hosted", "hasToken": True},
         "h0sted-e2e"),
    ]:
        dorv_cmd.answer("save_instance", json.dumps({"instance": instance, "token": token}))
    yield
    for id in ("self", "hosted"):
        dorv_cmd.run("delete_instance", json.dumps({"id": id}))


def fetch(dorv_cmd, url, instance_id=None):
    args = {"url": url} if instance_id is None else {"url": url, "instanceId": instance_id}
    return dorv_cmd.run("fetch_chart", json.dumps(args))


def test_self_hosted_chart_comes_as_served_with_the_token(
        instances, dorv_cmd, loopback_servers, chart_url, private_session):
    loopback_servers.forget_requests()
    done = fetch(dorv_cmd, chart_url, "self")
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    served = opener.open(chart_url).read().decode()
    assert done.returncode == 0, done.stderr
    assert done.stdout.rstrip("\n") == served
    assert authorizations(loopback_servers)[0] == "Bearer s3cret-e2e"
    assert "s3cret-e2e" not in done.stdout + done.stderr
    for path in private_session["config"].rglob("*"):
        if path.is_file():
            assert b"s3cret-e2e" not in path.read_bytes(), path


def test_hosted_instance_over_http_is_refused_before_any_request(
        instances, dorv_cmd, loopback_servers, chart_url):
    loopback_servers.forget_requests()
    done = fetch(dorv_cmd, chart_url, "hosted")
    assert (done.returncode, done.stdout, done.stderr.rstrip("\n")) == (1, "", NOT_HTTPS)
    assert loopback_servers.requests() == []


def test_an_instance_not_in_the_store_is_read_without_a_token(
        instances, dorv_cmd, loopback_servers, chart_url):
    loopback_servers.forget_requests()
    done = fetch(dorv_cmd, chart_url, "nowhere")
    assert done.returncode == 0, done.stderr
    assert authorizations(loopback_servers) == ["-"]


@pytest.mark.parametrize("url, instance_id, failure", [
    ("", "self", " is not an address Dorv can read."),
    ("{chart}", None, "invalid args `instanceId` for command `fetch_chart`: command fetch_chart "
                      "missing required key instanceId"),
    ("http://127.0.0.1:{port}/nothing-here", "self",
     "The instance answered with 404, not a chart. Check the path points at dorv.json."),
], ids=["empty url", "missing instanceId", "status sentence"])
def test_failures_are_one_sentence(instances, dorv_cmd, loopback_servers, chart_url, url,
                                   instance_id, failure):
    loopback_servers.forget_requests()
    url = url.format(chart=chart_url, port=loopback_servers.ports["http"])
    done = fetch(dorv_cmd, url, instance_id)
    assert (done.returncode, done.stdout, done.stderr.rstrip("\n")) == (1, "", failure)
    if instance_id is None:
        assert loopback_servers.requests() == [], "a request was sent"
