"""Valid charts of a chosen size, for benchmarks and tests that read large
charts. Each is made once per size: a read timed against a plain GET must not
wait for the server to build the chart."""
import functools
import json


@functools.lru_cache(maxsize=8)
def one_string_chart(size):
    """Exactly `size` bytes, nearly all of them one long string."""
    head = '{"contract":2,"instance":{"generated_at":"2026-07-29T14:37:00Z"},"groups":[],"pad":"'
    tail = '"}'
    return (head + "x" * max(0, size - len(head) - len(tail)) + tail).encode()


@functools.lru_cache(maxsize=8)
def chart_of_readings(size):
    """About `size` bytes of groups of readings with series, as a server
    sends them."""
    at = "2026-01-01T00:00:00Z"

    def reading(g, r):
        return {"package": f"package-{g}-{r}", "metric": "30-day downloads", "state": "live",
                "value": 1000 + r, "delta": r % 40 - 20, "series": [1000 + i * r for i in range(12)],
                "held_since": None, "total_downloads": r * 1000}
    one = len(json.dumps(reading(0, 0))) + 12
    per_group, count = 500, max(1, size // one)
    groups = [{"source": f"source {g}", "state": "live", "answered_at": at,
               "readings": [reading(g, r) for r in range(min(per_group, count - g * per_group))]}
              for g in range((count + per_group - 1) // per_group)]
    return json.dumps({"contract": 2, "instance": {"generated_at": at, "next_run_at": at, "runs_recorded": 1},
                       "totals": [{"label": "30-day downloads", "value": 1}], "groups": groups}).encode()
