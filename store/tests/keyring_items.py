#!/usr/bin/python3
"""Prints every item of the running Secret Service as JSON lines:
{"attributes": {...}, "secret": "<hex>"}, sorted. Run with Debian's python3
(it needs python3-gi and the Secret typelib)."""
import json

import gi

gi.require_version("Secret", "1")
from gi.repository import Secret  # noqa: E402

service = Secret.Service.get_sync(
    Secret.ServiceFlags.OPEN_SESSION | Secret.ServiceFlags.LOAD_COLLECTIONS, None)
lines = []
for collection in service.get_collections():
    collection.load_items_sync(None)
    for item in collection.get_items():
        item.load_secret_sync(None)
        value = item.get_secret()
        lines.append(json.dumps({
            "attributes": dict(sorted(item.get_attributes().items())),
            "secret": bytes(value.get()).hex() if value else None,
        }, sort_keys=True))
for line in sorted(lines):
    print(line)
