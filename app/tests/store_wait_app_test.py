"""A store change that waits for another process, in the real application
shell under Xvfb: the test holds the store's lock, the page asks for a
change, and while the change waits the page's timer keeps its rate and a
scripted click still gets its answer from the native side, nearly always
within 100 ms.
After 10 s the change fails with its sentence and the store file is as it
was; once the lock is let go, the same change goes through.

Run by CTest inside desktop-session.sh --display.
"""

import fcntl
import json

STORE = {"instances": [{"id": "a", "name": "A", "url": "http://127.0.0.1:9/a.json"},
                       {"id": "b", "name": "B", "url": "http://127.0.0.1:9/b.json"}],
         "selectedId": "a"}
BUSY = "Another Dorv is changing the instances; try again."


def test_the_page_keeps_answering_while_a_store_change_waits(launch, programs, xdg):
    xdg.write_store(STORE)
    before = xdg.store.read_bytes()
    lock = open(str(xdg.store) + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        app = launch(programs.shell_test, "--page", "/store_wait.html", name="store-wait")
        app.record("ready", timeout=90)
        waited = app.record("waited", timeout=60)
        assert xdg.store.read_bytes() == before, "nothing changed"
    finally:
        fcntl.flock(lock, fcntl.LOCK_UN)
        lock.close()

    assert waited["selected"] == {"ok": False, "reason": BUSY}
    assert waited["listed"]["ok"] and waited["listed"]["value"]["selectedId"] == "a"
    assert waited["listMs"] >= waited["selectMs"] - 50 >= 9_000, "the list waited behind the change"
    assert 9_500 <= waited["waitedMs"] <= 20_000, waited["waitedMs"]
    # A blocked window thread would hold a round trip for the whole 10 s; a
    # loaded machine delays a few by tens of milliseconds.
    trips = sorted(waited["roundTripsMs"])
    assert len(trips) >= 100, "the scripted clicks kept being answered"
    assert trips[len(trips) // 2] < 20 and trips[len(trips) * 95 // 100] < 100, trips
    assert trips[-1] < 1000 and waited["longestTimerGapMs"] < 1000, (trips, waited["longestTimerGapMs"])

    changed = app.record("changed", timeout=30)
    assert changed["again"]["ok"] and changed["again"]["value"]["selectedId"] == "b"
    assert json.loads(xdg.store.read_text())["selectedId"] == "b"
