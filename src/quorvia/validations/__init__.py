"""Validation routines, charts, statistics and enactment."""
