"""Collaborative-filtering recommenders."""
