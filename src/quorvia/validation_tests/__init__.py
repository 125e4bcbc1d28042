"""Self-check suites shipped with the package."""
