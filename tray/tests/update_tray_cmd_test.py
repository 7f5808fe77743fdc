"""update_tray through the headless runner, which has no status item: valid
calls answer null, malformed lines fail in the bridge with its sentence."""

import pytest

PREFIX = "invalid args `{}` for command `update_tray`: "


@pytest.mark.parametrize("args, status, output", [
    ('{"title":"Dorv","lines":[]}', 0, "null"),
    ('{"title":"Demo · last run 14:37","lines":[{"package":"acme-cli","value":"4,127",'
     '"trail":"+617","x":1},{"package":"b","value":"—","trail":""}],"more":true}', 0, "null"),
    ('{"title":"Demo","lines":[{"package":"acme-cli","value":"4,127"}]}', 1,
     PREFIX.format("lines") + "missing field `trail`"),
    ('{"title":"Demo","lines":[{"value":"4,127","trail":""}]}', 1,
     PREFIX.format("lines") + "missing field `package`"),
    ('{"title":"Demo","lines":"none"}', 1,
     PREFIX.format("lines") + 'invalid type: string "none", expected a sequence'),
    ('{"title":"Demo","lines":[3]}', 1,
     PREFIX.format("lines") + "invalid type: integer `3`, expected struct TrayLine"),
    ('{"lines":[]}', 1, PREFIX.format("title") + "command update_tray missing required key title"),
    ('{"title":"Demo"}', 1, PREFIX.format("lines") + "command update_tray missing required key lines"),
], ids=["no lines", "two lines, extra members", "line without trail", "line without package",
        "lines not an array", "line not an object", "no title", "no lines key"])
def test_update_tray(dorv_cmd, args, status, output):
    done = dorv_cmd.run("update_tray", args)
    assert done.returncode == status
    assert (done.stdout + done.stderr).rstrip("\n") == output
