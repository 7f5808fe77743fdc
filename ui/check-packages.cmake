# Run by the page's build (cmake -P): fails with what to do when the page's
# npm packages are not installed from the current lockfile.
if(NOT EXISTS "${STAMP}" OR "${LOCKFILE}" IS_NEWER_THAN "${STAMP}")
  message(FATAL_ERROR
    "The page's npm packages are missing or older than ui/package-lock.json. "
    "Run scripts/install-deps.sh (it runs npm ci in ui/), then build again.")
endif()
