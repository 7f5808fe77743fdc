import pytest


def pytest_addoption(parser):
    parser.addoption("--build", action="store", help="the CMake build folder")


@pytest.fixture(scope="session")
def build_dir(request):
    return request.config.getoption("--build")
