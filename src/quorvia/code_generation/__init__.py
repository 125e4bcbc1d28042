"""Preprocessing functions, metric snippets, model searches and the notebook cell writer."""
