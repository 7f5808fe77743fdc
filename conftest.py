# Loads the fixtures every whole-process test shares (tests/support/fixtures.py).
pytest_plugins = ["tests.support.fixtures"]
